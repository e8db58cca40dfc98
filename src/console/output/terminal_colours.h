#pragma once
// How a DOS attribute becomes curses colours and attributes. Pure: the
// terminal's counts of colours and pairs go in, pair numbers and colour
// numbers come out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the DOS colours are laid onto the terminal's colour pairs.
enum class PairScheme {
  // 16 foregrounds on 8 backgrounds, bright foregrounds as colours 8..15,
  // and 8 more pairs for the bright colours as backgrounds of blanks.
  kSixteen,
  // 8 on 8, bright foregrounds as the base colour in bold; pairs 1..64.
  kEight,
  // 8 on 8 with exactly 64 pairs (TERM=linux, screen): curses keeps pair 0
  // for the terminal's own default colours, which may be anything, so it is
  // given to the one combination a DOS screen has no use for, magenta on
  // magenta (a solid magenta fill), and every other colour stays exact.
  kEightWithDefault,
  // Too few colours or pairs to show the screens.
  kUnusable,
};

PairScheme ChoosePairScheme(int colours, int pairs);

// Curses numbers its colours in the other bit order: DOS 1 is blue, curses
// 1 is red. Takes and gives 0..7.
constexpr short CursesColourOf(int dos_colour) {
  constexpr short kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kSwap[dos_colour & 7];
}

struct CursesLook {
  short pair;
  bool bold;
  bool blink;
  friend bool operator==(const CursesLook&, const CursesLook&) = default;
};

CursesLook LookOf(std::uint8_t attr, PairScheme scheme);

// A full block fills its cell with its foreground colour, and so does a
// blank with that colour as its background; the blank fills it without the
// seams a font's block glyph may leave, and in every locale. The look of
// that blank for a block drawn with `attr`, or nothing where a blank cannot
// show the same face: a blinking block, or a bright colour where the
// terminal has no bright backgrounds.
std::optional<CursesLook> BlankLookForBlock(std::uint8_t attr, PairScheme scheme);

// 8-bit red, green and blue.
struct Rgb {
  int r;
  int g;
  int b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 16 text colours as a VGA card shows them.
inline constexpr std::array<Rgb, 16> kVgaColours{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// Where the colours come from, as the user asks with TGP_PALETTE.
enum class PaletteChoice {
  kVga,       // "vga", the default: the VGA values wherever the terminal can show them
  kTerminal,  // "terminal": the 16 colours of the terminal's own theme
};

inline constexpr const char* kPaletteVariable = "TGP_PALETTE";

// The choice that a value of TGP_PALETTE names (nullptr: unset), or
// nothing for a value that names none.
std::optional<PaletteChoice> PaletteChoiceOf(const char* value);
// The one line that refuses such a value.
std::string PaletteRefusal(const char* value);

// How the DOS colours reach the terminal.
enum class PaletteKind {
  kTheme,     // colour numbers 0..15: the theme's colours
  kFixed256,  // entries 16..255 of the 256-colour palette, which themes leave alone
  kDirect,    // colour numbers that are RGB values (terminfo's RGB)
};

// `indexed_colours` counts the colour numbers that pick palette entries:
// the terminal's colours, or on a direct-colour terminal the low numbers
// that it keeps for its indexed palette.
PaletteKind ChoosePaletteKind(PaletteChoice choice, PairScheme scheme, int indexed_colours,
                              bool direct);

// The terminal's colour number for each DOS colour 0..15.
using TerminalPalette = std::array<int, 16>;

// The colours of a terminal: how its pairs are laid out and which colour
// number stands for each DOS colour.
struct TerminalColours {
  PairScheme scheme;
  PaletteKind kind;
  TerminalPalette palette;
};

// The red, green and blue of entry 16..255 of the 256-colour palette: the
// 6x6x6 cube from 16, then 24 grays from 232.
Rgb FixedEntryRgb(int entry);
// The entry of 16..255 nearest to `colour`.
int NearestFixedEntry(Rgb colour);

// Theme colours in curses' order (bright ones at 8..15).
TerminalPalette ThemePalette();
// Each VGA colour's nearest fixed entry.
TerminalPalette FixedPalette();
// The VGA colours as packed RGB values (red in the high byte). A value
// below `reserved`, which the terminal would take as an indexed colour,
// has its green raised by one: the nearest colour it shows as RGB.
TerminalPalette DirectPalette(int reserved);
TerminalPalette PaletteOf(PaletteKind kind, int reserved);

// True when `sequence`, a terminal's set-foreground string, ends in the
// colour's red, green and blue as decimal parameters: the terminal takes
// the colour number as an RGB value.
bool SetsRgb(const std::string& sequence, Rgb colour);

struct PairDefinition {
  short pair;
  int fg;  // terminal colour numbers
  int bg;
  friend bool operator==(const PairDefinition&, const PairDefinition&) = default;
};

// The pairs to set up for `scheme` with the colours of `palette` (pair 0 is
// never among them: curses keeps it for the default colours).
std::vector<PairDefinition> PairsOf(PairScheme scheme, const TerminalPalette& palette);
