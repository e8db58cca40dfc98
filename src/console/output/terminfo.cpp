#include "console/output/terminfo.h"

#include <curses.h>
#include <term.h>

#include <string>

namespace {

// The number of colours in an RGB value of 8 bits per channel.
constexpr int kDirectColours = 1 << 24;
// The most that a direct-colour type keeps for its indexed palette.
constexpr int kMostReserved = 256;

bool HasCapability(const char* name) {
  return tigetflag(name) > 0 || tigetnum(name) > 0 || !TerminfoString(name).empty();
}

// How many of the low colour numbers a direct-colour terminal takes as
// indexed colours rather than RGB values (ncurses' -direct types keep 8, 16
// or 256 of them); more than kMostReserved when it takes none as RGB.
int ReservedNumbers() {
  for (int value = 0; value <= kMostReserved; ++value) {
    const Rgb colour{(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF};
    if (SetsRgb(TerminfoWithParameter("setaf", value), colour)) return value;
  }
  return kMostReserved + 1;
}

}  // namespace

std::string TerminfoString(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return {};
  return text;
}

bool HasTerminfoString(const char* name) { return !TerminfoString(name).empty(); }

std::string WithoutPadding(std::string_view terminfo_string) {
  std::string bytes;
  for (std::size_t i = 0; i < terminfo_string.size(); ++i) {
    if (terminfo_string[i] == '$' && i + 1 < terminfo_string.size() &&
        terminfo_string[i + 1] == '<') {
      const std::size_t end = terminfo_string.find('>', i + 2);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    bytes += terminfo_string[i];
  }
  return bytes;
}

std::string TerminfoBytes(const char* name) { return WithoutPadding(TerminfoString(name)); }

std::string TerminfoWithParameter(const char* name, int value) {
  const std::string format = TerminfoString(name);
  if (format.empty()) return {};
  const char* sequence = tiparm(format.c_str(), value);
  return sequence == nullptr ? std::string() : std::string(sequence);
}

std::string ColourBytes(const TerminalColours& colours, int fg, int bg) {
  std::string foreground;
  if (colours.scheme == PairScheme::kSixteen) {
    foreground = TerminfoWithParameter("setaf", colours.palette[fg & 15]);
  } else if (colours.scheme != PairScheme::kUnusable) {
    foreground = ((fg & 8) != 0 ? TerminfoString("bold") : std::string()) +
                 TerminfoWithParameter("setaf", colours.palette[fg & 7]);
  }
  const std::string background = TerminfoWithParameter("setab", colours.palette[bg & 7]);
  if (foreground.empty() || background.empty()) return {};
  return foreground + background;
}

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
