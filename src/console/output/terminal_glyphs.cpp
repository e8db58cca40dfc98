#include "console/output/terminal_glyphs.h"

#include <string_view>

#include "console/core/cp437.h"
#include "console/output/utf8.h"

namespace {

// ASCII look-alikes of codes 0..31 (the PC's symbols) and 128..255.
constexpr std::string_view kLowLookAlikes = " @@v***o#o#mfdd*><|!PS_|^v><L-^v";
constexpr std::string_view kHighLookAlikes =
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--24!<>"   // 160
    "###|++++++|+++++"   // 176: shades, lines and corners
    "++++-++++++++=++"   // 192
    "+++++++++++#####"   // 208: corners, blocks
    "aBGpSsutFOOd8oen"   // 224: Greek and mathematics
    "=+><()/~o..vn2# ";  // 240
static_assert(kLowLookAlikes.size() == 32 && kHighLookAlikes.size() == 128);

struct AcsEntry {
  std::uint8_t code;
  char letter;  // key of the VT100 alternate character set
};

// Codes the line-drawing set can show. Double and mixed lines become
// single ones, half blocks whole ones: the shapes of frames and logos stay.
// The set's arrows are left out: most terminals lack them and show other
// characters in their place, where the ASCII look-alikes read as arrows.
constexpr AcsEntry kAcs[] = {
    {4, '`'},   {156, '}'}, {176, 'h'}, {177, 'a'}, {178, 'a'}, {179, 'x'},
    {180, 'u'}, {181, 'u'}, {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'}, {186, 'x'},
    {187, 'k'}, {188, 'j'}, {189, 'j'}, {190, 'j'}, {191, 'k'}, {192, 'm'}, {193, 'v'},
    {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'}, {198, 't'}, {199, 't'}, {200, 'm'},
    {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'}, {206, 'n'}, {207, 'v'},
    {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'}, {214, 'l'},
    {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'}, {219, '0'}, {220, '0'}, {221, '0'},
    {222, '0'}, {223, '0'}, {254, '~'},
};

}  // namespace

char AsciiLookAlike(std::uint8_t code) {
  if (code < 32) return kLowLookAlikes[code];
  if (code == 127) return '^';
  if (code >= 128) return kHighLookAlikes[code - 128];
  return static_cast<char>(code);
}

Glyph GlyphFor(std::uint8_t code, GlyphSet set) {
  // Code 0 is a blank cell on the PC; U+0000 is nothing a terminal can draw.
  if (code == 0) return {Glyph::Kind::kAscii, U' '};
  if (set == GlyphSet::kUnicode) return {Glyph::Kind::kUnicode, kCp437ToUnicode[code]};
  if (code >= 32 && code < 127) return {Glyph::Kind::kAscii, code};
  for (const AcsEntry& entry : kAcs) {
    if (entry.code == code) return {Glyph::Kind::kAcs, static_cast<char32_t>(entry.letter)};
  }
  return {Glyph::Kind::kAscii, static_cast<char32_t>(AsciiLookAlike(code))};
}

std::string TextForUserScreen(std::span<const std::uint8_t> codes, GlyphSet set) {
  std::string text;
  for (std::uint8_t code : codes) {
    switch (code) {
      case 7:
        break;
      case 8:
        text += '\b';
        break;
      case 10:
        text += '\n';
        break;
      case 13:
        text += '\r';
        break;
      default:
        if (set == GlyphSet::kUnicode && code != 0) {
          AppendUtf8(kCp437ToUnicode[code], text);
        } else {
          text += AsciiLookAlike(code);
        }
    }
  }
  return text;
}
