/*
 * Draws the two texts that several screens share, the group banner and the pair of footers, at
 * fixed columns. Each function sets its own foreground and leaves it changed, while the background
 * is whatever the caller has set.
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

constexpr int kBannerFirstColumn = 8;
struct Initial {
  int column;
  char letter;
};
// The columns are screen columns: 'E' at 39 is index 39 - 8 = 31 of the banner.
constexpr std::array<Initial, 3> kInitials{{{9, 'Q'}, {39, 'E'}, {59, 'N'}}};
// Each initial is written again over its own letter of the banner.
static_assert([] {
  for (const Initial& initial : kInitials)
    if (kBanner[static_cast<std::size_t>(initial.column - kBannerFirstColumn)] != initial.letter)
      return false;
  return true;
}());

constexpr std::array<PlacedText, 2> kFooters{{{3, 24, "TGP v2.0"}, {67, 24, "(C) 1993 QEN"}}};

}  // namespace

void DrawGroupBanner(int row, int colour) {
  SetForeground(colour);
  PutTextAt({kBannerFirstColumn, row, kBanner});
  SetForeground(15);
  // Has to follow the banner text, which would otherwise cover the white letters.
  for (const Initial& initial : kInitials)
    PutGlyphAt({initial.column, row, static_cast<unsigned char>(initial.letter)});
}

void DrawFooters() {
  SetForeground(8);
  for (const PlacedText& footer : kFooters) PutTextAt(footer);
}
