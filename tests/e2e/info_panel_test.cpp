// "   ABOUT QEN   ": the info panel and its vertical menu.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/cp437_codes.h"
#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

using namespace cp437;

struct PanelTerminal {
  const char* name;
  const char* term;
  const char* locale;
  bool has_16_colours;
  int half_block_shown;  // what the half blocks of the slab's edges show as
};

// Cells as the terminal shows them: without UTF-8 the arrows and pointers
// are ASCII look-alikes, the small squares the line-drawing set's bullet
// (a middle dot, 250), the half blocks its block or, where the set has
// none, '#'.
std::vector<CellsAt> ShownOn(const PanelTerminal& t, std::vector<CellsAt> cells) {
  if (std::string(t.locale) != "C") return cells;
  for (CellsAt& run : cells) {
    for (int& code : run.codes) {
      switch (code) {
        case kRightPointer: code = '>'; break;
        case kLeftPointer: code = '<'; break;
        case kUpArrow: code = '^'; break;
        case kDownArrow: code = 'v'; break;
        case kSmallSquare: code = 250; break;
        case kLeftHalfBlock:
        case kRightHalfBlock: code = t.half_block_shown; break;
        default: break;
      }
    }
  }
  return cells;
}

void PrintTo(const PanelTerminal& t, std::ostream* out) { *out << t.name; }

class InfoPanelLocaleTest : public ::testing::TestWithParam<PanelTerminal> {};

// The panel's slab is full blocks in light gray: in every locale they are
// blanks on light gray, never a font's block glyph with seams between its
// rows, nor a line-drawing stand-in such as '#'.
TEST_P(InfoPanelLocaleTest, SlabInteriorIsBlanksOnLightGray) {
  const PanelTerminal& t = GetParam();
  TmuxSession tgp(SessionOptions{
      .term = t.term, .locale = t.locale, .bold_brightens = !t.has_16_colours});
  ASSERT_TRUE(tgp.WaitForCells(ShownOn(t, TitleWithMenu(1))));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(ShownOn(t, InfoPanelWithMenu(1))));
  const TerminalScreen screen = tgp.Capture();
  int blocks = 0;
  for (const CellsAt& run : InfoPanelWithMenu(1)) {
    for (std::size_t k = 0; k < run.codes.size(); ++k) {
      if (run.codes[k] != kFullBlock) continue;
      const int column = run.first_column + static_cast<int>(k);
      const TerminalCell& cell = screen.At(column, run.row);
      EXPECT_TRUE(cell.code == ' ' && cell.bg == run.fg && !cell.trimmed)
          << "column " << column << "\n" << screen.RowPicture(run.row);
      ++blocks;
    }
  }
  EXPECT_GT(blocks, 0);
  for (int row = 8; row <= 18; ++row) {
    for (int column = 7; column <= 73; ++column) {
      EXPECT_NE(screen.At(column, row).code, '#') << screen.RowPicture(row);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, InfoPanelLocaleTest,
    ::testing::Values(
        PanelTerminal{"xterm_256color_UTF8", "xterm-256color", "C.UTF-8", true, 0},
        PanelTerminal{"xterm_256color_C", "xterm-256color", "C", true, '#'},
        PanelTerminal{"screen_C", "screen", "C", false, kFullBlock}),
    RowName());

TEST(InfoPanel, EnterShowsItDownAndUpMoveTheHighlightEscReturns) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));

  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(2)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(1)));
  tgp.SendKeys({"Up"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  // Left and Right change nothing here; "P" moves like Down.
  tgp.SendKeys({"Left", "Right", "P"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(1)));
  EXPECT_TRUE(tgp.WaitForCells(InfoPanelCells()));

  tgp.SendKeys({"Escape"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
}

TEST(InfoPanel, EnterOnAbortReturnsToTheTitle) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Up"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(3)));
  tgp.SendKeys({"Enter"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
}

}  // namespace
