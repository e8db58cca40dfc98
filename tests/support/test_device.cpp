/*
 * Plays scripted keys and one break time against a virtual clock and logs what the program does.
 * The clock moves only in WaitMs and in NextKey, which jumps ahead to the next key or break
 * instead of blocking. Log entries take the clock's value at that moment, so the order of logging
 * and advancing matters.
 */
#include "support/test_device.h"

#include <algorithm>

#include "console/core/clock.h"

void TestDevice::AddKeys(std::int64_t at_ms, std::vector<std::uint8_t> codes) {
  for (std::uint8_t code : codes) keys_.push_back({at_ms, code});
  // KeyWaiting and NextKey look only at the front, so the queue must stay sorted by time;
  // stability keeps keys of equal time in the order added.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
}

std::vector<DeviceEvent> TestDevice::EventsOf(DeviceEvent::Kind kind) const {
  std::vector<DeviceEvent> out;
  for (const auto& event : events_)
    if (event.kind == kind) out.push_back(event);
  return out;
}

std::int64_t TestDevice::TotalWaitMs() const {
  std::int64_t total_ms = 0;
  for (const auto& event : events_)
    if (event.kind == DeviceEvent::Kind::Wait) total_ms += event.value;
  return total_ms;
}

void TestDevice::Present(const ScreenModel& screen) {
  last_present_ns_ = MonotonicNowNs();
  last_presented_ = screen;
  ++presents_;
}

void TestDevice::Bell() { Log(DeviceEvent::Kind::Bell); }

void TestDevice::WaitMs(int duration_ms, std::int64_t called_ns) {
  last_wait_called_ns_ = called_ns;
  // Logged before the clock moves: a wait of 5 at time 100 is stamped 100 and ends at 105.
  Log(DeviceEvent::Kind::Wait, duration_ms);
  now_ms_ += duration_ms;
}

void TestDevice::ToneOn(int freq_hz) { Log(DeviceEvent::Kind::ToneOn, freq_hz); }

void TestDevice::ToneOff() { Log(DeviceEvent::Kind::ToneOff); }

bool TestDevice::KeyWaiting() { return !keys_.empty() && keys_.front().at_ms <= now_ms_; }

int TestDevice::NextKey() {
  // Keys already due are read before a pending break is reported. Reporting does not clear the
  // break.
  if (BreakPending() && !KeyWaiting()) return -1;
  if (keys_.empty()) {
    // Nothing more is scripted: a break scheduled later still arrives.
    if (break_at_ms_) {
      now_ms_ = std::max(now_ms_, *break_at_ms_);
      return -1;
    }
    throw KeysExhausted{};
  }
  std::int64_t ready_ms = keys_.front().at_ms;
  // On a tie the break comes first: with both at 100 and the clock at 0, this call returns -1 and
  // the next returns the key.
  if (break_at_ms_ && *break_at_ms_ <= ready_ms && *break_at_ms_ > now_ms_) {
    now_ms_ = *break_at_ms_;
    return -1;
  }
  now_ms_ = std::max(now_ms_, ready_ms);
  std::uint8_t code = keys_.front().code;
  keys_.pop_front();
  Log(DeviceEvent::Kind::KeyRead, code);
  return code;
}

bool TestDevice::BreakPending() { return break_at_ms_ && *break_at_ms_ <= now_ms_; }

// Keys scripted for later stay queued.
void TestDevice::DiscardKeys() {
  while (KeyWaiting()) keys_.pop_front();
}

void TestDevice::SwapHandlers() { Log(DeviceEvent::Kind::SwapHandlers); }

void TestDevice::RunChild(std::string_view path, std::string_view args) {
  Log(DeviceEvent::Kind::RunChild);
  child_runs_.push_back({std::string(path), std::string(args), last_presented_, now_ms_});
}

void TestDevice::ExitProgram(int code, std::span<const std::uint8_t> farewell) {
  throw ProgramExit{code, {farewell.begin(), farewell.end()}};
}

void TestDevice::Fail(std::string_view message) { throw RunTimeError(std::string(message)); }
