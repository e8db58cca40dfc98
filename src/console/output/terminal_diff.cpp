/*
 * Compares two screens cell by cell and joins unequal neighbours into runs, none crossing a row's
 * end.
 */
#include "console/output/terminal_diff.h"

std::vector<CellRun> ChangedRuns(const ScreenModel& shown, const ScreenModel& wanted) {
  std::vector<CellRun> runs;
  for (int row = 1; row <= kScreenRows; ++row) {
    int column = 1;
    while (column <= kScreenColumns) {
      if (shown.At(column, row) == wanted.At(column, row)) {
        ++column;
        continue;
      }
      const int first = column;
      // The bound is tested first, so no cell past the row's end is read.
      while (column <= kScreenColumns && !(shown.At(column, row) == wanted.At(column, row))) {
        ++column;
      }
      // `column` is now one past the run: changes in 5 to 7 stop it at 8.
      runs.push_back({row, first, column - 1});
    }
  }
  return runs;
}

std::vector<CellRun> WholeScreen() {
  std::vector<CellRun> runs;
  for (int row = 1; row <= kScreenRows; ++row) runs.push_back({row, 1, kScreenColumns});
  return runs;
}
