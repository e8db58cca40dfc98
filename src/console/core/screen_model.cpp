/*
 * Keeps the cell grid in step with console operations; colour setters touch no cells, but later
 * writes, clears and scrolled-in rows take the current attribute.
 */
#include "console/core/screen_model.h"

void ScreenModel::Reset() { *this = ScreenModel{}; }

void ScreenModel::MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  cursor_column_ = column;
  cursor_row_ = row;
}

void ScreenModel::SetForeground(int colour) {
  // Colour 20 gives foreground 4 with blink; one below 16 turns blink off.
  foreground_ = colour & 0x0F;
  blink_ = colour >= 16;
}

void ScreenModel::SetBackground(int colour) { background_ = colour & 0x07; }

void ScreenModel::ClearScreen() {
  const Cell blank{32, Attr()};
  for (auto& row : cells_) row.fill(blank);
  cursor_column_ = 1;
  cursor_row_ = 1;
}

void ScreenModel::LineFeed() {
  if (cursor_row_ < kScreenRows) {
    ++cursor_row_;
    return;
  }
  // Top row first, so each row is copied before it is overwritten.
  for (int row = 0; row + 1 < kScreenRows; ++row) cells_[row] = cells_[row + 1];
  cells_[kScreenRows - 1].fill(Cell{32, Attr()});
}

bool ScreenModel::PutChar(std::uint8_t code) {
  switch (code) {
    case 7:
      return true;
    case 8:
      if (cursor_column_ > 1) --cursor_column_;
      return false;
    case 10:
      LineFeed();
      return false;
    case 13:
      cursor_column_ = 1;
      return false;
    default:
      cells_[cursor_row_ - 1][cursor_column_ - 1] = Cell{code, Attr()};
      // Wraps at once: a code written at column 80 of row 25 already scrolls the screen.
      if (++cursor_column_ > kScreenColumns) {
        cursor_column_ = 1;
        LineFeed();
      }
      return false;
  }
}
