/*
 * Checks the runs of cells that differ between a shown and a wanted screen. Each test fills two
 * fresh models and compares the whole list, so the order and the exact bounds of the runs count
 * too. Rows and columns start at 1 and a run includes its last column: "yy" written at column 20
 * gives 20..21.
 */
#include "console/output/terminal_diff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "console/core/screen_model.h"

// Outside the anonymous namespace, where gtest looks for it.
void PrintTo(const CellRun& run, std::ostream* out) {
  *out << "row " << run.row << " columns " << run.first_column << ".." << run.last_column;
}

namespace {

// Takes the column before the row, whereas CellRun lists the row first. Text gets the colours set
// on the screen at that moment.
void Write(ScreenModel& screen, int column, int row, std::string_view text) {
  screen.MoveCursor(column, row);
  for (char code : text) screen.PutChar(static_cast<std::uint8_t>(code));
}

using Runs = std::vector<CellRun>;

TEST(TerminalDiff, SameScreensNeedNothingEvenWhenTheCursorMoved) {
  ScreenModel shown;
  ScreenModel wanted;
  Write(shown, 5, 5, "abc");
  Write(wanted, 5, 5, "abc");
  wanted.MoveCursor(80, 25);
  EXPECT_EQ(ChangedRuns(shown, wanted), Runs{});
}

TEST(TerminalDiff, ChangedCellsBecomeRunsInScreenOrder) {
  ScreenModel shown;
  ScreenModel wanted;
  Write(wanted, 10, 3, "x");       // one cell
  Write(wanted, 20, 3, "yy");      // two cells further along the same row
  Write(wanted, 1, 1, "top");      // first row, written last
  Write(wanted, 78, 24, "end");    // up to the last column
  EXPECT_EQ(ChangedRuns(shown, wanted),
            (Runs{{1, 1, 3}, {3, 10, 10}, {3, 20, 21}, {24, 78, 80}}));
}

TEST(TerminalDiff, ColourAloneIsAChangeAndEqualCellsSplitARun) {
  ScreenModel shown;
  ScreenModel wanted;
  Write(shown, 1, 2, "abcde");
  Write(wanted, 1, 2, "ab");
  wanted.SetForeground(14);
  Write(wanted, 3, 2, "c");  // same glyph, new colour
  wanted.SetForeground(7);
  // Back in colour 7, "d" equals the shown cell at column 4, so columns 3 and 5 stay separate
  // runs.
  Write(wanted, 4, 2, "dX");
  EXPECT_EQ(ChangedRuns(shown, wanted), (Runs{{2, 3, 3}, {2, 5, 5}}));
}

TEST(TerminalDiff, ClearedScreenChangesWholeRows) {
  ScreenModel shown;
  ScreenModel wanted;
  // The new background makes even blank cells differ, so clearing changes all 25 rows.
  wanted.SetBackground(1);
  wanted.ClearScreen();
  EXPECT_EQ(ChangedRuns(shown, wanted), WholeScreen());
  ASSERT_EQ(WholeScreen().size(), 25u);
  EXPECT_EQ(WholeScreen().front(), (CellRun{1, 1, 80}));
  EXPECT_EQ(WholeScreen().back(), (CellRun{25, 1, 80}));
}

}  // namespace
