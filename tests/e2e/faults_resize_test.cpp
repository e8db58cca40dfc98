// The terminal resized while something is timed: the intro's tones and the
// release sheet's blinking prompt. The notice stays while the terminal is
// too small, even as the animation goes on under it; the whole screen comes
// back once it is large enough; the waits run neither shorter nor longer.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expected_screens.h"
#include "size_notice.h"
#include "support/waits.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

std::vector<CellsAt> IntroCells() {
  return {Text(8, 38, " an ", 8, 0), Text(16, 34, "presentation", 8, 0)};
}

std::vector<CellsAt> SheetWithPrompt(bool shown) {
  std::vector<CellsAt> cells = ReleaseSheetCells();
  const std::vector<CellsAt> prompt = shown ? PromptShown() : PromptHidden();
  cells.insert(cells.end(), prompt.begin(), prompt.end());
  return cells;
}

TEST(ResizeDuringAnimation, IntroTonesRunTheirTimeThroughANoticeAndBack) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(IntroCells()));
  const Clock::time_point seen = Clock::now();
  tgp.Resize(40, 10);
  ASSERT_TRUE(tgp.WaitFor(MismatchOfNotice));
  tgp.Resize(1, 1);
  tgp.Resize(80, 25);
  // The intro drawn again in full while its tones still sound...
  ASSERT_TRUE(tgp.WaitForCells(IntroCells()));
  EXPECT_LT(MsSince(seen), kIntroTones_ms) << "too slow to tell the intro's repaint";
  // ...and the title only when they have run their time.
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_GE(MsSince(seen), kIntroTones_ms - kSeenLate_ms) << "the tones were cut short";
}

TEST(ResizeDuringAnimation, ThePromptBlinksOnUnderTheNoticeAndThroughAStormOfSizes) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(SheetWithPrompt(true)));

  tgp.Resize(79, 25);
  ASSERT_TRUE(tgp.WaitFor(MismatchOfNotice));
  // A whole blink cycle (1.3 s shown, 0.2 s hidden) under the notice: the
  // prompt's writes must not show through it.
  SleepMs(1600);
  EXPECT_TRUE(tgp.WaitFor(MismatchOfNotice, 0));

  const std::vector<std::pair<int, int>> sizes = {
      {1, 1}, {200, 60}, {2, 80}, {80, 1}, {80, 24}, {1, 25}, {120, 30}, {81, 26}, {3, 3}};
  for (const auto& [columns, rows] : sizes) tgp.Resize(columns, rows);
  tgp.Resize(80, 25);
  // Back in full, and still blinking: shown and hidden again.
  ASSERT_TRUE(tgp.WaitForCells(SheetWithPrompt(false)));
  ASSERT_TRUE(tgp.WaitForCells(SheetWithPrompt(true)));
  tgp.SendKeys({"x"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

// A resize while the program is stopped: no one is there to see it, and on
// resume the program looks at the size afresh.
TEST(ResizeWhileStopped, TheResumeShowsTheNoticeThenTheScreenWhenLargeAgain) {
  TmuxSession tgp(SessionOptions{.as_a_job = true});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  ASSERT_TRUE(tgp.SignalProgram(SIGTSTP));
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) {
    return screen.RowText(1).find(kUserScreenLine) == 0 ? std::string()
                                                        : "the user's screen is not back";
  }));
  tgp.Resize(50, 12);
  ASSERT_TRUE(WaitUntil([&] { return tgp.ProgramStopped(); })) << "not stopped";
  ASSERT_TRUE(tgp.SignalProgram(SIGCONT));
  ASSERT_TRUE(tgp.WaitFor(MismatchOfNotice));
  tgp.Resize(80, 25);
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Left"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(3)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

}  // namespace
