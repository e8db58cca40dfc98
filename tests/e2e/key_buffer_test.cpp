// Keys the program does not read yet wait in the terminal's own queue, the
// keyboard buffer it shares with the companion. A terminal with bytes
// unread stays readable, and a wait that asked for them would end at once,
// again and again: waiting with keys unread must cost no more than waiting
// without.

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

// True once `text` has been written after the first `from` bytes.
bool WaitForOutputAfter(const PtyProgram& tgp, std::size_t from, const std::string& text) {
  return WaitUntil([&] { return tgp.Output().find(text, from) != std::string::npos; },
                   kScreenTimeout_ms);
}

struct RestCase {
  const char* name;
  const char* companion_script;
  const char* before;  // typed first, to reach the wait
  const char* shown;   // written once the wait has begun
};

void PrintTo(const RestCase& c, std::ostream* out) { *out << c.name; }

class UnreadKeysTest : public ::testing::TestWithParam<RestCase> {};

TEST_P(UnreadKeysTest, CostNothingWhileTheProgramWaits) {
  const RestCase& c = GetParam();
  PtyProgram tgp(PtyOptions{.companion_script = c.companion_script});
  if (*c.before != '\0') {
    ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
    tgp.Send(c.before);
  }
  ASSERT_TRUE(tgp.WaitForOutput(c.shown, kScreenTimeout_ms)) << tgp.Output();
  const std::size_t before_title = tgp.Output().size();
  const double cpu_before_s = tgp.CpuSecondsSoFar();
  // Three moves and a letter no menu uses, unread until the menu reads.
  tgp.Send("MM\x1b[Cx");
  ASSERT_TRUE(WaitForOutputAfter(tgp, before_title, "VORTELANDRIX")) << "no title after the wait";
  // Waits of 2 s or more: spinning on the readable terminal would burn
  // most of them, however loaded the machine.
  EXPECT_LT(tgp.CpuSecondsSoFar() - cpu_before_s, 0.3);
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, UnreadKeysTest,
    ::testing::Values(RestCase{"DuringTheIntroTones", "", "", "presentation"},
                      RestCase{"WhileTheCompanionRuns", "echo companion-waiting\nsleep 2\n", "M\r",
                               "companion-waiting"}),
    RowName());

// Ctrl+C is Ctrl-Break on either kind of terminal: on the controlling one
// the driver raises SIGINT for it, on another it is read as a byte. Typed
// behind keys the program has not read, it still ends the program at the
// next key read or screen write.
struct BreakCase {
  const char* name;
  bool controlling_terminal;
  const char* typed;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class CtrlCTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CtrlCTest, EndsTheProgramWith255) {
  const BreakCase& c = GetParam();
  PtyProgram tgp(PtyOptions{.controlling_terminal = c.controlling_terminal});
  ASSERT_TRUE(tgp.WaitForOutput("presentation", kScreenTimeout_ms)) << tgp.Output();
  const Clock::time_point typed = Clock::now();
  tgp.Send(c.typed);
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(ended->status, 255);
  EXPECT_NE(tgp.Output().find("^C"), std::string::npos);
  // Taken when the intro's tones end: no menu read the keys before it.
  EXPECT_GE(MsSince(typed), kIntroTones_ms - kSeenLate_ms) << "taken before the tones ended";
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CtrlCTest,
    ::testing::Values(BreakCase{"ControllingTerminal", true, "MM\x03"},
                      BreakCase{"NotTheControllingTerminal", false, "MM\x03"}),
    RowName());

}  // namespace
