#include "console/output/terminal_colours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "console/core/screen_model.h"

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
      {16, 137, PairScheme::kSixteen},           // 128 pairs and 8 for bright blanks, beside pair 0
      {16, 136, PairScheme::kEight},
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
// terminal has, showing the colours the DOS attribute names; so does the
// blank that stands for a full block.
TEST(TerminalColours, EveryAttributeGetsADefinedPairOfItsOwnColours) {
  struct SchemeRow {
    PairScheme scheme;
    int terminal_pairs;
    bool bright_by_colour;
    TerminalPalette palette;
  };
  const SchemeRow schemes[] = {
      {PairScheme::kSixteen, 137, true, ThemePalette()},
      {PairScheme::kSixteen, 137, true, FixedPalette()},
      {PairScheme::kSixteen, 137, true, DirectPalette(8)},
      {PairScheme::kEight, 65, false, ThemePalette()},
      {PairScheme::kEightWithDefault, 64, false, ThemePalette()},
  };
  for (const SchemeRow& scheme : schemes) {
    const TerminalPalette& palette = scheme.palette;
    std::map<short, PairDefinition> defined;
    for (const PairDefinition& definition : PairsOf(scheme.scheme, palette)) {
      EXPECT_GT(definition.pair, 0);
      EXPECT_LT(definition.pair, scheme.terminal_pairs);
      EXPECT_TRUE(defined.emplace(definition.pair, definition).second)
          << "pair " << definition.pair << " defined twice";
    }
    // Pair 0 is the terminal's default colours; where it is used, it stands
    // for magenta on magenta.
    defined[0] = {0, palette[5], palette[5]};
    for (int attr = 0; attr < 256; ++attr) {
      const int fg = attr & 15;
      const int bg = (attr >> 4) & 7;
      const CursesLook look = LookOf(static_cast<std::uint8_t>(attr), scheme.scheme);
      ASSERT_TRUE(defined.contains(look.pair)) << "attr " << attr;
      if (look.pair == 0) {
        ASSERT_EQ(scheme.scheme, PairScheme::kEightWithDefault);
      }
      const PairDefinition& pair = defined[look.pair];
      const int want_fg = scheme.bright_by_colour ? palette[fg] : palette[fg & 7];
      EXPECT_EQ(pair.fg, want_fg) << "attr " << attr;
      EXPECT_EQ(pair.bg, palette[bg]) << "attr " << attr;
      EXPECT_EQ(look.bold, !scheme.bright_by_colour && fg >= 8) << "attr " << attr;
      EXPECT_EQ(look.blink, attr >= 128) << "attr " << attr;

      // A block's blank: the block's colour as background, never pair 0,
      // for every colour with 16 foregrounds and the base ones with 8.
      const std::optional<CursesLook> blank =
          BlankLookForBlock(static_cast<std::uint8_t>(attr), scheme.scheme);
      const bool steady = attr < 128;
      ASSERT_EQ(blank.has_value(), steady && (scheme.bright_by_colour || fg < 8))
          << "attr " << attr;
      if (blank) {
        ASSERT_NE(blank->pair, 0) << "attr " << attr;
        ASSERT_TRUE(defined.contains(blank->pair)) << "attr " << attr;
        EXPECT_EQ(defined[blank->pair].bg, palette[fg]) << "attr " << attr;
        EXPECT_FALSE(blank->bold || blank->blink) << "attr " << attr;
      }
    }
  }
}

// The VGA colour, the fixed entry it is drawn with on a 256-colour
// terminal, and that entry's red, green and blue.
TEST(TerminalColours, VgaColoursOnThe256ColourPalette) {
  struct Row {
    int dos;
    int entry;
    Rgb shown;
  };
  const Row rows[] = {
      {0, 16, {0, 0, 0}},          {1, 19, {0, 0, 175}},        {2, 34, {0, 175, 0}},
      {3, 37, {0, 175, 175}},      {4, 124, {175, 0, 0}},       {5, 127, {175, 0, 175}},
      {6, 130, {175, 95, 0}},      {7, 248, {168, 168, 168}},   {8, 240, {88, 88, 88}},
      {9, 63, {95, 95, 255}},      {10, 83, {95, 255, 95}},     {11, 87, {95, 255, 255}},
      {12, 203, {255, 95, 95}},    {13, 207, {255, 95, 255}},   {14, 227, {255, 255, 95}},
      {15, 231, {255, 255, 255}},
  };
  const TerminalPalette palette = FixedPalette();
  for (const Row& row : rows) {
    EXPECT_EQ(palette[row.dos], row.entry) << "DOS colour " << row.dos;
    EXPECT_EQ(FixedEntryRgb(row.entry), row.shown) << "entry " << row.entry;
    const Rgb vga = kVgaColours[row.dos];
    EXPECT_LE(std::abs(row.shown.r - vga.r), 12) << "DOS colour " << row.dos;
    EXPECT_LE(std::abs(row.shown.g - vga.g), 12) << "DOS colour " << row.dos;
    EXPECT_LE(std::abs(row.shown.b - vga.b), 12) << "DOS colour " << row.dos;
  }
}

TEST(TerminalColours, DirectColoursAreTheVgaValuesClearOfTheIndexedNumbers) {
  // xterm-direct keeps 0..7 for its indexed colours: black alone moves, to
  // green 1. xterm-direct256 keeps 0..255: blue moves too.
  const TerminalPalette direct8 = DirectPalette(8);
  const TerminalPalette direct256 = DirectPalette(256);
  EXPECT_EQ(direct8[0], 0x000100);
  EXPECT_EQ(direct8[1], 0x0000AA);
  EXPECT_EQ(direct256[0], 0x000100);
  EXPECT_EQ(direct256[1], 0x0001AA);
  for (int dos = 0; dos < 16; ++dos) {
    const Rgb vga = kVgaColours[dos];
    const int exact = (vga.r << 16) | (vga.g << 8) | vga.b;
    EXPECT_EQ(DirectPalette(0)[dos], exact) << dos;
    if (dos >= 2) {
      EXPECT_EQ(direct8[dos], exact) << dos;
      EXPECT_EQ(direct256[dos], exact) << dos;
    }
  }
}

TEST(TerminalColours, SetForegroundStringsThatTakeTheNumberAsRgb) {
  struct Row {
    const char* sequence;
    Rgb colour;
    bool rgb;
  };
  const Row rows[] = {
      {"\x1b[38:2::0:0:170m", {0, 0, 170}, true},     // xterm-direct
      {"\x1b[38:2:255:255:85m", {255, 255, 85}, true},  // xterm-direct2
      {"\x1b[38;2;0;1;0m", {0, 1, 0}, true},
      {"\x1b[38;5;170m", {0, 0, 170}, false},         // xterm-direct256's indexed part
      {"\x1b[30m", {0, 0, 0}, false},                 // an indexed base colour
      {"\x1b[94m", {0, 0, 12}, false},
      {"\x1b[38:2::0:0:171m", {0, 0, 170}, false},
      {"", {0, 0, 0}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(SetsRgb(row.sequence, row.colour), row.rgb) << row.sequence;
}

TEST(TerminalColours, PaletteChoiceFromItsVariable) {
  EXPECT_EQ(PaletteChoiceOf(nullptr), PaletteChoice::kVga);
  EXPECT_EQ(PaletteChoiceOf("vga"), PaletteChoice::kVga);
  EXPECT_EQ(PaletteChoiceOf("terminal"), PaletteChoice::kTerminal);
  for (const char* other : {"", "VGA", "Terminal", "theme", "vga "}) {
    EXPECT_FALSE(PaletteChoiceOf(other).has_value()) << '"' << other << '"';
  }
  EXPECT_EQ(PaletteRefusal("theme"), "TGP_PALETTE must be \"vga\" or \"terminal\", not \"theme\"");
}

TEST(TerminalColours, PaletteKindFollowsChoiceAndTerminal) {
  struct Row {
    PaletteChoice choice;
    PairScheme scheme;
    int indexed;
    bool direct;
    PaletteKind kind;
  };
  constexpr auto kVga = PaletteChoice::kVga;
  constexpr auto kTerminal = PaletteChoice::kTerminal;
  const Row rows[] = {
      {kVga, PairScheme::kSixteen, 256, false, PaletteKind::kFixed256},
      {kTerminal, PairScheme::kSixteen, 256, false, PaletteKind::kTheme},
      {kVga, PairScheme::kSixteen, 8, true, PaletteKind::kDirect},
      {kTerminal, PairScheme::kSixteen, 16, true, PaletteKind::kTheme},
      {kVga, PairScheme::kSixteen, 16, false, PaletteKind::kTheme},   // xterm-16color
      {kVga, PairScheme::kSixteen, 88, false, PaletteKind::kTheme},   // rxvt-88color
      {kVga, PairScheme::kEight, 256, false, PaletteKind::kTheme},    // bold needs the theme
      {kVga, PairScheme::kEightWithDefault, 8, false, PaletteKind::kTheme},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChoosePaletteKind(row.choice, row.scheme, row.indexed, row.direct), row.kind)
        << static_cast<int>(row.choice) << " " << static_cast<int>(row.scheme) << " "
        << row.indexed << " " << row.direct;
  }
}

TEST(TerminalColours, UnusableSchemeDefinesNoPairs) {
  EXPECT_TRUE(PairsOf(PairScheme::kUnusable, ThemePalette()).empty());
}

}  // namespace
