#include "flow/menus.h"

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "console/core/key_codes.h"
#include "flow/program.h"
#include "screenkit/click.h"
#include "screenkit/draw_state.h"
#include "screenkit/primitives.h"
// A circle by design: the menus call the screens by name; the info panel calls RunInfoMenu.
#include "screens/screens.h"

namespace {

// A menu reads one code at a time and never asks whether a 0 came first, so
// each arrow is also a capital letter (Up 'H', Down 'P', Left 'K', Right 'M'),
// and each quit code two keys.
using key_codes::kUp, key_codes::kDown, key_codes::kLeft, key_codes::kRight;
using key_codes::kEnter, key_codes::kEsc, key_codes::kAltQOrCtrlP, key_codes::kAltXOrMinus;
static_assert(kUp == 'H' && kDown == 'P' && kLeft == 'K' && kRight == 'M');

constexpr MenuItems kMainItems{{
    {"   ABOUT QEN   ", 13, 15, 11, 15, 10},
    {"   QEN SOLVE   ", 33, 15, 31, 15, 10},
    {"  QUIT TO DOS  ", 53, 15, 51, 15, 12},
}};

void DrawItems(const MenuItems& items) {
  for (int number = 1; number <= 3; ++number) {
    const MenuItem& item = items[number - 1];
    if (DrawState.Choice == number) {
      SetForeground(14);
      DrawState.MarkerColor = static_cast<std::int16_t>(item.lit_marker_color);
    } else {
      SetForeground(8);
      DrawState.MarkerColor = 8;
    }
    MoveCursor(item.text_column, item.text_row);
    PutText(item.text);
    EndLine();
    SetBackground(7);
    SetForeground(DrawState.MarkerColor);
    MoveCursor(item.marker_column, item.marker_row);
    PutChar(cp437::kSmallSquare);
    EndLine();
    SetBackground(0);
  }
}

// One pass: draw, read one code, click. Returns the code.
std::uint8_t MenuPass(const MenuItems& items) {
  DrawItems(items);
  ParkCursor();
  DrawState.LastKey = NextKey();
  Click();
  return DrawState.LastKey;
}

void Wrap() {
  if (DrawState.Choice > 3) DrawState.Choice = 1;
  if (DrawState.Choice < 1) DrawState.Choice = 3;
}

// The menus also compare the code with "R" and "A" and move PenX; every
// routine that runs afterwards sets PenX before reading it, so these writes
// are kept only for fidelity.
void PenQuirks(std::uint8_t key) {
  if (key == 'R') DrawState.PenX = 1;
  if (key == 'A') DrawState.PenX = 2;
  if (key == 'A') DrawState.PenX = 3;
}

}  // namespace

void RunMainMenu() {
  SetBackground(0);
  DrawState.Choice = 1;
  for (;;) {
    std::uint8_t key = MenuPass(kMainItems);
    if (key == kLeft) --DrawState.Choice;
    if (key == kRight) ++DrawState.Choice;
    if (key == kAltQOrCtrlP || key == kAltXOrMinus || key == kEsc) QuitWithNotice();
    PenQuirks(key);
    Wrap();
    if (key == kEnter) break;
  }
  switch (DrawState.Choice) {
    case 1: ShowInfoPanel(); break;
    case 2: LaunchSolver(); break;
    default: QuitWithNotice();
  }
}

int RunInfoMenu() {
  SetBackground(0);
  DrawState.Choice = 1;
  for (;;) {
    std::uint8_t key = MenuPass(kInfoMenuItems);
    if (key == kUp) --DrawState.Choice;
    if (key == kDown) ++DrawState.Choice;
    if (key == kAltQOrCtrlP || key == kAltXOrMinus) QuitWithNotice();
    if (key == kEsc) {
      DrawState.Choice = 3;
      return DrawState.Choice;
    }
    PenQuirks(key);
    Wrap();
    if (key == kEnter) break;
  }
  switch (DrawState.Choice) {
    case 1: ShowReleaseInfo(); break;
    case 2: ShowCredits(); break;
    default: break;
  }
  return DrawState.Choice;
}
