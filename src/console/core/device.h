#pragma once
// What the console needs from the machine under it. Two devices exist: the
// terminal device for real use and the test device for tests. The console
// layer has already checked every value it passes on.

#include <cstdint>
#include <span>
#include <string_view>

class ScreenModel;

class Device {
 public:
  virtual ~Device() = default;

  // Makes the display show `screen`. Called before every operation that
  // blocks, and after the child program has run.
  virtual void Present(const ScreenModel& screen) = 0;
  virtual void Bell() = 0;
  // Returns `duration_ms` (0..65535) after `called_ns`, the monotonic time
  // at which the wait was asked for, before the screen was shown: drawing
  // takes no time of its own. Never returns before that deadline, counted
  // as the device counts the program's time (the terminal device's
  // follows on from a late wake-up, clock.h).
  virtual void WaitMs(int duration_ms, std::int64_t called_ns) = 0;
  virtual void ToneOn(int freq_hz) = 0;      // 19..65535
  virtual void ToneOff() = 0;
  virtual bool KeyWaiting() = 0;
  // Blocks until a code is queued and removes it; returns -1 instead when
  // Ctrl-Break is pending and no code is.
  virtual int NextKey() = 0;
  // True once Ctrl-Break has been noted; stays true.
  virtual bool BreakPending() = 0;
  virtual void DiscardKeys() = 0;
  // Exchanges the program's handling of interrupts (Ctrl-Break, Ctrl+C)
  // with the system's, and back: called in pairs around RunChild, so that
  // the system's is in force while the child runs.
  virtual void SwapHandlers() = 0;
  virtual void RunChild(std::string_view path, std::string_view args) = 0;
  // Ends the process. `farewell` holds the codes written on the screen since
  // it was last cleared (the notice of the exit path, or "^C" and a line
  // end), for devices that write them again once the display is handed back.
  [[noreturn]] virtual void ExitProgram(int code, std::span<const std::uint8_t> farewell) = 0;
  // A run-time error: one line naming the operation and the value.
  [[noreturn]] virtual void Fail(std::string_view message) = 0;
};
