#pragma once
// The device for a real terminal, shared by the files that hold its jobs:
//   terminal_device.cpp       the console's operations, and the start;
//   terminal_event_wait.cpp   the one wait for key bytes, timers and signals;
//   terminal_child_turn.cpp   the companion's turn on the terminal;
//   terminal_job_control.cpp  stops and continues from the shell;
//   terminal_write_checks.cpp what a failed write to the terminal means;
//   terminal_exits.cpp        every way the program ends.

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "console/core/clock.h"
#include "console/core/device.h"
#include "console/process/signal_handling.h"
#include "console/speaker/speaker.h"
#include "console/terminal/terminal_changes.h"
#include "console/input/terminal_input.h"
#include "console/output/terminal_output.h"

struct Child;

class TerminalDevice final : public Device {
 public:
  TerminalDevice(TerminalChanges changes, std::unique_ptr<TerminalOutput> output)
      : changes_(std::move(changes)), output_(std::move(output)) {}

  // Second step of the start: needs the device in place, since every way out
  // from here on goes through it.
  // `typed` are key bytes read with the terminal's answers to the start's
  // questions: the first keys. `under_way` holds what came of the token the
  // questions' round ended in.
  void Start(const termios& program_settings, std::span<const std::uint8_t> typed,
             const InputTokenizer& under_way);

  void Present(const ScreenModel& screen) override;
  void Bell() override;
  void WaitMs(int duration_ms, std::int64_t called_ns) override;
  void ToneOn(int freq_hz) override;
  void ToneOff() override;
  bool KeyWaiting() override;
  int NextKey() override;
  bool BreakPending() override { return break_noted_; }
  void DiscardKeys() override { input_.DiscardCodes(); }
  void SwapHandlers() override;
  void RunChild(std::string_view path, std::string_view args) override;
  [[noreturn]] void ExitProgram(int code, std::span<const std::uint8_t> farewell) override;
  [[noreturn]] void Fail(std::string_view message) override;

 private:
  // The event wait.
  void WaitForEvents(std::optional<std::int64_t> until_ns);
  void HandleSignals();

  // The companion's turn.
  void WaitForChild(const Child& child);
  void StopWithChild(const Child& child);

  // Job control. `who` stops: the program alone for an order from
  // outside, its whole job for the suspend key.
  void StopForJobControl(StopWho who);
  void TakeTerminalBack();

  // Write checks.
  void CheckWrites();

  // The exits.
  [[noreturn]] void Leave(int code, std::span<const std::uint8_t> farewell,
                          std::string_view error_line);
  [[noreturn]] void LeaveBySignal(int signal_number);
  [[noreturn]] void LeaveAfterHangUp();

  TerminalChanges changes_;
  std::unique_ptr<TerminalOutput> output_;
  std::unique_ptr<Speaker> speaker_;
  TerminalInput input_{STDIN_FILENO};
  DeadlineTimer timer_;
  bool break_noted_ = false;
  bool interrupts_ignored_ = false;
  int tone_hz_ = 0;
  std::int64_t paused_ns_ = 0;  // total time stopped by SIGTSTP
  // What waits and tones count from (clock.h).
  ProgramTime program_time_;
};

// The SIGCONT that woke the program is dealt with here and now.
void TakeResume();

constexpr int kExitFailure = 2;
