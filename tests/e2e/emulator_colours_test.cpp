// The colours real terminal emulators paint, read from pictures of their
// windows: VGA's exact colours wherever the emulator can show them, also
// where TERM undersells it (a stock xterm says TERM=xterm, 8 colours) or
// where its 256-colour entries are off from VGA's (VTE), and the theme's own
// on request. And the user's palette is still the user's after a run with a
// stop in it.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "emulator_session.h"
#include "support/test_names.h"

namespace {

constexpr int kTimeout_ms = 30000;

// The cells read: a blank of the title's menu panel (its background), and
// the square marker of its first item, lit (its ink, solid at the middle).
constexpr int kPanelColumn = 40;
constexpr int kPanelRow = 14;
constexpr int kMarkerColumn = 11;
constexpr int kMarkerRow = 15;
// The palette entries those are in the theme's colours.
constexpr int kLightGray = 7;
constexpr int kLightGreen = 10;

constexpr Rgb kVgaLightGray{0xAA, 0xAA, 0xAA};   // 256-colour entry 248: #A8A8A8
constexpr Rgb kVgaLightGreen{0x55, 0xFF, 0x55};  // entry 83: #5FFF5F

// Exact, as the picture has 8 bits a channel; one step is left for an
// emulator that rounds.
constexpr int kTolerance = 1;

// VTE's stock palette is VGA's, so the theme's colours would look like
// VGA's: the user's shell makes them its own first.
constexpr const char* kUsersOwnGrayAndGreen = "\\033]4;7;#c0c0c0\\007\\033]4;10;#00c000\\007";

struct ColourCase {
  const char* name;
  Emulator emulator;
  const char* term;
  const char* palette;     // TGP_PALETTE
  const char* user_setup;  // printf format the user's shell wrote
  bool theme;              // the theme's colours expected, not VGA's
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class PaintedColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PaintedColourTest, TheTitleScreensPanelAndMarker) {
  const ColourCase& c = GetParam();
  EmulatorSession terminal(EmulatorOptions{
      .emulator = c.emulator,
      .term = c.term,
      // One that has the square marker.
      .xterm_font = "DejaVu Sans Mono",
      .environment = {std::string("TGP_PALETTE=") + c.palette},
      .user_modes = c.user_setup,
      .watched_colours = {kLightGray, kLightGreen}});
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  const WindowPicture picture = terminal.Picture();
  const Rgb panel = picture.CellCentre(kPanelColumn, kPanelRow);
  const Rgb marker = picture.CellCentre(kMarkerColumn, kMarkerRow);
  terminal.TypeKeys("minus");
  ASSERT_TRUE(terminal.WaitForExit(kTimeout_ms).has_value()) << "the program did not end";

  const ColourStates theme = terminal.ColoursBefore();
  ASSERT_EQ(theme.size(), 2U);
  const Rgb theme_gray = RgbOf(theme.at(kLightGray));
  const Rgb theme_green = RgbOf(theme.at(kLightGreen));
  // The theme's colours are not VGA's, or the picture could not tell them
  // apart.
  ASSERT_FALSE(Near(theme_gray, kVgaLightGray, 8)) << theme_gray;
  ASSERT_FALSE(Near(theme_green, kVgaLightGreen, 8)) << theme_green;
  const Rgb expected_panel = c.theme ? theme_gray : kVgaLightGray;
  const Rgb expected_marker = c.theme ? theme_green : kVgaLightGreen;
  EXPECT_TRUE(Near(panel, expected_panel, kTolerance))
      << "the panel is " << panel << ", not " << expected_panel;
  EXPECT_TRUE(Near(marker, expected_marker, kTolerance))
      << "the marker is " << marker << ", not " << expected_marker;
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, PaintedColourTest,
    ::testing::Values(
        // Debian's own TERM for xterm: 8 colours in terminfo, although
        // xterm shows RGB.
        ColourCase{"XtermAsTermXterm", Emulator::kXterm, "xterm", "vga", "", false},
        ColourCase{"XtermAsTermXtermInTheThemesColours", Emulator::kXterm, "xterm", "terminal",
                   "", true},
        ColourCase{"Xterm256Color", Emulator::kXterm, "xterm-256color", "vga", "", false},
        // VTE says COLORTERM=truecolor on xterm-256color.
        ColourCase{"Vte", Emulator::kXfce4Terminal, "xterm-256color", "vga",
                   kUsersOwnGrayAndGreen, false},
        ColourCase{"VteInTheThemesColours", Emulator::kXfce4Terminal, "xterm-256color",
                   "terminal", kUsersOwnGrayAndGreen, true},
        // kitty says COLORTERM=truecolor; its stock palette is not VGA's.
        ColourCase{"Kitty256Color", Emulator::kKitty, "xterm-256color", "vga", "", false},
        ColourCase{"KittyInTheThemesColours", Emulator::kKitty, "xterm-kitty", "terminal", "",
                   true}),
    RowName());

// The user's palette entry 1, set by the shell (OSC 4), is unchanged after a
// run in which the program was stopped and continued by the shell (fg):
// curses would reset every colour (OSC 104, terminfo's oc) when it resumes,
// on the types that have that string.
struct PaletteCase {
  const char* name;
  Emulator emulator;
  const char* term;
  const char* palette;  // TGP_PALETTE: which terminfo entry curses draws with
};

void PrintTo(const PaletteCase& c, std::ostream* out) { *out << c.name; }

class UsersPaletteTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(UsersPaletteTest, StaysAfterAStopAndFg) {
  const PaletteCase& c = GetParam();
  EmulatorSession terminal(
      EmulatorOptions{.emulator = c.emulator,
                      .term = c.term,
                      .environment = {std::string("TGP_PALETTE=") + c.palette},
                      .user_modes = "\\033]4;1;#123456\\007",
                      .watched_colours = {1},
                      .job_control = true});
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  ASSERT_TRUE(terminal.SignalProgram(SIGTSTP));
  // The shell notes the stop and continues the program at once; the quit
  // key waits in the terminal for it.
  ASSERT_TRUE(terminal.WaitForFile("stops", kTimeout_ms)) << "the shell saw no stop";
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "not repainted after fg";
  terminal.TypeKeys("minus");
  const auto status = terminal.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(terminal.StopsSeenByShell(), 1);
  EXPECT_EQ(terminal.ColoursBefore(), (ColourStates{{1, "rgb:1212/3434/5656"}}));
  EXPECT_EQ(terminal.ColoursAfter(), terminal.ColoursBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, UsersPaletteTest,
    ::testing::Values(
        // xterm-direct: no oc.
        PaletteCase{"Xterm", Emulator::kXterm, "xterm-256color", "vga"},
        PaletteCase{"Vte", Emulator::kXfce4Terminal, "xterm-256color", "vga"},
        // xterm-256color and kitty-direct have oc.
        PaletteCase{"XtermInTheThemesColours", Emulator::kXterm, "xterm-256color", "terminal"},
        PaletteCase{"Kitty", Emulator::kKitty, "xterm-kitty", "vga"}),
    RowName());

}  // namespace
