#pragma once
// Every test of the console's own operations runs them on a fresh test
// device.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "support/test_device.h"

// Tones and waits in order, as (kind letter, value) pairs: "T2000" for
// ToneOn(2000), "W5" for a wait, "O" for ToneOff.
std::vector<std::string> SoundAndWaits(const std::vector<DeviceEvent>& events,
                                       std::size_t from_event = 0);

// Runs `body` until the program ends; returns the exit, or nothing when the
// body returned or the scripted keys ran out.
std::optional<ProgramExit> RunToExit(const std::function<void()>& body);

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TestDevice& Device() { return *device_; }
  const ScreenModel& Shown() { return Screen(); }

  std::vector<std::string> SoundAndWaits(std::size_t from_event = 0) {
    return ::SoundAndWaits(device_->Events(), from_event);
  }

 private:
  TestDevice* device_ = nullptr;
};
