/*
 * Checks the logo from two sides: the drawn screen against the cell picture in logo_picture.h, and
 * the table of strokes by itself. The drawing tests also require that the colours and DrawState
 * end as they were before the call. The table test draws nothing, so it can name the very stroke
 * that breaks a rule.
 */
#include <array>

#include "console/core/cp437_codes.h"
#include "screens/logo.h"
#include "screens/screens.h"
#include "support/expected_screen.h"
#include "support/fixture.h"
#include "logo_picture.h"

namespace {

using namespace cp437;

using LogoTest = ConsoleTest;

struct Scheme {
  const char* name;
  int top_row, stroke_background, edge_background;
};

// Both uses draw the same picture; only its row and the two backgrounds move.
constexpr Scheme kSchemes[] = {
    {"intro", 10, 7, 0},
    {"credits", 4, 0, 7},
};

TEST_F(LogoTest, DrawsTheSamePictureInBothColourSchemes) {
  for (const Scheme& scheme : kSchemes) {
    SCOPED_TRACE(scheme.name);
    // The framework runs SetUp once for the whole test, so each scheme calls it again to start
    // over.
    SetUp();
    // The screen around the logo is the edge background, as in both uses;
    // the strokes are written in the foreground 8 the callers leave.
    SetForeground(8);
    SetBackground(scheme.edge_background);
    ClearScreen();

    DrawLogo(scheme.top_row, scheme.stroke_background, scheme.edge_background);

    ExpectedScreen expected(scheme.edge_background);
    ExpectLogo(expected, scheme.top_row, scheme.stroke_background, scheme.edge_background);
    EXPECT_TRUE(expected.Matches(Shown()));
    EXPECT_EQ(Shown().Foreground(), 8);
    EXPECT_EQ(Shown().Background(), scheme.edge_background);
  }
}

TEST_F(LogoTest, LeavesEveryDrawStateFieldAsItFoundIt) {
  DrawState =
      DrawStateRecord{11, 12, 2, kFullBlock, 67, 18, 10, 16, 8, 8, 10, 7, 4, 61, 44, 'Z', 27};
  // The copy is compared after each call, so a field that either scheme changes and does not put
  // back fails the test.
  const DrawStateRecord before = DrawState;
  DrawLogo(4, 0, 7);
  EXPECT_EQ(DrawState, before);
  DrawLogo(10, 7, 0);
  EXPECT_EQ(DrawState, before);
}

struct LetterBox {
  int first_column, last_column;
};
// The boxes hold the strokes' blanks only. The edges may lie one column outside: 25 and 33, 36 and
// 44, 47 and 55.
constexpr LetterBox kBoxes[] = {{26, 32}, {37, 43}, {48, 54}};

TEST(LogoStrokes, StayInTheirBoxesInOrderWithRoomForEdges) {
  std::array<std::array<bool, 5>, 3> box_rows_used{};
  for (std::size_t i = 0; i < kLogoStrokes.size(); ++i) {
    const LogoStroke& stroke = kLogoStrokes[i];
    SCOPED_TRACE(testing::Message() << "stroke " << i << " (row " << stroke.row << ", column "
                                    << stroke.first_column << ", length " << stroke.length << ")");
    EXPECT_GE(stroke.row, 0);
    EXPECT_LE(stroke.row, 4);
    EXPECT_GE(stroke.length, 1);
    // The last column is inclusive: a stroke from 37 with length 7 ends at 43, just inside the
    // second box.
    int last_column = stroke.first_column + stroke.length - 1;
    int box = -1;
    for (int b = 0; b < 3; ++b)
      if (stroke.first_column >= kBoxes[b].first_column &&
          last_column <= kBoxes[b].last_column)
        box = b;
    // This must stop the test, since box is an index below and -1 would reach outside the array.
    ASSERT_NE(box, -1) << "not inside one letter's box";
    // A bad row has only been reported above and the test goes on, so the row is checked again
    // before it is used as an index.
    if (stroke.row >= 0 && stroke.row <= 4) box_rows_used[box][stroke.row] = true;

    if (i == 0) continue;
    const LogoStroke& before = kLogoStrokes[i - 1];
    EXPECT_TRUE(before.row < stroke.row ||
                (before.row == stroke.row && before.first_column < stroke.first_column))
        << "out of order";
    if (before.row == stroke.row) {
      // One free column takes the dark edge of the stroke before, the other the light edge of this
      // one. In the picture's fourth row, 30 - (26 + 2) = 2 is just enough.
      EXPECT_GE(stroke.first_column - (before.first_column + before.length), 2)
          << "fewer than two free columns after the stroke before";
    }
  }
  // Each of the three letters reaches from the logo's top row to its bottom.
  for (int b = 0; b < 3; ++b)
    for (int row = 0; row < 5; ++row)
      EXPECT_TRUE(box_rows_used[b][row]) << "letter " << b + 1 << " has no stroke on row " << row;
}

}  // namespace
