#pragma once
// The block-letter logo as a person sees it, for the tests of every screen
// that shows it: stated cell by cell, apart from the strokes the logo is
// drawn from.

#include <array>
#include <cstddef>
#include <string_view>

#include "console/core/cp437_codes.h"
#include "support/expected_screen.h"

// Columns 25 to 55 of the logo's five rows: '#' a stroke blank, '[' the
// light edge (a right half block), ']' the dark edge (a left half block),
// '.' a cell the logo leaves alone.
inline constexpr std::array<std::string_view, 5> kLogoPicture{
    ".[#####]...[#######]..[##].[##]",
    "[##].[##]..[##].......[###][##]",
    "[##].[##]..[#####]....[#######]",
    "[##][###]..[##].......[##][###]",
    ".[######]..[#######]..[##].[##]",
};
inline constexpr int kLogoPictureFirstColumn = 25;

// Lays the logo from `top_row` down: the strokes' blanks in the foreground
// 8 that its callers leave, on `stroke_background`; the edges on
// `edge_background`, the light one white and the dark one dark gray.
inline void ExpectLogo(ExpectedScreen& expected, int top_row, int stroke_background,
                       int edge_background) {
  for (int line = 0; line < static_cast<int>(kLogoPicture.size()); ++line) {
    const std::string_view cells = kLogoPicture[static_cast<std::size_t>(line)];
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const int column = kLogoPictureFirstColumn + static_cast<int>(i);
      const int row = top_row + line;
      switch (cells[i]) {
        case '#': expected.Glyph(column, row, ' ', 8, stroke_background); break;
        case '[': expected.Glyph(column, row, cp437::kRightHalfBlock, 15, edge_background); break;
        case ']': expected.Glyph(column, row, cp437::kLeftHalfBlock, 8, edge_background); break;
        default: break;
      }
    }
  }
}
