/*
 * Turns a position and size passed as arguments into one drawing call. Boxes and runs go through
 * DrawState, which keeps those values afterwards, so a later primitive starts from them unless the
 * pen is set again. Text and glyphs go straight to the console and leave the pen alone.
 */
#include "screenkit/placing.h"

#include <cstdint>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "screenkit/draw_state.h"
#include "screenkit/primitives.h"

namespace {

void PlaceBox(int column, int row, int width, int height) {
  DrawState.PenX = static_cast<std::int16_t>(column);
  DrawState.PenY = static_cast<std::int16_t>(row);
  DrawState.BoxWidth = static_cast<std::int16_t>(width);
  DrawState.BoxHeight = static_cast<std::int16_t>(height);
}

}  // namespace

void FrameAt(int column, int row, int width, int height) {
  PlaceBox(column, row, width, height);
  DrawFrame();
}

void BevelBoxAt(int column, int row, int width, int height) {
  PlaceBox(column, row, width, height);
  DrawBevelBox();
}

// Overwrites FillChar as well as FillCount; a count below 1 draws nothing but still moves the
// cursor.
void BlockRunAt(int column, int row, int count) {
  DrawState.PenX = static_cast<std::int16_t>(column);
  DrawState.PenY = static_cast<std::int16_t>(row);
  DrawState.FillCount = static_cast<std::int16_t>(count);
  DrawState.FillChar = cp437::kFullBlock;
  DrawRun();
}

void PutTextAt(const PlacedText& placed) {
  MoveCursor(placed.column, placed.row);
  PutText(placed.text);
  EndLine();
}

void PutGlyphAt(const PlacedGlyph& placed) {
  MoveCursor(placed.column, placed.row);
  PutChar(placed.glyph);
  EndLine();
}
