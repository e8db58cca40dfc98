#pragma once
// The device the tests run on: a virtual clock that waits advance at once,
// keys scripted at virtual times, and logs of every tone, wait, bell and
// child run. Ending the program throws, so a test can catch it.

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/core/device.h"
#include "console/core/screen_model.h"

// Thrown by ExitProgram.
struct ProgramExit {
  int code;
  std::vector<std::uint8_t> farewell;
};

// Thrown by a run-time error.
struct RunTimeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when a read would wait for a key that the script never sends, so a
// test of an endless loop ends once its script is used up.
struct KeysExhausted {};

struct DeviceEvent {
  enum class Kind { Wait, ToneOn, ToneOff, Bell, KeyRead, SwapHandlers, RunChild };
  Kind kind;
  std::int64_t at_ms;  // virtual time when the event began
  int value = 0;       // milliseconds, hertz or key code
  friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

struct ChildRun {
  std::string path;
  std::string args;
  ScreenModel screen;  // what the child was handed
  std::int64_t at_ms;
};

class TestDevice final : public Device {
 public:
  // Keys become available at virtual time `at_ms`, in the order given.
  void AddKeys(std::int64_t at_ms, std::vector<std::uint8_t> codes);
  void AddKeys(std::vector<std::uint8_t> codes) { AddKeys(0, std::move(codes)); }
  // Ctrl-Break noted at virtual time `at_ms`.
  void AddBreak(std::int64_t at_ms) { break_at_ms_ = at_ms; }

  std::int64_t NowMs() const { return now_ms_; }
  const std::vector<DeviceEvent>& Events() const { return events_; }
  std::vector<DeviceEvent> EventsOf(DeviceEvent::Kind kind) const;
  // Sum of all waits so far.
  std::int64_t TotalWaitMs() const;
  const std::vector<ChildRun>& ChildRuns() const { return child_runs_; }
  // Keys scripted but not read yet, available now or later.
  std::size_t KeysLeft() const { return keys_.size(); }
  int Presents() const { return presents_; }
  const ScreenModel& LastPresented() const { return last_presented_; }
  // Monotonic times: when the last Present began, and the time the last
  // wait was measured from.
  std::int64_t LastPresentNs() const { return last_present_ns_; }
  std::int64_t LastWaitCalledNs() const { return last_wait_called_ns_; }

  void Present(const ScreenModel& screen) override;
  void Bell() override;
  void WaitMs(int duration_ms, std::int64_t called_ns) override;
  void ToneOn(int freq_hz) override;
  void ToneOff() override;
  bool KeyWaiting() override;
  int NextKey() override;
  bool BreakPending() override;
  void DiscardKeys() override;
  void SwapHandlers() override;
  void RunChild(std::string_view path, std::string_view args) override;
  [[noreturn]] void ExitProgram(int code, std::span<const std::uint8_t> farewell) override;
  [[noreturn]] void Fail(std::string_view message) override;

 private:
  struct ScriptedKey {
    std::int64_t at_ms;
    std::uint8_t code;
  };
  void Log(DeviceEvent::Kind kind, int value = 0) { events_.push_back({kind, now_ms_, value}); }

  std::int64_t now_ms_ = 0;
  std::deque<ScriptedKey> keys_;
  std::optional<std::int64_t> break_at_ms_;
  std::vector<DeviceEvent> events_;
  std::vector<ChildRun> child_runs_;
  ScreenModel last_presented_;
  int presents_ = 0;
  std::int64_t last_present_ns_ = 0;
  std::int64_t last_wait_called_ns_ = 0;
};
