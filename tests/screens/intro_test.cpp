/*
 * Plays the intro on a test device with scripted keys and checks its closing picture, its tones
 * and waits, and that it leaves typed keys in the queue. The first three tests call ShowIntro
 * alone; the last two run the whole program to show that keys typed during the intro reach the
 * main menu afterwards.
 */
#include <string>
#include <vector>

#include "console/core/cp437_codes.h"
#include "flow/program.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"
#include "logo_picture.h"

namespace {

using namespace cp437;

using IntroTest = ConsoleTest;

TEST_F(IntroTest, FinalScreenShowsTheWordsAndTheLogoOnBlack) {
  // Leave something behind, so that the intro's own clearing shows.
  SetForeground(14);
  SetBackground(3);
  ClearScreen();
  PutText("left over");

  ShowIntro();

  ExpectedScreen expected(0);
  expected.Text(8, 38, " an ", 8, 0);
  expected.Text(16, 34, "presentation", 8, 0);
  ExpectLogo(expected, 10, 7, 0);
  EXPECT_TRUE(expected.Matches(Shown()));
  EXPECT_EQ(Shown().CursorColumn(), 80);
  EXPECT_EQ(Shown().CursorRow(), 25);
  EXPECT_EQ(Shown().Foreground(), 8);
  EXPECT_EQ(Shown().Background(), 0);
}

TEST_F(IntroTest, FourRisingTonesWithoutGapsThenSilence) {
  ShowIntro();
  EXPECT_EQ(SoundAndWaits(), (std::vector<std::string>{"T400", "W600", "T600", "W600", "T800",
                                                        "W600", "T1000", "W600", "O"}));
  // Four waits of 600 ms make 2400, so nothing else in the intro takes up device time.
  EXPECT_EQ(Device().NowMs(), 2400);
}

TEST_F(IntroTest, ReadsAndDiscardsNoKeys) {
  Device().AddKeys(0, {13});
  Device().AddKeys(700, {0, 77});
  ShowIntro();
  EXPECT_TRUE(Device().EventsOf(DeviceEvent::Kind::KeyRead).empty());
  // Enter is one code and the arrow two, 0 and 77, so three are left.
  EXPECT_EQ(Device().KeysLeft(), 3u);
}

TEST_F(IntroTest, EnterTypedDuringTheIntroOpensTheInfoPanel) {
  Device().AddKeys(0, {13});
  // The run ends when the menu asks for a key and none is left; RunToExit catches that, and the
  // last screen stays for the checks.
  RunToExit([] { RunProgram(); });

  auto reads = Device().EventsOf(DeviceEvent::Kind::KeyRead);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front().value, 13);
  EXPECT_GE(reads.front().at_ms, 2400) << "read before the intro had ended";
  // The info panel's banner and lit first item: the main menu took Enter at
  // its first pass.
  EXPECT_TRUE(TextAt(Shown(), 5, 8,
                     " Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r ", kAny,
                     0));
  EXPECT_TRUE(TextAt(Shown(), 11, 13, " READ INFO ", 14, 0));
}

TEST_F(IntroTest, ArrowTypedDuringTheTonesMovesTheFirstMainMenu) {
  // 1300 ms falls within the third tone, which lasts from 1200 to 1800.
  Device().AddKeys(1300, {0, 77});
  RunToExit([] { RunProgram(); });

  // The menu waits for a third key with its second item lit.
  EXPECT_EQ(Device().EventsOf(DeviceEvent::Kind::KeyRead).size(), 2u);
  EXPECT_TRUE(TextAt(Shown(), 15, 13, "   ABOUT QEN   ", 8, 0));
  EXPECT_TRUE(TextAt(Shown(), 15, 33, "   QEN SOLVE   ", 14, 0));
  EXPECT_TRUE(GlyphAt(Shown(), 31, 15, kSmallSquare, 10, 7));
}

}  // namespace
