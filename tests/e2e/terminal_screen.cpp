/*
 * Rebuilds a grid of cells from a tmux capture. ParseCapture walks the bytes once, carrying a Pen
 * that escape sequences change and that each printed glyph copies into its cell. Colours pass
 * through DosColourOfTerminalIndex or DosColourOfRgb, so cells hold DOS numbers beside the raw
 * codes. The text and picture methods then read the finished grid through At.
 */
#include "terminal_screen.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/core/cp437.h"
#include "console/output/utf8.h"

namespace {

// The DEC line-drawing set, which tmux marks with SO and SI in a capture when
// the program drew with the terminal's alternate character set.
char32_t LineDrawingGlyph(char ch) {
  switch (ch) {
    case 'j': return U'┘';
    case 'k': return U'┐';
    case 'l': return U'┌';
    case 'm': return U'└';
    case 'n': return U'┼';
    case 'q': return U'─';
    case 't': return U'├';
    case 'u': return U'┤';
    case 'v': return U'┴';
    case 'w': return U'┬';
    case 'x': return U'│';
    case 'a': return U'▒';
    case '0': return U'█';
    case '`': return U'◆';
    case '~': return U'·';
    case ',': return U'←';
    case '+': return U'→';
    case '.': return U'↓';
    case '-': return U'↑';
    default: return static_cast<unsigned char>(ch);
  }
}

// The drawing state in force at the current point of the capture. It outlives line ends, since
// tmux does not repeat colours on each line.
struct Pen {
  int fg = kDefaultColour;  // DOS colour, or a marker
  int bg = kDefaultColour;
  std::string fg_code;  // as captured; empty for the default colour
  std::string bg_code;
  bool fg_is_base = false;  // one of the 8 base colours, 30-37 or 38;5;0-7
  bool bold = false;
  bool blink = false;
  bool line_drawing = false;
};

// The VGA card's text colours: what the 16 DOS colours look like.
constexpr int kVga[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// How far a channel may be from the VGA value and still count as that colour.
constexpr int kTolerance = 12;

// Compares each channel separately. The VGA levels are 85 apart and the tolerance is 12, so no
// value can match two colours and the order of the search does not matter.
int DosColourOfRgb(int r, int g, int b) {
  for (int dos = 0; dos < 16; ++dos) {
    if (std::abs(r - kVga[dos][0]) <= kTolerance && std::abs(g - kVga[dos][1]) <= kTolerance &&
        std::abs(b - kVga[dos][2]) <= kTolerance) {
      return dos;
    }
  }
  return kOtherColour;
}

// A 256-colour palette index: 0..15 are the theme's colours, in the order
// of the terminal's colour numbers; 16..231 the 6x6x6 cube, 232..255 grays.
int DosColourOfPaletteIndex(int index) {
  if (index < 16) return DosColourOfTerminalIndex(index);
  if (index > 255) return kOtherColour;
  if (index >= 232) {
    // The grays rise in steps of 10 from 8: index 248 gives 168, within 12 of 170, and so reads as
    // DOS colour 7.
    const int level = 8 + 10 * (index - 232);
    return DosColourOfRgb(level, level, level);
  }
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  // The cube index is a three-digit number in base 6, red first. Index 130 leaves 114, which is 3,
  // 1, 0, or RGB 175, 95, 0: close enough to 170, 85, 0 to read as DOS colour 6.
  const int cube = index - 16;
  return DosColourOfRgb(kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]);
}

// Reads "5;n" or "2;r;g;b" after a 38 or 48 at `i`: sets `colour` and
// `code`, and advances `i` past what it used.
void ExtendedColour(const std::vector<int>& params, std::size_t& i, int& colour,
                    std::string& code) {
  code = std::to_string(params[i]);
  // Stays so when the arguments are cut short or of another kind; `i` is then not moved, and the
  // caller goes on with the next parameter.
  colour = kOtherColour;
  if (i + 2 < params.size() && params[i + 1] == 5) {
    colour = DosColourOfPaletteIndex(params[i + 2]);
    code += ";5;" + std::to_string(params[i + 2]);
    i += 2;
  } else if (i + 4 < params.size() && params[i + 1] == 2) {
    colour = DosColourOfRgb(params[i + 2], params[i + 3], params[i + 4]);
    code += ";2;" + std::to_string(params[i + 2]) + ";" + std::to_string(params[i + 3]) + ";" +
            std::to_string(params[i + 4]);
    i += 4;
  }
}

// Applies the parameters from left to right, so a later one overrides an earlier one: "0;1;34"
// resets, then sets bold and the colour. No parameters at all means a reset.
void ApplySgr(const std::vector<int>& params, Pen& pen) {
  // Kept across resets, because SO and SI switch the character set and SGR does not.
  const bool line_drawing = pen.line_drawing;
  if (params.empty()) {
    pen = Pen{};
    pen.line_drawing = line_drawing;
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      pen = Pen{};
    pen.line_drawing = line_drawing;
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 5 || p == 6) {
      pen.blink = true;
    } else if (p == 25) {
      pen.blink = false;
    } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
      // Both ranges become a palette index from 0 to 15: 34 gives 4 and 94 gives 12, which map to
      // DOS colours 1 and 9.
      const int index = p >= 90 ? p - 90 + 8 : p - 30;
      pen.fg = DosColourOfTerminalIndex(index);
      pen.fg_code = std::to_string(p);
      pen.fg_is_base = index < 8;
    } else if (p == 38) {
      ExtendedColour(params, i, pen.fg, pen.fg_code);
      // ExtendedColour has just rebuilt the code, so after the "38;5;" prefix there is always a
      // number for stoi to read.
      pen.fg_is_base = pen.fg_code.starts_with("38;5;") && std::stoi(pen.fg_code.substr(5)) < 8;
    } else if (p == 39) {
      pen.fg = kDefaultColour;
      pen.fg_code.clear();
      pen.fg_is_base = false;
    } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
      pen.bg = DosColourOfTerminalIndex(p >= 100 ? p - 100 + 8 : p - 40);
      pen.bg_code = std::to_string(p);
    } else if (p == 48) {
      ExtendedColour(params, i, pen.bg, pen.bg_code);
    } else if (p == 49) {
      pen.bg = kDefaultColour;
      pen.bg_code.clear();
    }
    // Underline, italics, reverse and the rest play no part on a PC screen.
  }
}

// Pre: `text[i]` is the byte after ESC. Returns the index after the sequence.
std::size_t SkipOrApplyEscape(std::string_view text, std::size_t i, Pen& pen) {
  // An ESC as the last byte of the capture has nothing after it to read.
  if (i >= text.size()) return i;
  const char kind = text[i];
  if (kind == '[') {
    std::vector<int> params;
    int current = 0;
    bool has_digits = false;
    bool private_marker = false;
    ++i;
    while (i < text.size()) {
      const unsigned char c = text[i];
      if (c >= '0' && c <= '9') {
        current = current * 10 + (c - '0');
        has_digits = true;
      } else if (c == ';' || c == ':') {
        params.push_back(current);
        current = 0;
        has_digits = false;
      } else if (c >= 0x3C && c <= 0x3F) {
        // One of '<', '=', '>' or '?'. It marks a private sequence, which is skipped even when it
        // ends in 'm'.
        private_marker = true;
      } else if (c >= 0x40 && c <= 0x7E) {
        // Adds the last parameter, which no separator follows. With no digits and no separator the
        // list stays empty, and ApplySgr takes that as a reset; "1;" gives 1 and 0.
        if (has_digits || !params.empty()) params.push_back(current);
        if (c == 'm' && !private_marker) ApplySgr(params, pen);
        return i + 1;
      }
      ++i;
    }
    return i;
  }
  if (kind == ']') {  // OSC: up to BEL or ESC backslash
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return i;
  }
  // Skips the designator byte too, or the 'B' of ESC ( B would land in a cell as a glyph.
  if (kind == '(' || kind == ')') return i + 2;  // character set designation
  return i + 1;
}

// Decodes one UTF-8 character at `i`; a malformed one reads as U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  // Pre: `i` is inside the text. The lead byte is consumed whatever it is, so the caller's loop
  // always moves on.
  const unsigned char lead = text[i++];
  int extra = 0;
  char32_t ch = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    ch = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    ch = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    ch = lead & 0x07;
  } else {
    return U'\uFFFD';
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The byte that does not fit is left unread, so it starts the next character and is not
      // lost.
      return U'\uFFFD';
    }
    // Each continuation byte adds six bits: E2 94 80 goes from 0x2 to 0x94 to 0x2500, the
    // horizontal line.
    ch = (ch << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return ch;
}

}  // namespace

int DosColourOfTerminalIndex(int index) {
  // The two numberings hold red and blue in opposite bits, so the table swaps bits 0 and 2; bit 3,
  // brightness, is kept. Index 12 has low bits 4, which become 1, and with 8 added back gives 9.
  static constexpr std::array<int, 8> kSwapped = {0, 4, 2, 6, 1, 5, 3, 7};
  if (index < 0 || index > 15) return kOtherColour;
  return kSwapped[index & 7] | (index & 8);
}

// Cells are stored row by row, so column 9 of row 7 is cell 6 * 80 + 8 = 488. Both arguments must
// be in range: at() checks only the combined index, not the column by itself.
const TerminalCell& TerminalScreen::At(int column, int row) const {
  return cells_.at(static_cast<std::size_t>((row - 1) * kColumns + (column - 1)));
}

TerminalCell& TerminalScreen::At(int column, int row) {
  return cells_.at(static_cast<std::size_t>((row - 1) * kColumns + (column - 1)));
}

// Always gives kColumns glyphs, trimmed cells included as blanks, though the string may have more
// bytes than that, since a glyph can take several in UTF-8.
std::string TerminalScreen::RowText(int row) const {
  std::string out;
  for (int column = 1; column <= kColumns; ++column) AppendUtf8(At(column, row).glyph, out);
  return out;
}

bool TerminalScreen::Contains(std::string_view utf8) const {
  for (int row = 1; row <= kRows; ++row) {
    if (RowText(row).find(utf8) != std::string::npos) return true;
  }
  return false;
}

std::string TerminalScreen::Picture() const {
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    out += (row < 10 ? " " : "") + std::to_string(row) + " |" + RowText(row) + "|\n";
  }
  return out;
}

std::string TerminalScreen::RowPicture(int row) const {
  auto digit = [](int colour) {
    // Tested before the range check, which would otherwise turn the default colour, -1, into '?'.
    if (colour == kDefaultColour) return '.';
    if (colour < 0 || colour > 15) return '?';
    return "0123456789ABCDEF"[colour];
  };
  std::string fg_line;
  std::string bg_line;
  for (int column = 1; column <= kColumns; ++column) {
    fg_line += digit(At(column, row).fg);
    bg_line += digit(At(column, row).bg);
  }
  const std::string number = (row < 10 ? " " : "") + std::to_string(row);
  return number + " |" + RowText(row) + "|\nfg |" + fg_line + "|\nbg |" + bg_line + "|\n";
}

TerminalScreen ParseCapture(std::string_view capture, const CaptureOptions& options) {
  TerminalScreen screen;
  // Every cell starts as trimmed, and the loop below clears the mark where a glyph is written.
  // What the capture never reaches thus stays a marked blank.
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    for (int column = 1; column <= TerminalScreen::kColumns; ++column) {
      screen.At(column, row).trimmed = true;
    }
  }
  Pen pen;
  int row = 1;
  int column = 1;
  std::size_t i = 0;
  while (i < capture.size()) {
    const unsigned char byte = capture[i];
    if (byte == '\x1b') {
      i = SkipOrApplyEscape(capture, i + 1, pen);
      continue;
    }
    // Only the position changes here; the pen must carry over to the next row.
    if (byte == '\n') {
      ++row;
      column = 1;
      ++i;
      continue;
    }
    if (byte == 0x0E || byte == 0x0F) {
      // SO (0x0E) turns line drawing on and SI (0x0F) turns it off.
      pen.line_drawing = byte == 0x0E;
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      ++i;
      continue;
    }
    char32_t glyph = DecodeUtf8(capture, i);
    // Done before the cell is filled, so that both the glyph and its code page 437 code are those
    // of the line character. Glyphs beyond ASCII are left as they are.
    if (pen.line_drawing && glyph < 0x80) glyph = LineDrawingGlyph(static_cast<char>(glyph));
    // Glyphs outside the grid are decoded but dropped, so a capture that is too long or too wide
    // cannot spill into other cells.
    if (row <= TerminalScreen::kRows && column <= TerminalScreen::kColumns) {
      TerminalCell& cell = screen.At(column, row);
      cell.glyph = glyph;
      cell.code = UnicodeToCp437(glyph);
      cell.fg = pen.fg;
      cell.bg = pen.bg;
      cell.fg_code = pen.fg_code;
      cell.bg_code = pen.bg_code;
      cell.bold = pen.bold;
      cell.blink = pen.blink;
      cell.trimmed = false;
      // fg_is_base guarantees a colour from 0 to 7, so the sum stays within 8 to 15: bold with 34
      // is DOS 1 and reads as 9. Default and already bright colours are left alone, and fg_code
      // keeps the code as captured.
      if (options.bold_brightens && pen.bold && pen.fg_is_base) cell.fg += 8;
    }
    ++column;
  }
  return screen;
}
