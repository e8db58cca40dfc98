// The title screen and the main menu, as the terminal shows them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

TEST(TitleScreen, AppearsWithItsBoxesTextsAndFirstItemLit) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  // The menu waits with the cursor shown, parked in the bottom-right corner
  // (asked again for a moment, in case the update is still on its way).
  EXPECT_TRUE(tgp.WaitFor([&](const TerminalScreen&) -> std::string {
    const auto [column, row] = tgp.CursorCell();
    if (column == 80 && row == 25) return {};
    return "the cursor is at column " + std::to_string(column) + ", row " + std::to_string(row);
  }));
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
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
