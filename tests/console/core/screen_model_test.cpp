// The console's text operations as callers see them: each row runs a few
// operations on a fresh screen and states the cells, the cursor and the
// current colours that must result.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "support/device_fixture.h"
#include "support/screen_check.h"
#include "support/test_names.h"

namespace {

// One expected cell, with columns and rows counted from 1. Blink is compared as well, so a row
// that leaves it out demands a steady cell.
struct WantCell {
  int column, row, glyph, fg, bg;
  bool blink = false;
};

// The operations to run and the state they must leave. An empty cell list checks only the cursor,
// the colours and the bell count, and the defaults demand no blinking and no bell.
struct ModelCase {
  const char* name;
  void (*operations)();
  std::vector<WantCell> cells;
  int cursor_column, cursor_row;
  int fg, bg;
  bool blink = false;
  int bells = 0;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

// Most rows start from a screen cleared in light gray on black.
void Fresh() {
  // The colours come before the clear because ClearScreen fills the cells with the current ones.
  // Foreground 7 also switches blinking off.
  SetForeground(7);
  SetBackground(0);
  ClearScreen();
}

const ModelCase kCases[] = {
    {"GlyphInCurrentColoursCursorAdvances",
     [] {
       SetForeground(14);
       SetBackground(1);
       ClearScreen();
       MoveCursor(10, 5);
       PutChar('X');
     },
     {{9, 5, ' ', 14, 1}, {10, 5, 'X', 14, 1}, {11, 5, ' ', 14, 1}},
     11, 5, 14, 1},
    {"WriteInColumn80GoesOnAtColumn1OfNextRow",
     [] {
       Fresh();
       // 'A' and 'B' fill columns 79 and 80, and 'C' goes on at column 1 of row 4, which leaves
       // the cursor at column 2.
       MoveCursor(79, 3);
       PutText("ABC");
     },
     {{79, 3, 'A', 7, 0}, {80, 3, 'B', 7, 0}, {1, 4, 'C', 7, 0}},
     2, 4, 7, 0},
    {"WrapFromColumn80OfRow25ScrollsNewRowInCurrentColours",
     [] {
       Fresh();
       MoveCursor(1, 2);
       PutText("two");
       SetForeground(15);
       SetBackground(4);
       MoveCursor(80, 25);
       // The wrap happens as soon as column 80 is written, not at the next character. The scroll
       // therefore carries 'Z' up to row 24, and the new row 25 takes colours 15 on 4 although the
       // screen was cleared in 7 on 0.
       PutChar('Z');
     },
     {{1, 1, 't', 7, 0}, {3, 1, 'o', 7, 0}, {1, 2, ' ', 7, 0},
      {80, 24, 'Z', 15, 4}, {1, 25, ' ', 15, 4}, {80, 25, ' ', 15, 4}},
     1, 25, 15, 4},
    {"LineFeedOnRow25ScrollsNewRowBlankInCurrentColours",
     [] {
       Fresh();
       MoveCursor(1, 1);
       PutText("one");
       MoveCursor(1, 25);
       PutText("last");
       // 20 is 16 + 4, blinking colour 4, and the blank row scrolled in must blink as well.
       SetForeground(20);
       SetBackground(2);
       MoveCursor(6, 25);
       PutChar(10);
     },
     {{1, 1, ' ', 7, 0}, {1, 24, 'l', 7, 0}, {4, 24, 't', 7, 0},
      {1, 25, ' ', 4, 2, true}, {40, 25, ' ', 4, 2, true}, {80, 25, ' ', 4, 2, true}},
     6, 25, 4, 2, true},
    {"EndLineOnRow24DoesNotScroll",
     [] {
       Fresh();
       MoveCursor(1, 1);
       PutText("top");
       MoveCursor(70, 24);
       PutText("x");
       // The cursor goes from row 24 to row 25, which still exists, so "top" stays on row 1.
       EndLine();
     },
     {{1, 1, 't', 7, 0}, {70, 24, 'x', 7, 0}, {1, 25, ' ', 7, 0}},
     1, 25, 7, 0},
    {"EndLineOnRow25ScrollsOnce",
     [] {
       Fresh();
       MoveCursor(1, 2);
       PutText("two");
       MoveCursor(9, 25);
       // "two" must end on row 1: with no scroll it would still be on row 2, and with two it would
       // be gone.
       EndLine();
     },
     {{1, 1, 't', 7, 0}, {1, 2, ' ', 7, 0}},
     1, 25, 7, 0},
    {"BellDrawsNothingMovesNothing",
     [] {
       Fresh();
       MoveCursor(5, 5);
       PutChar(7);
     },
     {{5, 5, ' ', 7, 0}},
     5, 5, 7, 0, false, 1},
    {"BackspaceMovesLeftErasingNothing",
     [] {
       Fresh();
       MoveCursor(5, 2);
       PutText("ab");
       // The cursor steps back from column 7 to column 6, onto the 'b', which stays.
       PutChar(8);
     },
     {{5, 2, 'a', 7, 0}, {6, 2, 'b', 7, 0}},
     6, 2, 7, 0},
    {"BackspaceStopsAtColumn1",
     [] {
       Fresh();
       MoveCursor(1, 3);
       // From column 1 there is no step back to column 80 of the row above, even when repeated.
       PutChar(8);
       PutChar(8);
     },
     {{80, 2, ' ', 7, 0}},
     1, 3, 7, 0},
    {"LineFeedMovesDownKeepingColumn",
     [] {
       Fresh();
       MoveCursor(7, 3);
       PutChar(10);
     },
     {{7, 3, ' ', 7, 0}},
     7, 4, 7, 0},
    {"CarriageReturnMovesToColumn1KeepingRow",
     [] {
       Fresh();
       MoveCursor(7, 3);
       PutChar(13);
     },
     {{7, 3, ' ', 7, 0}},
     1, 3, 7, 0},
    {"PutTextActsOnControlCodes",
     [] {
       Fresh();
       MoveCursor(4, 6);
       // The carriage return in the middle sends 'c' to column 1 of the same row, while 'a' and
       // 'b' remain at columns 4 and 5.
       PutText("ab\rc");
     },
     {{1, 6, 'c', 7, 0}, {4, 6, 'a', 7, 0}, {5, 6, 'b', 7, 0}},
     2, 6, 7, 0},
    {"Codes0And255AreGlyphs",
     [] {
       Fresh();
       MoveCursor(1, 1);
       PutChar(0);
       PutChar(255);
     },
     {{1, 1, 0, 7, 0}, {2, 1, 255, 7, 0}},
     3, 1, 7, 0},
    {"MovesOffTheScreenAreIgnored",
     [] {
       Fresh();
       MoveCursor(10, 10);
       // This move and the four after it lie within 0 to 255 but off the 80 by 25 screen. They
       // raise no error and leave the cursor at (10, 10), where 'k' then appears.
       MoveCursor(0, 5);
       MoveCursor(81, 5);
       MoveCursor(5, 0);
       MoveCursor(5, 26);
       MoveCursor(255, 255);
       PutChar('k');
     },
     {{10, 10, 'k', 7, 0}},
     11, 10, 7, 0},
    {"MoveToTheBottomRightCorner",
     [] {
       Fresh();
       MoveCursor(80, 25);
     },
     {},
     80, 25, 7, 0},
    {"Foreground0To15SetsColourBlinkOff",
     [] {
       Fresh();
       // Turns blinking on first, so that the 9 after it has something to switch off.
       SetForeground(20);
       SetForeground(9);
       MoveCursor(1, 1);
       PutChar('a');
     },
     {{1, 1, 'a', 9, 0, false}},
     2, 1, 9, 0, false},
    {"Foreground16OrMoreBlinksInColourAnd15BackgroundKept",
     [] {
       Fresh();
       SetBackground(3);
       // 30 is 16 + 14: the low four bits give colour 14, and the rest turns blinking on.
       SetForeground(30);
       MoveCursor(1, 1);
       PutChar('a');
     },
     {{1, 1, 'a', 14, 3, true}},
     2, 1, 14, 3, true},
    {"Foreground16IsBlinkingBlack",
     [] {
       Fresh();
       SetForeground(16);
     },
     {},
     1, 1, 0, 0, true},
    {"Foreground255IsBlinkingWhite",
     [] {
       Fresh();
       SetForeground(255);
     },
     {},
     1, 1, 15, 0, true},
    {"BackgroundIsColourAnd7ForegroundAndBlinkKept",
     [] {
       Fresh();
       SetForeground(28);
       // Only the low three bits count, so 9 gives background 1. The foreground set as 28 stays
       // colour 12, blinking.
       SetBackground(9);
       MoveCursor(1, 1);
       PutChar('a');
     },
     {{1, 1, 'a', 12, 1, true}},
     2, 1, 12, 1, true},
    {"Background255IsLightGray",
     [] {
       Fresh();
       SetBackground(255);
     },
     {},
     1, 1, 7, 7},
};

class ScreenModelCase : public DeviceTest, public ::testing::WithParamInterface<ModelCase> {};

// Runs one row's operations, then compares the listed cells and the whole cursor and colour state.
// Cells that a row does not list go unchecked.
TEST_P(ScreenModelCase, GivesTheStatedCellsCursorAndColours) {
  const ModelCase& c = GetParam();
  c.operations();
  const ScreenModel& screen = Shown();
  for (const WantCell& want : c.cells) {
    EXPECT_TRUE(GlyphAt(screen, want.column, want.row, want.glyph, want.fg, want.bg));
    EXPECT_EQ(screen.At(want.column, want.row).Blink(), want.blink)
        << "blink of cell (" << want.column << ", " << want.row << ")";
  }
  EXPECT_EQ(screen.CursorColumn(), c.cursor_column);
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.Foreground(), c.fg);
  EXPECT_EQ(screen.Background(), c.bg);
  EXPECT_EQ(screen.Blink(), c.blink);
  EXPECT_EQ(Device().EventsOf(DeviceEvent::Kind::Bell).size(), static_cast<std::size_t>(c.bells));
}

INSTANTIATE_TEST_SUITE_P(Operations, ScreenModelCase, ::testing::ValuesIn(kCases),
                         RowName());

using ScreenModelTest = DeviceTest;

TEST_F(ScreenModelTest, ClearScreenBlanksEveryCellInTheCurrentColoursAndHomesTheCursor) {
  Fresh();
  MoveCursor(1, 1);
  PutText("junk");
  MoveCursor(80, 25);
  PutChar('z');  // scrolls once
  // 18 is blinking colour 2, so the clear has to carry blinking into the cells too.
  SetForeground(18);
  SetBackground(5);
  MoveCursor(40, 20);
  ClearScreen();
  const ScreenModel& screen = Shown();
  for (int row = 1; row <= kScreenRows; ++row) {
    // Fatal checks, so that a broken clear stops at the first wrong row or cell instead of
    // reporting them all.
    ASSERT_TRUE(RunAt(screen, row, 1, kScreenColumns, ' ', 2, 5)) << "row " << row;
    for (int column = 1; column <= kScreenColumns; ++column)
      ASSERT_TRUE(screen.At(column, row).Blink()) << "cell (" << column << ", " << row << ")";
  }
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST_F(ScreenModelTest, ScrollMovesEveryRowUpByOne) {
  Fresh();
  for (int row = 1; row <= kScreenRows; ++row) {
    MoveCursor(1, row);
    // Row 1 gets 'A' and row 25 gets 'Y', with the small letters in column 80, so each row can be
    // told from its neighbours at both ends.
    PutChar('A' + row - 1);
    MoveCursor(80, row);
    PutChar('a' + row - 1);  // on row 25 this wraps and scrolls
  }
  const ScreenModel& screen = Shown();
  // Rows 2 to 25 moved up to rows 1 to 24; the new row 25 is blank.
  for (int row = 1; row <= 24; ++row) {
    // Row 1 was written as 'A' and must now show 'B', the letter of the old row 2, hence 'A' + row
    // without the - 1 used above.
    EXPECT_TRUE(GlyphAt(screen, 1, row, 'A' + row, 7, 0));
    EXPECT_TRUE(GlyphAt(screen, 80, row, 'a' + row, 7, 0));
  }
  EXPECT_TRUE(RunAt(screen, 25, 1, 80, ' ', 7, 0));
}

}  // namespace
