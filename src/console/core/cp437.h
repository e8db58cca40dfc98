#pragma once
// Code page 437: every code 0..255 as the glyph a PC shows for it.

#include <array>
#include <cstdint>

// The Unicode character of each code, 0..31 and 127 included (the PC shows
// glyphs there too: smileys, arrows, the house).
extern const std::array<char32_t, 256> kCp437ToUnicode;

// The code whose glyph is `ch`, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t ch);
