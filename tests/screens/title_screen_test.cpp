// The title screen against its cell table, row by row, whatever screen and
// colours came before it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"

namespace {

using namespace cp437;

// The finished title screen, all on background 7. Full blocks in
// colour 7 are invisible on the light gray but there all the same.
ExpectedScreen TitleScreen() {
  ExpectedScreen s(7);
  // Rows 6 to 8: the banner box over three rows of blocks.
  for (int row = 6; row <= 8; ++row) {
    s.Run(row, 3, 4, kFullBlock, 7, 7);
    s.Glyph(76, row, kFullBlock, 7, 7);
  }
  s.Glyph(5, 6, kTopLeftCorner, 15, 7);
  s.Run(6, 6, 74, kHorizontalLine, 15, 7);
  s.Glyph(75, 6, kTopRightCorner, 8, 7);
  s.Glyph(5, 7, kVerticalLine, 15, 7);
  s.Text(7, 6, "   Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r   ", 8, 7);
  s.Glyph(9, 7, 'Q', 15, 7);
  s.Glyph(39, 7, 'E', 15, 7);
  s.Glyph(59, 7, 'N', 15, 7);
  s.Glyph(75, 7, kVerticalLine, 8, 7);
  s.Glyph(5, 8, kBottomLeftCorner, 15, 7);
  s.Run(8, 6, 74, kHorizontalLine, 8, 7);
  s.Glyph(75, 8, kBottomRightCorner, 8, 7);

  // Rows 9 to 12: the game-title box.
  s.Glyph(15, 9, kTopLeftCorner, 15, 7);
  s.Run(9, 16, 64, kHorizontalLine, 15, 7);
  s.Glyph(65, 9, kTopRightCorner, 8, 7);
  s.Glyph(15, 10, kVerticalLine, 15, 7);
  s.Text(10, 32, " VORTELANDRIX II ", 15, 7);
  s.Glyph(65, 10, kVerticalLine, 8, 7);
  s.Glyph(15, 11, kVerticalLine, 15, 7);
  s.Text(11, 30, " Hints/SaveGame v1.0", 0, 7);
  s.Glyph(65, 11, kVerticalLine, 8, 7);
  s.Run(12, 7, 14, kFullBlock, 7, 7);
  s.Glyph(15, 12, kBottomLeftCorner, 15, 7);
  s.Run(12, 16, 64, kHorizontalLine, 8, 7);
  s.Glyph(65, 12, kBottomRightCorner, 8, 7);
  s.Run(12, 66, 73, kFullBlock, 7, 7);

  // Rows 13 to 17: the menu box over blocks, with the three item fields.
  for (int row = 13; row <= 17; ++row) {
    s.Run(row, 7, 8, kFullBlock, 7, 7);
    s.Run(row, 72, 73, kFullBlock, 7, 7);
  }
  s.Glyph(9, 13, kTopLeftCorner, 15, 7);
  s.Run(13, 10, 70, kHorizontalLine, 15, 7);
  s.Glyph(71, 13, kTopRightCorner, 8, 7);
  for (int row = 14; row <= 16; ++row) {
    s.Glyph(9, row, kVerticalLine, 15, 7);
    s.Run(row, 10, 70, kFullBlock, 7, 7);
    s.Glyph(71, row, kVerticalLine, 8, 7);
  }
  for (int column : {13, 33, 53}) s.Run(15, column, column + 14, ' ', 15, 7);
  s.Glyph(9, 17, kBottomLeftCorner, 15, 7);
  s.Run(17, 10, 70, kHorizontalLine, 8, 7);
  s.Glyph(71, 17, kBottomRightCorner, 8, 7);

  // Row 18: the hint line between blocks, its arrows in white.
  s.Run(18, 7, 21, kFullBlock, 7, 7);
  s.Text(18, 22, "Use    or    Keys to Highlight Option", 8, 7);
  s.Glyph(26, 18, kLeftPointer, 15, 7);
  s.Glyph(27, 18, kHorizontalLine, 15, 7);
  s.Glyph(32, 18, kHorizontalLine, 15, 7);
  s.Glyph(33, 18, kRightPointer, 15, 7);
  s.Run(18, 59, 73, kFullBlock, 7, 7);

  // Row 24: the two footers.
  s.Text(24, 3, "TGP v2.0", 8, 7);
  s.Text(24, 67, "(C) 1993 QEN", 8, 7);
  return s;
}

// What came before the title screen: the main cycle always sets background 0
// and clears, but the foreground and DrawState are whatever the last screen
// left.
struct Before {
  const char* name;
  void (*leave)();
};

void PrintTo(const Before& b, std::ostream* out) { *out << b.name; }

const Before kBefore[] = {
    {"FreshStart", [] {}},
    {"AfterAnotherScreen",
     [] {
       SetForeground(30);
       SetBackground(5);
       MoveCursor(1, 1);
       for (int i = 0; i < 40; ++i) PutText("leftovers ");
       DrawState.LightColor = 8;
       DrawState.ShadeColor = 8;
       DrawState.PenX = 3;
       DrawState.PenY = 22;
       DrawState.BoxWidth = 1;
       DrawState.BoxHeight = 0;
       DrawState.FillChar = 'x';
       DrawState.FillCount = -1;
       DrawState.StepIndex = 500;
     }},
};

class TitleScreenDrawing : public ConsoleTest, public ::testing::WithParamInterface<Before> {};

TEST_P(TitleScreenDrawing, MatchesTheCellTableAndLeavesTheStatedState) {
  GetParam().leave();
  SetBackground(0);
  ClearScreen();

  DrawTitleScreen();

  const ScreenModel& screen = Shown();
  // All 2000 cells: the footers on row 24, and row 25 blank with the banner
  // still on row 6, so the last line end did not scroll.
  EXPECT_TRUE(TitleScreen().Matches(screen));
  // Nothing drawn blinks, whatever foreground came before.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      if (cell.code != ' ') {
        ASSERT_FALSE(cell.Blink()) << "cell (" << column << ", " << row << ")";
      }
    }
  }
  // Drawn without a wait or a sound, and nothing read.
  EXPECT_TRUE(Device().Events().empty());
  // Left by the menu box: shade 8 on 7, the cursor below its bottom edge.
  EXPECT_EQ(screen.Foreground(), 8);
  EXPECT_EQ(screen.Background(), 7);
  EXPECT_FALSE(screen.Blink());
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 18);
  EXPECT_EQ(DrawState.LightColor, 15);
  EXPECT_EQ(DrawState.ShadeColor, 8);
}

INSTANTIATE_TEST_SUITE_P(Title, TitleScreenDrawing, ::testing::ValuesIn(kBefore),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
