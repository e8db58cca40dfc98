#pragma once
// Every test above the console runs the real routines on a fresh test
// device with a zeroed DrawState.

#include "screenkit/draw_state.h"
#include "support/device_fixture.h"

class ConsoleTest : public DeviceTest {
 protected:
  void SetUp() override;
};
