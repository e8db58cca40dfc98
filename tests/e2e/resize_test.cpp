// The terminal resized under the program: a notice while it is too small,
// the whole screen again as soon as it is large enough, and nothing lost.

#include <gtest/gtest.h>

#include <string>

#include "expected_screens.h"
#include "size_notice.h"
#include "tmux_session.h"

namespace {

TEST(Resize, TooSmallShowsANoticeAndKeysStillCountThenTheScreenComesBack) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.Resize(79, 25);
  ASSERT_TRUE(tgp.WaitFor(MismatchOfNotice));
  tgp.SendKeys({"Right"});
  tgp.Resize(60, 20);
  ASSERT_TRUE(tgp.WaitFor(MismatchOfNotice));
  tgp.Resize(80, 25);
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(2)));
  EXPECT_TRUE(tgp.Running());
}

TEST(Resize, DownToOneCellDuringTheIntroAndBack) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells({Text(16, 34, "presentation", 8, 0)}));
  tgp.Resize(1, 1);
  tgp.Resize(120, 40);
  // A larger terminal keeps the screen at its top-left.
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
}

}  // namespace
