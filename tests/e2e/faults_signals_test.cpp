// Signals while the program waits: Ctrl+C taken at the next key read or
// console write (in the intro, when its tones end), the ending signals at
// once, a closed terminal at once and without spinning, and a stop from
// outside that hands the terminal back and resumes the wait where it was,
// where a job-control shell could continue the program, and is not made
// where none could.

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <array>
#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include "expected_screens.h"
#include "pty_program.h"
#include "screen_switches.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

const CellsAt kIntroWord = Text(16, 34, "presentation", 8, 0);

std::string MismatchOfUserScreen(const TerminalScreen& screen) {
  return screen.RowText(1).find(kUserScreenLine) == 0 ? std::string()
                                                      : "the user's screen is not back";
}

// Gone, or ended and waiting for its new parent to collect it.
bool ProcessEnded(pid_t pid) {
  const char state = PtyProgram::StateOf(pid);
  return state == 0 || state == 'Z';
}

struct IntroSignal {
  const char* name;
  const char* key;  // tmux key name, or nullptr
  int signal;       // sent from outside when no key
  int exit_code;
  bool after_tones;  // taken when the tones end rather than at once
};

void PrintTo(const IntroSignal& c, std::ostream* out) { *out << c.name; }

class IntroSignalTest : public ::testing::TestWithParam<IntroSignal> {};

TEST_P(IntroSignalTest, TakenAtItsTimeWithTheTerminalRestored) {
  const IntroSignal& c = GetParam();
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells({kIntroWord}));
  const Clock::time_point seen = Clock::now();
  if (c.key != nullptr) {
    tgp.SendKeys({c.key});
  } else {
    ASSERT_TRUE(tgp.SignalProgram(c.signal));
  }
  const auto exit_code = tgp.WaitForExit();
  const int elapsed_ms = MsSince(seen);
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, c.exit_code);
  if (c.after_tones) {
    EXPECT_GE(elapsed_ms, kIntroTones_ms - kSeenLate_ms) << "taken before the tones ended";
  } else {
    EXPECT_LT(elapsed_ms, kIntroTones_ms - kSeenLate_ms) << "not taken at once";
  }
  EXPECT_TRUE(tgp.WaitFor(MismatchOfUserScreen));
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    DuringTheIntroTones, IntroSignalTest,
    ::testing::Values(IntroSignal{"CtrlC", "C-c", 0, 255, true},
                      IntroSignal{"Sigint", nullptr, SIGINT, 255, true},
                      IntroSignal{"Sigterm", nullptr, SIGTERM, 128 + SIGTERM, false},
                      IntroSignal{"Sigquit", nullptr, SIGQUIT, 128 + SIGQUIT, false}),
    RowName());

class EndingSignalTest : public ::testing::TestWithParam<int> {};

// Every signal whose default action ends the process, sent at a menu: the
// terminal is put back (from within the signal for a crash, which cannot
// wait for the next key read), and the process ends by the signal itself.
TEST_P(EndingSignalTest, TheTerminalIsRestoredAndTheProcessDiesByIt) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  ASSERT_TRUE(tgp.SignalProgram(GetParam()));
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 128 + GetParam());
  EXPECT_TRUE(tgp.WaitFor(MismatchOfUserScreen));
  const TmuxSession::Modes modes = tgp.TerminalModes();
  EXPECT_FALSE(modes.alternate_screen);
  EXPECT_TRUE(modes.cursor_visible);
  EXPECT_FALSE(modes.application_cursor_keys);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  if (info.param == SIGRTMAX) return "RTMAX";
  if (info.param >= SIGRTMIN) return "RTMIN" + std::to_string(info.param - SIGRTMIN);
  return sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Crashes, EndingSignalTest,
                         ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                                           SIGSYS),
                         SignalName);

// Those the program has no use for: the same as SIGTERM.
INSTANTIATE_TEST_SUITE_P(Unused, EndingSignalTest,
                         ::testing::Values(SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
                                           SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR,
                                           SIGRTMIN, SIGRTMIN + 1, SIGRTMAX),
                         SignalName);

// The program blocks most signals and catches the rest; its companion
// starts with none of that.
TEST(Companion, StartsWithEverySignalAtItsDefaultAndNoneBlocked) {
  PtyProgram tgp(PtyOptions{
      .companion_script =
          "printf 'mask=%s.\\n' \"$(grep -E '^Sig(Blk|Ign):' /proc/$$/status | tr -d ' \\t\\n')\"\n"});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("mask=", kScreenTimeout_ms)) << "the companion has not run";
  EXPECT_TRUE(tgp.WaitForOutput("mask=SigBlk:0000000000000000SigIgn:0000000000000000.",
                                kScreenTimeout_ms))
      << tgp.Output().substr(tgp.Output().find("mask="));
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

// The program makes its own timer slack as fine as it goes; its companion
// starts with the slack the program found (here the test's, which it
// inherited), not with the program's.
TEST(Companion, StartsWithTheTimerSlackTheProgramFound) {
  constexpr unsigned long kFoundSlack_ns = 50000;
  const long test_slack_ns = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  ASSERT_EQ(prctl(PR_SET_TIMERSLACK, kFoundSlack_ns, 0UL, 0UL, 0UL), 0);
  // Read by the shell itself: another process's slack is not for reading.
  PtyProgram tgp(PtyOptions{
      .companion_script = "read slack < /proc/$$/timerslack_ns\necho \"slack=$slack.\"\n"});
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(test_slack_ns), 0UL, 0UL, 0UL);
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("slack=", kScreenTimeout_ms)) << "the companion has not run";
  EXPECT_TRUE(tgp.WaitForOutput("slack=" + std::to_string(kFoundSlack_ns) + ".",
                                kScreenTimeout_ms))
      << tgp.Output().substr(tgp.Output().find("slack="));
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

// Where the terminal is closed, and what shows the program is there.
struct HangUpCase {
  const char* name;
  const char* keys;       // typed once `shown` has been written
  const char* shown;      // then this is waited for
};

void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class HangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpTest, EndsWith129AtOnceWithoutSpinning) {
  const HangUpCase& c = GetParam();
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("presentation", kScreenTimeout_ms)) << tgp.Output();
  if (*c.keys != '\0') {
    ASSERT_TRUE(tgp.WaitForOutput("VORTELANDRIX", kScreenTimeout_ms));
    tgp.Send(c.keys);
  }
  ASSERT_TRUE(tgp.WaitForOutput(c.shown, kScreenTimeout_ms)) << tgp.Output();
  const double cpu_before_s = tgp.CpuSecondsSoFar();
  const Clock::time_point closed = Clock::now();
  tgp.HangUp();
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "still running after the hang-up";
  EXPECT_EQ(ended->status, 128 + SIGHUP);
  // At once: well before the intro's tones could have ended.
  EXPECT_LT(MsSince(closed), kIntroTones_ms - kSeenLate_ms);
  // A loop on failing writes would burn the CPU until the timeout.
  EXPECT_LT(ended->cpu_s - cpu_before_s, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, HangUpTest,
    ::testing::Values(HangUpCase{"DuringTheIntroTones", "", "presentation"},
                      HangUpCase{"AtTheMainMenu", "", "VORTELANDRIX"},
                      // Enter twice: the info panel, then the release sheet.
                      HangUpCase{"AtTheReleaseSheetsPrompt", "\r\r", "Press Any Key"}),
    RowName());

// The terminal closed while the companion runs: both end at once, with
// the exit code of a hang-up. The SIGHUP goes to the session's leader, and
// from a leader that ends by it to the foreground group, the companion's:
// only a program that leads its session gets one itself. Under a script,
// or as the job of a parent that outlives the hang-up (then no one gets a
// SIGHUP, and the companion sleeps on), the program learns it from the
// terminal alone.
class HangUpWithTheCompanionTest : public ::testing::TestWithParam<PtyLeader> {};

TEST_P(HangUpWithTheCompanionTest, EndsBothAtOnceWith129) {
  PtyProgram tgp(PtyOptions{.companion_script = "echo companion-pid-$$.\nexec sleep 60\n",
                            .leader = GetParam()});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
  tgp.Send("M\r");
  // The companion says its process id, then becomes the sleep.
  const std::regex said_pid("companion-pid-([0-9]+)\\.");
  std::smatch match;
  std::string output;
  WaitUntil([&] { return std::regex_search(output = tgp.Output(), match, said_pid); },
            kScreenTimeout_ms);
  ASSERT_FALSE(match.empty()) << "the companion has not run";
  const pid_t companion = static_cast<pid_t>(std::stoi(match[1].str()));
  const Clock::time_point closed = Clock::now();
  tgp.HangUp();
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "still running after the hang-up";
  EXPECT_EQ(ended->status, 128 + SIGHUP);
  EXPECT_LT(MsSince(closed), kIntroTones_ms - kSeenLate_ms);
  EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(companion); }, kScreenTimeout_ms))
      << "the companion outlives the terminal";
}

TEST(StopFromOutside, InTmuxTheScreenComesBackAsItWasAndTheFarewellUnderIt) {
  TmuxSession tgp(SessionOptions{.as_a_job = true});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));

  ASSERT_TRUE(tgp.SignalProgram(SIGTSTP));
  ASSERT_TRUE(tgp.WaitFor(MismatchOfUserScreen));
  EXPECT_FALSE(tgp.TerminalModes().alternate_screen);
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_TRUE(tgp.Running());
  ASSERT_TRUE(WaitUntil([&] { return tgp.ProgramStopped(); })) << "not stopped";

  ASSERT_TRUE(tgp.SignalProgram(SIGCONT));
  // The whole screen again, as it was, and the menu where it was.
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(2)));
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
  // The user's screen as it was, with the farewell under its last line: the
  // position saved on the way back in was the user's cursor.
  EXPECT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) != 0) return "the user's first line is gone";
    if (screen.RowText(2).find("Thank you for using TGP") != 0) return "no farewell on row 2";
    return "";
  }));
}

std::string LeaderName(const ::testing::TestParamInfo<PtyLeader>& info) {
  switch (info.param) {
    case PtyLeader::kProgram:
      return "TheProgramLeadsItsSession";
    case PtyLeader::kScript:
      return "UnderAScriptThatLeadsTheSession";
    case PtyLeader::kJobParent:
      return "AsAJob";
    case PtyLeader::kBash:
      return "AsAJobOfBash";
    case PtyLeader::kBashScript:
      return "UnderAScriptThatIsAJobOfBash";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Leaders, HangUpWithTheCompanionTest,
                         ::testing::Values(PtyLeader::kProgram, PtyLeader::kScript,
                                           PtyLeader::kJobParent),
                         LeaderName);

// The orders to stop from outside: SIGTSTP (as Ctrl+Z sends it), and SIGTTIN
// and SIGTTOU, which stop a program that has not caught them.
constexpr std::array kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

// Where a job-control shell could continue it (its process group is not
// orphaned), the program hands its terminal back, screen, cursor and
// settings, before it stops; continued, it takes it back and repaints it.
class StopFromOutsideTest : public ::testing::TestWithParam<int> {};

TEST_P(StopFromOutsideTest, HandsTheTerminalBackAndTakesItBackOnResume) {
  PtyProgram tgp(PtyOptions{.leader = PtyLeader::kJobParent});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  ASSERT_FALSE(SameModes(tgp.Modes(), tgp.ModesBefore())) << "not in its own modes";
  ASSERT_TRUE(OnTheAlternateScreen(tgp.Output()));
  const std::size_t before_stop = tgp.Output().size();
  kill(tgp.Pid(), GetParam());
  EXPECT_TRUE(WaitUntil([&] { return PtyProgram::StateOf(tgp.Pid()) == 'T'; })) << "not stopped";
  EXPECT_TRUE(WaitUntil([&] { return SameModes(tgp.Modes(), tgp.ModesBefore()); }))
      << "the user's modes are not back";
  EXPECT_TRUE(
      WaitUntil([&] { return OnTheUsersScreenWithItsCursor(tgp.Output(), before_stop); }))
      << "the user's screen is not back";

  const std::size_t before_resume = tgp.Output().size();
  kill(tgp.Pid(), SIGCONT);
  // The whole screen again.
  EXPECT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("(C) 1993 QEN", before_resume) != std::string::npos; }))
      << "not repainted";
  EXPECT_TRUE(OnTheAlternateScreen(tgp.Output().substr(before_resume)));
  EXPECT_FALSE(SameModes(tgp.Modes(), tgp.ModesBefore())) << "its own modes are not back";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopFromOutsideTest, ::testing::ValuesIn(kStopSignals),
                         SignalName);

// Where no shell could continue it (the tmux pane's script leads the
// session, and runs the program in its own orphaned process group), the
// stop is not made, as the kernel does not make it for a program that has
// not caught the signal: the program stays on its screen, and the key that
// follows the signal moves the menu.
class StopWithoutJobControlTest : public ::testing::TestWithParam<int> {};

TEST_P(StopWithoutJobControlTest, IsNotMadeAndTheProgramGoesOn) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  ASSERT_TRUE(tgp.SignalProgram(GetParam()));
  // Taken at the wait for this key, before the key.
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  EXPECT_TRUE(tgp.Running());
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWithoutJobControlTest, ::testing::ValuesIn(kStopSignals),
                         SignalName);

// As under `xterm -e tgp`, where the program leads its session: the quit
// key after the order to stop is taken, and the terminal is never the
// user's meanwhile.
TEST(StopWithoutJobControl, TheProgramLeadingItsSessionTakesTheNextKey) {
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  const std::size_t before_stop = tgp.Output().size();
  kill(tgp.Pid(), SIGTSTP);
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "stopped for good";
  EXPECT_EQ(ended->status, 1);
  // One hand-over only, the last: the screen switched back once.
  const std::string after = tgp.Output().substr(before_stop);
  const std::size_t first_off = after.find("\x1b[?1049l");
  EXPECT_NE(first_off, std::string::npos);
  EXPECT_EQ(after.find("\x1b[?1049h"), std::string::npos) << "taken back after a hand-over";
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

// Ctrl+Z at a menu, under an interactive bash with job control: the
// terminal is handed back and then the job stops (a script that runs the
// program without exec stops with it), so that bash reports it and gives
// its prompt on the user's screen; `fg` brings the program back,
// repainted, and its keys work.
class CtrlZAtAMenuUnderBashTest : public ::testing::TestWithParam<PtyLeader> {};

TEST_P(CtrlZAtAMenuUnderBashTest, StopsTheJobAndFgRepaintsIt) {
  PtyProgram tgp(PtyOptions{.leader = GetParam()});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  const pid_t job_leader = getpgid(tgp.Pid());
  const std::size_t before_stop = tgp.Output().size();
  tgp.Send("\x1a");
  ASSERT_TRUE(tgp.WaitForStoppedJobsPrompt(before_stop)) << "bash did not get its prompt back:\n" << tgp.Output().substr(before_stop);
  EXPECT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T');
  EXPECT_EQ(PtyProgram::StateOf(job_leader), 'T');
  EXPECT_TRUE(OnTheUsersScreenWithItsCursor(tgp.Output(), before_stop));
  // The job stops once the terminal is the user's again: bash's report and
  // prompt are on the user's screen, not on the program's.
  const std::string stopped = tgp.Output().substr(before_stop);
  EXPECT_LT(stopped.find("\x1b[?1049l"), stopped.find("Stopped"))
      << "bash reported the job stopped before the terminal was handed back";

  const std::size_t before_fg = tgp.Output().size();
  tgp.Send("fg\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("(C) 1993 QEN", before_fg) != std::string::npos; }))
      << "not repainted:\n" << tgp.Output().substr(before_fg);
  EXPECT_TRUE(OnTheAlternateScreen(tgp.Output().substr(before_fg)));
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, CtrlZAtAMenuUnderBashTest,
                         ::testing::Values(PtyLeader::kBash, PtyLeader::kBashScript), LeaderName);

// The user's own suspend key, as found at the start (here Ctrl+Y, set with
// stty on the same command line), is the one that stops the program;
// Ctrl+Z is then a key like any other, and the keys after it are the
// program's: they run the companion.
TEST(CtrlZAtAMenuUnderBash, TheUsersOwnSuspendKeyStopsTheProgram) {
  PtyProgram tgp(PtyOptions{.companion_script = "echo companion-ran.\n",
                            .leader = PtyLeader::kBash,
                            .wrapper = "stty susp ^Y;"});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  const std::size_t before_keys = tgp.Output().size();
  tgp.Send("\x1aM\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("companion-ran.", before_keys) != std::string::npos; }))
      << "the keys after Ctrl+Z were not the program's:\n" << tgp.Output().substr(before_keys);
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_keys) != std::string::npos; }));
  const std::size_t before_stop = tgp.Output().size();
  tgp.Send("\x19");
  ASSERT_TRUE(tgp.WaitForStoppedJobsPrompt(before_stop)) << "Ctrl+Y did not stop the job:\n" << tgp.Output().substr(before_stop);
  EXPECT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T');
  const std::size_t before_fg = tgp.Output().size();
  tgp.Send("fg\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_fg) != std::string::npos; }))
      << "not repainted:\n" << tgp.Output().substr(before_fg);
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

// Ctrl+Z at a menu where no job-control shell could continue the program:
// leading its session, as under `xterm -e tgp`, or under a script that
// leads it (the stop would be for good), or started by `setsid -w` from
// bash (the terminal is not its controlling terminal, and Ctrl+Z is a
// byte). Nothing happens: the terminal is never handed back, the shell
// gives no prompt, and the next key is the program's.
struct NoJobControlCase {
  const char* name;
  PtyLeader leader;
  const char* wrapper;
};

void PrintTo(const NoJobControlCase& c, std::ostream* out) { *out << c.name; }

class CtrlZAtAMenuWithoutJobControlTest : public ::testing::TestWithParam<NoJobControlCase> {};

TEST_P(CtrlZAtAMenuWithoutJobControlTest, DoesNothingAndTheProgramGoesOn) {
  const NoJobControlCase& c = GetParam();
  PtyProgram tgp(PtyOptions{.leader = c.leader, .wrapper = c.wrapper});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  const std::size_t before_stop = tgp.Output().size();
  tgp.Send("\x1a");
  // Had it stopped, the quit key would wait for a continue that no one
  // sends.
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << "stopped for good";
  EXPECT_EQ(ended->status, 1);
  const std::string after = tgp.Output().substr(before_stop);
  // One hand-over only, the last: the screen switched back once, and the
  // shell's prompt only after it.
  const std::size_t first_off = after.find("\x1b[?1049l");
  EXPECT_NE(first_off, std::string::npos);
  EXPECT_EQ(after.find("\x1b[?1049h"), std::string::npos) << "taken back after a hand-over";
  EXPECT_EQ(after.find("Stopped"), std::string::npos);
  const std::size_t prompt = after.find("shell-ready$ ");
  EXPECT_TRUE(prompt == std::string::npos || prompt > first_off)
      << "the shell gave its prompt while the program held the terminal";
}

INSTANTIATE_TEST_SUITE_P(
    Leaders, CtrlZAtAMenuWithoutJobControlTest,
    ::testing::Values(NoJobControlCase{"TheProgramLeadsItsSession", PtyLeader::kProgram, ""},
                      NoJobControlCase{"UnderAScriptThatLeadsTheSession", PtyLeader::kScript, ""},
                      NoJobControlCase{"UnderSetsidFromBash", PtyLeader::kBash, "setsid -w"}),
    RowName());

TEST(StopFromOutside, DuringTheIntroTheToneWaitGoesOnWithTheTimeItHadLeft) {
  PtyProgram tgp(PtyOptions{.leader = PtyLeader::kJobParent});
  ASSERT_TRUE(tgp.WaitForOutput("presentation", kScreenTimeout_ms)) << tgp.Output();
  const Clock::time_point seen = Clock::now();
  const std::size_t before_stop = tgp.Output().size();
  kill(tgp.Pid(), SIGTSTP);
  ASSERT_TRUE(
      WaitUntil([&] { return OnTheUsersScreenWithItsCursor(tgp.Output(), before_stop); }))
      << "the user's screen is not back";
  // The tones had at least this long to go when the stop came.
  const int left_ms = kIntroTones_ms - MsSince(seen) - kSeenLate_ms;
  // Stopped for longer than the whole intro: were the time stopped counted,
  // the title would follow at once.
  SleepMs(kIntroTones_ms + 500);
  ASSERT_EQ(tgp.Output().find("(C) 1993 QEN"), std::string::npos) << "not stopped";
  const std::size_t before_resume = tgp.Output().size();
  kill(tgp.Pid(), SIGCONT);
  const Clock::time_point resumed = Clock::now();
  // The intro drawn again, then the title once the tones have run out.
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("presentation", before_resume) != std::string::npos; }));
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("(C) 1993 QEN", before_resume) != std::string::npos; }));
  EXPECT_GE(MsSince(resumed), left_ms)
      << "the wait did not go on with the time it had left";
}

}  // namespace
