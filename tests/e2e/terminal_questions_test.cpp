// The questions the real program asks a terminal that answers as a simpler
// one does, on a pseudo-terminal whose other end the test answers from: a
// terminal that says VT100 (or VT102) in its primary attributes, or that
// is GNU screen, or that does not answer at all, is never asked what it
// would print (DECRQM with its `$`, the device control strings of DECRQSS
// and XTGETTCAP), neither before the program's screen nor after it, and
// its cursor is left alone where the user's style could not come back.
// Whenever the answer comes, early, late or never, none of those may be
// asked: nothing here depends on the time an answer takes.

#include <gtest/gtest.h>

#include <string>

#include "pty_program.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

constexpr std::string_view kPrimaryAttributes = "\x1b[c";
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kDosCursor = "\x1b[3 q";

struct SimpleTerminal {
  const char* name;
  const char* term;
  // What the terminal answers to the first round; empty: nothing.
  std::string_view answers;
  bool asked;  // asked anything at all
  // The terminal can neither report the user's cursor style nor give it
  // back, so the DOS cursor is never set. (GNU screen gives it back once
  // its answer is known, which the emulator tests show.)
  bool cursor_left_alone;
};

void PrintTo(const SimpleTerminal& t, std::ostream* out) { *out << t.name; }

class SimpleTerminalTest : public ::testing::TestWithParam<SimpleTerminal> {};

TEST_P(SimpleTerminalTest, IsAskedNothingItWouldPrint) {
  const SimpleTerminal& t = GetParam();
  PtyProgram tgp(PtyOptions{.term = t.term});
  if (t.asked) {
    ASSERT_TRUE(tgp.WaitForOutput(kPrimaryAttributes, kScreenTimeout_ms)) << "no question";
    tgp.Send(t.answers);
  }
  ASSERT_TRUE(tgp.WaitForOutput("VORTELANDRIX", kScreenTimeout_ms)) << "no title screen";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "the program did not end";
  EXPECT_EQ(ended->status, 1);

  const std::string output = tgp.Output();
  const std::string before_screen = output.substr(0, output.find(kAlternateScreen));
  EXPECT_EQ(before_screen.find(kPrimaryAttributes) != std::string::npos, t.asked);
  for (const char* question : {"$p", "\x1bP$q", "\x1bP+q", "\x1b[?4m", "\x1b[?u"}) {
    EXPECT_EQ(output.find(question), std::string::npos)
        << testing::PrintToString(std::string(question)) << " asked";
  }
  if (t.cursor_left_alone) {
    EXPECT_EQ(output.find(kDosCursor), std::string::npos) << "the cursor's style changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SimpleTerminalTest,
    ::testing::Values(
        // qterminal 1.2 (QTermWidget): DA2 as konsole's, DA1 VT100 with AVO.
        SimpleTerminal{"Qterminal", "xterm-256color", "\x1b[>0;115;0c\x1b[?1;2c", true, true},
        SimpleTerminal{"RxvtUnicode", "rxvt", "\x1b[>85;95;0c\x1b[?1;2c", true, true},
        SimpleTerminal{"Vt102", "xterm", "\x1b[?6c", true, true},
        SimpleTerminal{"NoAnswer", "xterm-256color", "", true, true},
        // GNU screen 4.9 says VT100 with AVO, whatever runs outside it.
        SimpleTerminal{"GnuScreen", "screen", "\x1b[>83;40900;0c\x1b[?1;2c", true, false},
        SimpleTerminal{"LinuxConsole", "linux", "", false, true}),
    RowName());

}  // namespace
