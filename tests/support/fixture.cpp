/*
 * Runs the base device setup, then clears global DrawState so earlier tests' values cannot linger.
 */
#include "support/fixture.h"

void ConsoleTest::SetUp() {
  DeviceTest::SetUp();
  DrawState = DrawStateRecord{};
}
