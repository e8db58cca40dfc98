// The title screen and the main menu, as the terminal shows them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

TEST(TitleScreen, AppearsWithItsBoxesTextsAndFirstItemLit) {
  TmuxSession tgp;
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
}

TEST(MainMenu, ArrowsAndCapitalLettersMoveTheHighlightAndWrap) {
  struct Step {
    std::vector<std::string_view> keys;
    int lit_after;
  };
  // Keys that must change nothing come just before a key that does, so that
  // a wrong move shows as the wrong item lit.
  const std::vector<Step> steps = {
      {{"Right"}, 2}, {{"Right"}, 3}, {{"Right"}, 1}, {{"Left"}, 3},
      {{"M"}, 1},     {{"K"}, 3},     {{"Down", "Up", "k", "m", "Left"}, 2},
  };
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  for (const Step& step : steps) {
    for (const std::string_view key : step.keys) tgp.SendKeys({key});
    ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(step.lit_after)))
        << "after " << step.keys.back() << ", item " << step.lit_after << " lit";
  }
  // The rest of the title screen is untouched by the menu.
  EXPECT_TRUE(tgp.WaitForCells(TitleScreenCells()));
  EXPECT_TRUE(tgp.Running());
}

}  // namespace
