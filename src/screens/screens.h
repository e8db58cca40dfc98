#pragma once
// The compiled-in screens, one file each.

void ShowIntro();
void DrawTitleScreen();
void ShowInfoPanel();
void ShowReleaseInfo();
void ShowCredits();
// The block-letter logo; the one drawing routine that takes arguments.
void DrawLogo(int top_row, int stroke_background, int edge_background);
