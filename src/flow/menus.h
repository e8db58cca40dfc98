#pragma once

void RunMainMenu();  // returns once the chosen action has finished
int RunInfoMenu();   // returns Choice
