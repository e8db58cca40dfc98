// The title screen on the terminal types that tmux can stand for: the same
// glyphs and colours everywhere, with bold standing in for the bright
// foregrounds where the terminal has only 8 colours.

#include <gtest/gtest.h>

#include <string>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

struct TerminalType {
  const char* term;
  bool has_16_colours;
};

void PrintTo(const TerminalType& type, std::ostream* out) { *out << type.term; }

class TerminalTypeTest : public ::testing::TestWithParam<TerminalType> {};

TEST_P(TerminalTypeTest, TitleScreenLooksTheSame) {
  const TerminalType& type = GetParam();
  TmuxSession tgp(SessionOptions{.term = type.term, .bold_brightens = !type.has_16_colours});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Left"});
  EXPECT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
  // The white initial: a colour of its own with 16 colours, bold light gray
  // with 8.
  const TerminalScreen screen = tgp.Capture();
  EXPECT_EQ(screen.At(9, 7).bold, !type.has_16_colours) << screen.RowPicture(7);
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalTypeTest,
    ::testing::Values(TerminalType{"tmux-256color", true}, TerminalType{"xterm-256color", true},
                      TerminalType{"screen-256color", true}, TerminalType{"screen", false}),
    [](const ::testing::TestParamInfo<TerminalType>& info) {
      std::string name = info.param.term;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

}  // namespace
