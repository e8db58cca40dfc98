#include <string_view>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/primitives.h"
#include "screens/logo.h"
#include "screens/screens.h"

namespace {

constexpr int kLightEdge = cp437::kRightHalfBlock;  // the white left edge of a stroke
constexpr int kDarkEdge = cp437::kLeftHalfBlock;    // the dark-gray right edge
constexpr std::string_view kBlanks = "       ";  // as long as the widest stroke
static_assert([] {
  for (const LogoStroke& stroke : kLogoStrokes)
    if (stroke.length < 1 || stroke.length > static_cast<int>(kBlanks.size())) return false;
  return true;
}());

constexpr int kIntroTop = 10;
constexpr int kFirstToneHz = 400, kToneStepHz = 200, kToneCount = 4, kToneMs = 600;

}  // namespace

// Touches no DrawState field, so the credits can draw the logo between two
// screens' worth of state without disturbing it.
void DrawLogo(int top_row, int stroke_background, int edge_background) {
  SetBackground(stroke_background);
  for (const LogoStroke& stroke : kLogoStrokes) {
    MoveCursor(stroke.first_column, top_row + stroke.row);
    PutText(kBlanks.substr(0, static_cast<std::size_t>(stroke.length)));
    EndLine();
  }
  SetBackground(edge_background);
  SetForeground(15);
  for (const LogoStroke& stroke : kLogoStrokes) {
    MoveCursor(stroke.first_column - 1, top_row + stroke.row);
    PutChar(kLightEdge);
    EndLine();
  }
  SetForeground(8);
  for (const LogoStroke& stroke : kLogoStrokes) {
    MoveCursor(stroke.first_column + stroke.length, top_row + stroke.row);
    PutChar(kDarkEdge);
    EndLine();
  }
}

void ShowIntro() {
  SetBackground(0);
  ClearScreen();

  MoveCursor(38, 8);
  SetForeground(8);
  PutText(" an ");
  EndLine();
  MoveCursor(34, 16);
  PutText("presentation");
  EndLine();

  DrawLogo(kIntroTop, 7, 0);
  SetForeground(8);
  SetBackground(0);
  ParkCursor();

  // Each tone starts on top of the one before: no silent gap between them.
  for (int i = 0; i < kToneCount; ++i) {
    ToneOn(kFirstToneHz + kToneStepHz * i);
    WaitMs(kToneMs);
  }
  ToneOff();
}
