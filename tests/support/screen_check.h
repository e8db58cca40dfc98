#pragma once
// Checks of screen cells the way a person states them: row, columns, glyph,
// foreground, background. A failure prints the row as it stands.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/core/screen_model.h"

// Any colour: for checks that care only about glyphs.
constexpr int kAny = -1;

// Cells of `row` from `first_column` on hold `text`, one code per cell.
::testing::AssertionResult TextAt(const ScreenModel& screen, int row, int first_column,
                                  std::string_view text, int fg, int bg);
// Cells first_column..last_column of `row` all hold `glyph`.
::testing::AssertionResult RunAt(const ScreenModel& screen, int row, int first_column,
                                 int last_column, int glyph, int fg, int bg);
::testing::AssertionResult GlyphAt(const ScreenModel& screen, int column, int row, int glyph,
                                   int fg, int bg);

// The glyphs of one row as a string (codes as bytes).
std::string RowText(const ScreenModel& screen, int row);
// A small picture of the rows, glyphs and colours, for failure messages.
std::string Picture(const ScreenModel& screen, int first_row, int last_row);
