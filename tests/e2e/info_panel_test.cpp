// "   ABOUT QEN   ": the info panel and its vertical menu.

#include <gtest/gtest.h>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

TEST(InfoPanel, EnterShowsItDownAndUpMoveTheHighlightEscReturns) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));

  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(2)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(1)));
  tgp.SendKeys({"Up"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  // Left and Right change nothing here; "P" moves like Down.
  tgp.SendKeys({"Left", "Right", "P"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(1)));
  EXPECT_TRUE(tgp.WaitForCells(InfoPanelCells()));

  tgp.SendKeys({"Escape"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
}

TEST(InfoPanel, EnterOnAbortReturnsToTheTitle) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Up"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  tgp.SendKeys({"Enter"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
}

}  // namespace
