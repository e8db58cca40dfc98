// The program in real terminal emulators with their stock settings: xterm,
// whose Alt sets the eighth bit of the character, xfce4-terminal (VTE,
// GNOME Terminal's engine) and kitty, whose Alt sends Esc by default (kitty
// keeps the cursor's blink as part of its style). Alt+Q and Alt+X quit; the
// private modes the emulator keeps (how Alt is sent, the cursor's blink,
// what a companion leaves on) and the cursor's style are the user's again
// on every way out, while the companion runs and while the program is
// stopped; and the shell's Alt keys still send what they sent before.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_session.h"
#include "support/test_names.h"
#include "support/waits.h"

namespace {

constexpr int kTimeout_ms = 30000;

// Alt as an Esc prefix (meta and alt), the cursor's blink, mouse reports and
// their encodings, focus events, bracketed paste, reverse video, autowrap,
// origin mode.
const std::vector<int> kXtermModes = {1036, 1039, 12,   9,    1000, 1002, 1003, 1005,
                                      1006, 1015, 1004, 2004, 5,    7,    6};
// VTE's, less those it reports as fixed for good (1039, 12, 1005, 1015).
const std::vector<int> kVteModes = {1036, 9, 1000, 1002, 1003, 1006, 1004, 2004, 5, 7, 6};
// kitty's, less those it does not report at all (1036, 1039, 12, 9, 1015).
const std::vector<int> kKittyModes = {1000, 1002, 1003, 1005, 1006, 1004, 2004, 5, 7, 6};

const std::vector<int>& WatchedModes(Emulator emulator) {
  switch (emulator) {
    case Emulator::kXterm:
      return kXtermModes;
    case Emulator::kXfce4Terminal:
      return kVteModes;
    case Emulator::kKitty:
      return kKittyModes;
    case Emulator::kQterminal:
    case Emulator::kMlterm:
      break;
  }
  return kXtermModes;
}

// TGP_PALETTE for the program, where a case sets it.
std::vector<std::string> PaletteVariable(const char* palette) {
  if (palette == nullptr) return {};
  return {std::string("TGP_PALETTE=") + palette};
}

// What a companion that switches everything may switch: every watched mode
// the other way from the emulator's defaults, and the cursor's style.
constexpr const char* kEverythingFlippedInXterm =
    "\\033[?1036h\\033[?1039h\\033[?12h\\033[?1000h\\033[?1002h\\033[?1003h\\033[?1006h"
    "\\033[?1004h\\033[?2004h\\033[?5h\\033[?7l\\033[?6h\\033[4 q";
constexpr const char* kEverythingFlippedInVte =
    "\\033[?1036l\\033[?1000h\\033[?1002h\\033[?1003h\\033[?1006h\\033[?1004h\\033[?2004h"
    "\\033[?5h\\033[?7l\\033[?6h\\033[4 q";

// What Alt+X sends: Esc x where Alt is an Esc prefix (?1036 set, VTE's
// default), else x with the eighth bit (xterm's default; U+00F8 in UTF-8),
// or in VTE the x alone.
constexpr const char* kEscX = "1b 78";
constexpr const char* kEighthBitX = "c3 b8";
constexpr const char* kBareX = "78";

std::string Differences(const ModeStates& expected, const ModeStates& actual) {
  std::string out;
  for (const auto& [mode, state] : expected) {
    const auto found = actual.find(mode);
    const int got = found == actual.end() ? -1 : found->second;
    if (got != state) {
      out += " ?" + std::to_string(mode) + ": " + std::to_string(got) + " where the user had " +
             std::to_string(state) + ";";
    }
  }
  return out;
}

// The modes asked for, as they were before: every one answered and
// changeable (no -1, no 0, no 3 or 4), so that a comparison means something.
void ExpectAnswered(const ModeStates& states, const std::vector<int>& watched) {
  ASSERT_EQ(states.size(), watched.size());
  for (const auto& [mode, state] : states) {
    EXPECT_TRUE(state == 1 || state == 2) << "the emulator's answer for ?" << mode << ": "
                                          << state;
  }
}

bool Stopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t after_name = stat.rfind(')');
  return after_name != std::string::npos && after_name + 2 < stat.size() &&
         stat[after_name + 2] == 'T';
}

bool WaitUntilStopped(pid_t pid, bool stopped) {
  return WaitUntil([&] { return Stopped(pid) == stopped; }, kTimeout_ms,
                   std::chrono::milliseconds(20));
}

struct AltKey {
  const char* name;
  const char* keys_before;  // typed at the title first ("" for none)
  const char* shown_before;
  const char* alt_key;
};

void PrintTo(const AltKey& c, std::ostream* out) { *out << c.name; }

class AltKeyTest : public ::testing::TestWithParam<AltKey> {};

TEST_P(AltKeyTest, QuitsFromTheMenu) {
  const AltKey& c = GetParam();
  EmulatorSession xterm(EmulatorOptions{.watched_modes = {1036, 1039}});
  ASSERT_TRUE(xterm.WaitForOutput("VORTELANDRIX", kTimeout_ms));
  if (*c.keys_before != '\0') {
    const std::size_t before = xterm.OutputSize();
    xterm.TypeKeys(c.keys_before);
    ASSERT_TRUE(xterm.WaitForOutput(c.shown_before, kTimeout_ms, before));
  }
  xterm.TypeKeys(c.alt_key);
  const auto status = xterm.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << c.alt_key << " did not end the program";
  EXPECT_EQ(*status, 1);
  // xterm's own Alt is the user's again.
  EXPECT_EQ(xterm.ModesAfter(), xterm.ModesBefore());
  EXPECT_EQ(xterm.ModesBefore().at(1036), 2);
}

INSTANTIATE_TEST_SUITE_P(
    StockXterm, AltKeyTest,
    ::testing::Values(AltKey{"AltQAtTheTitle", "", "", "alt+q"},
                      AltKey{"AltXAtTheTitle", "", "", "alt+x"},
                      AltKey{"AltQAtTheInfoPanel", "Return", " CREDITS ", "alt+q"}),
    RowName());

// One way out, with the user's modes and what a companion leaves.
struct WayOut {
  const char* name;
  Emulator emulator;
  const char* user_modes;  // printf format the user's shell wrote
  const char* companion;   // what the companion writes ("" for none run)
  const char* keys;        // then typed at the title ("" for none)
  int signal;              // or sent (0 for none)
  int exit_code;
  const char* alt_x;       // what Alt+X sends in the user's shell
  const char* term = "xterm-256color";
  const char* palette = nullptr;  // TGP_PALETTE, unset when null
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, TheUsersModesAreBack) {
  const WayOut& c = GetParam();
  const bool companion = *c.companion != '\0';
  const std::vector<int>& watched = WatchedModes(c.emulator);
  std::string watched_list;
  for (const int mode : watched) watched_list += ' ' + std::to_string(mode);
  EmulatorSession terminal(EmulatorOptions{
      .emulator = c.emulator,
      .term = c.term,
      .environment = PaletteVariable(c.palette),
      .user_modes = c.user_modes,
      .watched_modes = watched,
      .reads_keys = true,
      .companion_script = companion ? "Modes" + watched_list + " > child.modes\n" +
                                          "CursorStyle > child.cursor\n" + "printf '" +
                                          c.companion + "'\n"
                                    : std::string()});
  // The shell's Alt before the program, as the emulator sends it.
  const std::string alt_before = terminal.KeyReadByShell("before", "alt+x", kTimeout_ms);
  EXPECT_EQ(alt_before, c.alt_x);
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  if (companion) {
    terminal.TypeKeys("Right Return");
    ASSERT_TRUE(terminal.WaitForFile("companion.ended", kTimeout_ms)) << "no companion";
    ASSERT_TRUE(terminal.WaitForProgram(kTimeout_ms)) << "the program did not take back";
  }
  if (*c.keys != '\0') terminal.TypeKeys(c.keys);
  if (c.signal != 0) {
    ASSERT_TRUE(terminal.SignalProgram(c.signal));
  }
  const auto status = terminal.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, c.exit_code);
  const ModeStates before = terminal.ModesBefore();
  ExpectAnswered(before, watched);
  EXPECT_EQ(Differences(before, terminal.ModesAfter()), "");
  ASSERT_NE(terminal.CursorStyleBefore(), -1) << "the emulator did not say its cursor's style";
  EXPECT_EQ(terminal.CursorStyleAfter(), terminal.CursorStyleBefore()) << "the cursor's style";
  if (companion) {
    // The companion had the user's modes and cursor, not the program's.
    EXPECT_EQ(Differences(before, terminal.ModesNoted("child.modes")), "") << "in the companion";
    EXPECT_EQ(terminal.CursorStyleNoted("child.cursor"), terminal.CursorStyleBefore())
        << "the cursor's style in the companion";
  }
  // The shell's Alt keys send what they sent before the program.
  EXPECT_EQ(terminal.KeyReadByShell("after", "alt+x", kTimeout_ms), alt_before);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, WayOutTest,
    ::testing::Values(
        WayOut{"QuitKeyWithTheCursorBlinking", Emulator::kXterm, "\\033[?12h", "", "minus", 0, 1,
               kEighthBitX},
        WayOut{"QuitKeyWithXtermsDefaults", Emulator::kXterm, "", "", "minus", 0, 1, kEighthBitX},
        WayOut{"QuitKeyWithTheUsersOwnAltAsEsc", Emulator::kXterm, "\\033[?1036h\\033[?12h", "",
               "minus", 0, 1, kEscX},
        WayOut{"QuitKeyWithTheUsersCursorStyle", Emulator::kXterm, "\\033[6 q", "", "minus", 0,
               1, kEighthBitX},
        WayOut{"CtrlC", Emulator::kXterm, "\\033[6 q\\033[?12h", "", "ctrl+c", 0, 255, kEighthBitX},
        WayOut{"Sigterm", Emulator::kXterm, "\\033[6 q\\033[?12h", "", "", SIGTERM,
               128 + SIGTERM, kEighthBitX},
        WayOut{"Sighup", Emulator::kXterm, "\\033[?12h", "", "", SIGHUP, 128 + SIGHUP, kEighthBitX},
        WayOut{"Crash", Emulator::kXterm, "\\033[6 q\\033[?12h", "", "", SIGSEGV,
               128 + SIGSEGV, kEighthBitX},
        WayOut{"AfterACompanionThatSwitchedEverything", Emulator::kXterm, "",
               kEverythingFlippedInXterm, "minus", 0, 1, kEighthBitX},
        // xterm (379) saves the mouse encodings but does not put them back:
        // the user's SGR encoding is not among the modes checked here.
        WayOut{"AfterACompanionThatTurnedTheUsersMouseOff", Emulator::kXterm,
               "\\033[?1000h\\033[?12h", "\\033[?1000l\\033[?12l\\033[?7l", "minus", 0, 1,
               kEighthBitX},
        WayOut{"AfterACompanionThatTurnedTheUsersAltAsEscOff", Emulator::kXterm,
               "\\033[?1036h", "\\033[?1036l", "alt+x", 0, 1, kEscX},
        WayOut{"CrashAfterACompanion", Emulator::kXterm, "\\033[6 q", kEverythingFlippedInXterm,
               "", SIGSEGV, 128 + SIGSEGV, kEighthBitX}),
    RowName());

// VTE keeps Alt as an Esc prefix (?1036) on by default, the other way from
// xterm, and does not put modes back from a saved list.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOutInVte, WayOutTest,
    ::testing::Values(
        WayOut{"QuitKeyWithItsDefaults", Emulator::kXfce4Terminal, "", "", "minus", 0, 1, kEscX},
        WayOut{"QuitKeyWithTheUsersCursorStyleAndMouse", Emulator::kXfce4Terminal,
               "\\033[6 q\\033[?1000h\\033[?1006h", "", "minus", 0, 1, kEscX},
        WayOut{"QuitKeyWithTheUsersAltWithoutEsc", Emulator::kXfce4Terminal, "\\033[?1036l",
               "", "minus", 0, 1, kBareX},
        WayOut{"Sigterm", Emulator::kXfce4Terminal, "\\033[6 q", "", "", SIGTERM,
               128 + SIGTERM, kEscX},
        WayOut{"Crash", Emulator::kXfce4Terminal, "\\033[2 q", "", "", SIGSEGV, 128 + SIGSEGV,
               kEscX},
        // Alt+X quits: the program's Alt is its own again after the
        // companion, as the user's is after the program.
        WayOut{"AfterACompanionThatSwitchedEverything", Emulator::kXfce4Terminal, "",
               kEverythingFlippedInVte, "alt+x", 0, 1, kEscX},
        WayOut{"AfterACompanionWithTheUsersAltWithoutEsc", Emulator::kXfce4Terminal,
               "\\033[?1036l\\033[6 q", "\\033[?1036h\\033[1 q", "minus", 0, 1, kBareX}),
    RowName());

// kitty on its own type, whose cursor-normal string turns the blink on
// (TGP_PALETTE=terminal keeps curses on it): kitty takes the blink as part
// of the cursor's style, so the user's style must come after curses' bytes.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOutInKitty, WayOutTest,
    ::testing::Values(
        WayOut{"QuitKey", Emulator::kKitty, "\\033[2 q\\033[?1000h", "", "minus", 0, 1, kEscX,
               "xterm-kitty", "terminal"},
        WayOut{"QuitKeyOnItsRgbType", Emulator::kKitty, "\\033[6 q", "", "minus", 0, 1, kEscX,
               "xterm-kitty", "vga"},
        WayOut{"Crash", Emulator::kKitty, "\\033[2 q", "", "", SIGSEGV, 128 + SIGSEGV, kEscX,
               "xterm-kitty", "terminal"},
        WayOut{"AfterACompanionThatSwitchedEverything", Emulator::kKitty, "\\033[2 q",
               "\\033[?1000h\\033[?1006h\\033[?1004h\\033[?2004h"
               "\\033[?5h\\033[?7l\\033[?6h\\033[4 q",
               "minus", 0, 1, kEscX, "xterm-kitty", "terminal"}),
    RowName());

// Stopped from outside, the program hands back the user's modes and cursor;
// continued, it takes the terminal back and ends as usual.
struct StopCase {
  const char* name;
  Emulator emulator;
  const char* user_modes;
  const char* term = "xterm-256color";
  const char* palette = nullptr;  // TGP_PALETTE, unset when null
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, TheUsersModesWhileStopped) {
  const StopCase& c = GetParam();
  const std::vector<int>& watched = WatchedModes(c.emulator);
  // A job, which a stop can be continued: where its group is orphaned, the
  // program does not stop at all.
  EmulatorSession terminal(EmulatorOptions{.emulator = c.emulator,
                                           .term = c.term,
                                           .environment = PaletteVariable(c.palette),
                                           .user_modes = c.user_modes,
                                           .watched_modes = watched,
                                           .as_a_job = true});
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  const pid_t pid = terminal.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(WaitUntilStopped(pid, true));
  const ModeStates before = terminal.ModesBefore();
  ExpectAnswered(before, watched);
  EXPECT_EQ(Differences(before, terminal.AskModes(watched)), "");
  ASSERT_NE(terminal.CursorStyleBefore(), -1);
  EXPECT_EQ(terminal.AskCursorStyle(), terminal.CursorStyleBefore()) << "the cursor's style";
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms, false)) << "the title stays while stopped";
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "not repainted";
  terminal.TypeKeys("alt+x");
  const auto status = terminal.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "Alt+X after the stop did not end the program";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(Differences(before, terminal.ModesAfter()), "");
  EXPECT_EQ(terminal.CursorStyleAfter(), terminal.CursorStyleBefore()) << "the cursor's style";
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, StopTest,
    ::testing::Values(StopCase{"Xterm", Emulator::kXterm, "\\033[?12h"},
                      StopCase{"XtermWithTheUsersCursorStyle", Emulator::kXterm, "\\033[6 q"},
                      StopCase{"Vte", Emulator::kXfce4Terminal, "\\033[6 q"},
                      StopCase{"KittyOnItsOwnType", Emulator::kKitty, "\\033[2 q", "xterm-kitty",
                               "terminal"}),
    RowName());

}  // namespace
