#pragma once
// What the terminal is given for each code page 437 code. In a UTF-8 locale
// every code is its Unicode glyph; elsewhere box and block glyphs use the
// terminal's line-drawing set and the rest (arrows among them) ASCII
// look-alikes.

#include <cstdint>
#include <span>
#include <string>

enum class GlyphSet {
  kUnicode,      // the locale encodes Unicode (UTF-8)
  kLineDrawing,  // any other locale: line-drawing set and ASCII
};

struct Glyph {
  enum class Kind {
    kUnicode,  // `ch` is the Unicode character to draw
    kAcs,      // `ch` is the VT100 line-drawing letter (curses ACS_ map key)
    kAscii,    // `ch` is a printable ASCII character
  };
  Kind kind;
  char32_t ch;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

Glyph GlyphFor(std::uint8_t code, GlyphSet set);

// The printable ASCII character nearest to the glyph of `code`.
char AsciiLookAlike(std::uint8_t code);

// Codes written on the user's own screen after the program has handed the
// terminal back: carriage return, line feed and backspace act as such, the
// bell is left out (it rang already), every other code is its glyph, in
// UTF-8 or as its ASCII look-alike.
std::string TextForUserScreen(std::span<const std::uint8_t> codes, GlyphSet set);
