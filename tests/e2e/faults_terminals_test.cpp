// Terminal types and locales beyond the common ones: the 8-colour entries
// of xterm, tmux and rxvt, the C locale (no UTF-8: the line-drawing set and
// ASCII look-alikes), and monochrome terminals, which are refused.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

// Codes a terminal without UTF-8 shows otherwise, and what it shows: the
// line-drawing set's own glyphs, read back from the terminal as the code
// page 437 codes of what they look like.
using ShownAs = std::vector<std::pair<int, int>>;
// No small square: the bullet, a middle dot (250). The pointers: ASCII
// look-alikes. The full blocks are blanks on their colour, as everywhere.
const ShownAs kLineDrawing = {{254, 250}, {16, '>'}, {17, '<'}};

struct Terminal {
  const char* name;
  const char* term;
  const char* locale;
  bool has_16_colours;
  ShownAs shown_as;
};

void PrintTo(const Terminal& t, std::ostream* out) { *out << t.name; }

// The title screen as that terminal shows it.
std::vector<CellsAt> TitleOn(const Terminal& t, int lit) {
  std::vector<CellsAt> cells = TitleWithMenu(lit);
  for (CellsAt& run : cells) {
    for (int& code : run.codes) {
      for (const auto& [drawn, shown] : t.shown_as) {
        if (code == drawn) {
          code = shown;
          break;
        }
      }
    }
  }
  return cells;
}

class OtherTerminalTest : public ::testing::TestWithParam<Terminal> {};

TEST_P(OtherTerminalTest, TitleScreenAndMenuWithItsFallbacks) {
  const Terminal& t = GetParam();
  TmuxSession tgp(SessionOptions{
      .term = t.term, .locale = t.locale, .bold_brightens = !t.has_16_colours});
  ASSERT_TRUE(tgp.WaitForCells(TitleOn(t, 1)));
  tgp.SendKeys({"Right"});
  EXPECT_TRUE(tgp.WaitForCells(TitleOn(t, 2)));
  // The white initial: its own colour with 16 colours, bold gray with 8.
  EXPECT_EQ(tgp.Capture().At(9, 7).bold, !t.has_16_colours) << tgp.Capture().RowPicture(7);
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_TRUE(tgp.WaitForText("Thank you for using TGP v2.0"));
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, OtherTerminalTest,
    ::testing::Values(
        Terminal{"xterm", "xterm", "C.UTF-8", false, {}},
        Terminal{"tmux", "tmux", "C.UTF-8", false, {}},
        Terminal{"rxvt", "rxvt", "C.UTF-8", false, {}},
        Terminal{"tmux_256color_C", "tmux-256color", "C", true, kLineDrawing},
        Terminal{"xterm_256color_C", "xterm-256color", "C", true, kLineDrawing},
        Terminal{"screen_C", "screen", "C", false, kLineDrawing}),
    RowName());

class MonochromeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MonochromeTest, RefusedWithOneLineOnStandardErrorAndCode2) {
  TmuxSession tgp(SessionOptions{.term = GetParam()});
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 2);
  EXPECT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) != 0) return "the user's screen is not there";
    if (screen.RowText(2).find("tgp: ") != 0) return "row 2 is not the program's one line";
    if (screen.RowText(2).find("colours") == std::string::npos) return "row 2 does not say why";
    if (screen.RowText(3) != std::string(TerminalScreen::kColumns, ' ')) return "a second line";
    return {};
  }));
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(Terminals, MonochromeTest, ::testing::Values("xterm-mono", "vt220"),
                         TermName());

}  // namespace
