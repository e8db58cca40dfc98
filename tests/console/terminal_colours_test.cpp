#include "console/terminal_colours.h"

#include <gtest/gtest.h>

#include <map>

#include "console/screen_model.h"

namespace {

TEST(TerminalColours, SchemeFollowsTheTerminalsColoursAndPairs) {
  struct Row {
    int colours;
    int pairs;
    PairScheme scheme;
  };
  const Row rows[] = {
      {256, 65536, PairScheme::kSixteen},        // xterm-256color, tmux-256color
      {16, 256, PairScheme::kSixteen},           // xterm-16color
      {88, 7744, PairScheme::kSixteen},          // rxvt-88color
      {16, 128, PairScheme::kEight},             // 16 colours but not 128 pairs beside pair 0
      {8, 64, PairScheme::kEightWithDefault},    // linux, screen, xterm
      {16, 64, PairScheme::kEightWithDefault},
      {8, 65, PairScheme::kEight},
      {8, 63, PairScheme::kUnusable},
      {-1, -1, PairScheme::kUnusable},           // vt100: no colours at all
      {0, 0, PairScheme::kUnusable},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChoosePairScheme(row.colours, row.pairs), row.scheme)
        << row.colours << " colours, " << row.pairs << " pairs";
  }
}

TEST(TerminalColours, DosColoursSwapRedAndBlueBits) {
  // DOS: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 gray.
  // curses: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
  const short curses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int dos = 0; dos < 8; ++dos) EXPECT_EQ(CursesColourOf(dos), curses[dos]) << dos;
}

struct LookRow {
  PairScheme scheme;
  int fg, bg;
  bool blink;
  CursesLook look;
};

TEST(TerminalColours, LooksOfStatedAttributes) {
  const LookRow rows[] = {
      // Sixteen: pair 1 + curses fg (0..15) * 8 + curses bg.
      {PairScheme::kSixteen, 14, 0, false, {1 + 11 * 8 + 0, false, false}},  // yellow: bright 3
      {PairScheme::kSixteen, 1, 4, true, {1 + 4 * 8 + 1, false, true}},      // blue on red, blinking
      {PairScheme::kSixteen, 8, 7, false, {1 + 8 * 8 + 7, false, false}},    // dark gray on gray
      {PairScheme::kSixteen, 7, 0, false, {1 + 7 * 8 + 0, false, false}},
      // Eight: bright foregrounds are the base colour in bold.
      {PairScheme::kEight, 14, 0, false, {1 + 3 * 8 + 0, true, false}},
      {PairScheme::kEight, 8, 7, true, {1 + 0 * 8 + 7, true, true}},
      {PairScheme::kEight, 7, 1, false, {1 + 7 * 8 + 4, false, false}},
      // 64 pairs: magenta on magenta is pair 0, black on black takes its
      // number; the rest are numbered fg * 8 + bg.
      {PairScheme::kEightWithDefault, 5, 5, false, {0, false, false}},
      {PairScheme::kEightWithDefault, 13, 5, true, {0, true, true}},
      {PairScheme::kEightWithDefault, 0, 0, false, {5 * 8 + 5, false, false}},
      {PairScheme::kEightWithDefault, 7, 0, false, {7 * 8, false, false}},
      {PairScheme::kEightWithDefault, 15, 0, false, {7 * 8, true, false}},
      {PairScheme::kEightWithDefault, 8, 7, false, {7, true, false}},
      {PairScheme::kEightWithDefault, 14, 1, false, {3 * 8 + 4, true, false}},
  };
  for (const LookRow& row : rows) {
    EXPECT_EQ(LookOf(MakeAttr(row.fg, row.bg, row.blink), row.scheme), row.look)
        << "fg " << row.fg << " bg " << row.bg << " blink " << row.blink << " scheme "
        << static_cast<int>(row.scheme);
  }
}

// Every attribute lands on a pair the scheme defines, within the pairs the
// terminal has, showing the colours the DOS attribute names.
TEST(TerminalColours, EveryAttributeGetsADefinedPairOfItsOwnColours) {
  struct SchemeRow {
    PairScheme scheme;
    int terminal_pairs;
    bool bright_by_colour;
  };
  const SchemeRow schemes[] = {
      {PairScheme::kSixteen, 129, true},
      {PairScheme::kEight, 65, false},
      {PairScheme::kEightWithDefault, 64, false},
  };
  const short curses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (const SchemeRow& scheme : schemes) {
    std::map<short, PairDefinition> defined;
    for (const PairDefinition& definition : PairsOf(scheme.scheme)) {
      EXPECT_GT(definition.pair, 0);
      EXPECT_LT(definition.pair, scheme.terminal_pairs);
      EXPECT_TRUE(defined.emplace(definition.pair, definition).second)
          << "pair " << definition.pair << " defined twice";
    }
    // Pair 0 is the terminal's default colours; where it is used, it stands
    // for magenta on magenta.
    defined[0] = {0, 5, 5};
    for (int attr = 0; attr < 256; ++attr) {
      const int fg = attr & 15;
      const int bg = (attr >> 4) & 7;
      const CursesLook look = LookOf(static_cast<std::uint8_t>(attr), scheme.scheme);
      ASSERT_TRUE(defined.contains(look.pair)) << "attr " << attr;
      if (look.pair == 0) {
        ASSERT_EQ(scheme.scheme, PairScheme::kEightWithDefault);
      }
      const PairDefinition& pair = defined[look.pair];
      const short want_fg =
          static_cast<short>(curses[fg & 7] + (scheme.bright_by_colour && fg >= 8 ? 8 : 0));
      EXPECT_EQ(pair.fg, want_fg) << "attr " << attr;
      EXPECT_EQ(pair.bg, curses[bg]) << "attr " << attr;
      EXPECT_EQ(look.bold, !scheme.bright_by_colour && fg >= 8) << "attr " << attr;
      EXPECT_EQ(look.blink, attr >= 128) << "attr " << attr;
    }
  }
}

TEST(TerminalColours, UnusableSchemeDefinesNoPairs) {
  EXPECT_TRUE(PairsOf(PairScheme::kUnusable).empty());
}

}  // namespace
