// The top level on the test device: the launcher of the companion program,
// the exit path, and the main cycle that always comes back to a freshly
// drawn title screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "flow/menu_check.h"
#include "flow/program.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"

namespace {

const std::string kNotice = "Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.";

using Kind = DeviceEvent::Kind;
using ProgramTest = ConsoleTest;

// Every cell blank in `fg` on `bg`.
ExpectedScreen Blank(int fg, int bg) {
  ExpectedScreen screen(bg);
  for (int row = 1; row <= kScreenRows; ++row) screen.Run(row, 1, kScreenColumns, ' ', fg, bg);
  return screen;
}

// The landmarks of a freshly drawn title screen with the main menu on it,
// item 1 lit. Its every cell is checked by the title screen's own test.
::testing::AssertionResult ShowsTitleAndMainMenu(const ScreenModel& screen) {
  if (auto banner = TextAt(screen, 7, 6,
                           "   Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r   ",
                           kAny, 7);
      !banner)
    return banner;
  if (auto footer = TextAt(screen, 24, 3, "TGP v2.0", 8, 7); !footer) return footer;
  if (auto footer = TextAt(screen, 24, 67, "(C) 1993 QEN", 8, 7); !footer) return footer;
  if (auto blank = RunAt(screen, 1, 1, 80, ' ', kAny, 7); !blank) return blank;
  return ShowsMenu(screen, kMainMenu, 1);
}

TEST_F(ProgramTest, LaunchSolverRunsHntrunOnAYellowOnBlackScreenBetweenTwoHandlerSwaps) {
  ChildPath = "OTHER.EXE";
  ChildArgs = "/x";
  SetForeground(3);
  SetBackground(5);
  ClearScreen();
  MoveCursor(30, 12);
  PutText("whatever was on screen");

  LaunchSolver();

  ASSERT_EQ(Device().ChildRuns().size(), 1u);
  const ChildRun& run = Device().ChildRuns()[0];
  EXPECT_EQ(run.path, "HNTRUN.COM");
  EXPECT_EQ(run.args, "");
  EXPECT_EQ(ChildPath, "HNTRUN.COM");
  EXPECT_EQ(ChildArgs, "");
  // What the child was handed: every cell blank in yellow on black, the
  // cursor at the top-left.
  EXPECT_TRUE(Blank(14, 0).Matches(run.screen));
  EXPECT_EQ(run.screen.CursorColumn(), 1);
  EXPECT_EQ(run.screen.CursorRow(), 1);
  // The handlers are exchanged before the child and restored after it, and
  // nothing else blocks: no wait, no tone, no key.
  std::vector<Kind> kinds;
  for (const DeviceEvent& event : Device().Events()) kinds.push_back(event.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::SwapHandlers, Kind::RunChild, Kind::SwapHandlers}));
}

TEST_F(ProgramTest, QuitWithNoticeClearsToBlackWritesTheNoticeInDarkGrayAndEndsWith1) {
  SetForeground(30);
  SetBackground(3);
  ClearScreen();
  PutText("earlier text");

  auto exit = RunToExit(QuitWithNotice);

  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 1);
  ExpectedScreen expected = Blank(8, 0);
  expected.Text(1, 1, kNotice, 8, 0);
  EXPECT_TRUE(expected.Matches(Shown()));
  for (int column = 1; column <= kScreenColumns; ++column)
    ASSERT_FALSE(Shown().At(column, 1).Blink()) << "column " << column;
  EXPECT_EQ(Shown().CursorColumn(), 1);
  EXPECT_EQ(Shown().CursorRow(), 2);
  // Handed to the device to be written again once the display is given back.
  EXPECT_EQ(std::string(exit->farewell.begin(), exit->farewell.end()), kNotice + "\r\n");
}

TEST_F(ProgramTest, AfterTheCompanionTheCycleDrawsTheTitleScreenAfresh) {
  Device().AddKeys({0, 77, 13});
  auto exit = RunToExit(RunProgram);
  ASSERT_FALSE(exit.has_value()) << "ended with " << exit->code;
  ASSERT_EQ(Device().ChildRuns().size(), 1u);
  EXPECT_TRUE(Blank(14, 0).Matches(Device().ChildRuns()[0].screen));
  // The menu that waits now is a new one, on a new title screen.
  EXPECT_TRUE(ShowsTitleAndMainMenu(Device().LastPresented()));
  EXPECT_EQ(Device().EventsOf(Kind::KeyRead).size(), 3u);
}

TEST_F(ProgramTest, EscInTheInfoMenuBringsBackTheTitleScreen) {
  Device().AddKeys({13, 27});
  auto exit = RunToExit(RunProgram);
  ASSERT_FALSE(exit.has_value()) << "ended with " << exit->code;
  EXPECT_EQ(Device().EventsOf(Kind::KeyRead).size(), 2u);
  EXPECT_TRUE(ShowsTitleAndMainMenu(Device().LastPresented()));
}

TEST_F(ProgramTest, EnterTypedDuringTheIntroSelectsAboutOnceTheMenuIsDrawn) {
  Device().AddKeys(0, {13});
  auto exit = RunToExit(RunProgram);
  ASSERT_FALSE(exit.has_value()) << "ended with " << exit->code;
  const auto reads = Device().EventsOf(Kind::KeyRead);
  ASSERT_EQ(reads.size(), 1u);
  // Read only after the intro: by then every wait of the intro has passed.
  EXPECT_GT(reads[0].at_ms, 0);
  EXPECT_EQ(reads[0].at_ms, Device().TotalWaitMs() - 5);
  // The info panel is up, its menu waiting on its first item.
  EXPECT_TRUE(ShowsMenu(Device().LastPresented(), kInfoMenu, 1));
}

TEST_F(ProgramTest, EveryQuitKeyOfTheRunningProgramEndsWithTheNoticeAndExitCode1) {
  const std::vector<std::vector<std::uint8_t>> quits = {
      {27}, {45}, {16}, {0, 16}, {0, 45}, {0, 75, 13}, {13, 45}, {13, 0, 16}};
  for (const auto& codes : quits) {
    SCOPED_TRACE(::testing::PrintToString(codes));
    SetUp();
    Device().AddKeys(codes);
    auto exit = RunToExit(RunProgram);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 1);
    EXPECT_TRUE(TextAt(Shown(), 1, 1, kNotice, 8, 0));
    EXPECT_EQ(Device().KeysLeft(), 0u);
  }
}

}  // namespace
