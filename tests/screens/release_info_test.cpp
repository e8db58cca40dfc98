#include <string>
#include <vector>

#include "console/core/cp437_codes.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/frames.h"
#include "support/screen_check.h"

namespace {

using namespace cp437;

auto& S = DrawState;

using Sounds = std::vector<std::string>;

// A line box as the frames draw it: light 7 on the top and left, shade 8 on
// the right and bottom, on background 0.
void ExpectFrame(ExpectedScreen& screen, int left, int top, int right, int bottom) {
  screen.Glyph(left, top, kTopLeftCorner, 7, 0);
  screen.Run(top, left + 1, right - 1, kHorizontalLine, 7, 0);
  screen.Glyph(right, top, kTopRightCorner, 8, 0);
  for (int row = top + 1; row < bottom; ++row) {
    screen.Glyph(left, row, kVerticalLine, 7, 0);
    screen.Glyph(right, row, kVerticalLine, 8, 0);
  }
  screen.Glyph(left, bottom, kBottomLeftCorner, 7, 0);
  screen.Run(bottom, left + 1, right - 1, kHorizontalLine, 8, 0);
  screen.Glyph(right, bottom, kBottomRightCorner, 8, 0);
}

ExpectedScreen FinishedSheet() {
  ExpectedScreen sheet(0);
  ExpectFrame(sheet, 5, 4, 75, 6);
  sheet.Text(5, 8, " Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r ", 7, 0);
  sheet.Glyph(9, 5, 'Q', 15, 0);
  sheet.Glyph(39, 5, 'E', 15, 0);
  sheet.Glyph(59, 5, 'N', 15, 0);
  sheet.Glyph(29, 7, kSmallSquare, 7, 0);
  sheet.Text(7, 30, " Release Information ", 7, 0);
  sheet.Glyph(51, 7, kSmallSquare, 7, 0);
  sheet.Glyph(32, 14, kSmallSquare, 7, 0);
  sheet.Text(14, 33, " Release Notes ", 7, 0);
  sheet.Glyph(48, 14, kSmallSquare, 7, 0);
  ExpectFrame(sheet, 5, 8, 39, 13);
  ExpectFrame(sheet, 41, 8, 75, 13);
  ExpectFrame(sheet, 5, 15, 75, 20);
  for (int row = 9; row <= 12; ++row) {
    sheet.Glyph(15, row, kLeftHalfBlock, 8, 0);
    sheet.Glyph(54, row, kLeftHalfBlock, 8, 0);
  }
  sheet.Text(9, 6, "    Game", 8, 0);
  sheet.Text(10, 6, " Release", 8, 0);
  sheet.Text(11, 6, "    Type", 8, 0);
  sheet.Text(12, 6, "  Rating", 8, 0);
  sheet.Text(9, 43, " Solved By", 8, 0);
  sheet.Text(10, 43, "  Released", 8, 0);
  sheet.Text(11, 43, "Disply/Snd", 8, 0);
  sheet.Text(12, 43, "Difficulty", 8, 0);
  sheet.Text(9, 16, " Vortelandrix 2 ", 7, 0);
  sheet.Text(10, 16, " Hints/SaveGame ", 7, 0);
  sheet.Text(11, 16, " Action/RPG ", 7, 0);
  sheet.Text(12, 16, " 10 - Outstanding!     ", 7, 0);
  sheet.Text(9, 55, " Brak Oxu ", 7, 0);
  sheet.Text(10, 55, " 11/27/92 ", 7, 0);
  sheet.Text(11, 55, " MCGA 256/SB ", 7, 0);
  sheet.Text(12, 55, " 8 - Difficult ", 7, 0);
  sheet.Text(16, 6, "    Well this is one of the best games of the year. The SB music is ", 8, 0);
  sheet.Text(17, 6, "  awsome, and the role playing aspects of this game are challenging.", 8, 0);
  sheet.Text(18, 6, "  We have included a SaveGame along with the Hint File, so you can", 8, 0);
  sheet.Text(19, 6, "  skip directly to the endding. Enjoy.   ", 8, 0);
  // The prompt's frame; its line ends hidden, blanks in 0 on 0.
  ExpectFrame(sheet, 25, 21, 54, 23);
  sheet.Run(22, 27, 52, ' ', 0, 0);
  return sheet;
}

class ReleaseInfoTest : public FramedTest {};

TEST_F(ReleaseInfoTest, DrawsTheWholeSheetAndEndsAtThePromptWithItsLineHidden) {
  SetForeground(12);  // whatever came before; the sheet sets its own colours
  SetBackground(3);
  Device().AddKeys(0, {'q'});
  ShowReleaseInfo();

  EXPECT_TRUE(FinishedSheet().Matches(Shown()));
  // While the line was shown: yellow on black inside the frame.
  const ScreenModel& shown = ScreenDuring(200);
  EXPECT_TRUE(TextAt(shown, 22, 27, " Press Any Key to Proceed ", 14, 0));

  EXPECT_EQ(Shown().Foreground(), 0);
  EXPECT_EQ(Shown().Background(), 0);
  EXPECT_EQ(Shown().CursorColumn(), 80);
  EXPECT_EQ(Shown().CursorRow(), 25);
  EXPECT_EQ(S.PenX, 27);
  EXPECT_EQ(S.PenY, 22);
  EXPECT_EQ(S.BoxWidth, 29);
  EXPECT_EQ(S.BoxHeight, 2);
  EXPECT_EQ(S.LastKey, 'q');
}

TEST_F(ReleaseInfoTest, StaysBlackFor200MsWithTheCursorLeftAtTheTopLeft) {
  Device().AddKeys(0, {13});
  ShowReleaseInfo();
  ASSERT_FALSE(Frames().empty());
  const Frame& first = Frames()[0];
  EXPECT_EQ(first.wait_ms, 200);
  EXPECT_TRUE(ExpectedScreen(0).Matches(first.screen));
  EXPECT_EQ(first.screen.CursorColumn(), 1);
  EXPECT_EQ(first.screen.CursorRow(), 1);
}

// A key typed early still waits for one shown and one hidden phase; any key
// ends the sheet, and only its first code is taken.
TEST_F(ReleaseInfoTest, TakesOneCodeAfterTheFirstBlinkWhateverTheKey) {
  struct Case {
    std::vector<std::uint8_t> codes;
    std::uint8_t taken;
    std::size_t left;
  };
  for (const Case& c : {Case{{27}, 27, 0}, Case{{'a'}, 'a', 0}, Case{{0, 80}, 0, 1},
                        Case{{13, 13}, 13, 1}}) {
    SCOPED_TRACE(testing::PrintToString(c.codes));
    SetUp();
    Device().AddKeys(100, c.codes);
    ShowReleaseInfo();
    EXPECT_EQ(SoundAndWaits(), (Sounds{"W200", "W1300", "W200", "T2000", "W5", "O"}));
    EXPECT_EQ(S.LastKey, c.taken);
    EXPECT_EQ(Device().KeysLeft(), c.left);
  }
}

// Through the info panel: the prompt takes the 0 of an extended key and the
// info menu gets its scan code as its first key.
TEST_F(ReleaseInfoTest, DownArrowAtThePromptBringsThePanelBackWithCreditsLit) {
  Device().AddKeys(0, {13});
  Device().AddKeys(1000, {0, 80});
  EXPECT_FALSE(RunToExit([] { ShowInfoPanel(); }));

  // Enter in the menu, 0 at the prompt, 80 in the menu: one click each.
  EXPECT_EQ(Device().EventsOf(DeviceEvent::Kind::ToneOn).size(), 3u);
  ASSERT_EQ(KeyFrames().size(), 3u);
  EXPECT_EQ(KeyFrames()[1].code, 0);
  EXPECT_EQ(KeyFrames()[2].code, 80);
  // The panel was drawn again before the menu read the scan code.
  const ScreenModel& panel = KeyFrames()[2].screen;
  EXPECT_TRUE(TextAt(panel, 10, 34, " Tovamerial Gant Plosquere v2.0 ", 8, 7));
  EXPECT_TRUE(TextAt(panel, 11, 13, " READ INFO ", 14, 0));
  EXPECT_TRUE(RunAt(panel, 22, 25, 54, ' ', kAny, 0));
  // Its next pass lit the second item.
  EXPECT_TRUE(TextAt(Shown(), 11, 13, " READ INFO ", 8, 0));
  EXPECT_TRUE(TextAt(Shown(), 13, 14, " CREDITS ", 14, 0));
  EXPECT_TRUE(GlyphAt(Shown(), 9, 13, kSmallSquare, 10, 7));
}

TEST_F(ReleaseInfoTest, AltXAtThePromptEndsTheProgramOnceThePanelIsDrawn) {
  Device().AddKeys(0, {13});
  Device().AddKeys(1000, {0, 45});
  auto exit = RunToExit([] { ShowInfoPanel(); });
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  ASSERT_EQ(KeyFrames().size(), 3u);
  EXPECT_EQ(KeyFrames()[2].code, 45);
  const ScreenModel& panel = KeyFrames()[2].screen;
  EXPECT_TRUE(TextAt(panel, 17, 34, "    Written by Morvane Tuskel   ", 8, 7));
  EXPECT_TRUE(TextAt(panel, 20, 33, "Keys to Highlight Option", 8, 0));
}

}  // namespace
