#include <array>
#include <string_view>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"
#include "screenkit/letter_effects.h"
#include "screenkit/placing.h"
#include "screenkit/primitives.h"
#include "screens/group_banner.h"
#include "screens/screens.h"

namespace {

auto& S = DrawState;

constexpr int kSeparator = cp437::kLeftHalfBlock;

// Labels are right-aligned by their leading blanks; every value begins with
// a blank, one column after the separator.
constexpr std::array<PlacedText, 8> kLabels{{
    {6, 9, "    Game"},
    {6, 10, " Release"},
    {6, 11, "    Type"},
    {6, 12, "  Rating"},
    {43, 9, " Solved By"},
    {43, 10, "  Released"},
    {43, 11, "Disply/Snd"},
    {43, 12, "Difficulty"},
}};

constexpr std::array<PlacedText, 8> kValues{{
    {16, 9, " Vortelandrix 2 "},
    {16, 10, " Hints/SaveGame "},
    {16, 11, " Action/RPG "},
    {16, 12, " 10 - Outstanding!     "},
    {55, 9, " Brak Oxu "},
    {55, 10, " 11/27/92 "},
    {55, 11, " MCGA 256/SB "},
    {55, 12, " 8 - Difficult "},
}};

constexpr std::array<PlacedText, 4> kNotes{{
    {6, 16, "    Well this is one of the best games of the year. The SB music is "},
    {6, 17, "  awsome, and the role playing aspects of this game are challenging."},
    {6, 18, "  We have included a SaveGame along with the Hint File, so you can"},
    {6, 19, "  skip directly to the endding. Enjoy.   "},
}};

template <std::size_t N>
void WriteAll(int colour, const std::array<PlacedText, N>& texts) {
  SetForeground(colour);
  for (const PlacedText& placed : texts) PutTextAt(placed);
}

// A caption between two squares, all on one row.
void Caption(int column, int row, std::string_view text) {
  MoveCursor(column, row);
  PutChar(cp437::kSmallSquare);
  PutText(text);
  PutChar(cp437::kSmallSquare);
  EndLine();
}

// Four separator cells down from row 9, walking PenY.
void SeparatorColumn() {
  S.PenY = 9;
  CountedLoop(S.StepIndex, 1, 4, [] {
    MoveCursor(S.PenX, S.PenY);
    PutChar(kSeparator);
    EndLine();
    S.PenY = static_cast<std::int16_t>(S.PenY + 1);
  });
}

}  // namespace

void ShowReleaseInfo() {
  SetBackground(0);
  ClearScreen();
  WaitMs(200);  // a moment of black screen; the cursor is not parked for it

  FrameAt(5, 4, 70, 2);
  DrawGroupBanner(5, 7);
  SetForeground(7);
  Caption(29, 7, " Release Information ");
  Caption(32, 14, " Release Notes ");
  FrameAt(5, 8, 34, 5);
  FrameAt(41, 8, 34, 5);
  FrameAt(5, 15, 70, 5);

  S.PenX = 15;  // in the colour 8 that the frames leave
  SeparatorColumn();
  S.PenX = 54;
  SetForeground(8);
  SeparatorColumn();

  WriteAll(8, kLabels);
  WriteAll(7, kValues);
  WriteAll(8, kNotes);

  S.PenX = 25;
  S.PenY = 21;
  PromptAnyKey();
}
