/*
 * Paints the title screen in one pass, laying rows of light-gray blocks first and then boxes and
 * texts over them, so that a later step covers what an earlier one left in the same cells. The two
 * box colours go into the shared DrawState before any box is drawn. No key is read here.
 */
#include <array>
#include <string_view>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"
#include "screenkit/placing.h"
#include "screenkit/primitives.h"
#include "screens/group_banner.h"
#include "screens/screens.h"

namespace {

auto& S = DrawState;

// The banner box is two columns wider than the banner on each side; those
// columns are blanks in the banner's colour.
constexpr std::array<PlacedText, 2> kBannerMargins{{{6, 7, "  "}, {73, 7, "  "}}};
constexpr std::string_view kGameTitle = " VORTELANDRIX II ";
constexpr std::string_view kSubtitle = " Hints/SaveGame v1.0";
constexpr std::string_view kItemField = "               ";
// Printed from column 22, the two four-blank gaps cover columns 25 to 28 and 31 to 34, so the
// two-cell arrows written at 26 and 32 sit in their middles.
constexpr std::string_view kHint = "Use    or    Keys to Highlight Option";

// Rows of light-gray blocks, drawn under the boxes.
void BlockRows(int column, int count, int first_row, int last_row) {
  SetForeground(7);
  for (int row = first_row; row <= last_row; ++row) BlockRunAt(column, row, count);
}

}  // namespace

void DrawTitleScreen() {
  S.LightColor = 15;
  S.ShadeColor = 8;
  SetBackground(7);
  ClearScreen();

  BlockRows(3, 74, 6, 8);
  BevelBoxAt(5, 6, 70, 2);
  // Row 24 lies outside both block areas, so the footers stand on the cleared background 7.
  DrawFooters();

  BlockRows(7, 67, 12, 18);
  SetForeground(8);
  PutTextAt({22, 18, kHint});
  SetForeground(15);
  MoveCursor(26, 18);
  PutChar(cp437::kLeftPointer);
  PutChar(cp437::kHorizontalLine);
  EndLine();
  MoveCursor(32, 18);
  PutChar(cp437::kHorizontalLine);
  PutChar(cp437::kRightPointer);
  EndLine();

  SetForeground(8);
  for (const PlacedText& margin : kBannerMargins) PutTextAt(margin);
  DrawGroupBanner(7, 8);

  BevelBoxAt(15, 9, 50, 3);
  SetForeground(0);
  PutTextAt({30, 11, kSubtitle});
  SetForeground(15);
  PutTextAt({32, 10, kGameTitle});
  for (int column : {13, 33, 53}) PutTextAt({column, 15, kItemField});

  BevelBoxAt(9, 13, 62, 4);
}
