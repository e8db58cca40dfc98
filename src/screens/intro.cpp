#include "screens/screens.h"

// Drawn by the intro's own change.
void ShowIntro() {}
void DrawLogo(int, int, int) {}
