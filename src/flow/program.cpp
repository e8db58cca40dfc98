/*
 * Shows the intro once, then clears, draws the title and runs the main menu in an endless loop
 * that ends only with the process.
 */
#include "flow/program.h"

#include "console/core/console.h"
#include "flow/menus.h"
#include "screens/screens.h"

void RunProgram() {
  SetBackground(0);
  ClearScreen();
  ShowIntro();
  for (;;) {
    SetBackground(0);
    ClearScreen();
    DrawTitleScreen();
    RunMainMenu();
  }
}

void LaunchSolver() {
  SetForeground(14);
  SetBackground(0);
  ClearScreen();
  // ExecChild takes no parameters and reads these two globals, so both must be set before it is
  // called.
  ChildPath = "HNTRUN.COM";
  ChildArgs = "";
  ExecChild();
}

void ExecChild() {
  SwapHandlers();
  RunChild(ChildPath, ChildArgs);
  SwapHandlers();
}

void QuitWithNotice() {
  SetForeground(8);
  SetBackground(0);
  ClearScreen();
  PutText("Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.");
  EndLine();
  ExitProgram(1);
}
