#include "screens/screens.h"

void ShowReleaseInfo() {}
