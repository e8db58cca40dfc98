#pragma once
// Expected cells stated the way a person checks a screen: row, first column,
// the glyphs (code page 437 codes), foreground and background.

#include <string>
#include <string_view>
#include <vector>

#include "terminal_screen.h"

// Any colour, or any blink state.
inline constexpr int kAnyColour = -100;
inline constexpr int kAnyBlink = -1;

struct CellsAt {
  int row;
  int first_column;
  std::vector<int> codes;
  int fg;
  int bg;
  int blink = 0;  // 0 steady, 1 blinking, or kAnyBlink
};

// `text` from `first_column` on, one character per cell.
CellsAt Text(int row, int first_column, std::string_view text, int fg, int bg,
             int blink = 0);
// `count` cells holding `code`.
CellsAt Repeat(int row, int first_column, int count, int code, int fg, int bg);
// One cell.
CellsAt Glyph(int row, int column, int code, int fg, int bg, int blink = 0);

// Empty when every expected cell is on the screen, otherwise a description
// of the first cell that differs and a picture of its row.
//
// A blank shows no foreground, and terminals erase runs of blanks without
// one, so a blank's foreground is never compared. A steady full block
// of colour c looks the same as a blank on background c, and is matched by
// either. A blank that tmux left out of its capture (see TerminalCell's
// trimmed) matches any blank or steady block.
std::string FirstMismatch(const TerminalScreen& screen, const std::vector<CellsAt>& expected);
