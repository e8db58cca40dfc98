// Fuzzes the screen model with every operation and any value, checking the
// promises the rest of the program relies on.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "console/core/screen_model.h"
#include "fuzz_check.h"

namespace {

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// Compares the grid alone. The cursor and the current colours are left out, so callers check those
// separately.
bool SameCells(const ScreenModel& a, const ScreenModel& b) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!(a.At(column, row) == b.At(column, row))) return false;
    }
  }
  return true;
}

bool SameColours(const ScreenModel& a, const ScreenModel& b) {
  return a.Foreground() == b.Foreground() && a.Background() == b.Background() &&
         a.Blink() == b.Blink();
}

// A blank cell is code 32 plus an attribute, so a space left in other colours counts as not blank.
bool RowBlank(const ScreenModel& model, int row, std::uint8_t attr) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    if (!(model.At(column, row) == Cell{32, attr})) return false;
  }
  return true;
}

// Each row must equal the one below it in the earlier state, so the old top row is gone. The loop
// stops one short of the last row because row + 1 would leave the grid. The last row must be blank
// in the colours current before the scroll.
bool ScrolledUp(const ScreenModel& after, const ScreenModel& before) {
  for (int row = 1; row < kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!(after.At(column, row) == before.At(column, row + 1))) return false;
    }
  }
  return RowBlank(after, kScreenRows, before.Attr());
}

// Mostly values near the screen, sometimes any int at all.
int AnyValue(FuzzedDataProvider& data) {
  // The full int range brings in negative and huge values. The narrow range, -2 to 300, makes
  // positions on the screen and just off its edges come up often, along with colours either side
  // of 16.
  if (data.ConsumeBool()) return data.ConsumeIntegral<int>();
  return data.ConsumeIntegralInRange(-2, 300);
}

// `before` is the state just ahead of a single PutChar, and `after` the state that call left.
// Expected positions are worked out from the cursor in `before`.
void CheckPutChar(const ScreenModel& before, const ScreenModel& after, std::uint8_t code,
                  bool bell) {
  const int column = before.CursorColumn();
  const int row = before.CursorRow();
  Require(bell == (code == 7), "only code 7 is the bell");
  Require(SameColours(before, after), "PutChar keeps the colours");
  switch (code) {
    case 7:
      Require(after == before, "the bell changes nothing on screen");
      return;
    case 8:
      Require(SameCells(before, after), "backspace erases nothing");
      // At column 1, max(1, 0) keeps the cursor at 1 instead of moving it up to the end of the
      // previous row.
      Require(after.CursorColumn() == std::max(1, column - 1) && after.CursorRow() == row,
              "backspace moves left, not past column 1");
      return;
    case 13:
      Require(SameCells(before, after), "carriage return writes nothing");
      Require(after.CursorColumn() == 1 && after.CursorRow() == row, "CR goes to column 1");
      return;
    case 10:
      Require(after.CursorColumn() == column, "line feed keeps the column");
      if (row < kScreenRows) {
        Require(SameCells(before, after) && after.CursorRow() == row + 1, "LF moves down");
      } else {
        Require(after.CursorRow() == kScreenRows && ScrolledUp(after, before),
                "LF on the last row scrolls");
      }
      return;
    default:
      break;
  }
  const Cell written{code, before.Attr()};
  // Three cases: short of the last column, the last column of a higher row, and the last cell of
  // the screen, where the wrap also scrolls.
  if (column < kScreenColumns) {
    Require(after.At(column, row) == written, "a glyph lands under the cursor");
    Require(after.CursorColumn() == column + 1 && after.CursorRow() == row, "cursor advances");
  } else if (row < kScreenRows) {
    Require(after.At(column, row) == written, "a glyph lands under the cursor");
    Require(after.CursorColumn() == 1 && after.CursorRow() == row + 1, "wrap at column 80");
  } else {
    // The glyph goes into the last row first and the scroll then lifts it, so it is looked for one
    // row higher.
    Require(after.At(column, row - 1) == written, "the last cell scrolls up with its glyph");
    Require(RowBlank(after, kScreenRows, before.Attr()), "scrolling blanks the new row");
    Require(after.CursorColumn() == 1 && after.CursorRow() == kScreenRows, "wrap and scroll");
  }
}

void FuzzScreen(FuzzedDataProvider& data) {
  ScreenModel model;
  // Choosing an operation uses up input, so the loop ends. If the bytes run out partway through an
  // operation, the provider returns the lowest value of the range, and AnyValue gives -2.
  while (data.remaining_bytes() > 0) {
    const ScreenModel before = model;
    switch (data.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        // Two separate statements fix the order in which the input is read; as call arguments
        // their order would be up to the compiler.
        const int column = AnyValue(data);
        const int row = AnyValue(data);
        model.MoveCursor(column, row);
        Require(SameCells(before, model) && SameColours(before, model), "a move only moves");
        // One bad coordinate rejects the whole move: column 5 with row 300 must leave both where
        // they were.
        if (OnScreen(column, row)) {
          Require(model.CursorColumn() == column && model.CursorRow() == row, "moves there");
        } else {
          Require(model.CursorColumn() == before.CursorColumn() &&
                      model.CursorRow() == before.CursorRow(),
                  "a move off the screen is ignored");
        }
        break;
      }
      case 1: {
        const int colour = AnyValue(data);
        model.SetForeground(colour);
        // For example, 30 gives foreground 14 with blink on, while -1 gives 15 with blink off,
        // since -1 is below 16.
        Require(model.Foreground() == (colour & 15) && model.Blink() == (colour >= 16) &&
                    model.Background() == before.Background(),
                "foreground rule");
        break;
      }
      case 2: {
        const int colour = AnyValue(data);
        model.SetBackground(colour);
        // Only the low three bits count: 12 gives background 4, and blink stays as it was.
        Require(model.Background() == (colour & 7) && model.Foreground() == before.Foreground() &&
                    model.Blink() == before.Blink(),
                "background rule");
        break;
      }
      case 3:
        model.ClearScreen();
        for (int row = 1; row <= kScreenRows; ++row) {
          Require(RowBlank(model, row, before.Attr()), "clear blanks every cell in the colours");
        }
        Require(model.CursorColumn() == 1 && model.CursorRow() == 1, "clear homes the cursor");
        break;
      case 4:
        model.Reset();
        Require(model == ScreenModel{}, "reset gives the start-up state");
        break;
      default: {
        const auto code = data.ConsumeIntegral<std::uint8_t>();
        const bool bell = model.PutChar(code);
        CheckPutChar(before, model, code, bell);
        break;
      }
    }
    // Checked after each operation, since the next pass uses this cursor position to index cells.
    Require(OnScreen(model.CursorColumn(), model.CursorRow()), "the cursor is always on screen");
    Require(model.Foreground() >= 0 && model.Foreground() <= 15, "foreground is 0..15");
    Require(model.Background() >= 0 && model.Background() <= 7, "background is 0..7");
  }
}

}  // namespace

// Each input starts from a new model, so a failing one can be replayed alone. A broken promise
// aborts inside Require and does not reach the return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  FuzzScreen(data);
  return 0;
}
