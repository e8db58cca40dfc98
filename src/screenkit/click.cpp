/*
 * Blocks the caller for the length of the tone, then silences it.
 */
#include "screenkit/click.h"

#include "console/core/console.h"

void Click() {
  ToneOn(2000);
  WaitMs(5);
  ToneOff();
}
