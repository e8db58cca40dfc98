// "   QEN SOLVE   ": the companion program runs on the terminal and the title
// screen comes back after it; without the companion it comes back at once.

#include <gtest/gtest.h>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

constexpr const char* kCompanionHeading = "VORTELANDRIX II  -  HINTS";

TEST(Launcher, RunsTheCompanionAndReturnsToAFreshTitleAfterAKey) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});

  // The companion's page, on the black screen it was handed.
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (!screen.Contains(kCompanionHeading)) return "no companion page";
    for (int row = 1; row <= TerminalScreen::kRows; ++row) {
      if (screen.RowText(row).find(kCompanionHeading) == std::string::npos) continue;
      for (int column = 1; column <= TerminalScreen::kColumns; ++column) {
        const TerminalCell& cell = screen.At(column, row);
        if (cell.code != ' ' && cell.bg != 0) return "heading not on black\n" + screen.RowPicture(row);
      }
    }
    return {};
  }));
  EXPECT_FALSE(tgp.Capture().Contains("Q u o r v a l i n d e s k"));  // the title is gone

  tgp.SendKeys({"x"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_FALSE(tgp.Capture().Contains(kCompanionHeading));
  EXPECT_TRUE(tgp.Running());
}

TEST(Launcher, WithoutTheCompanionReturnsToTheTitleAtOnce) {
  TmuxSession tgp(SessionOptions{.with_companion = false});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  // A fresh title screen lights its first item again.
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
  // And the menu works as before.
  tgp.SendKeys({"Left"});
  EXPECT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
}

}  // namespace
