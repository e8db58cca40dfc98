// What the program is started with beyond the terminal itself: a standard
// descriptor closed, and a terminal left non-blocking by whoever started it.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pty_program.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

bool NonBlocking(const PtyProgram& tgp) { return (tgp.StatusFlags() & O_NONBLOCK) != 0; }

// `tgp 2>&-`: descriptor 2 is /dev/null from the start, so nothing the
// program opens takes its place, and a companion finds /dev/null there.
TEST(ClosedStandardError, TheCompanionFindsDevNullThere) {
  PtyProgram tgp(PtyOptions{
      .companion_script = "printf 'fd2=%s.\\n' \"$(readlink /proc/$$/fd/2)\"\n",
      .stderr_closed = true});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("fd2=", kScreenTimeout_ms)) << "the companion has not run";
  EXPECT_TRUE(tgp.WaitForOutput("fd2=/dev/null.", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

// A non-blocking terminal that stops draining: the program's writes wait
// for it, asleep in write(), rather than being retried at once.
TEST(NonBlockingTerminal, AFullTerminalIsWaitedForWithoutSpinning) {
  PtyProgram tgp(PtyOptions{.nonblocking = true});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  EXPECT_FALSE(NonBlocking(tgp)) << "still non-blocking while it runs";
  tgp.PauseTerminal(true);
  // Each key redraws two menu items, so these come to far more than the
  // terminal holds (some 70 KB), while the keys themselves fit its input.
  tgp.Send(std::string(1000, 'M'));
  ASSERT_TRUE(WaitUntil([&] { return tgp.BlockedInSyscall() == SYS_write; }))
      << "not waiting in write() for the full terminal";
  const double cpu_before_s = tgp.CpuSecondsSoFar();
  SleepMs(1000);
  EXPECT_LT(tgp.CpuSecondsSoFar() - cpu_before_s, 0.1) << "spinning on the full terminal";
  EXPECT_EQ(tgp.BlockedInSyscall(), SYS_write);
  // Drained again, it goes on with every key where it was.
  tgp.PauseTerminal(false);
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(2 * kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(NonBlocking(tgp)) << "O_NONBLOCK not put back";
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

struct WayOut {
  const char* name;
  const char* term;
  const char* keys;  // typed at the title screen, or ""
  int signal;        // sent at the title screen, or 0
  bool hang_up;      // the terminal closed at the title screen
  int status;
  int ended_by_signal;
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

class NonBlockingWayOutTest : public ::testing::TestWithParam<WayOut> {};

// The flag belongs to whoever started the program too: it is put back on
// every way out, those from within a signal handler among them.
TEST_P(NonBlockingWayOutTest, PutsTheFlagBack) {
  const WayOut& c = GetParam();
  PtyProgram tgp(PtyOptions{.term = c.term, .nonblocking = true});
  if (c.status != 2) {
    ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
    ASSERT_FALSE(NonBlocking(tgp)) << "still non-blocking while it runs";
    tgp.Send(c.keys);
    if (c.signal != 0) kill(tgp.Pid(), c.signal);
    if (c.hang_up) tgp.HangUp();
  }
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, c.status);
  EXPECT_EQ(ended->signal, c.ended_by_signal);
  EXPECT_TRUE(NonBlocking(tgp)) << "O_NONBLOCK not put back";
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, NonBlockingWayOutTest,
    ::testing::Values(WayOut{"QuitKey", "xterm-256color", "-", 0, false, 1, 0},
                      WayOut{"Sigterm", "xterm-256color", "", SIGTERM, false, 128 + SIGTERM, 0},
                      WayOut{"Sigusr1", "xterm-256color", "", SIGUSR1, false, 128 + SIGUSR1,
                             SIGUSR1},
                      WayOut{"Sigsegv", "xterm-256color", "", SIGSEGV, false, 128 + SIGSEGV,
                             SIGSEGV},
                      WayOut{"HangUp", "xterm-256color", "", 0, true, 128 + SIGHUP, 0},
                      WayOut{"RefusedTerminalType", "dumb", "", 0, false, 2, 0}),
    RowName());

// Stopped from outside, the terminal is the user's again, flag and all.
TEST(NonBlockingTerminal, IsTheUsersWhileStopped) {
  PtyProgram tgp(PtyOptions{.nonblocking = true, .leader = PtyLeader::kJobParent});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  ASSERT_FALSE(NonBlocking(tgp));
  kill(tgp.Pid(), SIGTSTP);
  EXPECT_TRUE(WaitUntil([&] { return NonBlocking(tgp); })) << "not put back for the stop";
  // The flag goes back before the program stops itself: a continue sent in
  // between would come before the stop and be lost, as no shell sends one.
  ASSERT_TRUE(WaitUntil([&] { return PtyProgram::StateOf(tgp.Pid()) == 'T'; }))
      << "not stopped";
  kill(tgp.Pid(), SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return !NonBlocking(tgp); })) << "not cleared again on resuming";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(NonBlocking(tgp));
}

}  // namespace
