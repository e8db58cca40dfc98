// What the program is started with beyond the terminal itself: a standard
// descriptor closed, and a terminal left non-blocking by whoever started it.

#include <gtest/gtest.h>

#include <string>

#include "pty_program.h"
#include "tmux_session.h"

namespace {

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

}  // namespace
