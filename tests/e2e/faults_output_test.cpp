// Standard output that is no terminal, or a terminal whose writes fail
// without a hang-up of the program's own terminal: one line on standard
// error, exit code 2, the terminal's settings as they were, and no loop on
// the failing writes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pty_program.h"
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
    [](const ::testing::TestParamInfo<FailingWrite>& info) {
      return std::string(info.param.name);
    });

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

}  // namespace
