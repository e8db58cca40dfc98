// Companions that leave the terminal in states curses does not know about
// (another screen, a scroll region, another character set, insert mode, no
// autowrap), and Ctrl+C while a companion runs. The program takes the
// terminal back in its own modes and repaints every cell.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "expected_screens.h"
#include "pty_program.h"
#include "tmux_session.h"

namespace {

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
    [](const ::testing::TestParamInfo<LeftBehind>& info) { return std::string(info.param.name); });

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
    [](const ::testing::TestParamInfo<ModeLeftOn>& info) { return std::string(info.param.name); });

// The companion stopped (Ctrl+Z in it, its terminal in normal mode, or a
// stop sent to the program while it runs): the program stops with it and
// the user's screen is back meanwhile; continued, the companion has the
// terminal again, takes the line typed and ends, and the title comes back.
struct CompanionStop {
  const char* name;
  const char* key;  // tmux key name, or nullptr
  int signal;       // sent to the program when no key
};

void PrintTo(const CompanionStop& c, std::ostream* out) { *out << c.name; }

class CompanionStopTest : public ::testing::TestWithParam<CompanionStop> {};

TEST_P(CompanionStopTest, TheUsersScreenWhileStoppedAndTheCompanionGoesOn) {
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
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) {
    return screen.RowText(1).find(kUserScreenLine) == 0 ? std::string()
                                                        : "the user's screen is not back";
  }));
  EXPECT_FALSE(tgp.TerminalModes().alternate_screen);
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_TRUE(tgp.Running());

  ASSERT_TRUE(tgp.SignalProgram(SIGCONT));
  ASSERT_TRUE(tgp.WaitFor([&](const TerminalScreen&) {
    return tgp.TerminalModes().alternate_screen ? std::string() : "not on the alternate screen";
  }));
  // The line goes to the companion, which then ends.
  tgp.SendText("typed");
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, CompanionStopTest,
    ::testing::Values(CompanionStop{"CtrlZInTheCompanion", "C-z", 0},
                      CompanionStop{"StopSentToTheProgram", nullptr, SIGTSTP}),
    [](const ::testing::TestParamInfo<CompanionStop>& info) {
      return std::string(info.param.name);
    });

// The settings while stopped are the user's; continued, the companion has
// its own again (here: no echo), as it left them when it stopped. With a
// controlling terminal the companion is a job of its own and Ctrl+Z stops
// it; without one the companion shares the program's group, no key makes a
// signal, and the stop is sent to the program.
struct SettingsCase {
  const char* name;
  bool controlling_terminal;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class CompanionStoppedTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(CompanionStoppedTest, TheUsersSettingsWhileStoppedAndTheCompanionsAfter) {
  const SettingsCase& c = GetParam();
  PtyProgram tgp(PtyOptions{.companion_script = "stty -echo\necho companion-waiting\nread line\n",
                            .controlling_terminal = c.controlling_terminal});
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
  tgp.Send("M\r");
  ASSERT_TRUE(tgp.WaitForOutput("companion-waiting", kScreenTimeout_ms));
  auto wait_until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  ASSERT_TRUE(wait_until([&] { return (tgp.Modes().c_lflag & ECHO) == 0; }));
  if (c.controlling_terminal) {
    tgp.Send("\x1a");  // Ctrl+Z
  } else {
    kill(tgp.Pid(), SIGTSTP);
  }
  EXPECT_TRUE(wait_until([&] { return SameModes(tgp.Modes(), tgp.ModesBefore()); }))
      << "the user's settings are not back while stopped";
  kill(tgp.Pid(), SIGCONT);
  EXPECT_TRUE(wait_until([&] { return (tgp.Modes().c_lflag & ECHO) == 0; }))
      << "the companion's settings are not back";
  const std::size_t before_title_again = tgp.Output().size();
  tgp.Send("typed\r");
  ASSERT_TRUE(wait_until(
      [&] { return tgp.Output().find("VORTELANDRIX", before_title_again) != std::string::npos; }))
      << "no title after the companion";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CompanionStoppedTest,
    ::testing::Values(SettingsCase{"CtrlZOnTheControllingTerminal", true},
                      SettingsCase{"StopSentWithoutAControllingTerminal", false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
      return std::string(info.param.name);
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
  // The title screen drawn again after the companion.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tgp.Output().find("VORTELANDRIX", before_title_again) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(tgp.Output().find("VORTELANDRIX", before_title_again), std::string::npos)
      << "no title after the companion";
  ASSERT_FALSE(tgp.WaitForExit(200).has_value()) << "ended by the companion's Ctrl+C";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

}  // namespace
