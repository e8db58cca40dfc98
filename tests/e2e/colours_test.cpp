// The colours that each terminal type receives, read back as the raw colour
// codes that tmux holds: the VGA palette's fixed entries on 256-colour
// terminals, its RGB values on direct-colour ones, the theme's colours on
// 8-colour terminals and on request, and a TGP_PALETTE that names neither
// refused before anything is drawn.

#include <gtest/gtest.h>

#include <string>

#include "console/core/cp437_codes.h"
#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

using namespace cp437;

// The codes that a title-screen cell must carry.
struct Carried {
  std::string fg;
  std::string bg;
  bool bold;
};

// How every colour code on the screen is written.
enum class CodeForm {
  kFixed256,  // 38;5;N and 48;5;N with N from 16 up: never a theme colour
  kRgb,       // 38;2;R;G;B and 48;2;R;G;B
  kTheme,     // 30-37, 90-97, 40-47
  kRefused,   // nothing drawn: the program ends with one line
};

struct ColourRow {
  const char* name;
  const char* term;
  const char* palette;  // TGP_PALETTE, "" unset
  CodeForm form;
  Carried white_on_gray;      // the banner's initial Q (9, 7)
  Carried dark_gray_on_gray;  // the banner's text (11, 7)
  Carried gray_block;         // a block of the banner's band (3, 6): a blank on gray
  Carried yellow_on_black;    // the lit menu item (16, 15)
  Carried green_on_gray;      // the lit item's marker (11, 15)
};

void PrintTo(const ColourRow& row, std::ostream* out) { *out << row.name; }

bool OfForm(const std::string& code, CodeForm form) {
  if (code.empty()) return true;  // the default colour, for blanks the terminal erased
  switch (form) {
    case CodeForm::kFixed256:
      return (code.starts_with("38;5;") || code.starts_with("48;5;")) &&
             std::stoi(code.substr(5)) >= 16;
    case CodeForm::kRgb:
      return code.starts_with("38;2;") || code.starts_with("48;2;");
    case CodeForm::kTheme:
      return code.size() == 2 && (code[0] == '3' || code[0] == '4' || code[0] == '9') &&
             code[1] >= '0' && code[1] <= '7';
    case CodeForm::kRefused:
      break;
  }
  return false;
}

std::string CheckCell(const TerminalScreen& screen, int column, int row, int code,
                      const Carried& carried) {
  const TerminalCell& cell = screen.At(column, row);
  if (cell.code == code && cell.fg_code == carried.fg && cell.bg_code == carried.bg &&
      cell.bold == carried.bold) {
    return {};
  }
  return "column " + std::to_string(column) + " row " + std::to_string(row) + ": expected code " +
         std::to_string(code) + " fg \"" + carried.fg + "\" bg \"" + carried.bg + "\"" +
         (carried.bold ? " bold" : "") + ", found code " + std::to_string(cell.code) + " fg \"" +
         cell.fg_code + "\" bg \"" + cell.bg_code + "\"" + (cell.bold ? " bold" : "");
}

class ColourTest : public ::testing::TestWithParam<ColourRow> {};

// A TGP_PALETTE that names neither value: refused with one line and code 2,
// the terminal left as it was.
void ExpectRefusal(TmuxSession& tgp, const std::string& value) {
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << tgp.Capture().Picture();
  EXPECT_EQ(*exit_code, 2);
  const std::string line =
      "tgp: TGP_PALETTE must be \"vga\" or \"terminal\", not \"" + value + "\"";
  EXPECT_TRUE(tgp.WaitFor([&](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) != 0) return "the user's screen is not there";
    if (screen.RowText(2).find(line) != 0) return "row 2 is not the refusal";
    for (int row = 3; row <= TerminalScreen::kRows; ++row) {
      if (screen.RowText(row) != std::string(TerminalScreen::kColumns, ' ')) {
        return "more than one line on row " + std::to_string(row);
      }
    }
    return {};
  }));
  EXPECT_FALSE(tgp.TerminalModes().alternate_screen);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

TEST_P(ColourTest, TitleScreenCellsCarryTheTerminalsColourCodes) {
  const ColourRow& row = GetParam();
  const bool eight = row.form == CodeForm::kTheme && row.white_on_gray.bold;
  TmuxSession tgp(SessionOptions{.term = row.term, .bold_brightens = eight,
                                 .palette = row.palette});
  if (row.form == CodeForm::kRefused) {
    ExpectRefusal(tgp, row.palette);
    return;
  }
  // Every cell in its DOS colour, the harness reading each code as the DOS
  // colour within 12 of whose VGA value it lies.
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  const TerminalScreen screen = tgp.Capture();
  EXPECT_EQ(CheckCell(screen, 9, 7, 'Q', row.white_on_gray), "");
  EXPECT_EQ(CheckCell(screen, 11, 7, 'u', row.dark_gray_on_gray), "");
  EXPECT_EQ(CheckCell(screen, 16, 15, 'A', row.yellow_on_black), "");
  EXPECT_EQ(CheckCell(screen, 11, 15, kSmallSquare, row.green_on_gray), "");
  // A blank's foreground plays no part in what it shows.
  const TerminalCell& block = screen.At(3, 6);
  EXPECT_EQ(block.code, ' ') << screen.RowPicture(6);
  EXPECT_EQ(block.bg_code, row.gray_block.bg) << screen.RowPicture(6);
  for (int r = 1; r <= TerminalScreen::kRows; ++r) {
    for (int c = 1; c <= TerminalScreen::kColumns; ++c) {
      const TerminalCell& cell = screen.At(c, r);
      ASSERT_TRUE(OfForm(cell.fg_code, row.form) && OfForm(cell.bg_code, row.form))
          << "column " << c << " row " << r << ": fg \"" << cell.fg_code << "\" bg \""
          << cell.bg_code << "\"";
      // Bold only where it makes the bright colours of 8-colour terminals.
      if (!eight) {
        ASSERT_FALSE(cell.bold) << "column " << c << " row " << r;
      }
    }
  }
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
}

const ColourRow kVga256 = {
    "", "", "", CodeForm::kFixed256,
    {"38;5;231", "48;5;248", false}, {"38;5;240", "48;5;248", false}, {"", "48;5;248", false},
    {"38;5;227", "48;5;16", false},  {"38;5;83", "48;5;248", false}};

ColourRow Named(ColourRow row, const char* name, const char* term, const char* palette = "") {
  row.name = name;
  row.term = term;
  row.palette = palette;
  return row;
}

// The theme's 8 colours, bright foregrounds in bold.
const ColourRow kTheme8 = {
    "", "", "", CodeForm::kTheme,
    {"37", "47", true}, {"30", "47", true}, {"", "47", false},
    {"33", "40", true}, {"32", "47", true}};

INSTANTIATE_TEST_SUITE_P(
    Terminals, ColourTest,
    ::testing::Values(
        Named(kVga256, "tmux_256color", "tmux-256color"),
        Named(kVga256, "xterm_256color", "xterm-256color"),
        Named(kVga256, "screen_256color_vga", "screen-256color", "vga"),
        // Black is one step of green off: the type takes 0 to 7 as its
        // indexed colours, and (0,0,0) is 0.
        ColourRow{"xterm_direct", "xterm-direct", "", CodeForm::kRgb,
                  {"38;2;255;255;255", "48;2;170;170;170", false},
                  {"38;2;85;85;85", "48;2;170;170;170", false},
                  {"", "48;2;170;170;170", false},
                  {"38;2;255;255;85", "48;2;0;1;0", false},
                  {"38;2;85;255;85", "48;2;170;170;170", false}},
        Named(kTheme8, "screen", "screen"),
        Named(kTheme8, "linux", "linux"),
        Named(kTheme8, "linux_terminal", "linux", "terminal"),
        ColourRow{"tmux_256color_terminal", "tmux-256color", "terminal", CodeForm::kTheme,
                  {"97", "47", false}, {"90", "47", false}, {"", "47", false},
                  {"93", "40", false}, {"92", "47", false}},
        // xterm-direct's theme has 8 colours: what 8-colour terminals show.
        Named(kTheme8, "xterm_direct_terminal", "xterm-direct", "terminal"),
        ColourRow{"bad_palette", "tmux-256color", "bright", CodeForm::kRefused, {}, {}, {}, {},
                  {}}),
    RowName());

}  // namespace
