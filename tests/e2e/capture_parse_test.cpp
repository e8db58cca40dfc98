// The reading of tmux's captures, on captures written by hand: every other
// test here trusts these readings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cell_expectations.h"
#include "console/core/cp437_codes.h"
#include "terminal_screen.h"

namespace {

using namespace cp437;

struct CaptureCase {
  const char* what;
  std::string capture;
  // Left empty, bold does not touch the colour; with bold_brightens, 1;30 reads as 8 instead of 0.
  CaptureOptions options;
  // Cells are given row first, then column; cells not listed go unchecked.
  std::vector<CellsAt> expected;
};

// Terminal colours swap the red and blue bits against DOS, so 34 reads as 1, 31 as 4, 36 as 3 and
// 33 as 6; bright ones add 8, so index 9 reads as 12. Fixed palette entries and RGB values go to a
// near DOS colour: entry 240 is gray 88, close to 85, hence 8, and entry 145 is gray 175, close to
// 170, hence 7.
TEST(CaptureParse, ReadsGlyphsAndColoursAsDosNumbers) {
  const std::vector<CaptureCase> cases = {
      {"bright foregrounds as 90-97 and as 256-colour indexes",
       "\x1b[90m\x1b[47mAB\x1b[97mC\x1b[38;5;9mD\x1b[38;5;14mE",
       {},
       {Text(1, 1, "AB", 8, 7), Glyph(1, 3, 'C', 15, 7), Glyph(1, 4, 'D', 12, 7),
        Glyph(1, 5, 'E', 11, 7)}},
      {"VGA colours as fixed 256-colour entries and as RGB values",
       "\x1b[38;5;240;48;5;248mA\x1b[38;2;255;255;85;48;2;0;1;0mB\x1b[38;5;145mC",
       {},
       {Glyph(1, 1, 'A', 8, 7), Glyph(1, 2, 'B', 14, 0), Glyph(1, 3, 'C', 7, 0)}},
      {"blue and red, cyan and brown swapped back",
       "\x1b[34;41mA\x1b[31;44mB\x1b[36;43mC\x1b[33;46mD",
       {},
       {Glyph(1, 1, 'A', 1, 4), Glyph(1, 2, 'B', 4, 1), Glyph(1, 3, 'C', 3, 6),
        Glyph(1, 4, 'D', 6, 3)}},
      {"blink on, reset, and colours carried into the next line",
       "\x1b[33;40;5mX\x1b[0mY\x1b[93;44m\nZ",
       {},
       {Glyph(1, 1, 'X', 6, 0, 1), Glyph(1, 2, 'Y', kDefaultColour, kDefaultColour, 0),
        Glyph(2, 1, 'Z', 14, 1, 0)}},
      {"default colours and blink off by their own codes",
       "\x1b[92;42;5mA\x1b[39mB\x1b[49;25mC",
       {},
       {Glyph(1, 1, 'A', 10, 2, 1), Glyph(1, 2, 'B', kDefaultColour, 2, 1),
        Glyph(1, 3, 'C', kDefaultColour, kDefaultColour, 0)}},
      {"code page 437 glyphs from UTF-8",
       "\x1b[37;40m\u2588\u2554\u25a0\u25ba\u25c4\u2500\u2502\u263a",
       {},
       {CellsAt{1, 1,
                {kFullBlock, 201, kSmallSquare, kRightPointer, kLeftPointer, kHorizontalLine,
                 kVerticalLine, 1},
                7, 0}}},
      {"bold base colours read as bright where the terminal has 8 colours",
       "\x1b[1;30;47mA\x1b[22mB",
       {.bold_brightens = true},
       {Glyph(1, 1, 'A', 8, 7), Glyph(1, 2, 'B', 0, 7)}},
      {"bold left alone where the terminal has 16 colours",
       "\x1b[1;30;47mA",
       {},
       {Glyph(1, 1, 'A', 0, 7)}},
      {"the line-drawing set between SO and SI",
       "\x1b[37;40m\x0elqkxmj\x0fq",
       {},
       {CellsAt{1, 1,
                {kTopLeftCorner, kHorizontalLine, kTopRightCorner, kVerticalLine,
                 kBottomLeftCorner, kBottomRightCorner, 'q'},
                7, 0}}},
      {"rows cut short read as blanks; lines past the last row are dropped",
       "ab\n\n\x1b[44mc" + std::string(25, '\n') + "zz",
       {},
       {Text(1, 1, "ab  ", kAnyColour, kDefaultColour), Text(2, 1, "   ", kAnyColour,
        kDefaultColour), Glyph(3, 1, 'c', kDefaultColour, 1), Text(25, 1, "  ", kAnyColour,
        kDefaultColour)}},
  };
  for (const CaptureCase& c : cases) {
    const TerminalScreen screen = ParseCapture(c.capture, c.options);
    // An empty string means that all the listed cells match; otherwise it describes a mismatch.
    EXPECT_EQ(FirstMismatch(screen, c.expected), "") << c.what;
  }
}

TEST(CaptureParse, BoldAndBlinkAreKeptAsAttributes) {
  const TerminalScreen screen = ParseCapture("\x1b[1;5;31mA\x1b[22mB\x1b[25mC");
  // At takes the column first and then the row, the reverse of Glyph and Text.
  EXPECT_TRUE(screen.At(1, 1).bold);
  EXPECT_TRUE(screen.At(1, 1).blink);
  // Code 22 ends bold alone, so blink lasts until 25 and the red of 31 stays to the end.
  EXPECT_FALSE(screen.At(2, 1).bold);
  EXPECT_TRUE(screen.At(2, 1).blink);
  EXPECT_FALSE(screen.At(3, 1).blink);
  EXPECT_EQ(screen.At(3, 1).fg, 4);
}

TEST(CaptureParse, ColourCodesAreKeptAsCaptured) {
  const TerminalScreen screen =
      ParseCapture("\x1b[38;5;250;44mA\x1b[38;2;170;170;171;48;5;2mB\x1b[39;107mC");
  EXPECT_EQ(screen.At(1, 1).fg, kOtherColour);  // 188 gray: 18 off light gray
  // One escape sequence can set both colours; its parameters are split, so 38;5;250;44 leaves
  // 38;5;250 for the foreground and 44 for the background.
  EXPECT_EQ(screen.At(1, 1).fg_code, "38;5;250");
  EXPECT_EQ(screen.At(1, 1).bg_code, "44");
  // 170;170;171 is one step off light gray and still reads as 7, while the 188 above is too far
  // away.
  EXPECT_EQ(screen.At(2, 1).fg, 7);
  EXPECT_EQ(screen.At(2, 1).fg_code, "38;2;170;170;171");
  EXPECT_EQ(screen.At(2, 1).bg, 2);  // a theme colour by its number
  EXPECT_EQ(screen.At(2, 1).bg_code, "48;5;2");
  // Code 39 goes back to the default colour, which is kept as an empty code, not as 39.
  EXPECT_EQ(screen.At(3, 1).fg_code, "");
  EXPECT_EQ(screen.At(3, 1).bg_code, "107");
  EXPECT_EQ(screen.At(3, 1).bg, 15);
}

TEST(CaptureParse, SteadyBlocksMatchBlanksOnTheirColour) {
  // The first cell is a space on gray 168, the second a full block drawn in gray. Both look like a
  // solid gray cell, so both must match a full block of colour 7.
  const TerminalScreen screen = ParseCapture("\x1b[38;5;16;48;5;248m \x1b[37;40m\u2588x");
  EXPECT_EQ(FirstMismatch(screen, {Repeat(1, 1, 2, kFullBlock, 7, 0)}), "");
  EXPECT_NE(FirstMismatch(screen, {Glyph(1, 1, kFullBlock, 8, 0)}), "");
  // A blinking block would flash on and off, which a blank on a coloured background cannot do, so
  // the two must not match.
  EXPECT_NE(FirstMismatch(screen, {Glyph(1, 1, kFullBlock, 7, 0, 1)}), "") << "a blinking block";
  // Past the captured end of the row: blanks of unknown colours.
  EXPECT_FALSE(screen.At(3, 1).trimmed);
  EXPECT_TRUE(screen.At(4, 1).trimmed);
  // A trimmed cell may have had any background, so it matches a full block as well as a space on
  // colour 3; a letter would have been captured, so it cannot match.
  EXPECT_EQ(FirstMismatch(screen, {Glyph(1, 4, kFullBlock, 7, 0), Glyph(1, 5, ' ', 7, 3)}), "");
  EXPECT_NE(FirstMismatch(screen, {Glyph(1, 4, 'x', 7, 0)}), "");
}

TEST(CaptureParse, TextPastColumn80IsDropped) {
  // The 81st character must neither replace the one in column 80 nor wrap into row 2, where the
  // newline puts the c.
  const TerminalScreen screen = ParseCapture(std::string(80, 'a') + "b\nc");
  EXPECT_EQ(screen.At(80, 1).code, 'a');
  EXPECT_EQ(screen.At(1, 2).code, 'c');
}

TEST(CaptureParse, MismatchNamesTheCell) {
  const TerminalScreen screen = ParseCapture("\x1b[90;47mAB");
  const std::string mismatch = FirstMismatch(screen, {Text(1, 1, "AC", 8, 7)});
  EXPECT_NE(mismatch.find("row 1 column 2"), std::string::npos) << mismatch;
  // Each of these differs from the captured 8 on 7 without blink in one property: foreground,
  // background, then blink.
  EXPECT_NE(FirstMismatch(screen, {Text(1, 1, "AB", 15, 7)}), "");
  EXPECT_NE(FirstMismatch(screen, {Text(1, 1, "AB", 8, 0)}), "");
  EXPECT_NE(FirstMismatch(screen, {Glyph(1, 1, 'A', 8, 7, 1)}), "");
}

}  // namespace
