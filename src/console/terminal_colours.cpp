#include "console/terminal_colours.h"

namespace {

constexpr int kBackgrounds = 8;
// The combination that pair 0 stands for in the 64-pair scheme: magenta
// (curses 5) on magenta.
constexpr int kDefaultCombination = 5 * kBackgrounds + 5;

// Curses foreground number of a DOS foreground under `scheme`.
short CursesForeground(int dos_fg, PairScheme scheme) {
  const short base = CursesColourOf(dos_fg & 7);
  if (scheme == PairScheme::kSixteen && dos_fg >= 8) return static_cast<short>(base + 8);
  return base;
}

// The pair of a combination index fg * 8 + bg.
short PairOfCombination(int combination, PairScheme scheme) {
  if (scheme != PairScheme::kEightWithDefault) return static_cast<short>(combination + 1);
  // Swap the default combination with combination 0 (black on black).
  if (combination == kDefaultCombination) return 0;
  if (combination == 0) return kDefaultCombination;
  return static_cast<short>(combination);
}

}  // namespace

PairScheme ChoosePairScheme(int colours, int pairs) {
  if (colours >= 16 && pairs >= 16 * kBackgrounds + 1) return PairScheme::kSixteen;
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

std::vector<PairDefinition> PairsOf(PairScheme scheme) {
  std::vector<PairDefinition> pairs;
  if (scheme == PairScheme::kUnusable) return pairs;
  const int foregrounds = scheme == PairScheme::kSixteen ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < kBackgrounds; ++bg) {
      const short pair = PairOfCombination(fg * kBackgrounds + bg, scheme);
      if (pair != 0) pairs.push_back({pair, static_cast<short>(fg), static_cast<short>(bg)});
    }
  }
  return pairs;
}
