#pragma once
// The screen of a terminal as tmux holds it, read back cell by cell: the
// glyph, its code page 437 code and its colours, as DOS colour numbers and
// as the raw colour codes that tmux holds. This is what a user sees, not
// what the program believes it drew.
//
// A colour reads as a DOS colour when it is one of the terminal's 16 theme
// colours (by their number) or, as a 256-colour palette entry from 16 up or
// an RGB value, within 12 of the VGA value on each channel.

#include <array>
#include <string>
#include <string_view>
#include <vector>

// A colour the terminal shows as its own default (SGR 39 or 49).
inline constexpr int kDefaultColour = -1;
// A colour that is none of the 16 DOS colours.
inline constexpr int kOtherColour = -2;

struct TerminalCell {
  char32_t glyph = U' ';
  int code = 32;  // the code page 437 code of the glyph, -1 when it has none
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  // The colours' codes as tmux reports them ("37", "97", "38;5;248",
  // "48;2;170;170;170"); empty for the terminal's default colour.
  std::string fg_code;
  std::string bg_code;
  bool bold = false;
  bool blink = false;
  // Past the last cell that tmux reports on its row. Cells cleared to the
  // end of a line in a background colour (as curses does where terminfo
  // says bce) are kept by tmux but left out of its capture: such a cell is a
  // blank whose colours cannot be read.
  bool trimmed = false;
};

class TerminalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // 1-based, column first, as the program counts.
  const TerminalCell& At(int column, int row) const;
  TerminalCell& At(int column, int row);

  // The glyphs of one row, as UTF-8.
  std::string RowText(int row) const;
  // True when some row holds `utf8` (a row is searched on its own).
  bool Contains(std::string_view utf8) const;
  // Every row's glyphs, numbered, for failure messages.
  std::string Picture() const;
  // One row's glyphs with its foreground and background colours under it,
  // as hexadecimal digits ('.' for the terminal's default colour).
  std::string RowPicture(int row) const;

 private:
  std::array<TerminalCell, kColumns * kRows> cells_{};
};

struct CaptureOptions {
  // Terminals with 8 colours show the bright foregrounds 8 to 15 as the base
  // colour in bold; read such a cell back as the bright colour.
  bool bold_brightens = false;
};

// Reads the output of `tmux capture-pane -p -e -N`: one line per row, with
// SGR sequences for the colours and attributes (they carry over from one
// line to the next) and UTF-8 glyphs. tmux leaves out the blank cells after
// the last cell written on a row; they read back as blanks in the default
// colours, marked as trimmed.
TerminalScreen ParseCapture(std::string_view capture, const CaptureOptions& options = {});

// Maps a terminal palette index to the DOS colour it shows. The program
// draws DOS blue (1) with the terminal's colour 4 and DOS red (4) with 1, and
// likewise swaps 3 and 6; the bright colours 8 to 15 follow the same order.
int DosColourOfTerminalIndex(int index);
