// What the program takes from terminfo: its strings as they are written,
// and the colours chosen for real terminal types, as terminfo describes
// them (the -direct types come from ncurses-term).

#include "console/output/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_names.h"

namespace {

// The fatal-signal handler writes terminfo strings with write(), which
// cannot delay: padding would reach the terminal as text.
TEST(TerminalOutput, PaddingIsRemovedFromTerminfoStrings) {
  struct Row {
    const char* terminfo;
    const char* bytes;
  };
  const Row rows[] = {
      {"\x1b[?1049l", "\x1b[?1049l"},
      {"\x1b[H\x1b[2J$<50>", "\x1b[H\x1b[2J"},
      {"$<2*/>\x1b[m", "\x1b[m"},
      {"a$<5>b$<1.5>c", "abc"},
      {"$5 costs $<", "$5 costs $<"},  // no closing bracket: not padding
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(WithoutPadding(row.terminfo), row.bytes) << row.terminfo;
}

struct PaletteRow {
  const char* term;
  PaletteChoice choice;
  PairScheme scheme;
  PaletteKind kind;
  int black;  // the colour numbers of DOS 0, 1 and 7
  int blue;
  int gray;
};

void PrintTo(const PaletteRow& row, std::ostream* out) {
  *out << row.term << (row.choice == PaletteChoice::kVga ? " vga" : " terminal");
}

class TerminalPaletteTest : public ::testing::TestWithParam<PaletteRow> {};

TEST_P(TerminalPaletteTest, ColoursOfTheTerminalType) {
  const PaletteRow& row = GetParam();
  int status = 0;
  ASSERT_EQ(setupterm(row.term, STDOUT_FILENO, &status), OK) << row.term << " unknown";
  const TerminalColours colours =
      ColoursOfTerminal(row.choice, tigetnum("colors"), tigetnum("pairs"));
  del_curterm(cur_term);
  cur_term = nullptr;
  EXPECT_EQ(colours.scheme, row.scheme);
  EXPECT_EQ(colours.kind, row.kind);
  EXPECT_EQ(colours.palette[0], row.black);
  EXPECT_EQ(colours.palette[1], row.blue);
  EXPECT_EQ(colours.palette[7], row.gray);
}

constexpr auto kVga = PaletteChoice::kVga;
constexpr auto kTerminal = PaletteChoice::kTerminal;
constexpr auto kSixteen = PairScheme::kSixteen;

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPaletteTest,
    ::testing::Values(
        PaletteRow{"xterm-256color", kVga, kSixteen, PaletteKind::kFixed256, 16, 19, 248},
        PaletteRow{"xterm-256color", kTerminal, kSixteen, PaletteKind::kTheme, 0, 4, 7},
        // 0..7 are indexed colours: black moves off (0,0,0), blue is exact.
        PaletteRow{"xterm-direct", kVga, kSixteen, PaletteKind::kDirect, 0x000100, 0x0000AA,
                   0xAAAAAA},
        PaletteRow{"xterm-direct2", kVga, kSixteen, PaletteKind::kDirect, 0x000100, 0x0000AA,
                   0xAAAAAA},
        // Its theme has 8 colours: the bright ones in bold.
        PaletteRow{"xterm-direct", kTerminal, PairScheme::kEight, PaletteKind::kTheme, 0, 4, 7},
        PaletteRow{"xterm-direct16", kTerminal, kSixteen, PaletteKind::kTheme, 0, 4, 7},
        // 0..255 are indexed colours: blue moves too.
        PaletteRow{"xterm-direct256", kVga, kSixteen, PaletteKind::kDirect, 0x000100, 0x0001AA,
                   0xAAAAAA},
        PaletteRow{"xterm-16color", kVga, kSixteen, PaletteKind::kTheme, 0, 4, 7},
        PaletteRow{"screen", kVga, PairScheme::kEightWithDefault, PaletteKind::kTheme, 0, 4, 7},
        PaletteRow{"xterm", kVga, PairScheme::kEightWithDefault, PaletteKind::kTheme, 0, 4, 7},
        PaletteRow{"xterm-88color", kVga, kSixteen, PaletteKind::kTheme, 0, 4, 7}),
    [](const ::testing::TestParamInfo<PaletteRow>& info) {
      return TermTestName(info.param.term) + (info.param.choice == kVga ? "_vga" : "_terminal");
    });

}  // namespace
