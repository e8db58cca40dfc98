#include "console/output/terminal_colours.h"

#include <cstring>
#include <limits>

namespace {

constexpr int kBackgrounds = 8;
// The combination that pair 0 stands for in the 64-pair scheme: magenta
// (curses 5) on magenta.
constexpr int kDefaultCombination = 5 * kBackgrounds + 5;
// Pairs of the 16-colour scheme: 16 foregrounds on 8 backgrounds, then black
// on each bright colour, for blanks that stand for bright blocks.
constexpr int kCombinations16 = 16 * kBackgrounds;
constexpr int kFirstBrightBlankPair = kCombinations16 + 1;
constexpr int kPairs16 = kCombinations16 + 8;

// Curses' order of the 16 colours, from DOS order and back (the swap is its
// own inverse): blue and red change places in each half.
int CursesOrder(int dos_colour) { return CursesColourOf(dos_colour & 7) | (dos_colour & 8); }

// Curses foreground number of a DOS foreground under `scheme`.
short CursesForeground(int dos_fg, PairScheme scheme) {
  if (scheme == PairScheme::kSixteen) return static_cast<short>(CursesOrder(dos_fg));
  return CursesColourOf(dos_fg & 7);
}

// The pair of a combination index fg * 8 + bg.
short PairOfCombination(int combination, PairScheme scheme) {
  if (scheme != PairScheme::kEightWithDefault) return static_cast<short>(combination + 1);
  // Swap the default combination with combination 0 (black on black).
  if (combination == kDefaultCombination) return 0;
  if (combination == 0) return kDefaultCombination;
  return static_cast<short>(combination);
}

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Square(int x) { return x * x; }

// Distance as the eye roughly weighs it does not matter here: every VGA
// colour has an entry within a few steps on each channel.
int DistanceSquared(Rgb a, Rgb b) {
  return Square(a.r - b.r) + Square(a.g - b.g) + Square(a.b - b.b);
}

int PackedRgb(Rgb colour) { return (colour.r << 16) | (colour.g << 8) | colour.b; }

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace

PairScheme ChoosePairScheme(int colours, int pairs) {
  if (colours >= 16 && pairs >= kPairs16 + 1) return PairScheme::kSixteen;
  if (colours >= 8 && pairs >= 8 * kBackgrounds + 1) return PairScheme::kEight;
  if (colours >= 8 && pairs >= 8 * kBackgrounds) return PairScheme::kEightWithDefault;
  return PairScheme::kUnusable;
}

CursesLook LookOf(std::uint8_t attr, PairScheme scheme) {
  const int dos_fg = attr & 0x0F;
  const int dos_bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  const int combination = CursesForeground(dos_fg, scheme) * kBackgrounds + CursesColourOf(dos_bg);
  const bool bold = scheme != PairScheme::kSixteen && dos_fg >= 8;
  return {PairOfCombination(combination, scheme), bold, blink};
}

std::optional<CursesLook> BlankLookForBlock(std::uint8_t attr, PairScheme scheme) {
  const int colour = attr & 0x0F;
  if ((attr & 0x80) != 0 || scheme == PairScheme::kUnusable) return std::nullopt;
  if (colour < 8) {
    // Black on the colour: in the 64-pair scheme, the colour on itself may
    // be pair 0, the terminal's default colours.
    return CursesLook{PairOfCombination(CursesColourOf(colour), scheme), false, false};
  }
  if (scheme != PairScheme::kSixteen) return std::nullopt;
  return CursesLook{static_cast<short>(kFirstBrightBlankPair + CursesOrder(colour) - 8), false,
                    false};
}

std::optional<PaletteChoice> PaletteChoiceOf(const char* value) {
  if (value == nullptr || std::strcmp(value, "vga") == 0) return PaletteChoice::kVga;
  if (std::strcmp(value, "terminal") == 0) return PaletteChoice::kTerminal;
  return std::nullopt;
}

std::string PaletteRefusal(const char* value) {
  return std::string(kPaletteVariable) + " must be \"vga\" or \"terminal\", not \"" +
         (value == nullptr ? "" : value) + "\"";
}

PaletteKind ChoosePaletteKind(PaletteChoice choice, PairScheme scheme, int indexed_colours,
                              bool direct) {
  // Without 16 foregrounds the bright ones are bold base colours, which only
  // the theme's own base colours brighten.
  if (scheme != PairScheme::kSixteen || choice == PaletteChoice::kTerminal) {
    return PaletteKind::kTheme;
  }
  if (direct) return PaletteKind::kDirect;
  if (indexed_colours >= 256) return PaletteKind::kFixed256;
  return PaletteKind::kTheme;
}

Rgb FixedEntryRgb(int entry) {
  if (entry >= 232) {
    const int level = 8 + 10 * (entry - 232);
    return {level, level, level};
  }
  const int cube = entry - 16;
  return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

int NearestFixedEntry(Rgb colour) {
  int best = 16;
  int best_distance = std::numeric_limits<int>::max();
  for (int entry = 16; entry < 256; ++entry) {
    const int distance = DistanceSquared(FixedEntryRgb(entry), colour);
    if (distance < best_distance) {
      best = entry;
      best_distance = distance;
    }
  }
  return best;
}

TerminalPalette ThemePalette() {
  TerminalPalette palette{};
  for (int dos = 0; dos < 16; ++dos) palette[dos] = CursesOrder(dos);
  return palette;
}

TerminalPalette FixedPalette() {
  TerminalPalette palette{};
  for (int dos = 0; dos < 16; ++dos) palette[dos] = NearestFixedEntry(kVgaColours[dos]);
  return palette;
}

TerminalPalette DirectPalette(int reserved) {
  TerminalPalette palette{};
  for (int dos = 0; dos < 16; ++dos) {
    Rgb colour = kVgaColours[dos];
    if (PackedRgb(colour) < reserved) ++colour.g;  // no VGA colour below 256 has any green
    palette[dos] = PackedRgb(colour);
  }
  return palette;
}

TerminalPalette PaletteOf(PaletteKind kind, int reserved) {
  switch (kind) {
    case PaletteKind::kFixed256:
      return FixedPalette();
    case PaletteKind::kDirect:
      return DirectPalette(reserved);
    case PaletteKind::kTheme:
      break;
  }
  return ThemePalette();
}

bool SetsRgb(const std::string& sequence, Rgb colour) {
  if (sequence.empty() || sequence.back() != 'm') return false;
  // The last three parameters, separated by ';' or ':'.
  std::string fields[3];
  std::size_t end = sequence.size() - 1;
  for (int k = 2; k >= 0; --k) {
    const std::size_t separator = sequence.find_last_of(";:", end == 0 ? 0 : end - 1);
    if (separator == std::string::npos || separator >= end) return false;
    fields[k] = sequence.substr(separator + 1, end - separator - 1);
    end = separator;
  }
  const int wanted[3] = {colour.r, colour.g, colour.b};
  for (int k = 0; k < 3; ++k) {
    if (!AllDigits(fields[k]) || std::stoi(fields[k]) != wanted[k]) return false;
  }
  return true;
}

std::vector<PairDefinition> PairsOf(PairScheme scheme, const TerminalPalette& palette) {
  std::vector<PairDefinition> pairs;
  if (scheme == PairScheme::kUnusable) return pairs;
  const int foregrounds = scheme == PairScheme::kSixteen ? 16 : 8;
  // Loops in curses' order, the order of the pair numbers; the colours are
  // looked up in DOS order.
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < kBackgrounds; ++bg) {
      const short pair = PairOfCombination(fg * kBackgrounds + bg, scheme);
      if (pair != 0) pairs.push_back({pair, palette[CursesOrder(fg)], palette[CursesOrder(bg)]});
    }
  }
  if (scheme == PairScheme::kSixteen) {
    for (int bright = 8; bright < 16; ++bright) {
      pairs.push_back({static_cast<short>(kFirstBrightBlankPair + bright - 8), palette[0],
                       palette[CursesOrder(bright)]});
    }
  }
  return pairs;
}
