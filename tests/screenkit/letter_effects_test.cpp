/*
 * Runs the letter effects and the key prompt against a recorded device, then reads back sounds,
 * waits, key reads and screens. Each test fills DrawState and the console colours, calls one
 * effect, and compares the frames captured during its waits, the screen left at the end and the
 * record. Time is virtual and moves with the waits, so expected times are plain sums of them. The
 * letter tests run once for each listed background; the prompt tests follow a blink cycle of 1300
 * ms shown and 200 ms hidden.
 */
#include "screenkit/letter_effects.h"

#include <string>
#include <vector>

#include "console/core/cp437_codes.h"
#include "support/frames.h"
#include "support/screen_check.h"

namespace {

using namespace cp437;

auto& S = DrawState;

using Sounds = std::vector<std::string>;

// The letter effects draw on whatever background is in effect.
class LetterEffectTest : public FramedTest, public ::testing::WithParamInterface<int> {
 protected:
  // Foreground 3 is neither the dark gray shown during an effect nor the 0 or 7 left after it, so
  // the colour checks cannot pass on a leftover value.
  void PlaceLetter(int column, int row, char letter) {
    S.PenX = static_cast<std::int16_t>(column);
    S.PenY = static_cast<std::int16_t>(row);
    S.Glyph = static_cast<std::uint8_t>(letter);
    S.StepIndex = 4;  // any other field, to see that none moves
    S.LastKey = 99;
    SetBackground(GetParam());
    SetForeground(3);
  }
};

TEST_P(LetterEffectTest, TypeLetterShowsDarkGrayThroughTheChirpThenBlack) {
  const int bg = GetParam();
  PlaceLetter(33, 12, 'Q');
  const DrawStateRecord before = S;

  TypeLetter();

  EXPECT_EQ(S, before);
  // The five 35 ms waits give the five frames asserted below. The first wait is silent, so the
  // letter is already dark gray before the 7000 tone begins.
  EXPECT_EQ(SoundAndWaits(),
            (Sounds{"W35", "T7000", "W35", "T5000", "W35", "T3000", "W35", "T1000", "W35", "O"}));
  ASSERT_EQ(Frames().size(), 5u);
  for (const Frame& frame : Frames()) {
    SCOPED_TRACE(frame.at_ms);
    EXPECT_TRUE(GlyphAt(frame.screen, 33, 12, 'Q', 8, bg));
    EXPECT_EQ(frame.screen.CursorColumn(), 80);
    EXPECT_EQ(frame.screen.CursorRow(), 25);
  }
  EXPECT_TRUE(GlyphAt(Shown(), 33, 12, 'Q', 0, bg));
  // On background 7 or 1, neighbours still on 0 prove that the effect painted the letter cell
  // alone.
  EXPECT_TRUE(GlyphAt(Shown(), 32, 12, ' ', kAny, 0));
  EXPECT_TRUE(GlyphAt(Shown(), 34, 12, ' ', kAny, 0));
  EXPECT_EQ(Shown().Foreground(), 0);
  EXPECT_EQ(Shown().Background(), bg);
}

TEST_P(LetterEffectTest, FlashLetterShowsDarkGrayFor200MsThenABlankInLightGray) {
  const int bg = GetParam();
  PlaceLetter(47, 12, 'u');
  const DrawStateRecord before = S;

  FlashLetter();

  EXPECT_EQ(S, before);
  EXPECT_EQ(SoundAndWaits(), (Sounds{"W200"}));
  ASSERT_EQ(Frames().size(), 1u);
  EXPECT_TRUE(GlyphAt(Frames()[0].screen, 47, 12, 'u', 8, bg));
  EXPECT_EQ(Frames()[0].screen.CursorColumn(), 80);
  EXPECT_EQ(Frames()[0].screen.CursorRow(), 25);
  EXPECT_TRUE(GlyphAt(Shown(), 47, 12, ' ', 7, bg));
  EXPECT_EQ(Shown().Foreground(), 7);
  EXPECT_EQ(Shown().Background(), bg);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, LetterEffectTest, ::testing::Values(0, 7, 1));

class PromptTest : public FramedTest {
 protected:
  // The caller of the release sheet puts the frame at (25, 21).
  void RunPrompt(int entry_background = 0) {
    S.PenX = 25;
    S.PenY = 21;
    SetBackground(entry_background);
    PromptAnyKey();
  }
  std::vector<std::int64_t> KeyReadTimes() {
    std::vector<std::int64_t> times;
    for (const DeviceEvent& event : Device().EventsOf(DeviceEvent::Kind::KeyRead))
      times.push_back(event.at_ms);
    return times;
  }
};

// 26 characters, so from column 27 the line ends at column 52. The blanks need the same length, or
// the end of a prompt left on screen would go unchecked.
constexpr std::string_view kPromptLine = " Press Any Key to Proceed ";
constexpr std::string_view kPromptBlanks = "                          ";

TEST_F(PromptTest, ShowsTheLineThenHidesItThenTakesTheKeyAndClicks) {
  Device().AddKeys(0, {'x'});
  RunPrompt(1);

  // 1300 ms shown plus 200 ms hidden puts the read at 1500; the 5 ms wait belongs to the click and
  // gives the third frame.
  EXPECT_EQ(SoundAndWaits(), (Sounds{"W1300", "W200", "T2000", "W5", "O"}));
  EXPECT_EQ(KeyReadTimes(), (std::vector<std::int64_t>{1500}));
  ASSERT_EQ(Frames().size(), 3u);

  const ScreenModel& shown = Frames()[0].screen;
  EXPECT_TRUE(TextAt(shown, 22, 27, kPromptLine, 14, 0));
  EXPECT_EQ(shown.CursorColumn(), 80);
  EXPECT_EQ(shown.CursorRow(), 25);
  const ScreenModel& hidden = Frames()[1].screen;
  EXPECT_TRUE(TextAt(hidden, 22, 27, kPromptBlanks, 0, 0));
  EXPECT_EQ(hidden.CursorColumn(), 80);
  EXPECT_EQ(hidden.CursorRow(), 25);

  // The frame is drawn on the background of the caller, in 7 and 8.
  const ScreenModel& end = Shown();
  EXPECT_TRUE(GlyphAt(end, 25, 21, kTopLeftCorner, 7, 1));
  EXPECT_TRUE(RunAt(end, 21, 26, 53, kHorizontalLine, 7, 1));
  EXPECT_TRUE(GlyphAt(end, 54, 21, kTopRightCorner, 8, 1));
  EXPECT_TRUE(GlyphAt(end, 25, 22, kVerticalLine, 7, 1));
  EXPECT_TRUE(GlyphAt(end, 54, 22, kVerticalLine, 8, 1));
  EXPECT_TRUE(GlyphAt(end, 25, 23, kBottomLeftCorner, 7, 1));
  EXPECT_TRUE(RunAt(end, 23, 26, 53, kHorizontalLine, 8, 1));
  EXPECT_TRUE(GlyphAt(end, 54, 23, kBottomRightCorner, 8, 1));
  // One free interior cell at each end of the line; the line ends hidden.
  EXPECT_TRUE(GlyphAt(end, 26, 22, ' ', kAny, 0));
  EXPECT_TRUE(GlyphAt(end, 53, 22, ' ', kAny, 0));
  EXPECT_TRUE(TextAt(end, 22, 27, kPromptBlanks, 0, 0));
  EXPECT_TRUE(RunAt(end, 24, 1, 80, ' ', kAny, 0));

  EXPECT_EQ(end.Foreground(), 0);
  EXPECT_EQ(end.Background(), 0);
  EXPECT_EQ(end.CursorColumn(), 80);
  EXPECT_EQ(end.CursorRow(), 25);
  // The pen has moved from the frame's corner (25, 21) to the start of the text, two columns in
  // and one row down.
  EXPECT_EQ(S.PenX, 27);
  EXPECT_EQ(S.PenY, 22);
  // Width and height are distances to the far corner: 25 + 29 = 54 and 21 + 2 = 23.
  EXPECT_EQ(S.BoxWidth, 29);
  EXPECT_EQ(S.BoxHeight, 2);
  EXPECT_EQ(S.LastKey, 'x');
}

// The keyboard is looked at only at the end of each hidden phase, that is
// 1500 ms into every cycle.
TEST_F(PromptTest, AKeyIsTakenAtTheEndOfTheNextHiddenPhase) {
  struct Case {
    std::int64_t key_at_ms, read_at_ms;
  };
  for (const Case& c : {Case{0, 1500}, Case{1499, 1500}, Case{1500, 1500}, Case{1501, 3000},
                        Case{2999, 3000}, Case{3001, 4500}}) {
    SCOPED_TRACE(c.key_at_ms);
    // Every case counts its times from zero and expects a single read, so the fixture is set up
    // anew.
    SetUp();
    Device().AddKeys(c.key_at_ms, {27});
    RunPrompt();
    EXPECT_EQ(KeyReadTimes(), (std::vector<std::int64_t>{c.read_at_ms}));
    EXPECT_EQ(Device().TotalWaitMs(), c.read_at_ms + 5);
    EXPECT_EQ(S.LastKey, 27);
    // Shown, hidden, shown, hidden ... then the click once the key is read.
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames().back().at_ms, c.read_at_ms);
    EXPECT_EQ(Frames().back().wait_ms, 5);
    // Stops before the last frame, which is the click. For the key at 1501 the frames begin at 0,
    // 1300, 1500, 2800 and 3000: even indexes show the line, odd ones hide it, and 2800 % 1500 =
    // 1300.
    for (std::size_t i = 0; i + 1 < Frames().size(); ++i) {
      const Frame& frame = Frames()[i];
      SCOPED_TRACE(frame.at_ms);
      if (i % 2 == 0) {
        EXPECT_EQ(frame.at_ms % 1500, 0);
        EXPECT_EQ(frame.wait_ms, 1300);
        EXPECT_TRUE(TextAt(frame.screen, 22, 27, kPromptLine, 14, 0));
      } else {
        EXPECT_EQ(frame.at_ms % 1500, 1300);
        EXPECT_EQ(frame.wait_ms, 200);
        EXPECT_TRUE(TextAt(frame.screen, 22, 27, kPromptBlanks, 0, 0));
      }
    }
    EXPECT_TRUE(TextAt(Shown(), 22, 27, kPromptBlanks, 0, 0));
  }
}

TEST_F(PromptTest, TakesOnlyTheFirstCodeOfAnExtendedKey) {
  Device().AddKeys(0, {0, 80});
  RunPrompt();
  EXPECT_EQ(S.LastKey, 0);
  EXPECT_EQ(Device().EventsOf(DeviceEvent::Kind::ToneOn).size(), 1u);
  // Asserted first, so that NextKey is called only with a code waiting. The prompt must leave 80
  // for the next reader.
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(NextKey(), 80);
}

}  // namespace
