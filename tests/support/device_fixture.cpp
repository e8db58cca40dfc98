/*
 * Gives each test a fresh device, runs code that may not return by itself until it exits or runs
 * out of keys, and turns device events into short strings for comparison.
 */
#include "support/device_fixture.h"

#include <memory>
#include <string>

void DeviceTest::SetUp() {
  auto device = std::make_unique<TestDevice>();
  // The pointer is taken before the move, which leaves the local one empty.
  device_ = device.get();
  InstallDevice(std::move(device));
}

std::optional<ProgramExit> RunToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  } catch (const KeysExhausted&) {
  }
  // Reached both when body returns and when the keys run out, so callers cannot tell these apart.
  return std::nullopt;
}

std::vector<std::string> SoundAndWaits(const std::vector<DeviceEvent>& events,
                                       std::size_t from_event) {
  std::vector<std::string> out;
  for (std::size_t i = from_event; i < events.size(); ++i) {
    const DeviceEvent& event = events[i];
    switch (event.kind) {
      case DeviceEvent::Kind::Wait: out.push_back("W" + std::to_string(event.value)); break;
      case DeviceEvent::Kind::ToneOn: out.push_back("T" + std::to_string(event.value)); break;
      case DeviceEvent::Kind::ToneOff: out.push_back("O"); break;
      default: break;
    }
  }
  return out;
}
