// The title screen against its cell table, row by row, whatever screen and
// colours came before it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/core/console.h"
#include "expected_cells.h"
#include "screenkit/draw_state.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"
#include "support/test_names.h"

namespace {

// The finished title screen, all on background 7, as the end-to-end tests
// see it in the terminal, with the blank fields and the blocks that it
// leaves under the menu. Full blocks in colour 7 are invisible on the light
// gray but there all the same.
ExpectedScreen TitleScreen() {
  return CellsOn(7, {TitleScreenCells(), TitleScreenUnderMenuCells()});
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
                         RowName());

}  // namespace
