/*
 * Checks how codes of the PC character set become what a terminal can show, both for a Unicode
 * terminal and for one limited to ASCII and the line-drawing letters. Chosen codes are first
 * compared with the exact glyph expected from GlyphFor, then all 256 codes are swept to see that
 * the limited set stays within its range. The last test goes from single glyphs to whole strings
 * through TextForUserScreen, where some codes act as controls and not as pictures. The tests share
 * no state, and each table row stands on its own.
 */
#include "console/output/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = Glyph::Kind;

TEST(TerminalGlyphs, StatedCodesInEachGlyphSet) {
  struct Row {
    // An int, so that a failure prints the code as a number; a std::uint8_t would be streamed as a
    // character. The call below narrows it.
    int code;
    GlyphSet set;
    // The kind matters as much as the character: U'q' as kAcs is a horizontal line, as for code
    // 196, while as kAscii it would be the letter q.
    Glyph glyph;
  };
  const Row rows[] = {
      {65, GlyphSet::kUnicode, {Kind::kUnicode, U'A'}},
      {0, GlyphSet::kUnicode, {Kind::kAscii, U' '}},  // the PC's blank, not NUL
      {1, GlyphSet::kUnicode, {Kind::kUnicode, U'\u263A'}},
      {7, GlyphSet::kUnicode, {Kind::kUnicode, U'\u2022'}},
      {127, GlyphSet::kUnicode, {Kind::kUnicode, U'\u2302'}},
      {196, GlyphSet::kUnicode, {Kind::kUnicode, U'\u2500'}},
      {219, GlyphSet::kUnicode, {Kind::kUnicode, U'\u2588'}},
      {254, GlyphSet::kUnicode, {Kind::kUnicode, U'\u25A0'}},
      {65, GlyphSet::kLineDrawing, {Kind::kAscii, U'A'}},
      {32, GlyphSet::kLineDrawing, {Kind::kAscii, U' '}},
      {0, GlyphSet::kLineDrawing, {Kind::kAscii, U' '}},
      {179, GlyphSet::kLineDrawing, {Kind::kAcs, U'x'}},
      {196, GlyphSet::kLineDrawing, {Kind::kAcs, U'q'}},
      {218, GlyphSet::kLineDrawing, {Kind::kAcs, U'l'}},
      {191, GlyphSet::kLineDrawing, {Kind::kAcs, U'k'}},
      {192, GlyphSet::kLineDrawing, {Kind::kAcs, U'm'}},
      {217, GlyphSet::kLineDrawing, {Kind::kAcs, U'j'}},
      {205, GlyphSet::kLineDrawing, {Kind::kAcs, U'q'}},  // double line as single
      {201, GlyphSet::kLineDrawing, {Kind::kAcs, U'l'}},
      {219, GlyphSet::kLineDrawing, {Kind::kAcs, U'0'}},
      {221, GlyphSet::kLineDrawing, {Kind::kAcs, U'0'}},
      {177, GlyphSet::kLineDrawing, {Kind::kAcs, U'a'}},
      // Arrows and pointers: ASCII, not the line-drawing set's arrows.
      {24, GlyphSet::kLineDrawing, {Kind::kAscii, U'^'}},
      {25, GlyphSet::kLineDrawing, {Kind::kAscii, U'v'}},
      {16, GlyphSet::kLineDrawing, {Kind::kAscii, U'>'}},
      {17, GlyphSet::kLineDrawing, {Kind::kAscii, U'<'}},
      {26, GlyphSet::kLineDrawing, {Kind::kAscii, U'>'}},
      {27, GlyphSet::kLineDrawing, {Kind::kAscii, U'<'}},
      {30, GlyphSet::kLineDrawing, {Kind::kAscii, U'^'}},
      {31, GlyphSet::kLineDrawing, {Kind::kAscii, U'v'}},
      {220, GlyphSet::kLineDrawing, {Kind::kAcs, U'0'}},  // half blocks stay blocks
      {254, GlyphSet::kLineDrawing, {Kind::kAcs, U'~'}},
      {130, GlyphSet::kLineDrawing, {Kind::kAscii, U'e'}},  // é
      {142, GlyphSet::kLineDrawing, {Kind::kAscii, U'A'}},  // Ä
      {1, GlyphSet::kLineDrawing, {Kind::kAscii, U'@'}},
      {127, GlyphSet::kLineDrawing, {Kind::kAscii, U'^'}},
      {255, GlyphSet::kLineDrawing, {Kind::kAscii, U' '}},
  };
  for (const Row& row : rows) {
    // Code and set together identify the row, since codes such as 65 and 196 are listed once for
    // each set.
    EXPECT_EQ(GlyphFor(static_cast<std::uint8_t>(row.code), row.set), row.glyph)
        << "code " << row.code << " set " << static_cast<int>(row.set);
  }
}

// Outside UTF-8 nothing but printable ASCII and line-drawing letters may
// reach the terminal: anything else would be shown as garbage.
TEST(TerminalGlyphs, LineDrawingSetGivesOnlyPrintableAsciiOrVt100Letters) {
  // The letters b, c, d, e and i are left out, so a glyph of kind kAcs that carries one of them
  // fails.
  const std::string vt100_letters = "`afghjklmnopqrstuvwxyz{|}~+,-.0";
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    const Glyph glyph = GlyphFor(static_cast<std::uint8_t>(code), GlyphSet::kLineDrawing);
    if (glyph.kind == Kind::kAcs) {
      EXPECT_NE(vt100_letters.find(static_cast<char>(glyph.ch)), std::string::npos)
          << "code " << code;
    } else {
      // A glyph of kind kUnicode fails here. The bounds are 32 to 126, so control codes and 127
      // must have been replaced, as 127 is by '^' in the table above.
      EXPECT_EQ(glyph.kind, Kind::kAscii) << "code " << code;
      EXPECT_GE(glyph.ch, U' ') << "code " << code;
      EXPECT_LE(glyph.ch, U'~') << "code " << code;
    }
    // The look-alike is a bare char with no kind to mark it as line drawing, so it must be
    // readable ASCII even for codes that GlyphFor turns into a line-drawing letter.
    const char ascii = AsciiLookAlike(static_cast<std::uint8_t>(code));
    EXPECT_GE(ascii, ' ') << "code " << code;
    EXPECT_LE(ascii, '~') << "code " << code;
  }
}

TEST(TerminalGlyphs, TextForUserScreen) {
  struct Row {
    // Names the row in a failure message, as some of the codes are not printable.
    const char* name;
    std::vector<std::uint8_t> codes;
    GlyphSet set;
    std::string text;
  };
  // Codes 8, 10 and 13 pass through as control bytes and 7 is dropped, although GlyphFor gives 7 a
  // bullet. In UTF-8 the two codes 196 and 179 become six bytes, three for each of U+2500 and
  // U+2502. In the line-drawing set they become '-' and '|', because a plain string cannot say
  // that a 'q' is meant as a line.
  const Row rows[] = {
      {"break echo", {'^', 'C', 13, 10}, GlyphSet::kUnicode, "^C\r\n"},
      {"notice", {'B', 'y', 'e', '.', 13, 10}, GlyphSet::kLineDrawing, "Bye.\r\n"},
      {"bell left out", {'a', 7, 'b'}, GlyphSet::kUnicode, "ab"},
      {"backspace", {'a', 8, 'b'}, GlyphSet::kUnicode, "a\bb"},
      {"box line in UTF-8", {196, 179}, GlyphSet::kUnicode, "\xE2\x94\x80\xE2\x94\x82"},
      {"e acute in UTF-8", {130}, GlyphSet::kUnicode, "\xC3\xA9"},
      {"box line in ASCII", {196, 179, 218}, GlyphSet::kLineDrawing, "-|+"},
      {"code 0 is blank", {0}, GlyphSet::kUnicode, " "},
      {"nothing", {}, GlyphSet::kUnicode, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TextForUserScreen(row.codes, row.set), row.text) << row.name;
  }
}

}  // namespace
