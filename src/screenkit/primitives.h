#pragma once
// The drawing primitives shared by every screen. None takes arguments: each
// reads its inputs from DrawState and leaves PenX and PenY as it found them.

void ParkCursor();    // the cursor to the bottom-right corner
void DrawRun();       // FillCount copies of FillChar from (PenX, PenY)
void ParkAndPause();  // ParkCursor, then 2400 ms
void DrawFrame();     // a line box in 7 and 8 on the current background
void DrawBevelBox();  // a line box in LightColor and ShadeColor on background 7
