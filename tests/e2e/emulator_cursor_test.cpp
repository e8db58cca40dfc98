// The cursor in real terminal emulators: while the program runs it is DOS's,
// a blinking underline, seen in pictures of the window at the cell where
// the program parks it; and the user's own style is back once it has ended.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emulator_session.h"
#include "support/test_names.h"

namespace {

constexpr int kTimeout_ms = 30000;
// Long enough to see the cursor blink several times, on a loaded machine
// too; a passing test stops looking at the second change it sees.
constexpr auto kWatchFor = std::chrono::seconds(20);

// Where the program parks the cursor, and a blank beside it.
constexpr int kParkColumn = 80;
constexpr int kParkRow = 25;
constexpr int kBesideColumn = 79;

struct CursorCase {
  const char* name;
  Emulator emulator;
  const char* term;
  const char* palette;  // TGP_PALETTE: which terminfo entry curses draws with
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class CursorTest : public ::testing::TestWithParam<CursorCase> {};

// The user's cursor is a steady block; the program's shows only in the
// lower part of its cell, and there not in every picture.
TEST_P(CursorTest, ABlinkingUnderlineWhileTheProgramRuns) {
  const CursorCase& c = GetParam();
  EmulatorSession terminal(
      EmulatorOptions{.emulator = c.emulator,
                      .term = c.term,
                      .xterm_font = "DejaVu Sans Mono",
                      .environment = {std::string("TGP_PALETTE=") + c.palette},
                      .user_modes = "\\033[2 q"});
  ASSERT_TRUE(terminal.WaitForTitle(kTimeout_ms)) << "no title screen";
  terminal.Focus();
  bool upper_part_shown = false;
  bool lower_part_shown = false;
  bool lower_part_hidden = false;
  const auto deadline = std::chrono::steady_clock::now() + kWatchFor;
  while (!(lower_part_shown && lower_part_hidden) && std::chrono::steady_clock::now() < deadline) {
    const WindowPicture picture = terminal.Picture();
    const Rgb blank = picture.CellCentre(kBesideColumn, kParkRow);
    const CellBox cell = picture.Cell(kParkColumn, kParkRow);
    auto drawn_between = [&](int first_row, int end_row) {
      for (int y = cell.top + first_row; y < cell.top + end_row; ++y) {
        for (int x = cell.left; x < cell.left + cell.width; ++x) {
          if (picture.At(x, y) != blank) return true;
        }
      }
      return false;
    };
    upper_part_shown = upper_part_shown || drawn_between(0, cell.height / 2);
    if (drawn_between(cell.height * 2 / 3, cell.height)) {
      lower_part_shown = true;
    } else {
      lower_part_hidden = true;
    }
  }
  EXPECT_FALSE(upper_part_shown) << "a cursor higher than an underline";
  EXPECT_TRUE(lower_part_shown) << "no cursor seen";
  EXPECT_TRUE(lower_part_hidden) << "the cursor does not blink";
  terminal.TypeKeys("minus");
  const auto status = terminal.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(terminal.CursorStyleBefore(), 2);
  EXPECT_EQ(terminal.CursorStyleAfter(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, CursorTest,
    ::testing::Values(
        CursorCase{"Xterm", Emulator::kXterm, "xterm-256color", "vga"},
        CursorCase{"Vte", Emulator::kXfce4Terminal, "xterm-256color", "vga"},
        // kitty draws no cursor where it holds it past the last column,
        // as after the lower right cell is written.
        CursorCase{"Kitty", Emulator::kKitty, "xterm-kitty", "vga"},
        // Its own type, whose cursor-normal string turns the blink on:
        // kitty then reports a blinking block, not the user's steady one.
        CursorCase{"KittyOnItsOwnType", Emulator::kKitty, "xterm-kitty", "terminal"}),
    RowName());

// xterm's log of what it was sent has the program's DECSCUSR 3 (the user's
// shell set 6, a steady bar), and the user's style is back once it has
// ended.
TEST(XtermCursor, TheProgramAsksForABlinkingUnderline) {
  EmulatorSession xterm(EmulatorOptions{.user_modes = "\\033[6 q"});
  ASSERT_TRUE(xterm.WaitForOutput("VORTELANDRIX", kTimeout_ms));
  EXPECT_TRUE(xterm.WaitForOutput("\x1b[3 q", kTimeout_ms)) << "no blinking underline";
  xterm.TypeKeys("minus");
  const auto status = xterm.WaitForExit(kTimeout_ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(xterm.CursorStyleBefore(), 6);
  EXPECT_EQ(xterm.CursorStyleAfter(), 6);
}

}  // namespace
