// The title screen on the terminal types that tmux can stand for: the same
// glyphs and colours everywhere, with bold standing in for the bright
// foregrounds where the terminal has only 8 colours. Terminals the program
// cannot draw on are refused with one line.

#include <gtest/gtest.h>

#include <string>

#include "expected_screens.h"
#include "support/test_names.h"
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
                      TerminalType{"screen-256color", true}, TerminalType{"screen", false},
                      TerminalType{"linux", false}),
    TermName());

class RefusedTerminalTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedTerminalTest, EndsWithOneLineAndCode2) {
  TmuxSession tgp(SessionOptions{.term = GetParam()});
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << tgp.Capture().Picture();
  EXPECT_EQ(*exit_code, 2);
  EXPECT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) != 0) return "the user's screen is not there";
    if (screen.RowText(2).find("tgp: ") != 0) return "row 2 is not the program's one line";
    for (int row = 3; row <= TerminalScreen::kRows; ++row) {
      if (screen.RowText(row) != std::string(TerminalScreen::kColumns, ' ')) {
        return "more than one line on row " + std::to_string(row);
      }
    }
    return {};
  }));
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(Terminals, RefusedTerminalTest,
                         ::testing::Values("", "dumb", "vt100", "no-such-terminal"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return *info.param == '\0' ? "unset" : TermTestName(info.param);
                         });

}  // namespace
