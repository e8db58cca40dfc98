/*
 * Checks the code page table kCp437ToUnicode and its reverse, UnicodeToCp437, against each other
 * and against characters written out by hand. The hand-written rows catch a table that is
 * consistent but wrong, and the round trip covers all 256 codes. The last test ties the named
 * constants used for drawing to their characters. The names in the rows serve only the failure
 * messages.
 */
#include "console/core/cp437.h"

#include <gtest/gtest.h>

#include "console/core/cp437_codes.h"

namespace {

struct Glyph {
  int code;
  char32_t ch;
  const char* name;
};

// The glyphs the screens are built from, as the PC draws them.
constexpr Glyph kLandmarks[] = {
    {0, U'\u0000', "blank"},
    {1, U'\u263A', "white smiley"},
    {16, U'\u25BA', "right pointer"},
    {17, U'\u25C4', "left pointer"},
    {24, U'\u2191', "up arrow"},
    {25, U'\u2193', "down arrow"},
    {27, U'\u2190', "left arrow"},
    {32, U' ', "space"},
    {65, U'A', "letter A"},
    {126, U'~', "tilde"},
    {127, U'\u2302', "house"},
    {128, U'\u00C7', "C cedilla"},
    {130, U'\u00E9', "e acute"},
    {176, U'\u2591', "light shade"},
    {179, U'\u2502', "vertical line"},
    {186, U'\u2551', "double vertical line"},
    {191, U'\u2510', "top-right corner"},
    {192, U'\u2514', "bottom-left corner"},
    {196, U'\u2500', "horizontal line"},
    {201, U'\u2554', "double top-left corner"},
    {217, U'\u2518', "bottom-right corner"},
    {218, U'\u250C', "top-left corner"},
    {219, U'\u2588', "full block"},
    {220, U'\u2584', "lower half block"},
    {221, U'\u258C', "left half block"},
    {222, U'\u2590', "right half block"},
    {223, U'\u2580', "upper half block"},
    {224, U'\u03B1', "alpha"},
    {225, U'\u00DF', "sharp s"},
    {254, U'\u25A0', "small square"},
    {255, U'\u00A0', "no-break space"},
};

// Looks in the direction from code to character only; the way back is left to the round trip
// below.
TEST(Cp437, LandmarkGlyphs) {
  for (const Glyph& glyph : kLandmarks) {
    EXPECT_EQ(kCp437ToUnicode[glyph.code], glyph.ch)
        << "code " << glyph.code << " (" << glyph.name << ")";
  }
}

// Stops at 126 because code 127 is the house glyph and not the ASCII control character DEL.
TEST(Cp437, PrintableAsciiIsItself) {
  for (int code = 32; code <= 126; ++code) {
    EXPECT_EQ(kCp437ToUnicode[code], static_cast<char32_t>(code)) << "code " << code;
  }
}

// Also proves that no two codes share a character: the reverse gives one answer per character, so
// one of the two codes would fail to come back.
TEST(Cp437, EveryCodeMapsBackToItself) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[code]), code)
        << "code " << code << " shown as U+" << std::hex << int(kCp437ToUnicode[code]);
  }
}

// The reverse accepts some characters that the table itself does not hold. Greek beta gives 225,
// for example, although the table shows 225 as U+00DF. Anything without a counterpart gives -1.
TEST(Cp437, ReverseOfCharactersOutsideTheTable) {
  struct Case {
    char32_t ch;
    int code;
    const char* name;
  };
  // The control characters are the easy ones to get wrong: code 1 is the smiley U+263A, so U+0001
  // must give -1 and not 1.
  constexpr Case kCases[] = {
      {U'\u03B2', 225, "Greek beta, the PC's sharp s"},
      {U'\u03BC', 230, "Greek mu, the PC's micro sign"},
      {U'\u2126', 234, "ohm sign"},
      {U'\u20AC', -1, "euro sign"},
      {U'\u0001', -1, "a control character is no glyph"},
      {U'\u001B', -1, "Esc is no glyph"},
      {U'\u007F', -1, "DEL is no glyph"},
      {U'\U0001F600', -1, "emoji"},
      {U'\U0010FFFF', -1, "last code point"},
  };
  for (const Case& c : kCases) EXPECT_EQ(UnicodeToCp437(c.ch), c.code) << c.name;
}

// The names the screens draw with stand for the glyphs they say.
TEST(Cp437, NamedCodesShowTheirGlyphs) {
  struct Named {
    int code;
    char32_t ch;
    const char* name;
  };
  constexpr Named kNamed[] = {
      {cp437::kRightPointer, U'\u25BA', "kRightPointer"},
      {cp437::kLeftPointer, U'\u25C4', "kLeftPointer"},
      {cp437::kUpArrow, U'\u2191', "kUpArrow"},
      {cp437::kDownArrow, U'\u2193', "kDownArrow"},
      {cp437::kVerticalLine, U'\u2502', "kVerticalLine"},
      {cp437::kHorizontalLine, U'\u2500', "kHorizontalLine"},
      {cp437::kTopLeftCorner, U'\u250C', "kTopLeftCorner"},
      {cp437::kTopRightCorner, U'\u2510', "kTopRightCorner"},
      {cp437::kBottomLeftCorner, U'\u2514', "kBottomLeftCorner"},
      {cp437::kBottomRightCorner, U'\u2518', "kBottomRightCorner"},
      {cp437::kFullBlock, U'\u2588', "kFullBlock"},
      {cp437::kLeftHalfBlock, U'\u258C', "kLeftHalfBlock"},
      {cp437::kRightHalfBlock, U'\u2590', "kRightHalfBlock"},
      {cp437::kSmallSquare, U'\u25A0', "kSmallSquare"},
  };
  for (const Named& named : kNamed) {
    // Goes from the character to the code. As each character of the table belongs to one code
    // only, a constant with a wrong number cannot match by chance.
    EXPECT_EQ(UnicodeToCp437(named.ch), named.code) << named.name;
  }
}

}  // namespace
