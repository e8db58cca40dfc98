#pragma once
// Shorthands the screens draw with. The box and run shorthands store their
// position and size in DrawState, where the primitives read them, and call
// the primitive; the text and glyph shorthands write one element at a cell,
// followed by the line end every element gets.

#include <string_view>

struct PlacedText {
  int column, row;
  std::string_view text;
};

struct PlacedGlyph {
  int column, row, glyph;
};

void FrameAt(int column, int row, int width, int height);
void BevelBoxAt(int column, int row, int width, int height);
// A run of `count` full blocks from the cell, in the current colours.
void BlockRunAt(int column, int row, int count);
void PutTextAt(const PlacedText& placed);
void PutGlyphAt(const PlacedGlyph& placed);
