// Standard output that is no terminal, or a terminal whose writes fail
// without a hang-up of the program's own terminal: one line on standard
// error, exit code 2, the terminal's settings as they were, and no loop on
// the failing writes. A terminal that stops draining: the signals still end
// the program, and putting the terminal back does not wait for it for good.

#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pty_program.h"
#include "support/test_names.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

class NotATerminalTest : public ::testing::TestWithParam<PtyOutput> {};

TEST_P(NotATerminalTest, SaysSoInOneLineAndDrawsNothing) {
  PtyProgram tgp(PtyOptions{.output = GetParam()});
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 2);
  EXPECT_EQ(tgp.Stderr(), "tgp: needs a terminal\n");
  EXPECT_EQ(tgp.Output(), "");
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, NotATerminalTest,
                         ::testing::Values(PtyOutput::kClosed, PtyOutput::kNull),
                         [](const ::testing::TestParamInfo<PtyOutput>& info) {
                           return std::string(info.param == PtyOutput::kClosed ? "Closed"
                                                                                : "DevNull");
                         });

struct FailingWrite {
  const char* name;
  const char* wait_for;  // written to the output terminal before it goes
  const char* keys;      // typed after it has gone, to make the program draw
};

void PrintTo(const FailingWrite& c, std::ostream* out) { *out << c.name; }

class FailingWriteTest : public ::testing::TestWithParam<FailingWrite> {};

// Standard output on a terminal of its own that goes away: its writes fail
// (EIO), while the program's own terminal, where it reads keys, stays.
TEST_P(FailingWriteTest, EndsWithCode2AndOneLine) {
  const FailingWrite& c = GetParam();
  PtyProgram tgp(PtyOptions{.output = PtyOutput::kOtherTerminal});
  ASSERT_TRUE(tgp.WaitForOtherOutput(c.wait_for, kScreenTimeout_ms)) << tgp.OtherOutput();
  const Clock::time_point closed = Clock::now();
  tgp.CloseOtherTerminal();
  tgp.Send(c.keys);
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "still running after its writes failed";
  EXPECT_EQ(ended->status, 2);
  const std::string error = tgp.Stderr();
  EXPECT_EQ(error.rfind("tgp: cannot write to the terminal", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "not one line: " << error;
  // The intro's tones end within 2.4 s; the first failing write ends it.
  EXPECT_LT(MsSince(closed), 5000);
  EXPECT_LT(ended->cpu_s, 1.0);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, FailingWriteTest,
    ::testing::Values(
        // The title screen after the tones is the first write that fails.
        FailingWrite{"DuringTheIntro", "presentation", ""},
        // A move redraws the menu.
        FailingWrite{"AtTheMainMenu", "(C) 1993 QEN", "M"}),
    RowName());

// The error line then goes to a pipe that nobody reads any more: that write
// fails (EPIPE, with SIGPIPE) like any other, and the exit stays the same.
TEST(FailingWrite, WithStandardErrorGoneTooStillEndsWithCode2) {
  PtyProgram tgp(PtyOptions{.output = PtyOutput::kOtherTerminal});
  ASSERT_TRUE(tgp.WaitForOtherOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.OtherOutput();
  tgp.CloseStderr();
  tgp.CloseOtherTerminal();
  tgp.Send("M");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "still running after its writes failed";
  EXPECT_EQ(ended->status, 2);
  EXPECT_EQ(ended->signal, 0);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

// Well over what putting the terminal back may take with a terminal that
// takes nothing (a second for the display, as much for the last screen
// after Ctrl-Break), with room for a loaded machine; a program that waited
// for the terminal would still be there.
constexpr int kStalledEnd_ms = 10000;

// At the main menu, the terminal stops draining (as under a stalled
// emulator), and keys keep the program drawing until its write waits for
// the terminal.
::testing::AssertionResult StallInWrite(PtyProgram& tgp) {
  if (!tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) {
    return ::testing::AssertionFailure() << "no main menu: " << tgp.Output();
  }
  tgp.PauseTerminal(true);
  // Each key redraws two menu items: far more than the terminal holds,
  // while the keys themselves fit its input.
  tgp.Send(std::string(1000, 'M'));
  const auto deadline = Clock::now() + std::chrono::milliseconds(kScreenTimeout_ms);
  while (tgp.BlockedInSyscall() != SYS_write) {
    if (Clock::now() >= deadline) return ::testing::AssertionFailure() << "not waiting in write()";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ::testing::AssertionSuccess();
}

struct StalledEnd {
  const char* name;
  int signal;
  int status;
  int ended_by_signal;
};

void PrintTo(const StalledEnd& c, std::ostream* out) { *out << c.name; }

class StalledTerminalTest : public ::testing::TestWithParam<StalledEnd> {};

TEST_P(StalledTerminalTest, TheSignalEndsTheProgramAsAnywhereElse) {
  const StalledEnd& c = GetParam();
  PtyProgram tgp;
  ASSERT_TRUE(StallInWrite(tgp));
  const Clock::time_point sent = Clock::now();
  kill(tgp.Pid(), c.signal);
  const auto ended = tgp.WaitForExit(kStalledEnd_ms);
  ASSERT_TRUE(ended.has_value()) << "still running " << MsSince(sent) << " ms after the signal";
  EXPECT_EQ(ended->status, c.status);
  EXPECT_EQ(ended->signal, c.ended_by_signal);
  // The settings come back though the display's bytes could not.
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    WhileWaitingInWrite, StalledTerminalTest,
    ::testing::Values(StalledEnd{"Sigterm", SIGTERM, 128 + SIGTERM, 0},
                      // Ctrl-Break: the program ends at its next screen write.
                      StalledEnd{"Sigint", SIGINT, 255, 0},
                      // Sent, not a closed terminal: the terminal is still there, full.
                      StalledEnd{"Sighup", SIGHUP, 128 + SIGHUP, 0},
                      StalledEnd{"Sigquit", SIGQUIT, 128 + SIGQUIT, 0},
                      // The crash undo writes from within the signal.
                      StalledEnd{"Sigsegv", SIGSEGV, 128 + SIGSEGV, SIGSEGV}),
    RowName());

// A stop from outside hands the terminal back as far as it can be handed
// (the settings; the display's bytes wait no longer than their bound), and
// once the terminal drains and the program is continued it goes on with
// every key where it was.
TEST(StalledTerminal, AStopHandsTheTerminalBackAndTheRunGoesOn) {
  // A job, so that the stop is one a shell could continue.
  PtyProgram tgp(PtyOptions{.leader = PtyLeader::kJobParent});
  ASSERT_TRUE(StallInWrite(tgp));
  const Clock::time_point sent = Clock::now();
  kill(tgp.Pid(), SIGTSTP);
  while (!SameModes(tgp.Modes(), tgp.ModesBefore()) && MsSince(sent) < kStalledEnd_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()))
      << "the user's settings not back " << MsSince(sent) << " ms after the stop";
  // The display's bytes wait no longer than their bound before the stop.
  while (PtyProgram::StateOf(tgp.Pid()) != 'T' && MsSince(sent) < kStalledEnd_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T') << "not stopped " << MsSince(sent) << " ms after";
  tgp.PauseTerminal(false);
  kill(tgp.Pid(), SIGCONT);
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(2 * kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

}  // namespace
