#pragma once

void Click();        // 2000 Hz for 5 ms
void RunMainMenu();  // returns once the chosen action has finished
int RunInfoMenu();   // returns Choice
