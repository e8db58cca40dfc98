#include <memory>
#include <string>
#include <vector>

#include "console/core/cp437_codes.h"
#include "flow/menus.h"
#include "flow/program.h"
#include "screenkit/draw_state.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"

namespace {

using namespace cp437;

using InfoPanelTest = ConsoleTest;

constexpr std::string_view kBanner =
    " Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r ";

void FrameRow(ExpectedScreen& screen, int row, int left, int middle, int right, int middle_fg) {
  screen.Glyph(5, row, left, 7, 0);
  screen.Run(row, 6, 74, middle, middle_fg, 0);
  screen.Glyph(75, row, right, 8, 0);
}

// The panel when the info menu first waits for a key, row by row.
ExpectedScreen PanelWithReadInfoLit() {
  ExpectedScreen s(0);  // rows 1-3 and 21-25 stay blank on black
  FrameRow(s, 4, kTopLeftCorner, kHorizontalLine, kTopRightCorner, 7);
  s.Glyph(5, 5, kVerticalLine, 7, 0);
  s.Text(5, 8, kBanner, 7, 0);
  s.Glyph(9, 5, 'Q', 15, 0);
  s.Glyph(39, 5, 'E', 15, 0);
  s.Glyph(59, 5, 'N', 15, 0);
  s.Glyph(75, 5, kVerticalLine, 8, 0);
  FrameRow(s, 6, kBottomLeftCorner, kHorizontalLine, kBottomRightCorner, 8);
  FrameRow(s, 7, kTopLeftCorner, kHorizontalLine, kTopRightCorner, 7);

  for (int row = 8; row <= 18; ++row) {
    s.Glyph(5, row, kVerticalLine, 7, 0);
    s.Glyph(6, row, kRightHalfBlock, 15, 0);
    s.Run(row, 7, 73, kFullBlock, 7, 0);
    s.Glyph(74, row, kLeftHalfBlock, 8, 0);
    s.Glyph(75, row, kVerticalLine, 8, 0);
  }
  // The menu: black bars, the items on them, the markers on light gray.
  for (int row : {11, 13, 15}) s.Run(row, 11, 25, kFullBlock, 0, 0);
  s.Text(11, 13, " READ INFO ", 14, 0);
  s.Text(13, 14, " CREDITS ", 8, 0);
  s.Text(15, 14, "  ABORT ", 8, 0);
  s.Glyph(9, 11, kSmallSquare, 10, 7);
  s.Glyph(9, 13, kSmallSquare, 8, 7);
  s.Glyph(9, 15, kSmallSquare, 8, 7);

  // The two bevelled boxes: columns 30-70, rows 8-15 and 16-18.
  for (int top : {8, 16}) {
    s.Glyph(30, top, kTopLeftCorner, 15, 7);
    s.Run(top, 31, 69, kHorizontalLine, 15, 7);
    s.Glyph(70, top, kTopRightCorner, 8, 7);
  }
  for (int row : {9, 10, 11, 12, 13, 14, 17}) {
    s.Glyph(30, row, kVerticalLine, 15, 7);
    s.Glyph(70, row, kVerticalLine, 8, 7);
  }
  for (int bottom : {15, 18}) {
    s.Glyph(30, bottom, kBottomLeftCorner, 15, 7);
    s.Run(bottom, 31, 69, kHorizontalLine, 8, 7);
    s.Glyph(70, bottom, kBottomRightCorner, 8, 7);
  }
  s.Text(10, 34, " Tovamerial Gant Plosquere v2.0 ", 8, 7);
  s.Text(13, 34, "              1993              ", 8, 7);
  s.Text(14, 34, " Quorvalindesk Embrelon Nestvar ", 8, 7);
  s.Text(17, 34, "    Written by Morvane Tuskel   ", 8, 7);

  FrameRow(s, 19, kBottomLeftCorner, kHorizontalLine, kBottomRightCorner, 8);
  s.Text(20, 22, "Use   or   Keys to Highlight Option", 8, 0);
  s.Glyph(26, 20, kUpArrow, 7, 0);
  s.Glyph(31, 20, kDownArrow, 7, 0);
  return s;
}

TEST_F(InfoPanelTest, PanelWhenTheMenuFirstWaits) {
  // The credits may leave both box colours at 8; the panel sets its own.
  DrawState.LightColor = 8;
  DrawState.ShadeColor = 8;
  SetBackground(5);
  ClearScreen();

  RunToExit([] { ShowInfoPanel(); });

  EXPECT_TRUE(PanelWithReadInfoLit().Matches(Shown()));
  EXPECT_EQ(DrawState.LightColor, 15);
  EXPECT_EQ(DrawState.ShadeColor, 8);
  EXPECT_TRUE(SoundAndWaits().empty()) << "no key read yet, so no click";
}

TEST_F(InfoPanelTest, EscAtOnceLeavesAfterOneClickWithNothingMoreDrawn) {
  Device().AddKeys({27});
  ShowInfoPanel();

  EXPECT_EQ(DrawState.Choice, 3);
  EXPECT_EQ(SoundAndWaits(), (std::vector<std::string>{"T2000", "W5", "O"}));
  EXPECT_TRUE(PanelWithReadInfoLit().Matches(Shown()));
}

TEST_F(InfoPanelTest, EscAtOnceBringsBackAFreshTitleScreen) {
  Device().AddKeys({13, 27});  // Enter on "   ABOUT QEN   ", then Esc in the panel
  RunToExit([] { RunProgram(); });
  ASSERT_EQ(Device().EventsOf(DeviceEvent::Kind::KeyRead).size(), 2u);
  const ScreenModel after_panel = Shown();

  // The panel is gone: its banner row and hint row are light gray again.
  EXPECT_TRUE(RunAt(after_panel, 5, 1, 80, 32, kAny, 7));
  EXPECT_TRUE(TextAt(after_panel, 10, 32, " VORTELANDRIX II ", 15, 7));
  EXPECT_TRUE(TextAt(after_panel, 15, 13, "   ABOUT QEN   ", 14, 0));

  // Cell for cell what a first title screen and main menu show.
  SetUp();
  SetBackground(0);
  ClearScreen();
  DrawTitleScreen();
  RunToExit([] { RunMainMenu(); });
  EXPECT_TRUE(ExpectedScreen::LooksLike(Shown()).Matches(after_panel));
}

struct Return {
  const char* name;
  std::vector<std::uint8_t> keys;
  int played_ms;  // waits the other screen spends at the least before it returns
};

// Each leaves the menu for another screen and comes back. The release sheet
// ends on one key at its prompt, after its opening pause and one blink of
// the prompt; the credits end on Esc at their first checkpoint.
const Return kReturns[] = {
    {"from the release sheet", {13, 'x'}, 200 + 1300 + 200},
    {"from the credits", {0, 80, 13, 27}, 5725},
};

TEST_F(InfoPanelTest, WholePanelIsDrawnAgainWithTheFirstItemLit) {
  for (const Return& way : kReturns) {
    SCOPED_TRACE(way.name);
    SetUp();
    Device().AddKeys(way.keys);
    RunToExit([] { ShowInfoPanel(); });

    EXPECT_GE(Device().TotalWaitMs(), way.played_ms) << "the other screen did not play";
    EXPECT_TRUE(PanelWithReadInfoLit().Matches(Shown()));
    EXPECT_EQ(Device().KeysLeft(), 0u);
  }
}

}  // namespace
