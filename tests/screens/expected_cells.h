#pragma once
// The expected screens, which the end-to-end tests wait for in the
// terminal, laid over a whole screen for the screen model: every cell they
// name as they name it, every other cell blank.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "e2e/expected_screens.h"
#include "support/expected_screen.h"

// The parts in order, later cells over earlier ones, on `background`. The
// model's cells have colours that the terminal may leave open: a part that
// leaves one open fails the test.
inline ExpectedScreen CellsOn(int background,
                              std::initializer_list<std::vector<CellsAt>> parts) {
  ExpectedScreen screen(background);
  for (const std::vector<CellsAt>& part : parts)
    for (const CellsAt& run : part) {
      EXPECT_NE(run.fg, kAnyColour) << "row " << run.row << ", column " << run.first_column;
      EXPECT_NE(run.bg, kAnyColour) << "row " << run.row << ", column " << run.first_column;
      for (std::size_t k = 0; k < run.codes.size(); ++k)
        screen.Glyph(run.first_column + static_cast<int>(k), run.row, run.codes[k], run.fg,
                     run.bg);
    }
  return screen;
}
