#include "screens/screens.h"

void ShowCredits() {}
