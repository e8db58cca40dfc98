#include "screens/screens.h"

void ShowInfoPanel() {}
