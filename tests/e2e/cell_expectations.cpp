/*
 * Builds expected runs of cells and checks them against a captured terminal screen. Text, Repeat
 * and Glyph each make one CellsAt, a horizontal run on a single row. FirstMismatch walks a list of
 * these in order, stops at the first differing cell and uses Describe to word both sides of its
 * message.
 */
#include "cell_expectations.h"

#include <string>

#include "console/core/cp437_codes.h"

namespace {

using cp437::kFullBlock;

std::string Describe(int code, int fg, int bg) {
  std::string out = "code " + std::to_string(code);
  // Only 33 to 126 are also shown as characters; a blank or a line-drawing code stays a bare
  // number.
  if (code > 32 && code < 127) out += " '" + std::string(1, static_cast<char>(code)) + "'";
  out += " fg " + std::to_string(fg) + " bg " + std::to_string(bg);
  return out;
}

}  // namespace

CellsAt Text(int row, int first_column, std::string_view text, int fg, int bg, int blink) {
  CellsAt cells{row, first_column, {}, fg, bg, blink};
  // Without the unsigned step, a byte such as 219 would become -37 where char is signed.
  for (const char ch : text) cells.codes.push_back(static_cast<unsigned char>(ch));
  return cells;
}

CellsAt Repeat(int row, int first_column, int count, int code, int fg, int bg) {
  // The parentheses matter: braces would make a two-element vector of count and code.
  return CellsAt{row, first_column, std::vector<int>(static_cast<std::size_t>(count), code), fg,
                 bg};
}

CellsAt Glyph(int row, int column, int code, int fg, int bg, int blink) {
  return CellsAt{row, column, {code}, fg, bg, blink};
}

std::string FirstMismatch(const TerminalScreen& screen, const std::vector<CellsAt>& expected) {
  for (const CellsAt& cells : expected) {
    for (std::size_t k = 0; k < cells.codes.size(); ++k) {
      const int column = cells.first_column + static_cast<int>(k);
      const int code = cells.codes[k];
      const TerminalCell& found = screen.At(column, cells.row);
      const bool blank = code == 32;
      // A block of colour 7 matches a blank on background 7, whatever cells.bg says. With
      // kAnyColour there is no colour to compare, so this route is closed.
      const bool block_as_blank = code == kFullBlock && cells.blink != 1 && found.code == 32 &&
                                  cells.fg != kAnyColour && found.bg == cells.fg;
      // A blank that tmux left out of its capture: its colours are unknown.
      const bool unreadable_blank =
          found.trimmed && (blank || (code == kFullBlock && cells.blink != 1));
      const bool same =
          block_as_blank || unreadable_blank ||
          (found.code == code && (blank || cells.fg == kAnyColour || found.fg == cells.fg) &&
           (cells.bg == kAnyColour || found.bg == cells.bg) &&
           (blank || cells.blink == kAnyBlink || found.blink == (cells.blink == 1)));
      if (!same) {
        return "row " + std::to_string(cells.row) + " column " + std::to_string(column) +
               ": expected " + Describe(code, cells.fg, cells.bg) +
               (cells.blink == 1 ? " blinking" : "") + ", found " +
               Describe(found.code, found.fg, found.bg) + (found.blink ? " blinking" : "") +
               "\n" + screen.RowPicture(cells.row);
      }
    }
  }
  return {};
}
