/*
 * Puts the full banner down in gray and then overprints its three initials in white, so swapping
 * the passes would gray them again.
 */
#include "screens/group_banner.h"

#include <array>
#include <string_view>

#include "console/core/console.h"
#include "screenkit/placing.h"

namespace {

constexpr std::string_view kBanner =
    " Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r ";
static_assert(kBanner.size() == 65);

// E has index 31 in kBanner: 8 + 31 = 39.
constexpr std::array<PlacedGlyph, 3> kInitials{{{9, 5, 'Q'}, {39, 5, 'E'}, {59, 5, 'N'}}};

}  // namespace

void DrawGroupBanner() {
  SetForeground(7);
  PutTextAt({8, 5, kBanner});
  SetForeground(15);
  for (const PlacedGlyph& initial : kInitials) PutGlyphAt(initial);
}
