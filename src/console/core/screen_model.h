#pragma once
// The 80x25 text screen as the program sees it: cells of (code, attribute),
// the cursor and the current colours. It is the one truth of what is on
// screen; devices only mirror it.

#include <array>
#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attr = 0x07;  // DOS attribute: bits 0-3 fg, 4-6 bg, 7 blink

  int Foreground() const { return attr & 0x0F; }
  int Background() const { return (attr >> 4) & 0x07; }
  bool Blink() const { return (attr & 0x80) != 0; }
  friend bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::uint8_t MakeAttr(int fg, int bg, bool blink) {
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}

class ScreenModel {
 public:
  // Columns and rows are 1-based, as in every console operation.
  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }
  int CursorColumn() const { return cursor_column_; }
  int CursorRow() const { return cursor_row_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  bool Blink() const { return blink_; }
  std::uint8_t Attr() const { return MakeAttr(foreground_, background_, blink_); }

  // The console operations, applied to the model. Values are already known
  // to lie in 0..255; positions off the screen are ignored here.
  void MoveCursor(int column, int row);
  void SetForeground(int colour);
  void SetBackground(int colour);
  void ClearScreen();
  // Returns true when the code was the bell (7), which only the device can sound.
  bool PutChar(std::uint8_t code);

  // Start-up state: the colours of the cell under the cursor, blink off.
  void Reset();

  friend bool operator==(const ScreenModel&, const ScreenModel&) = default;

 private:
  void LineFeed();

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  bool blink_ = false;
};
