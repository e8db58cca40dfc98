/*
 * Compares stretches of screen cells with expected codes and colours. TextAt, RunAt and GlyphAt
 * all end in one cell-by-cell loop, which stops at the first mismatch and attaches a picture of
 * that row. Columns and rows count from 1.
 */
#include "support/screen_check.h"

#include <cstdio>

namespace {

std::string Describe(const Cell& cell) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d (%c) fg %d bg %d%s", cell.code,
                cell.code >= 32 && cell.code < 127 ? cell.code : '?', cell.Foreground(),
                cell.Background(), cell.Blink() ? " blink" : "");
  return buffer;
}

::testing::AssertionResult CheckCells(const ScreenModel& screen, int row, int first_column,
                                      std::string_view codes, int fg, int bg) {
  // Empty text checks no cell and succeeds, even at a position off the screen.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int column = first_column + static_cast<int>(i);
    // Tested before At() is called. Text does not wrap: three codes from column 79 of an 80-column
    // row fail at column 81 if the first two match.
    if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows)
      return ::testing::AssertionFailure() << "cell (" << column << ", " << row << ") off screen";
    const Cell& cell = screen.At(column, row);
    // Where char is signed, glyph 196 is stored as -60; the cast brings back 196 for the
    // comparison.
    int want = static_cast<unsigned char>(codes[i]);
    bool ok = cell.code == want && (fg == kAny || cell.Foreground() == fg) &&
              (bg == kAny || cell.Background() == bg);
    if (!ok)
      return ::testing::AssertionFailure()
             << "cell (" << column << ", " << row << ") holds " << Describe(cell) << ", wanted "
             << want << " fg " << fg << " bg " << bg << "\n"
             << Picture(screen, row, row);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult TextAt(const ScreenModel& screen, int row, int first_column,
                                  std::string_view text, int fg, int bg) {
  return CheckCells(screen, row, first_column, text, fg, bg);
}

::testing::AssertionResult RunAt(const ScreenModel& screen, int row, int first_column,
                                 int last_column, int glyph, int fg, int bg) {
  // Columns 10 to 70 give 61 codes. last_column may be at most one below first_column, or the
  // negative length becomes a huge size_t.
  std::string codes(static_cast<std::size_t>(last_column - first_column + 1),
                    static_cast<char>(glyph));
  return CheckCells(screen, row, first_column, codes, fg, bg);
}

::testing::AssertionResult GlyphAt(const ScreenModel& screen, int column, int row, int glyph,
                                   int fg, int bg) {
  return RunAt(screen, row, column, column, glyph, fg, bg);
}

std::string RowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += static_cast<char>(screen.At(column, row).code);
  return text;
}

std::string Picture(const ScreenModel& screen, int first_row, int last_row) {
  // Glyph line, then foreground and background digits (hex) under it.
  std::string out;
  for (int row = first_row; row <= last_row; ++row) {
    std::string glyphs, fgs, bgs;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      glyphs += cell.code >= 32 && cell.code < 127 ? static_cast<char>(cell.code) : '#';
      // The digit string has 16 entries, so a foreground must lie in 0 to 15.
      fgs += "0123456789abcdef"[cell.Foreground()];
      bgs += static_cast<char>('0' + cell.Background());
    }
    char label[16];
    // Row 6 gives " 6  ", as wide as " fg " and " bg ", which keeps the three lines aligned by
    // column.
    std::snprintf(label, sizeof label, "%2d  ", row);
    out += std::string(label) + glyphs + "\n fg " + fgs + "\n bg " + bgs + "\n";
  }
  return out;
}
