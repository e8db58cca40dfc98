// A distant terminal, over a slow link: the program's questions at the start
// are answered late, and an answer has begun to arrive when the round of
// questions ends, or begins after it. The test is that terminal: it answers on the pty's other
// end, splitting the answer at a chosen point and sending the rest a chosen
// time after the round's end. The answer's text holds "-", the quit key: if
// any byte of it were read as a key, the program would end there.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pty_program.h"
#include "support/test_names.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

constexpr std::string_view kAttributesQuestion = "\x1b[c";
constexpr std::string_view kVersionQuestion = "\x1b[>0q";
// A VT420's attributes, which a terminal that parses every question gives.
constexpr std::string_view kAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr std::string_view kVersion = "\x1bP>|WezTerm 20230712-072601-f4abf8fd\x1b\\";
// Longer than the round of questions waits for its answers.
constexpr int kAfterTheRound_ms = 400;

struct LateCase {
  const char* name;
  std::size_t split_at;  // bytes of the version's answer sent first
  int rest_after_ms;     // the rest comes this long after the round has ended
  // The first part too comes only after the round, once the title screen
  // reads keys (before it, bytes wait unread in the queue and are read
  // whole), and the rest `rest_after_ms` after the first part.
  bool begun_at_the_title = false;
};

void PrintTo(const LateCase& c, std::ostream* out) { *out << c.name; }

class LateAnswerTest : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateAnswerTest, IsSwallowedToItsEndAndNoByteOfItIsAKey) {
  const LateCase& c = GetParam();
  PtyProgram tgp(PtyOptions{.companion_script = "echo companion-ran\n"});
  // The device attributes may be asked first, alone, and the rest only of a
  // terminal that says it parses them.
  ASSERT_TRUE(tgp.WaitForOutput(kAttributesQuestion, kScreenTimeout_ms)) << tgp.Output();
  if (tgp.Output().find(kVersionQuestion) == std::string::npos) {
    tgp.Send(kAttributes);
    ASSERT_TRUE(tgp.WaitForOutput(kVersionQuestion, kScreenTimeout_ms)) << tgp.Output();
  }
  if (c.begun_at_the_title) {
    ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterTheRound_ms));
    tgp.Send(kVersion.substr(0, c.split_at));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.rest_after_ms));
  } else {
    tgp.Send(kVersion.substr(0, c.split_at));
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterTheRound_ms + c.rest_after_ms));
  }
  tgp.Send(kVersion.substr(c.split_at));
  tgp.Send(kAttributes);
  // Keys typed after the answer are keys: to the second item, and Enter runs
  // the companion. Had "-" been read as a key, the program would have ended
  // before it.
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("companion-ran", kScreenTimeout_ms))
      << "the program did not take the keys after the answer";
  EXPECT_EQ(tgp.Output().find("Thank you for using"), std::string::npos)
      << "the program ended before the companion";
  const std::size_t after_companion = tgp.Output().size();
  // Back at the title, the quit key ends it.
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_NE(tgp.Output().find("Thank you for using", after_companion), std::string::npos);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Splits, LateAnswerTest,
    ::testing::Values(LateCase{"AfterTheEsc", 1, 100}, LateCase{"AfterTheOpener", 2, 100},
                      LateCase{"InTheTextBeforeTheMinus", 20, 100},
                      LateCase{"InTheTextThreeSecondsLater", 20, 3000},
                      LateCase{"InTheTerminator", kVersion.size() - 1, 100},
                      LateCase{"BegunAtTheTitle", 20, 1000, true}),
    RowName());

}  // namespace
