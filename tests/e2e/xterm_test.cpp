// The program in a real xterm with its stock settings: Alt+Q and Alt+X quit
// although xterm's Alt sets the eighth bit of the character, and the private
// modes xterm keeps (how Alt is sent, the cursor's blink, what a companion
// leaves on) are the user's again on every way out, and while the
// companion runs or the program is stopped.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "xterm_session.h"

namespace {

constexpr int kTimeout_ms = 30000;

// Alt as an Esc prefix (meta and alt), the cursor's blink, mouse reports and
// their encodings, focus events, bracketed paste, reverse video, autowrap.
const std::vector<int> kWatchedModes = {1036, 1039, 12,   9,    1000, 1002, 1003,
                                        1005, 1006, 1015, 1004, 2004, 5,    7};

// What a companion that switches everything may switch: every watched mode
// the other way from xterm's defaults.
constexpr const char* kEverythingFlipped =
    "\\033[?1036h\\033[?1039h\\033[?12h\\033[?1000h\\033[?1002h\\033[?1003h\\033[?1006h"
    "\\033[?1004h\\033[?2004h\\033[?5h\\033[?7l";

constexpr const char* kTitle = "VORTELANDRIX";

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

// The modes asked for, as they were before: every one answered (no -1, no
// 0), so that a comparison means something.
void ExpectAnswered(const ModeStates& states) {
  ASSERT_EQ(states.size(), kWatchedModes.size());
  for (const auto& [mode, state] : states) {
    EXPECT_TRUE(state == 1 || state == 2) << "xterm's answer for ?" << mode << ": " << state;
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
  XtermSession xterm(XtermOptions{.watched_modes = {1036, 1039}});
  ASSERT_TRUE(xterm.WaitForOutput(kTitle, kTimeout_ms));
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
    [](const ::testing::TestParamInfo<AltKey>& info) { return std::string(info.param.name); });

// One way out, with the user's modes and what a companion leaves.
struct WayOut {
  const char* name;
  const char* user_modes;     // printf format the user's shell wrote
  const char* companion;      // what the companion writes ("" for none run)
  const char* keys;           // then typed at the title ("" for none)
  int signal;                 // or sent (0 for none)
  int exit_code;
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, TheUsersModesAreBack) {
  const WayOut& c = GetParam();
  const bool companion = *c.companion != '\0';
  XtermSession xterm(XtermOptions{
      .user_modes = c.user_modes,
      .watched_modes = kWatchedModes,
      .companion_script = companion ? std::string("Modes") + " 1036 1039 12 > child.modes\n" +
                                          "printf '" + c.companion + "'\n"
                                    : std::string()});
  ASSERT_TRUE(xterm.WaitForOutput(kTitle, kTimeout_ms));
  if (companion) {
    const std::size_t before = xterm.OutputSize();
    xterm.TypeKeys("Right Return");
    ASSERT_TRUE(xterm.WaitForOutput(kTitle, kTimeout_ms, before)) << "no title after the companion";
  }
  if (*c.keys != '\0') xterm.TypeKeys(c.keys);
  if (c.signal != 0) {
    ASSERT_TRUE(xterm.SignalProgram(c.signal));
  }
  const auto status = xterm.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, c.exit_code);
  const ModeStates before = xterm.ModesBefore();
  ExpectAnswered(before);
  EXPECT_EQ(Differences(before, xterm.ModesAfter()), "");
  if (companion) {
    // The companion had the user's Alt and blink, not the program's.
    const ModeStates child = xterm.ModesNoted("child.modes");
    EXPECT_EQ(Differences({{1036, before.at(1036)}, {1039, before.at(1039)}, {12, before.at(12)}},
                          child),
              "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, WayOutTest,
    ::testing::Values(
        WayOut{"QuitKeyWithTheCursorBlinking", "\\033[?12h", "", "minus", 0, 1},
        WayOut{"QuitKeyWithXtermsDefaults", "", "", "minus", 0, 1},
        WayOut{"QuitKeyWithTheUsersOwnAltAsEsc", "\\033[?1036h\\033[?12h", "", "minus", 0, 1},
        WayOut{"CtrlC", "\\033[?12h", "", "ctrl+c", 0, 255},
        WayOut{"Sigterm", "\\033[?12h", "", "", SIGTERM, 128 + SIGTERM},
        WayOut{"Sighup", "\\033[?12h", "", "", SIGHUP, 128 + SIGHUP},
        WayOut{"Crash", "\\033[?12h", "", "", SIGSEGV, 128 + SIGSEGV},
        WayOut{"AfterACompanionThatSwitchedEverything", "", kEverythingFlipped, "minus", 0, 1},
        // xterm (379) saves the mouse encodings but does not put them back:
        // the user's SGR encoding is not among the modes checked here.
        WayOut{"AfterACompanionThatTurnedTheUsersMouseOff", "\\033[?1000h\\033[?12h",
               "\\033[?1000l\\033[?12l\\033[?7l", "minus", 0, 1},
        WayOut{"CrashAfterACompanion", "", kEverythingFlipped, "", SIGSEGV, 128 + SIGSEGV}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// Stopped from outside, the program hands back the user's Alt and blink;
// continued, it takes the terminal back and ends as usual.
TEST(XtermStop, TheUsersModesWhileStopped) {
  XtermSession xterm(XtermOptions{.user_modes = "\\033[?12h", .watched_modes = kWatchedModes});
  ASSERT_TRUE(xterm.WaitForOutput(kTitle, kTimeout_ms));
  const pid_t pid = xterm.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeout_ms);
  while (!Stopped(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Stopped(pid));
  const ModeStates before = xterm.ModesBefore();
  ExpectAnswered(before);
  EXPECT_EQ(Differences(before, xterm.AskModes(kWatchedModes)), "");
  const std::size_t output_before = xterm.OutputSize();
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_TRUE(xterm.WaitForOutput(kTitle, kTimeout_ms, output_before)) << "not repainted";
  xterm.TypeKeys("alt+x");
  const auto status = xterm.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "Alt+X after the stop did not end the program";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(Differences(before, xterm.ModesAfter()), "");
}

}  // namespace
