// The drawing primitives: the cells they draw, checked over the whole
// screen, and what they leave in DrawState and in the console.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"
#include "screenkit/primitives.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "support/screen_check.h"
#include "support/test_names.h"

namespace {

using namespace cp437;

// The record as a caller leaves it before a primitive: every field holds a
// value of its own, so a field that a primitive touches by mistake shows.
DrawStateRecord BusyRecord() {
  // Value-initialised, so a field not set here would start at zero. Tests copy the record into
  // DrawState and overwrite only the fields their case needs; unchanged, it describes a run of 9
  // blocks, or a box 6 wide and 3 high, at (10, 5).
  DrawStateRecord record{};
  record.FillIndex = 55;
  record.EdgeIndex = 77;
  record.Choice = 2;
  record.FillChar = kFullBlock;
  record.FillCount = 9;
  record.PenX = 10;
  record.PenY = 5;
  record.EdgeRow = 66;
  record.LightColor = 15;
  record.ShadeColor = 8;
  record.MarkerColor = 10;
  record.StepIndex = 99;
  record.BoxHeight = 3;
  record.BoxLast = 44;
  record.BoxWidth = 6;
  record.Glyph = 'g';
  record.LastKey = 13;
  return record;
}

// Names the fields that differ, or returns success.
::testing::AssertionResult SameRecord(const DrawStateRecord& actual,
                                      const DrawStateRecord& expected) {
  // The getter widens each field to int, so fields of different integer types fit one table and
  // Glyph is reported as a number, not a character. Lambdas without captures convert to the plain
  // function pointer.
  struct Field {
    const char* name;
    int (*get)(const DrawStateRecord&);
  };
  // The comparison covers just the fields listed here, so a field added to the record needs a row
  // of its own to be checked.
  static const Field kFields[] = {
      {"FillIndex", [](const DrawStateRecord& r) -> int { return r.FillIndex; }},
      {"EdgeIndex", [](const DrawStateRecord& r) -> int { return r.EdgeIndex; }},
      {"Choice", [](const DrawStateRecord& r) -> int { return r.Choice; }},
      {"FillChar", [](const DrawStateRecord& r) -> int { return r.FillChar; }},
      {"FillCount", [](const DrawStateRecord& r) -> int { return r.FillCount; }},
      {"PenX", [](const DrawStateRecord& r) -> int { return r.PenX; }},
      {"PenY", [](const DrawStateRecord& r) -> int { return r.PenY; }},
      {"EdgeRow", [](const DrawStateRecord& r) -> int { return r.EdgeRow; }},
      {"LightColor", [](const DrawStateRecord& r) -> int { return r.LightColor; }},
      {"ShadeColor", [](const DrawStateRecord& r) -> int { return r.ShadeColor; }},
      {"MarkerColor", [](const DrawStateRecord& r) -> int { return r.MarkerColor; }},
      {"StepIndex", [](const DrawStateRecord& r) -> int { return r.StepIndex; }},
      {"BoxHeight", [](const DrawStateRecord& r) -> int { return r.BoxHeight; }},
      {"BoxLast", [](const DrawStateRecord& r) -> int { return r.BoxLast; }},
      {"BoxWidth", [](const DrawStateRecord& r) -> int { return r.BoxWidth; }},
      {"Glyph", [](const DrawStateRecord& r) -> int { return r.Glyph; }},
      {"LastKey", [](const DrawStateRecord& r) -> int { return r.LastKey; }},
  };
  // Collects every mismatch before failing, one line each, such as "FillIndex is 4, wanted 55". An
  // empty string at the end means that the records agree.
  std::string differences;
  for (const Field& field : kFields) {
    int got = field.get(actual), want = field.get(expected);
    if (got != want)
      differences += std::string(field.name) + " is " + std::to_string(got) + ", wanted " +
                     std::to_string(want) + "\n";
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// ---- DrawRun --------------------------------------------------------------

struct RunCell {
  int column, row;
};

// One DrawRun call: the pen, count and character going in, then the cells, cursor and FillIndex
// expected afterwards. An empty list of cells means that the screen must stay as cleared.
struct RunCase {
  const char* name;
  int pen_x, pen_y, fill_count, fill_char;
  std::vector<RunCell> filled;
  int cursor_column, cursor_row;
  // Equals the count after a run that draws, and stays at BusyRecord's 55 when the count is zero
  // or negative, since the loop must not touch it.
  int fill_index_after;
};

// GoogleTest finds this overload by the argument's type and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// In the row that crosses column 80, four cells from column 78 fill 78, 79 and 80 of row 3 and
// then column 1 of row 4, which leaves the cursor at (2, 4).
const RunCase kRuns[] = {
    {.name = "FourCells",
     .pen_x = 20, .pen_y = 10, .fill_count = 4, .fill_char = kFullBlock,
     .filled = {{20, 10}, {21, 10}, {22, 10}, {23, 10}},
     .cursor_column = 24, .cursor_row = 10, .fill_index_after = 4},
    {.name = "OneCell",
     .pen_x = 1, .pen_y = 1, .fill_count = 1, .fill_char = 'A',
     .filled = {{1, 1}},
     .cursor_column = 2, .cursor_row = 1, .fill_index_after = 1},
    {.name = "AcrossColumn80ContinuesOnTheNextRow",
     .pen_x = 78, .pen_y = 3, .fill_count = 4, .fill_char = kFullBlock,
     .filled = {{78, 3}, {79, 3}, {80, 3}, {1, 4}},
     .cursor_column = 2, .cursor_row = 4, .fill_index_after = 4},
    {.name = "CountZeroMovesTheCursorOnly",
     .pen_x = 20, .pen_y = 10, .fill_count = 0, .fill_char = kFullBlock,
     .filled = {},
     .cursor_column = 20, .cursor_row = 10, .fill_index_after = 55},
    {.name = "NegativeCountMovesTheCursorOnly",
     .pen_x = 20, .pen_y = 10, .fill_count = -5, .fill_char = kFullBlock,
     .filled = {},
     .cursor_column = 20, .cursor_row = 10, .fill_index_after = 55},
};

class DrawRunCase : public ConsoleTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(DrawRunCase, FillsTheCellsInTheCurrentColoursAndLeavesTheCursorAfterThem) {
  const RunCase& c = GetParam();
  // Both colours are set before the clear, so the blank screen already has background 2 and
  // matches the ExpectedScreen(2) built below.
  SetForeground(14);
  SetBackground(2);
  ClearScreen();
  DrawState = BusyRecord();
  DrawState.PenX = static_cast<std::int16_t>(c.pen_x);
  DrawState.PenY = static_cast<std::int16_t>(c.pen_y);
  DrawState.FillCount = static_cast<std::int16_t>(c.fill_count);
  DrawState.FillChar = static_cast<std::int16_t>(c.fill_char);
  // Copied after the inputs are in place and before the call, so FillIndex is the one field
  // allowed to differ; the pen, count and character must come back unchanged.
  DrawStateRecord expected_record = DrawState;
  expected_record.FillIndex = static_cast<std::int16_t>(c.fill_index_after);

  DrawRun();

  ExpectedScreen expected(2);
  for (const RunCell& cell : c.filled) expected.Glyph(cell.column, cell.row, c.fill_char, 14, 2);
  EXPECT_TRUE(expected.Matches(Shown()));
  EXPECT_EQ(Shown().CursorColumn(), c.cursor_column);
  EXPECT_EQ(Shown().CursorRow(), c.cursor_row);
  EXPECT_EQ(Shown().Foreground(), 14);
  EXPECT_EQ(Shown().Background(), 2);
  EXPECT_TRUE(SameRecord(DrawState, expected_record));
}

INSTANTIATE_TEST_SUITE_P(Runs, DrawRunCase, ::testing::ValuesIn(kRuns),
                         RowName());

// ---- DrawFrame and DrawBevelBox --------------------------------------------

struct EdgeRun {
  // A stretch within one row, both end columns included. Corners and the cells of the vertical
  // sides are runs whose first and last columns are equal.
  int row, first_column, last_column, glyph, fg;
};

// One box call with its expected outline and leftovers. BoxLast ends at pen_x + width - 1, and
// EdgeRow at the bottom row. StepIndex ends one below BoxLast, as 14 and 15 for width 6, except
// that width 1 leaves both at 10 and width 0 leaves StepIndex untouched.
struct BoxCase {
  const char* name;
  bool bevel;
  // Width and height count steps to the opposite side, not cells: 6 by 3 at (10, 5) covers columns
  // 10 to 16 and rows 5 to 8. A height of zero or less puts the bottom on the pen's row, over the
  // top edge. At width zero the right side covers the left, yet the bottom right corner still
  // lands at column 11.
  int pen_x, pen_y, width, height;
  // Values above 15 are drawn as 15 and also written back, so 20 and 16 both come out as 15 in
  // light_out and shade_out. DrawFrame uses 7 and 8 whatever these hold and leaves them alone.
  int light_in, shade_in;  // LightColor and ShadeColor at the call (bevel only)
  int background_at_call;
  std::vector<EdgeRun> cells;  // on background 7 (bevel) or the one at the call (frame)
  // Left in DrawState:
  int box_last, edge_row, edge_index, step_index, light_out, shade_out;
  // Left in the console:
  int cursor_row, fg_out, bg_out;
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

// Before each box: EdgeIndex 77 and StepIndex 99, so that a loop that must
// not run shows by leaving them alone.
const BoxCase kBoxes[] = {
    {.name = "FrameSixByThreeOnBlue",
     .bevel = false, .pen_x = 10, .pen_y = 5, .width = 6, .height = 3,
     .light_in = 15, .shade_in = 8, .background_at_call = 1,
     .cells = {{5, 10, 10, kTopLeftCorner, 7}, {5, 11, 15, kHorizontalLine, 7},
               {5, 16, 16, kTopRightCorner, 8}, {6, 10, 10, kVerticalLine, 7},
               {6, 16, 16, kVerticalLine, 8}, {7, 10, 10, kVerticalLine, 7},
               {7, 16, 16, kVerticalLine, 8}, {8, 10, 10, kBottomLeftCorner, 7},
               {8, 11, 15, kHorizontalLine, 8}, {8, 16, 16, kBottomRightCorner, 8}},
     .box_last = 15, .edge_row = 8, .edge_index = 3, .step_index = 14,
     .light_out = 15, .shade_out = 8,
     .cursor_row = 9, .fg_out = 8, .bg_out = 1},
    {.name = "BevelSixByThreeInYellowAndRed",
     .bevel = true, .pen_x = 10, .pen_y = 5, .width = 6, .height = 3,
     .light_in = 14, .shade_in = 4, .background_at_call = 0,
     .cells = {{5, 10, 10, kTopLeftCorner, 14}, {5, 11, 15, kHorizontalLine, 14},
               {5, 16, 16, kTopRightCorner, 4}, {6, 10, 10, kVerticalLine, 14},
               {6, 16, 16, kVerticalLine, 4}, {7, 10, 10, kVerticalLine, 14},
               {7, 16, 16, kVerticalLine, 4}, {8, 10, 10, kBottomLeftCorner, 14},
               {8, 11, 15, kHorizontalLine, 4}, {8, 16, 16, kBottomRightCorner, 4}},
     .box_last = 15, .edge_row = 8, .edge_index = 3, .step_index = 14,
     .light_out = 14, .shade_out = 4,
     .cursor_row = 9, .fg_out = 4, .bg_out = 7},
    {.name = "FrameWidthOne",
     .bevel = false, .pen_x = 10, .pen_y = 5, .width = 1, .height = 2,
     .light_in = 15, .shade_in = 8, .background_at_call = 0,
     .cells = {{5, 10, 10, kTopLeftCorner, 7}, {5, 11, 11, kTopRightCorner, 8},
               {6, 10, 10, kVerticalLine, 7}, {6, 11, 11, kVerticalLine, 8},
               {7, 10, 10, kBottomLeftCorner, 7}, {7, 11, 11, kBottomRightCorner, 8}},
     .box_last = 10, .edge_row = 7, .edge_index = 2, .step_index = 10,
     .light_out = 15, .shade_out = 8,
     .cursor_row = 8, .fg_out = 8, .bg_out = 0},
    {.name = "FrameHeightZeroDrawsTheBottomOverTheTop",
     .bevel = false, .pen_x = 10, .pen_y = 5, .width = 4, .height = 0,
     .light_in = 15, .shade_in = 8, .background_at_call = 0,
     .cells = {{5, 10, 10, kBottomLeftCorner, 7}, {5, 11, 13, kHorizontalLine, 8},
               {5, 14, 14, kBottomRightCorner, 8}},
     .box_last = 13, .edge_row = 5, .edge_index = 77, .step_index = 12,
     .light_out = 15, .shade_out = 8,
     .cursor_row = 6, .fg_out = 8, .bg_out = 0},
    {.name = "BevelNegativeHeightAsHeightZero",
     .bevel = true, .pen_x = 10, .pen_y = 5, .width = 4, .height = -2,
     .light_in = 15, .shade_in = 8, .background_at_call = 3,
     .cells = {{5, 10, 10, kBottomLeftCorner, 15}, {5, 11, 13, kHorizontalLine, 8},
               {5, 14, 14, kBottomRightCorner, 8}},
     .box_last = 13, .edge_row = 5, .edge_index = 77, .step_index = 12,
     .light_out = 15, .shade_out = 8,
     .cursor_row = 6, .fg_out = 8, .bg_out = 7},
    {.name = "FrameWidthZeroDrawsTheRightSideOverTheLeft",
     .bevel = false, .pen_x = 10, .pen_y = 5, .width = 0, .height = 2,
     .light_in = 15, .shade_in = 8, .background_at_call = 0,
     .cells = {{5, 10, 10, kTopRightCorner, 8}, {6, 10, 10, kVerticalLine, 8},
               {7, 10, 10, kBottomLeftCorner, 7}, {7, 11, 11, kBottomRightCorner, 8}},
     .box_last = 9, .edge_row = 7, .edge_index = 2, .step_index = 99,
     .light_out = 15, .shade_out = 8,
     .cursor_row = 8, .fg_out = 8, .bg_out = 0},
    {.name = "BevelColoursAbove15AreClampedTo15",
     .bevel = true, .pen_x = 10, .pen_y = 5, .width = 6, .height = 3,
     .light_in = 20, .shade_in = 16, .background_at_call = 0,
     .cells = {{5, 10, 10, kTopLeftCorner, 15}, {5, 11, 15, kHorizontalLine, 15},
               {5, 16, 16, kTopRightCorner, 15}, {6, 10, 10, kVerticalLine, 15},
               {6, 16, 16, kVerticalLine, 15}, {7, 10, 10, kVerticalLine, 15},
               {7, 16, 16, kVerticalLine, 15}, {8, 10, 10, kBottomLeftCorner, 15},
               {8, 11, 15, kHorizontalLine, 15}, {8, 16, 16, kBottomRightCorner, 15}},
     .box_last = 15, .edge_row = 8, .edge_index = 3, .step_index = 14,
     .light_out = 15, .shade_out = 15,
     .cursor_row = 9, .fg_out = 15, .bg_out = 7},
    {.name = "BevelOnlyTheShadeAbove15",
     .bevel = true, .pen_x = 10, .pen_y = 5, .width = 6, .height = 3,
     .light_in = 7, .shade_in = 200, .background_at_call = 0,
     .cells = {{5, 10, 10, kTopLeftCorner, 7}, {5, 11, 15, kHorizontalLine, 7},
               {5, 16, 16, kTopRightCorner, 15}, {6, 10, 10, kVerticalLine, 7},
               {6, 16, 16, kVerticalLine, 15}, {7, 10, 10, kVerticalLine, 7},
               {7, 16, 16, kVerticalLine, 15}, {8, 10, 10, kBottomLeftCorner, 7},
               {8, 11, 15, kHorizontalLine, 15}, {8, 16, 16, kBottomRightCorner, 15}},
     .box_last = 15, .edge_row = 8, .edge_index = 3, .step_index = 14,
     .light_out = 7, .shade_out = 15,
     .cursor_row = 9, .fg_out = 15, .bg_out = 7},
};

class BoxDrawing : public ConsoleTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxDrawing, DrawsTheOutlineOnlyAndLeavesTheStatedValues) {
  const BoxCase& c = GetParam();
  // No case expects foreground 3 at the end, so fg_out can match only if the box routine set the
  // colour itself.
  SetForeground(3);
  SetBackground(c.background_at_call);
  ClearScreen();
  DrawState = BusyRecord();
  DrawState.PenX = static_cast<std::int16_t>(c.pen_x);
  DrawState.PenY = static_cast<std::int16_t>(c.pen_y);
  DrawState.BoxWidth = static_cast<std::int16_t>(c.width);
  DrawState.BoxHeight = static_cast<std::int16_t>(c.height);
  DrawState.LightColor = static_cast<std::int16_t>(c.light_in);
  DrawState.ShadeColor = static_cast<std::int16_t>(c.shade_in);
  // Six fields may change, and the lines below give them their expected values. All others, the
  // pen, BoxWidth and BoxHeight among them, must survive the call, even where the height is
  // negative.
  DrawStateRecord expected_record = DrawState;
  expected_record.BoxLast = static_cast<std::int16_t>(c.box_last);
  expected_record.EdgeRow = static_cast<std::int16_t>(c.edge_row);
  expected_record.EdgeIndex = static_cast<std::int16_t>(c.edge_index);
  expected_record.StepIndex = static_cast<std::int16_t>(c.step_index);
  expected_record.LightColor = static_cast<std::int16_t>(c.light_out);
  expected_record.ShadeColor = static_cast<std::int16_t>(c.shade_out);

  if (c.bevel)
    DrawBevelBox();
  else
    DrawFrame();

  // Everything but the outline keeps the blanks of the cleared screen,
  // the interior included.
  const int cell_bg = c.bevel ? 7 : c.background_at_call;
  // Starts as the cleared screen in the caller's background. The runs are laid over it in cell_bg,
  // so a bevel that filled its interior with 7 would fail on a caller's background of 0 or 3.
  ExpectedScreen expected(c.background_at_call);
  for (const EdgeRun& run : c.cells)
    expected.Run(run.row, run.first_column, run.last_column, run.glyph, run.fg, cell_bg);
  EXPECT_TRUE(expected.Matches(Shown()));
  EXPECT_TRUE(SameRecord(DrawState, expected_record));
  EXPECT_EQ(Shown().CursorColumn(), 1);
  // The cursor rests at column 1 of the row under the bottom edge: a bottom at row 8 gives 9, and
  // the flat boxes at row 5 give 6.
  EXPECT_EQ(Shown().CursorRow(), c.cursor_row);
  // The last colours used stay in effect. For a bevel that is the clamped shade on 7; for a frame
  // it is 8 on the background it was called with.
  EXPECT_EQ(Shown().Foreground(), c.fg_out);
  EXPECT_EQ(Shown().Background(), c.bg_out);
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxDrawing, ::testing::ValuesIn(kBoxes),
                         RowName());

using PrimitivesTest = ConsoleTest;

TEST_F(PrimitivesTest, TextAfterABevelBoxIsInTheShadeOnLightGray) {
  DrawState = BusyRecord();
  DrawState.LightColor = 15;
  // Shade 4 differs from the light colour and from BusyRecord's 8, so the text below shows which
  // of them the box left in effect.
  DrawState.ShadeColor = 4;
  DrawBevelBox();
  MoveCursor(30, 20);
  PutText("shade");
  // Only the foreground is replaced. The second word follows at column 30 + 5 = 35 and still takes
  // background 7 from the box.
  SetForeground(2);
  PutText("own");
  EXPECT_TRUE(TextAt(Shown(), 20, 30, "shade", 4, 7));
  EXPECT_TRUE(TextAt(Shown(), 20, 35, "own", 2, 7));
}

// ---- ParkAndPause -----------------------------------------------------------

TEST_F(PrimitivesTest, ParkAndPauseWaitsTheFull2400MsWhateverKeysAndLeavesThemQueued) {
  SetBackground(0);
  ClearScreen();
  // Starts away from the corner, so that the parked position checked below can only come from the
  // call.
  MoveCursor(12, 7);
  // Three codes wait before the pause begins and a fourth arrives in the middle of it. Neither
  // kind may shorten the pause or be consumed, hence four keys left and no read event.
  Device().AddKeys(0, {'a', 0, 72});
  Device().AddKeys(1000, {27});
  DrawState = BusyRecord();
  const ScreenModel before = Shown();

  ParkAndPause();

  // The pause must be a single wait; a loop of shorter waits adding up to 2400 would fail here.
  EXPECT_EQ(SoundAndWaits(), (std::vector<std::string>{"W2400"}));
  EXPECT_EQ(Device().NowMs(), 2400);
  EXPECT_EQ(Device().KeysLeft(), 4u);
  EXPECT_TRUE(Device().EventsOf(DeviceEvent::Kind::KeyRead).empty());
  // The cursor stood in the corner while the pause ran; nothing was drawn.
  EXPECT_EQ(Device().LastPresented().CursorColumn(), 80);
  EXPECT_EQ(Device().LastPresented().CursorRow(), 25);
  EXPECT_TRUE(ExpectedScreen(0).Matches(Shown()));
  EXPECT_EQ(Shown().Foreground(), before.Foreground());
  EXPECT_TRUE(SameRecord(DrawState, BusyRecord()));
}

// ---- Values the primitives pass on to the console ---------------------------

TEST_F(PrimitivesTest, ValuesOutside0To255ReachingTheConsoleAreRunTimeErrors) {
  struct Case {
    const char* what;
    void (*prepare)();
    // The drawing routines fit this pointer as they are, so one loop can run them all.
    void (*draw)();
  };
  // Covers values below 0 and above 255. Contrast the box table, where a shade of 200 is within
  // range and gets clamped to 15, while a negative colour is not clamped and raises the error.
  const Case cases[] = {
      {"DrawRun at PenX -1", [] { DrawState.PenX = -1; }, DrawRun},
      {"DrawRun at PenY 300", [] { DrawState.PenY = 300; }, DrawRun},
      {"DrawFrame at PenY -4", [] { DrawState.PenY = -4; }, DrawFrame},
      {"DrawBevelBox with LightColor -1", [] { DrawState.LightColor = -1; }, DrawBevelBox},
      {"DrawBevelBox with ShadeColor -2", [] { DrawState.ShadeColor = -2; }, DrawBevelBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restored for every case, because the previous one left its bad value in the global record
    // and may have changed other fields before it threw. Each case then has one wrong field.
    DrawState = BusyRecord();
    c.prepare();
    EXPECT_THROW(c.draw(), RunTimeError);
  }
}

TEST_F(PrimitivesTest, ARunStartingOffTheScreenLandsWhereTheCursorStands) {
  SetForeground(7);
  SetBackground(0);
  ClearScreen();
  // A known position for the cursor, since this is where the run is going to land.
  MoveCursor(40, 12);
  DrawState = BusyRecord();
  // Column 0 lies within 0 to 255, so it raises no error, but screen columns start at 1. The move
  // has no effect and the run starts at (40, 12), with PenY 3 ignored as well.
  DrawState.PenX = 0;
  DrawState.PenY = 3;
  DrawState.FillCount = 2;
  DrawRun();
  EXPECT_TRUE(RunAt(Shown(), 12, 40, 41, kFullBlock, 7, 0));
  // The pen is not corrected to the place where the run was drawn.
  EXPECT_EQ(DrawState.PenX, 0);
}

}  // namespace
