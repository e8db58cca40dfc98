#pragma once
// How a DOS attribute becomes curses colours and attributes. Pure: the
// terminal's counts of colours and pairs go in, pair numbers come out.

#include <cstdint>
#include <vector>

// How the DOS colours are laid onto the terminal's colour pairs.
enum class PairScheme {
  // 16 foregrounds on 8 backgrounds, bright foregrounds as colours 8..15.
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

struct PairDefinition {
  short pair;
  short fg;  // curses colour numbers
  short bg;
  friend bool operator==(const PairDefinition&, const PairDefinition&) = default;
};

// The pairs to set up with init_pair for `scheme` (pair 0 is never among
// them: curses keeps it for the default colours).
std::vector<PairDefinition> PairsOf(PairScheme scheme);
