#include <array>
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

// Virtual times, in ms of waits from the start of the credits.
constexpr std::array<std::int64_t, 8> kCheckpointsMs{5725,  13150, 21250, 29975,
                                                     39750, 48625, 56150, 63625};
constexpr std::int64_t kWholeRunMs = 72575;

struct Letter {
  int column;
  char glyph;
};
using Handle = std::vector<Letter>;

const Handle kBrakOxu{{32, 'B'}, {34, 'r'}, {36, 'a'}, {38, 'k'},
                      {43, 'O'}, {45, 'x'}, {47, 'u'}};
const Handle kMorvaneTuskel{{26, 'M'}, {28, 'o'}, {30, 'r'}, {32, 'v'}, {34, 'a'},
                            {36, 'n'}, {38, 'e'}, {43, 'T'}, {45, 'u'}, {47, 's'},
                            {49, 'k'}, {51, 'e'}, {53, 'l'}};

void ExpectBevel(ExpectedScreen& screen, int left, int top, int right, int bottom, int light,
                 int shade) {
  screen.Glyph(left, top, kTopLeftCorner, light, 7);
  screen.Run(top, left + 1, right - 1, kHorizontalLine, light, 7);
  screen.Glyph(right, top, kTopRightCorner, shade, 7);
  for (int row = top + 1; row < bottom; ++row) {
    screen.Glyph(left, row, kVerticalLine, light, 7);
    screen.Glyph(right, row, kVerticalLine, shade, 7);
  }
  screen.Glyph(left, bottom, kBottomLeftCorner, light, 7);
  screen.Run(bottom, left + 1, right - 1, kHorizontalLine, shade, 7);
  screen.Glyph(right, bottom, kBottomRightCorner, shade, 7);
}

// The members' stage with the name box empty and every marker dark gray:
// what the wipe left of rows 10 to 19, the name box, the role box and its
// lines, the heading and the footers. The logo's area is masked (see below).
ExpectedScreen Stage() {
  ExpectedScreen stage(7);
  stage.Text(24, 3, "TGP v2.0", 8, 7);
  stage.Text(24, 67, "(C) 1993 QEN", 8, 7);
  stage.Text(9, 37, "MEMBERS", 0, 7);
  for (int row = 10; row <= 19; ++row) stage.Run(row, 10, 79, kFullBlock, 7, 7);
  ExpectBevel(stage, 18, 10, 62, 14, 15, 8);
  ExpectBevel(stage, 22, 15, 58, 21, 8, 8);
  const std::array<std::string, 5> lines{
      " Senior Member                ", " Programmmer                  ",
      " Solver                       ", " Documenation                 ",
      " Distribution                 "};
  for (int i = 0; i < 5; ++i) {
    stage.Glyph(24, 16 + i, kSmallSquare, 8, 7);
    stage.Text(16 + i, 25, lines[static_cast<std::size_t>(i)], 8, 7);
  }
  return stage;
}

void ExpectHandle(ExpectedScreen& screen, const Handle& handle) {
  for (const Letter& letter : handle)
    screen.Glyph(letter.column, 12, static_cast<unsigned char>(letter.glyph), 0, 7);
}

void ExpectMarkers(ExpectedScreen& screen, std::initializer_list<int> rows, int colour) {
  for (int row : rows) screen.Glyph(24, row, kSmallSquare, colour, 7);
}

// The logo belongs to its own routine and is checked with it; here its
// columns 25 to 55 of rows 4 to 8 are blanked in a copy of the screen, after
// checking that it is there.
ScreenModel WithoutLogo(const ScreenModel& screen) {
  int stroke_cells = 0;
  for (int row = 4; row <= 8; ++row)
    for (int column = 25; column <= 55; ++column)
      if (screen.At(column, row).Background() == 0) ++stroke_cells;
  EXPECT_GT(stroke_cells, 0) << "no logo\n" << Picture(screen, 4, 8);
  ScreenModel masked = screen;
  masked.SetBackground(7);
  for (int row = 4; row <= 8; ++row) {
    masked.MoveCursor(25, row);
    for (int column = 25; column <= 55; ++column) masked.PutChar(' ');
  }
  return masked;
}

class CreditsTest : public FramedTest {
 protected:
  void SetUp() override {
    FramedTest::SetUp();
    // What the info panel leaves for the first two boxes.
    S.LightColor = 15;
    S.ShadeColor = 8;
    SetForeground(7);
    SetBackground(0);
  }
  std::vector<std::int64_t> KeyReadTimes() {
    std::vector<std::int64_t> times;
    for (const KeyFrame& key : KeyFrames()) times.push_back(key.at_ms);
    return times;
  }
  bool EndsParked() { return Shown().CursorColumn() == 80 && Shown().CursorRow() == 25; }
};

TEST_F(CreditsTest, WithoutAKeyPlaysToTheClosingCardIn72575MsOfWaits) {
  S.LastKey = 99;
  ShowCredits();

  EXPECT_EQ(Device().TotalWaitMs(), kWholeRunMs);
  EXPECT_TRUE(KeyFrames().empty());
  ExpectedScreen card(7);
  ExpectBevel(card, 15, 9, 65, 17, 15, 8);
  card.Text(11, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7);
  card.Text(13, 25, "             7.R.V  ", 8, 7);
  card.Text(14, 25, "         QEN World HQ ", 8, 7);
  card.Text(15, 25, "        (212) 555-0142", 8, 7);
  EXPECT_TRUE(card.Matches(Shown()));
  // Shown for the last 3000 ms.
  const Frame* last = WaitBeginningAt(kWholeRunMs - 3000);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->wait_ms, 3000);
  EXPECT_TRUE(card.Matches(last->screen));

  EXPECT_TRUE(EndsParked());
  EXPECT_EQ(Shown().Foreground(), 8);
  EXPECT_EQ(Shown().Background(), 7);
  EXPECT_EQ(S.LightColor, 15);
  EXPECT_EQ(S.ShadeColor, 8);
  EXPECT_EQ(S.LastKey, 99);
  // The checkpoints read without a click; the only tones are the chirps.
  for (const DeviceEvent& tone : Device().EventsOf(DeviceEvent::Kind::ToneOn))
    EXPECT_NE(tone.value, 2000);
}

TEST_F(CreditsTest, EachOfTheEightCheckpointsReadsOneCode) {
  Device().AddKeys(0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  ShowCredits();
  EXPECT_EQ(KeyReadTimes(), std::vector<std::int64_t>(kCheckpointsMs.begin(), kCheckpointsMs.end()));
  EXPECT_EQ(S.LastKey, '8');
  EXPECT_EQ(Device().KeysLeft(), 1u);  // for the next reader
  EXPECT_EQ(Device().TotalWaitMs(), kWholeRunMs);
}

TEST_F(CreditsTest, OpeningCardThenTheEmptyStage) {
  ShowCredits();
  // 200 ms on the bare light-gray screen, the cursor not parked.
  ASSERT_FALSE(Frames().empty());
  EXPECT_EQ(Frames()[0].wait_ms, 200);
  EXPECT_TRUE(ExpectedScreen(7).Matches(Frames()[0].screen));
  EXPECT_EQ(Frames()[0].screen.CursorColumn(), 1);
  EXPECT_EQ(Frames()[0].screen.CursorRow(), 1);

  const Frame* card = WaitBeginningAt(200);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->wait_ms, 3000);
  ExpectedScreen opening(7);
  opening.Text(24, 3, "TGP v2.0", 8, 7);
  opening.Text(24, 67, "(C) 1993 QEN", 8, 7);
  ExpectBevel(opening, 15, 10, 65, 17, 15, 8);
  opening.Text(12, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7);
  opening.Text(14, 25, "   A Commitment to Excellence  ", 8, 7);
  opening.Text(15, 25, "           Since 1992  ", 8, 7);
  EXPECT_TRUE(opening.Matches(WithoutLogo(card->screen)));

  // After the wipe, 300 ms of bare rows 10 to 19.
  const Frame* wiped = WaitBeginningAt(3200);
  ASSERT_NE(wiped, nullptr);
  EXPECT_EQ(wiped->wait_ms, 300);
  ExpectedScreen bare(7);
  bare.Text(24, 3, "TGP v2.0", 8, 7);
  bare.Text(24, 67, "(C) 1993 QEN", 8, 7);
  for (int row = 10; row <= 19; ++row) bare.Run(row, 10, 79, kFullBlock, 7, 7);
  EXPECT_TRUE(bare.Matches(WithoutLogo(wiped->screen)));

  const Frame* stage = WaitBeginningAt(3500);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->wait_ms, 1000);
  EXPECT_TRUE(Stage().Matches(WithoutLogo(stage->screen)));
}

// The first two boxes take the colours found on entry, which the info panel
// always leaves at 15 and 8; the others set their own.
TEST_F(CreditsTest, TheFirstTwoBoxesTakeTheColoursFoundOnEntry) {
  S.LightColor = 12;
  S.ShadeColor = 4;
  ShowCredits();
  const Frame* card = WaitBeginningAt(200);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(GlyphAt(card->screen, 15, 10, kTopLeftCorner, 12, 7));
  EXPECT_TRUE(GlyphAt(card->screen, 65, 17, kBottomRightCorner, 4, 7));
  const Frame* stage = WaitBeginningAt(3500);
  ASSERT_NE(stage, nullptr);
  EXPECT_TRUE(GlyphAt(stage->screen, 18, 10, kTopLeftCorner, 12, 7));
  EXPECT_TRUE(GlyphAt(stage->screen, 62, 14, kBottomRightCorner, 4, 7));
  EXPECT_TRUE(GlyphAt(stage->screen, 22, 15, kTopLeftCorner, 8, 7));
  EXPECT_TRUE(GlyphAt(Shown(), 15, 9, kTopLeftCorner, 15, 7));
  EXPECT_TRUE(GlyphAt(Shown(), 65, 17, kBottomRightCorner, 8, 7));
}

TEST_F(CreditsTest, EscDuringTheFirstHandleLeavesItOnScreenWithItsMarkersBlack) {
  Device().AddKeys(5000, {27});
  ShowCredits();

  EXPECT_EQ(Device().TotalWaitMs(), kCheckpointsMs[0]);
  ExpectedScreen expected = Stage();
  ExpectHandle(expected, kBrakOxu);
  ExpectMarkers(expected, {16, 18, 20}, 0);
  expected.Text(16, 40, "- Founder ", 8, 7);
  expected.Text(18, 33, "- Head of Dept ", 8, 7);
  EXPECT_TRUE(expected.Matches(WithoutLogo(Shown())));

  EXPECT_TRUE(EndsParked());
  EXPECT_EQ(Shown().Foreground(), 0);
  EXPECT_EQ(Shown().Background(), 7);
  EXPECT_EQ(S.LightColor, 8);
  EXPECT_EQ(S.ShadeColor, 8);
  EXPECT_EQ(S.LastKey, 27);
}

// A checkpoint takes one code and drops anything but Esc, so every code
// before the Esc costs one checkpoint; an extended key is two codes.
TEST_F(CreditsTest, CodesBeforeEscEachCostOneCheckpoint) {
  struct Case {
    std::int64_t typed_at_ms;
    std::vector<std::uint8_t> codes;
    std::int64_t ends_at_ms;
  };
  for (const Case& c : {
           Case{1000, {'a', 27}, kCheckpointsMs[1]},
           Case{1000, {0, 72, 27}, kCheckpointsMs[2]},
           Case{kCheckpointsMs[2] + 1, {0, 16, 27}, kCheckpointsMs[5]},
           Case{55000, {13, 27}, kCheckpointsMs[7]},  // while the seventh handle is typed
       }) {
    SCOPED_TRACE(c.typed_at_ms);
    SetUp();
    Device().AddKeys(c.typed_at_ms, c.codes);
    ShowCredits();
    EXPECT_EQ(Device().TotalWaitMs(), c.ends_at_ms);
    EXPECT_EQ(KeyFrames().size(), c.codes.size());
    EXPECT_EQ(KeyReadTimes().back(), c.ends_at_ms);
    EXPECT_EQ(S.LastKey, 27);
    EXPECT_EQ(Shown().Foreground(), 0);
  }
}

TEST_F(CreditsTest, MarkersBlinkFromTheCheckpointAndStayLightGreenForThePause) {
  ShowCredits();
  // Member 1: black from its Mark step until the first phase.
  EXPECT_TRUE(GlyphAt(ScreenDuring(5000), 24, 16, kSmallSquare, 0, 7));
  // Member 2: dark gray until its first light-green phase.
  EXPECT_TRUE(GlyphAt(ScreenDuring(12000), 24, 17, kSmallSquare, 8, 7));
  struct Phase {
    std::int64_t at_ms;
    int wait_ms, colour;
  };
  for (std::int64_t checkpoint_ms : {kCheckpointsMs[0], kCheckpointsMs[1]}) {
    for (const Phase& phase : {Phase{0, 200, 8}, Phase{200, 200, 10}, Phase{400, 200, 8},
                               Phase{600, 2400, 10}}) {
      SCOPED_TRACE(checkpoint_ms + phase.at_ms);
      const Frame* frame = WaitBeginningAt(checkpoint_ms + phase.at_ms);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->wait_ms, phase.wait_ms);
      EXPECT_TRUE(GlyphAt(frame->screen, 24, 16, kSmallSquare, phase.colour, 7));
      EXPECT_TRUE(GlyphAt(frame->screen, 24, 19, kSmallSquare, 8, 7));
    }
  }
  // Member 5 holds its light-green markers 200 ms longer before the pause.
  const Frame* extra = WaitBeginningAt(kCheckpointsMs[4] + 600);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->wait_ms, 200);
  EXPECT_TRUE(GlyphAt(extra->screen, 24, 18, kSmallSquare, 10, 7));
  const Frame* pause = WaitBeginningAt(kCheckpointsMs[4] + 800);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->wait_ms, 2400);
}

TEST_F(CreditsTest, DuringTheSecondMembersPause) {
  ShowCredits();
  const Frame* pause = WaitBeginningAt(kCheckpointsMs[1] + 600);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->wait_ms, 2400);
  EXPECT_EQ(pause->screen.CursorColumn(), 80);
  EXPECT_EQ(pause->screen.CursorRow(), 25);

  // The first member's annotations went with the redraw.
  ExpectedScreen expected = Stage();
  ExpectHandle(expected, kMorvaneTuskel);
  ExpectMarkers(expected, {16, 17, 18}, 10);
  expected.Text(16, 40, "- Founder ", 8, 7);
  expected.Text(17, 38, "- Head of Dept ", 8, 7);
  EXPECT_TRUE(expected.Matches(WithoutLogo(pause->screen)));
}

TEST_F(CreditsTest, TheErasePassFlashesLetterCellsOnlyLeftToRight) {
  ShowCredits();
  const std::int64_t erase_ms = kCheckpointsMs[0] + 600 + 2400;
  for (std::size_t i = 0; i < kBrakOxu.size(); ++i) {
    SCOPED_TRACE(kBrakOxu[i].column);
    const Frame* frame = WaitBeginningAt(erase_ms + 200 * static_cast<std::int64_t>(i));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->wait_ms, 200);
    for (std::size_t j = 0; j < kBrakOxu.size(); ++j) {
      const Letter& letter = kBrakOxu[j];
      // Erased, flashing, still black.
      const int glyph = j < i ? ' ' : letter.glyph;
      const int colour = j < i ? 7 : j == i ? 8 : 0;
      EXPECT_TRUE(GlyphAt(frame->screen, letter.column, 12, glyph, colour, 7));
    }
  }
  // Afterwards: blanks in the letter cells; the wipe's blocks everywhere
  // else inside the name box, also between the letters and the words.
  const Frame* after = WaitBeginningAt(erase_ms + 200 * 7);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->wait_ms, 750);
  ExpectedScreen expected = Stage();
  for (const Letter& letter : kBrakOxu) expected.Glyph(letter.column, 12, ' ', 7, 7);
  EXPECT_TRUE(expected.Matches(WithoutLogo(after->screen)));
}

// Codes that no checkpoint read wait for the info menu, which reads them
// once the panel is drawn again after the closing card.
TEST_F(CreditsTest, CodesNoCheckpointReadReachTheInfoMenu) {
  // "P" and Enter choose the credits from the info menu; each costs a 5 ms
  // click, so the credits start 10 ms in.
  constexpr std::int64_t kStartMs = 10;
  constexpr std::int64_t kEighthHandleMs = kStartMs + kCheckpointsMs[7] - 1000;
  struct Case {
    const char* what;
    std::int64_t typed_at_ms;
    std::vector<std::uint8_t> codes;
    bool ends_program;
  };
  for (const Case& c : {
           Case{"the later of two keys in the eighth handle", kEighthHandleMs, {'a', 27}, false},
           Case{"the second code of Alt+X in the eighth handle", kEighthHandleMs, {0, 45}, true},
           Case{"a key after the eighth handle", kStartMs + kCheckpointsMs[7] + 1, {27}, false},
       }) {
    SCOPED_TRACE(c.what);
    SetUp();
    Device().AddKeys(0, {'P', 13});
    Device().AddKeys(c.typed_at_ms, c.codes);
    bool returned = false;
    auto exit = RunToExit([&] {
      ShowInfoPanel();
      returned = true;
    });
    EXPECT_EQ(exit.has_value(), c.ends_program);
    if (exit) {
      EXPECT_EQ(exit->code, 1);
    }
    EXPECT_EQ(returned, !c.ends_program);
    EXPECT_EQ(Device().KeysLeft(), 0u);

    // The credits played to the end, and the menu read the last code with
    // the panel drawn anew, its first item lit.
    const Frame* closing = WaitBeginningAt(kStartMs + kWholeRunMs - 3000);
    ASSERT_NE(closing, nullptr);
    EXPECT_TRUE(TextAt(closing->screen, 15, 25, "        (212) 555-0142", 8, 7));
    ASSERT_FALSE(KeyFrames().empty());
    const KeyFrame& last = KeyFrames().back();
    EXPECT_EQ(last.code, c.codes.back());
    EXPECT_EQ(last.at_ms, kStartMs + kWholeRunMs);
    EXPECT_TRUE(TextAt(last.screen, 17, 34, "    Written by Morvane Tuskel   ", 8, 7));
    EXPECT_TRUE(TextAt(last.screen, 11, 13, " READ INFO ", 14, 0));
  }
}

}  // namespace
