// Companions that leave the terminal in states curses does not know about
// (another screen, a scroll region, another character set, insert mode, no
// autowrap), and Ctrl+C while a companion runs. The program takes the
// terminal back in its own modes and repaints every cell. And a companion
// stopped: the program stops with it where a job-control shell can
// continue it, and continues the companion at once where none can.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "expected_screens.h"
#include "pty_program.h"
#include "screen_switches.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "tmux_session.h"
#include "emulator_session.h"

namespace {

// The process id a companion script says with "companion-pid-$$.".
pid_t SaidPid(const std::string& output) {
  const std::string mark = "companion-pid-";
  const std::size_t at = output.find(mark);
  if (at == std::string::npos) return -1;
  return static_cast<pid_t>(std::stol(output.substr(at + mark.size())));
}

// Through the intro to the title, "M" and Enter: the companion has said its
// process id. -1 when it never does.
pid_t StartTheCompanion(PtyProgram& tgp) {
  if (!tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) return -1;
  tgp.Send("M\r");
  if (!tgp.WaitForOutput("companion-pid-", kScreenTimeout_ms)) return -1;
  return SaidPid(tgp.Output());
}

// Ctrl+Z typed where `signal` is 0, else `signal` sent to the program.
void StopBy(PtyProgram& tgp, int signal) {
  if (signal == 0) {
    tgp.Send("\x1a");
  } else {
    kill(tgp.Pid(), signal);
  }
}

// The quit key ends the program with exit code 1.
bool QuitsWithCodeOne(PtyProgram& tgp) {
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  return ended.has_value() && ended->status == 1;
}

struct LeftBehind {
  const char* name;
  const char* script;
};

void PrintTo(const LeftBehind& c, std::ostream* out) { *out << c.name; }

class CompanionLeavesTest : public ::testing::TestWithParam<LeftBehind> {};

// The whole title screen, glyphs and colours, where it belongs, and the
// menu moving with a key: the screen and the input are the program's again.
TEST_P(CompanionLeavesTest, TheTitleIsRepaintedExactlyAndTheMenuWorks) {
  const LeftBehind& c = GetParam();
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript, .companion_script = c.script});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitFor([&](const TerminalScreen&) {
    return tgp.CompanionScriptRan() ? std::string() : "the companion has not run";
  }));
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_TRUE(tgp.TerminalModes().application_cursor_keys);
  tgp.SendKeys({"Left"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(3)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalStates, CompanionLeavesTest,
    ::testing::Values(
        LeftBehind{"TheUsersScreen", "printf '\\033[?1049l'\n"},
        LeftBehind{"AScrollRegion", "printf '\\033[5;10r\\033[7;1H'\n"},
        LeftBehind{"OriginMode", "printf '\\033[5;10r\\033[?6h'\n"},
        LeftBehind{"LineDrawingCharacters", "printf '\\033(0'\n"},
        LeftBehind{"ShiftedOut", "printf '\\033)0\\016'\n"},
        LeftBehind{"InsertMode", "printf '\\033[4h'\n"},
        LeftBehind{"NoAutowrap", "printf '\\033[?7l'\n"},
        LeftBehind{"ReverseVideoAndBlink", "printf '\\033[7;5m'\n"},
        LeftBehind{"HiddenCursorAndKeypadModes", "printf '\\033[?25l\\033[?1h\\033='\n"}),
    RowName());

// Modes a companion switches and leaves so, which tmux reports: undone once
// the program has the terminal back, and still undone when it has ended. In
// tmux the program cannot ask what the user had; these are tmux's defaults.
struct ModeLeftOn {
  const char* name;
  const char* script;
  const char* flag;     // tmux's format for the mode
  const char* default_value;
};

void PrintTo(const ModeLeftOn& c, std::ostream* out) { *out << c.name; }

class CompanionModeTest : public ::testing::TestWithParam<ModeLeftOn> {};

TEST_P(CompanionModeTest, IsBackToTheDefaultAfterItAndAtTheEnd) {
  const ModeLeftOn& c = GetParam();
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript, .companion_script = c.script});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  ASSERT_EQ(tgp.PaneFormat(c.flag), c.default_value) << "not the default to begin with";
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitFor([&](const TerminalScreen&) {
    return tgp.CompanionScriptRan() ? std::string() : "the companion has not run";
  }));
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_EQ(tgp.PaneFormat(c.flag), c.default_value) << "after the companion";
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.PaneFormat(c.flag), c.default_value) << "after the program";
}

INSTANTIATE_TEST_SUITE_P(
    LeftOn, CompanionModeTest,
    ::testing::Values(
        ModeLeftOn{"NormalMouse", "printf '\\033[?1000h'\n", "#{mouse_standard_flag}", "0"},
        ModeLeftOn{"ButtonEventMouse", "printf '\\033[?1002h'\n", "#{mouse_button_flag}", "0"},
        ModeLeftOn{"AnyEventMouse", "printf '\\033[?1003h'\n", "#{mouse_all_flag}", "0"},
        ModeLeftOn{"SgrMouse", "printf '\\033[?1000h\\033[?1006h'\n", "#{mouse_sgr_flag}", "0"},
        ModeLeftOn{"Utf8Mouse", "printf '\\033[?1000h\\033[?1005h'\n", "#{mouse_utf8_flag}", "0"},
        ModeLeftOn{"NoAutowrap", "printf '\\033[?7l'\n", "#{wrap_flag}", "1"},
        // With a scroll region, so that origin mode would move the cursor.
        ModeLeftOn{"OriginMode", "printf '\\033[5;10r\\033[?6h'\n", "#{origin_flag}", "0"}),
    RowName());

// The companion stopped (Ctrl+Z in it, its terminal in normal mode, or an
// order to stop sent to the program while it runs) in the tmux pane, whose
// script leads the session and runs the program in its own process group,
// an orphaned one: no shell could continue the program, and a stop would be
// for good. The companion goes on at once instead, takes the line typed
// and ends, and the title comes back.
struct CompanionStop {
  const char* name;
  const char* key;  // tmux key name, or nullptr
  int signal;       // sent to the program when no key
};

void PrintTo(const CompanionStop& c, std::ostream* out) { *out << c.name; }

class CompanionStopWithoutJobControlTest : public ::testing::TestWithParam<CompanionStop> {};

TEST_P(CompanionStopWithoutJobControlTest, TheCompanionGoesOnAtOnce) {
  const CompanionStop& c = GetParam();
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript,
                                 .companion_script = "echo companion-waiting\nread line\n"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForText("companion-waiting"));
  if (c.key != nullptr) {
    tgp.SendKeys({c.key});
  } else {
    ASSERT_TRUE(tgp.SignalProgram(c.signal));
  }
  // Only a running companion takes the line, and only then does it end.
  tgp.SendText("typed");
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CompanionStopWithoutJobControlTest,
    ::testing::Values(CompanionStop{"CtrlZInTheCompanion", "C-z", 0},
                      CompanionStop{"StopSentToTheProgram", nullptr, SIGTSTP},
                      CompanionStop{"TtinSentToTheProgram", nullptr, SIGTTIN},
                      CompanionStop{"TtouSentToTheProgram", nullptr, SIGTTOU}),
    RowName());

// Where a parent in the session can continue it (the program runs as a
// job: its group is not orphaned), the program stops with its companion.
// The user's screen, cursor and settings are back while stopped; continued,
// the companion has its own settings again (here: no echo), as it left them
// when it stopped, and the terminal. With a controlling terminal the
// companion is a job of its own and Ctrl+Z stops it; without one the
// companion shares the program's group, no key makes a signal, and the stop
// is sent to the program.
struct StoppedCase {
  const char* name;
  bool controlling_terminal;
  int signal;  // sent to the program; 0: Ctrl+Z typed
};

void PrintTo(const StoppedCase& c, std::ostream* out) { *out << c.name; }

class CompanionStoppedTest : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(CompanionStoppedTest, TheUsersTerminalWhileStoppedAndTheCompanionsAfter) {
  const StoppedCase& c = GetParam();
  PtyProgram tgp(PtyOptions{
      .companion_script = "stty -echo\necho companion-pid-$$.\nread line\n",
      .controlling_terminal = c.controlling_terminal,
      .leader = PtyLeader::kJobParent});
  const pid_t companion = StartTheCompanion(tgp);
  ASSERT_GT(companion, 0);
  ASSERT_TRUE(WaitUntil([&] { return (tgp.Modes().c_lflag & ECHO) == 0; }));
  const std::size_t before_stop = tgp.Output().size();
  StopBy(tgp, c.signal);
  EXPECT_TRUE(WaitUntil([&] { return PtyProgram::StateOf(tgp.Pid()) == 'T'; }))
      << "the program is not stopped";
  EXPECT_TRUE(WaitUntil([&] { return PtyProgram::StateOf(companion) == 'T'; }))
      << "the companion is not stopped";
  EXPECT_TRUE(WaitUntil([&] { return SameModes(tgp.Modes(), tgp.ModesBefore()); }))
      << "the user's settings are not back while stopped";
  EXPECT_TRUE(
      WaitUntil([&] { return OnTheUsersScreenWithItsCursor(tgp.Output(), before_stop); }))
      << "the user's screen is not back while stopped";

  const std::size_t before_resume = tgp.Output().size();
  kill(tgp.Pid(), SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return (tgp.Modes().c_lflag & ECHO) == 0; }))
      << "the companion's settings are not back";
  EXPECT_TRUE(
      WaitUntil([&] { return OnTheAlternateScreen(tgp.Output().substr(before_resume)); }))
      << "not on the alternate screen again";
  const std::size_t before_title_again = tgp.Output().size();
  tgp.Send("typed\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_title_again) != std::string::npos; }))
      << "no title after the companion";
  ASSERT_TRUE(QuitsWithCodeOne(tgp));
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CompanionStoppedTest,
    ::testing::Values(StoppedCase{"CtrlZOnTheControllingTerminal", true, 0},
                      StoppedCase{"StopSentToTheProgram", true, SIGTSTP},
                      StoppedCase{"TtinSentToTheProgram", true, SIGTTIN},
                      StoppedCase{"TtouSentToTheProgram", true, SIGTTOU},
                      StoppedCase{"StopSentWithoutAControllingTerminal", false, SIGTSTP}),
    RowName());

// Ctrl+Z in the companion where no shell could continue the program: as
// under `xterm -e tgp`, where it leads its session, or under a script that
// leads the session and runs it without exec. The companion is continued
// at once with its own settings and the terminal, takes the line typed and
// ends; the title comes back, and the quit key ends the program.
struct GoesOnCase {
  const char* name;
  PtyLeader leader;
  int signal;  // sent to the program; 0: Ctrl+Z typed
};

void PrintTo(const GoesOnCase& c, std::ostream* out) { *out << c.name; }

class CompanionGoesOnTest : public ::testing::TestWithParam<GoesOnCase> {};

TEST_P(CompanionGoesOnTest, WithItsSettingsAndTheTitleAfterIt) {
  const GoesOnCase& c = GetParam();
  PtyProgram tgp(PtyOptions{
      .companion_script = "stty -echo\necho companion-pid-$$.\nread line\necho \"got-$line.\"\n",
      .leader = c.leader});
  ASSERT_GT(StartTheCompanion(tgp), 0);
  ASSERT_TRUE(WaitUntil([&] { return (tgp.Modes().c_lflag & ECHO) == 0; }));
  const std::size_t before_stop = tgp.Output().size();
  StopBy(tgp, c.signal);
  tgp.Send("typed\r");
  ASSERT_TRUE(tgp.WaitForOutput("got-typed.", kScreenTimeout_ms)) << "the companion is held";
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_stop) != std::string::npos; }))
      << "no title after the companion";
  // Never handed to the user meanwhile: the screen switched once, back to
  // the program's.
  const std::string after_stop = tgp.Output().substr(before_stop);
  EXPECT_EQ(after_stop.find("\x1b[?1049l"), std::string::npos) << "handed back as for a stop";
  ASSERT_TRUE(QuitsWithCodeOne(tgp));
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Orphaned, CompanionGoesOnTest,
    ::testing::Values(GoesOnCase{"CtrlZWithTheProgramLeadingItsSession", PtyLeader::kProgram, 0},
                      GoesOnCase{"StopSentToTheProgramLeadingItsSession", PtyLeader::kProgram,
                                 SIGTSTP},
                      GoesOnCase{"CtrlZUnderAScriptLeadingTheSession", PtyLeader::kScript, 0}),
    RowName());

// Ctrl+Z in the companion under an interactive bash, with the program as a
// job of its own or run by a script without exec: the whole job stops, the
// script too, so that bash reports it and gives its prompt; `fg` continues
// it, the companion has the terminal again, and the program goes on.
class CompanionStopUnderBashTest : public ::testing::TestWithParam<PtyLeader> {};

TEST_P(CompanionStopUnderBashTest, TheJobStopsAndFgContinuesIt) {
  PtyProgram tgp(PtyOptions{.companion_script = "echo companion-pid-$$.\nread line\n",
                            .leader = GetParam()});
  const pid_t companion = StartTheCompanion(tgp);
  ASSERT_GT(companion, 0) << tgp.Output();
  // The job's process group: led by the program, or by the script.
  const pid_t job_leader = getpgid(tgp.Pid());
  const std::size_t before_stop = tgp.Output().size();
  StopBy(tgp, 0);
  ASSERT_TRUE(tgp.WaitForStoppedJobsPrompt(before_stop)) << "bash did not get its prompt back:\n" << tgp.Output().substr(before_stop);
  EXPECT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T');
  EXPECT_EQ(PtyProgram::StateOf(companion), 'T');
  EXPECT_EQ(PtyProgram::StateOf(job_leader), 'T');

  const std::size_t before_fg = tgp.Output().size();
  tgp.Send("fg\r");
  ASSERT_TRUE(
      WaitUntil([&] { return OnTheAlternateScreen(tgp.Output().substr(before_fg)); }))
      << "not on the alternate screen again";
  tgp.Send("typed\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_fg) != std::string::npos; }))
      << "no title after the companion";
  EXPECT_TRUE(QuitsWithCodeOne(tgp));
}

INSTANTIATE_TEST_SUITE_P(Jobs, CompanionStopUnderBashTest,
                         ::testing::Values(PtyLeader::kBash, PtyLeader::kBashScript),
                         [](const ::testing::TestParamInfo<PtyLeader>& info) {
                           return std::string(info.param == PtyLeader::kBash
                                                  ? "TheProgramAsAJob"
                                                  : "AScriptRunningItWithoutExec");
                         });

// The real case, in xterm, with Ctrl+Z typed on its keyboard in the
// companion: where the window's script runs the program without exec (its
// group orphaned), the companion goes on at once; where the program is a
// job of a parent in the window's session, it stops with the companion
// until it is continued. Either way the companion then takes the line
// typed, the title comes back and the quit key ends the program.
class CompanionStopInXtermTest : public ::testing::TestWithParam<bool> {};

TEST_P(CompanionStopInXtermTest, NeverForGoodAndTheProgramAfterIt) {
  const bool as_a_job = GetParam();
  EmulatorSession xterm(EmulatorOptions{
      .as_a_job = as_a_job, .companion_script = "echo companion-pid-$$.\nread line\n"});
  constexpr int kTimeout_ms = 30000;
  ASSERT_TRUE(xterm.WaitForOutput("VORTELANDRIX", kTimeout_ms));
  const pid_t program = xterm.ProgramPid();
  ASSERT_GT(program, 0);
  xterm.TypeKeys("Right Return");
  ASSERT_TRUE(xterm.WaitForOutput("companion-pid-", kTimeout_ms));
  const std::size_t before_stop = xterm.OutputSize();
  xterm.TypeKeys("ctrl+z");
  if (as_a_job) {
    EXPECT_TRUE(WaitUntil([&] { return PtyProgram::StateOf(program) == 'T'; }))
        << "not stopped";
    ASSERT_TRUE(xterm.SignalProgram(SIGCONT));
  }
  xterm.TypeKeys("t y p e d Return");
  ASSERT_TRUE(xterm.WaitForOutput("VORTELANDRIX", kTimeout_ms, before_stop))
      << "no title after the companion";
  xterm.TypeKeys("minus");
  const auto status = xterm.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the quit key did not end the program";
  EXPECT_EQ(*status, 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, CompanionStopInXtermTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TheProgramAsAJob"
                                                         : "AScriptRunningItWithoutExec");
                         });

// The terminal resized while the companion has it: the program looks at the
// size afresh when it takes the terminal back.
TEST(CompanionResized, TheProgramTakesBackTheNewSize) {
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript,
                                 .companion_script = "echo waiting\nread line\n"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForText("waiting"));
  tgp.Resize(60, 20);
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (!screen.Contains("80 columns")) return "no notice";
    if (screen.Contains("VORTELANDRIX")) return "the title is drawn in a terminal too small";
    return {};
  }));
  tgp.Resize(80, 25);
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

// Ctrl+C typed while the companion runs is the companion's: it ends it,
// and the program, which ignores it meanwhile, carries on. (On a terminal of
// the test's own, where the program leads its own process group as under a
// shell with job control; in the tmux pane the pane's script would take the
// interrupt too.)
TEST(CompanionInterrupted, CtrlCEndsTheCompanionAndTheProgramCarriesOn) {
  PtyProgram tgp(PtyOptions{.companion_script = "echo companion-waiting\nexec sleep 60\n"});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("companion-waiting", kScreenTimeout_ms));
  const std::size_t before_title_again = tgp.Output().size();
  tgp.Send("\x03");
  ASSERT_TRUE(WaitUntil([&] {
    return tgp.Output().find("VORTELANDRIX", before_title_again) != std::string::npos;
  })) << "no title after the companion";
  ASSERT_FALSE(tgp.WaitForExit(200).has_value()) << "ended by the companion's Ctrl+C";
  ASSERT_TRUE(QuitsWithCodeOne(tgp));
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

}  // namespace
