/*
 * Draws runs and line boxes from inputs in DrawState, whose fields also serve as loop counters and
 * keep their last values. Both boxes share one routine that takes its colour choices as hooks, and
 * the colours they set stay in effect afterwards.
 */
#include "screenkit/primitives.h"

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"

namespace {

using cp437::kBottomLeftCorner, cp437::kBottomRightCorner, cp437::kHorizontalLine;
using cp437::kTopLeftCorner, cp437::kTopRightCorner, cp437::kVerticalLine;

auto& S = DrawState;

// The two boxes differ only in how each edge picks its colour, so one
// routine draws both; the hooks run exactly where the colour is chosen.
template <typename LightEdge, typename ShadeEdge, typename ShadeAfterCorner>
void DrawBox(LightEdge light_edge, ShadeEdge shade_edge, ShadeAfterCorner shade_after_corner) {
  light_edge();
  MoveCursor(S.PenX, S.PenY);
  PutChar(kTopLeftCorner);
  S.BoxLast = static_cast<std::int16_t>(S.PenX + S.BoxWidth - 1);
  // With PenX 15 and BoxWidth 50 this puts 50 lines in columns 16 to 65; the right corner then
  // overwrites column 65, so a box covers BoxWidth + 1 columns.
  CountedLoop(S.StepIndex, S.PenX, S.BoxLast, [] { PutChar(kHorizontalLine); });

  auto side = [] {
    // EdgeRow ends at PenY + BoxHeight, the row where the bottom edge is drawn over the last side
    // cells.
    S.EdgeRow = S.PenY;
    CountedLoop(S.EdgeIndex, 1, S.BoxHeight, [] {
      S.EdgeRow = static_cast<std::int16_t>(S.EdgeRow + 1);
      MoveCursor(S.PenX, S.EdgeRow);
      PutChar(kVerticalLine);
      EndLine();
    });
  };
  side();

  S.PenX = static_cast<std::int16_t>(S.PenX + S.BoxWidth);
  shade_edge();
  MoveCursor(S.PenX, S.PenY);
  PutChar(kTopRightCorner);
  EndLine();
  side();

  // Puts PenX back for the caller and for the bottom edge, which starts from it.
  S.PenX = static_cast<std::int16_t>(S.PenX - S.BoxWidth);
  MoveCursor(S.PenX, S.EdgeRow);
  light_edge();
  PutChar(kBottomLeftCorner);
  shade_after_corner();
  CountedLoop(S.StepIndex, S.PenX, S.BoxLast - 1, [] { PutChar(kHorizontalLine); });
  PutChar(kBottomRightCorner);
  EndLine();
}

}  // namespace

void ParkCursor() { MoveCursor(80, 25); }

void DrawRun() {
  MoveCursor(S.PenX, S.PenY);
  CountedLoop(S.FillIndex, 1, S.FillCount, [] { PutChar(S.FillChar); });
}

void ParkAndPause() {
  ParkCursor();
  WaitMs(2400);
}

void DrawFrame() {
  DrawBox([] { SetForeground(7); }, [] { SetForeground(8); }, [] { SetForeground(8); });
}

void DrawBevelBox() {
  SetBackground(7);
  if (S.LightColor > 15) S.LightColor = 15;
  DrawBox([] { SetForeground(S.LightColor); },
          [] {
            // The clamped value is stored, so the later hook can use it unchecked.
            if (S.ShadeColor > 15) S.ShadeColor = 15;
            SetForeground(S.ShadeColor);
          },
          [] { SetForeground(S.ShadeColor); });
}
