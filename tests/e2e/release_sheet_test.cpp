// " READ INFO ": the release information sheet and its blinking prompt.

#include <gtest/gtest.h>

#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

std::vector<CellsAt> SheetWith(const std::vector<CellsAt>& prompt) {
  std::vector<CellsAt> cells = ReleaseSheetCells();
  cells.insert(cells.end(), prompt.begin(), prompt.end());
  return cells;
}

// From the title screen to the sheet, waiting at its prompt.
void OpenSheet(TmuxSession& tgp) {
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptShown())));
}

TEST(ReleaseSheet, ShowsItsFieldsAndBlinksItsPromptUntilAKey) {
  TmuxSession tgp;
  OpenSheet(tgp);
  // Shown for 1.3 s, hidden for 0.2 s, and shown again while no key comes.
  ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptHidden())));
  ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptShown())));
  ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptHidden())));

  tgp.SendKeys({"x"});
  EXPECT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
}

TEST(ReleaseSheet, DownAtThePromptBringsThePanelBackWithCreditsLit) {
  TmuxSession tgp;
  OpenSheet(tgp);
  // The prompt takes the arrow's first code; the menu gets the second.
  tgp.SendKeys({"Down"});
  EXPECT_TRUE(tgp.WaitForCells(InfoPanelCells()));
  EXPECT_TRUE(tgp.WaitForCells(InfoMenuCells(2)));
}

}  // namespace
