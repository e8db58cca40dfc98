#pragma once
// Which cells an update of the terminal has to write: the runs of cells that
// differ between what the terminal shows and the screen model.

#include <vector>

#include "console/core/screen_model.h"

struct CellRun {
  int row;           // 1-based
  int first_column;  // 1-based, inclusive
  int last_column;   // inclusive
  friend bool operator==(const CellRun&, const CellRun&) = default;
};

// Runs of consecutive changed cells, row by row from the top, left to right.
// The cursor is not a cell: moving it alone changes nothing here.
std::vector<CellRun> ChangedRuns(const ScreenModel& shown, const ScreenModel& wanted);

// Every row in full, for a repaint from scratch.
std::vector<CellRun> WholeScreen();
