// What the start-up questions leave, in real terminal emulators, seen in
// pictures of their windows: nothing of a question on either screen (the
// user's screen after the run holds the farewell and nothing else), the
// colours as promised for the terminal's type (VGA's, also in qterminal,
// which reads an RGB colour's colons as semicolons, and in mlterm, whose
// type says 8 colours), DOS's cursor where the user's comes back and the
// user's own where it cannot, and the user's cursor after the run. GNU
// screen runs inside xterm, with `altscreen on`: it hands a device control
// string's text on to xterm, which would print it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "emulator_session.h"
#include "support/test_names.h"

namespace {

constexpr int kTimeout_ms = 30000;
// Long enough to see a cursor blink several times on a loaded machine; a
// passing watch stops as soon as it has seen what it looks for.
constexpr auto kWatchFor = std::chrono::seconds(20);

constexpr int kColumns = 80;
constexpr int kRows = 25;
// The ways out: the quit key, whose farewell on the first row of the
// user's screen, cleared before the run, is "Thank you for using TGP v2.0
// by Quorvalindesk Embrelon Nestvar.", and Ctrl+C, whose is "^C", which
// leaves the rest of the row to show what else the terminal printed there.
struct WayOut {
  const char* keys;
  int exit_status;
  int farewell_columns;
};
constexpr WayOut kQuitKey{"minus", 1, 65};
constexpr WayOut kCtrlC{"ctrl+c", 255, 2};
// Where the program parks the cursor, and where the user's is after it.
constexpr int kParkColumn = 80;
constexpr int kParkRow = 25;
constexpr int kUsersColumn = 1;
constexpr int kUsersRow = 2;

// The title's menu panel (light gray) and its first item's marker (light
// green), as a VGA card shows them; a 256-colour entry is within 10.
constexpr int kPanelColumn = 40;
constexpr int kPanelRow = 14;
constexpr int kMarkerColumn = 11;
constexpr int kMarkerRow = 15;
constexpr Rgb kVgaLightGray{0xAA, 0xAA, 0xAA};
constexpr Rgb kVgaLightGreen{0x55, 0xFF, 0x55};
constexpr int kTolerance = 10;

enum class CursorWhileRunning {
  kDos,    // a blinking underline
  kUsers,  // the user's block, untouched
};

struct QuestionsCase {
  const char* name;
  Emulator emulator;
  const char* term;
  bool under_screen;
  const char* screen_term;  // TERM in GNU screen's window; empty: screen's choice
  // The terminal answers DECRQSS: the user's style is compared as
  // reported; otherwise the user's block is looked for in the picture.
  bool reports_cursor_style;
  CursorWhileRunning cursor;
  // VGA's colours expected; under GNU screen (TERM=screen, 8 colours) the
  // theme's are.
  bool vga;
};

void PrintTo(const QuestionsCase& c, std::ostream* out) { *out << c.name; }

bool Inked(const WindowPicture& picture, int column, int row, const Rgb& background) {
  const CellBox cell = picture.Cell(column, row);
  for (int y = cell.top; y < cell.top + cell.height; ++y) {
    for (int x = cell.left; x < cell.left + cell.width; ++x) {
      if (picture.At(x, y) != background) return true;
    }
  }
  return false;
}

// Empty when the window shows the farewell on its first row and nothing
// else but the cursor after it; else what it shows besides.
std::string BesidesTheFarewell(const WindowPicture& picture, int farewell_columns) {
  const CellBox corner = picture.Cell(kColumns, kRows);
  const Rgb background = picture.At(corner.left, corner.top);
  bool farewell = false;
  std::string besides;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!Inked(picture, column, row, background)) continue;
      if (row == 1 && column <= farewell_columns) {
        farewell = true;
      } else if (!(row == kUsersRow && column == kUsersColumn)) {
        besides += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
      }
    }
  }
  if (!besides.empty()) return "ink beside the farewell at" + besides;
  return farewell ? std::string() : "no farewell on the first row";
}

// What pictures of the cursor's cell show over time, against the blank
// beside it: its upper half drawn (a block), its lower third drawn or not
// (an underline, blinking).
struct CursorSeen {
  bool upper_shown = false;
  bool lower_shown = false;
  bool lower_hidden = false;
};

template <typename Enough>
CursorSeen WatchCursor(const EmulatorSession& terminal, int column, int row, Enough enough) {
  CursorSeen seen;
  const auto deadline = std::chrono::steady_clock::now() + kWatchFor;
  while (!enough(seen) && std::chrono::steady_clock::now() < deadline) {
    const WindowPicture picture = terminal.Picture();
    const Rgb blank = picture.CellCentre(column + (column < kColumns ? 1 : -1), row);
    const CellBox cell = picture.Cell(column, row);
    auto drawn_between = [&](int first_row, int end_row) {
      for (int y = cell.top + first_row; y < cell.top + end_row; ++y) {
        for (int x = cell.left; x < cell.left + cell.width; ++x) {
          if (picture.At(x, y) != blank) return true;
        }
      }
      return false;
    };
    seen.upper_shown = seen.upper_shown || drawn_between(0, cell.height / 2);
    if (drawn_between(cell.height * 2 / 3, cell.height)) {
      seen.lower_shown = true;
    } else {
      seen.lower_hidden = true;
    }
  }
  return seen;
}

bool ABlock(const CursorSeen& seen) { return seen.upper_shown; }
bool ABlinkingUnderline(const CursorSeen& seen) {
  return seen.upper_shown || (seen.lower_shown && seen.lower_hidden);
}

void RunTo(const QuestionsCase& c, const WayOut& way) {
  EmulatorSession terminal(EmulatorOptions{
      .emulator = c.emulator,
      .term = c.term,
      .xterm_font = "DejaVu Sans Mono",
      // The user's screen, cleared, with the cursor at its top.
      .user_modes = "\\033[H\\033[2J",
      .asks_cursor_style = c.reports_cursor_style,
      .under_screen = c.under_screen,
      .screen_term = c.screen_term,
      .keeps_window = true});
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  if (c.vga) {
    const WindowPicture picture = terminal.Picture();
    const Rgb panel = picture.CellCentre(kPanelColumn, kPanelRow);
    const Rgb marker = picture.CellCentre(kMarkerColumn, kMarkerRow);
    EXPECT_TRUE(Near(panel, kVgaLightGray, kTolerance))
        << "the panel is " << panel << ", not " << kVgaLightGray;
    EXPECT_TRUE(Near(marker, kVgaLightGreen, kTolerance))
        << "the marker is " << marker << ", not " << kVgaLightGreen;
  }

  terminal.Focus();
  if (c.cursor == CursorWhileRunning::kDos) {
    const CursorSeen seen = WatchCursor(terminal, kParkColumn, kParkRow, ABlinkingUnderline);
    EXPECT_FALSE(seen.upper_shown) << "a cursor higher than an underline";
    EXPECT_TRUE(seen.lower_shown) << "no cursor seen";
    EXPECT_TRUE(seen.lower_hidden) << "the cursor does not blink";
  } else {
    EXPECT_TRUE(WatchCursor(terminal, kParkColumn, kParkRow, ABlock).upper_shown)
        << "the user's block is not the cursor";
  }

  terminal.TypeKeys(way.keys);
  const auto status = terminal.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, way.exit_status);
  std::string besides = "no picture";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeout_ms);
  while (!besides.empty() && std::chrono::steady_clock::now() < deadline) {
    besides = BesidesTheFarewell(terminal.Picture(), way.farewell_columns);
    if (!besides.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(besides, "") << "on the user's screen after the run";

  if (c.reports_cursor_style) {
    // DECSCUSR's 0 and 1 are both a blinking block: kitty reports its
    // stock block as 1, and as 0 once it has been set to it again.
    auto style = [](int reported) { return reported == 0 ? 1 : reported; };
    EXPECT_NE(terminal.CursorStyleBefore(), -1);
    EXPECT_EQ(style(terminal.CursorStyleAfter()), style(terminal.CursorStyleBefore()));
  } else {
    // Neither qterminal nor GNU screen reports the style: the block is
    // looked for where the user's cursor is after the farewell.
    EXPECT_TRUE(WatchCursor(terminal, kUsersColumn, kUsersRow, ABlock).upper_shown)
        << "the user's block is not back";
  }
  if (c.under_screen) {
    EXPECT_TRUE(terminal.LeaveScreen(kTimeout_ms)) << "screen did not end";
  }
}

class QuestionsTest : public ::testing::TestWithParam<QuestionsCase> {};

TEST_P(QuestionsTest, NothingOfThemShownAfterTheQuitKey) { RunTo(GetParam(), kQuitKey); }

TEST_P(QuestionsTest, NothingOfThemShownAfterCtrlC) { RunTo(GetParam(), kCtrlC); }

INSTANTIATE_TEST_SUITE_P(
    Emulators, QuestionsTest,
    ::testing::Values(
        // VT100 in its DA1 answer: asked nothing it would print. Its TERM
        // and COLORTERM=truecolor, yet its RGB colours want semicolons.
        QuestionsCase{"Qterminal", Emulator::kQterminal, "xterm-256color", false, "", false,
                      CursorWhileRunning::kUsers, true},
        // Its own type, 8 colours in terminfo; known by its DA2 answer.
        QuestionsCase{"Mlterm", Emulator::kMlterm, "mlterm", false, "", true,
                      CursorWhileRunning::kDos, true},
        QuestionsCase{"XtermAsTermXterm", Emulator::kXterm, "xterm", false, "", true,
                      CursorWhileRunning::kDos, true},
        QuestionsCase{"Vte", Emulator::kXfce4Terminal, "xterm-256color", false, "", true,
                      CursorWhileRunning::kDos, true},
        QuestionsCase{"Kitty", Emulator::kKitty, "xterm-kitty", false, "", true,
                      CursorWhileRunning::kDos, true},
        // screen hands DECSCUSR on to xterm, and gives the window's style
        // back itself: on its own type, whose strings say nothing of a
        // cursor's style, and on the one Debian's screen picks in xterm.
        QuestionsCase{"ScreenInXterm", Emulator::kXterm, "xterm-256color", true, "screen", false,
                      CursorWhileRunning::kDos, false},
        QuestionsCase{"ScreenXterm256ColorInXterm", Emulator::kXterm, "xterm-256color", true, "",
                      false, CursorWhileRunning::kDos, true}),
    RowName());

}  // namespace
