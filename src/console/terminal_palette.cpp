#include "console/terminal_palette.h"

#include <curses.h>
#include <term.h>

#include <string>

namespace {

// The number of colours in an RGB value of 8 bits per channel.
constexpr int kDirectColours = 1 << 24;
// The most that a direct-colour type keeps for its indexed palette.
constexpr int kMostReserved = 256;

bool HasCapability(const char* name) {
  if (tigetflag(name) > 0) return true;
  if (tigetnum(name) > 0) return true;
  const char* text = tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1);
}

// The set-foreground string for colour number `value`.
std::string ForegroundSequence(int value) {
  const char* setaf = tigetstr("setaf");
  if (setaf == nullptr || setaf == reinterpret_cast<char*>(-1)) return {};
  const char* sequence = tiparm(setaf, value);
  return sequence == nullptr ? std::string() : std::string(sequence);
}

// How many of the low colour numbers a direct-colour terminal takes as
// indexed colours rather than RGB values (ncurses' -direct types keep 8, 16
// or 256 of them); more than kMostReserved when it takes none as RGB.
int ReservedNumbers() {
  for (int value = 0; value <= kMostReserved; ++value) {
    const Rgb colour{(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF};
    if (SetsRgb(ForegroundSequence(value), colour)) return value;
  }
  return kMostReserved + 1;
}

}  // namespace

TerminalColours ColoursOfTerminal(PaletteChoice choice, int colours, int pairs) {
  int indexed = colours;
  bool direct = false;
  if (colours == kDirectColours && HasCapability("RGB")) {
    const int reserved = ReservedNumbers();
    if (reserved <= kMostReserved) {
      direct = true;
      indexed = reserved;
    } else {
      indexed = kMostReserved;  // RGB claimed but never seen: an indexed palette
    }
  }
  // With the VGA values as RGB, all 16 colours can be shown whatever the
  // theme's own count; with too few theme colours, so must they.
  const bool rgb_colours = direct && (choice == PaletteChoice::kVga || indexed < 8);
  const PairScheme scheme = ChoosePairScheme(rgb_colours ? colours : indexed, pairs);
  const PaletteKind kind =
      ChoosePaletteKind(rgb_colours ? PaletteChoice::kVga : choice, scheme, indexed, direct);
  return {scheme, kind, PaletteOf(kind, indexed)};
}
