#include "console/terminal/terminal_device.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "console/terminal/blocking_terminal.h"
#include "console/process/child_process.h"
#include "console/core/clock.h"
#include "console/process/signal_safety.h"
#include "console/speaker/speaker.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_output.h"

namespace {

constexpr int kExitFailure = 2;
constexpr int kSignalExitBase = 128;

// Writes `text` once: a partial write is continued, a failed one is not
// retried, so that a terminal that has gone never keeps the program here.
void WriteOnce(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

termios crash_modes{};
std::array<char, 512> emergency_bytes{};
volatile sig_atomic_t emergency_length = 0;

void SetEmergencyReset(std::string_view reset_bytes) {
  emergency_length = 0;
  const std::size_t length = std::min(reset_bytes.size(), emergency_bytes.size());
  std::copy_n(reset_bytes.begin(), length, emergency_bytes.begin());
  emergency_length = static_cast<sig_atomic_t>(length);
}

void UndoForCrash() {
  tcsetattr(STDIN_FILENO, TCSANOW, &crash_modes);
  RestoreTerminalBlocking();
  const ssize_t length = emergency_length;
  if (length > 0) {
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, emergency_bytes.data(), length);
  }
}

class TerminalDevice final : public Device {
 public:
  TerminalDevice(const termios& saved_modes, std::unique_ptr<TerminalOutput> output)
      : saved_modes_(saved_modes), output_(std::move(output)) {}

  // Second step of the start: needs the device in place, since every way out
  // from here on goes through it.
  void Start(const termios& raw_modes) {
    raw_modes_ = raw_modes;
    output_->SetProgramModes(raw_modes_);
    // Curses sets the modes of standard output; the keys are read from
    // standard input, which is most often the same terminal but need not be.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes_);
    SetEmergencyReset(output_->EmergencyReset());
    SetCrashUndo(UndoForCrash);
    output_->Relayout();
    CheckWrites();
    speaker_ = Speaker::Open();
  }

  void Present(const ScreenModel& screen) override {
    output_->Present(screen);
    CheckWrites();
  }

  void Bell() override {
    output_->Bell();
    CheckWrites();
  }

  void WaitMs(int duration_ms, std::int64_t called_ns) override {
    std::int64_t deadline_ns = DeadlineAfterMs(called_ns, duration_ms);
    for (;;) {
      if (MonotonicNowNs() >= deadline_ns) return;
      const std::int64_t paused_before_ns = paused_ns_;
      WaitForEvents(deadline_ns);
      // Time spent stopped from outside does not count: the wait goes on
      // with the time it had left.
      deadline_ns += paused_ns_ - paused_before_ns;
    }
  }

  void ToneOn(int freq_hz) override {
    tone_hz_ = freq_hz;
    if (speaker_) speaker_->ToneOn(freq_hz);
  }

  void ToneOff() override {
    tone_hz_ = 0;
    if (speaker_) speaker_->ToneOff();
  }

  bool KeyWaiting() override {
    WaitForEvents(MonotonicNowNs());
    // Bytes the decoder holds undecided (a lone Esc that may begin a
    // sequence, part of one) are a key typed before this look, or nothing.
    // The look waits until they are decided, at most to the deadline they
    // have now, so that such a key is waiting here; bytes that come
    // meanwhile are taken in too.
    if (const std::optional<std::int64_t> decided_ns = input_.EscDeadlineNs()) {
      while (!input_.HasCode() && input_.EscDeadlineNs() && MonotonicNowNs() < *decided_ns) {
        WaitForEvents(*decided_ns);
      }
    }
    return input_.HasCode();
  }

  int NextKey() override {
    for (;;) {
      if (input_.HasCode()) return input_.TakeCode();
      if (break_noted_) return -1;
      WaitForEvents(speaker_ ? speaker_->Idle() : std::nullopt);
    }
  }

  bool BreakPending() override { return break_noted_; }
  void DiscardKeys() override { input_.DiscardCodes(); }

  void SwapHandlers() override {
    interrupts_ignored_ = !interrupts_ignored_;
    IgnoreInterrupts(interrupts_ignored_);
  }

  void RunChild(std::string_view path, std::string_view /*args: always empty*/) override {
    const std::string file = ChildFilePath(path);
    if (!IsRunnable(file)) return;
    // Keys typed so far belong to the program, not to the child.
    WaitForEvents(MonotonicNowNs());
    SilenceSpeaker();
    output_->HandToChild();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
    if (const std::optional<Child> child = StartChild(file, std::string(path))) {
      WaitForChild(*child);
      TakeForeground(*child);
    }
    TakeTerminalBack();
  }

  [[noreturn]] void ExitProgram(int code, std::span<const std::uint8_t> farewell) override {
    // The click of the key that quits sounds before the notice shows.
    if (speaker_) speaker_->PlayOut();
    Leave(code, farewell, "");
  }

  [[noreturn]] void Fail(std::string_view message) override {
    Leave(kExitFailure, {}, "tgp: " + std::string(message) + "\n");
  }

 private:
  // Blocks until a key byte, a signal or `until_ns` (none: no time limit,
  // unless a held Esc needs its timeout), then deals with what came.
  void WaitForEvents(std::optional<std::int64_t> until_ns) {
    std::int64_t now_ns = MonotonicNowNs();
    input_.CheckEscTimeout(now_ns);
    std::optional<std::int64_t> wake_ns = until_ns;
    if (const auto esc_ns = input_.EscDeadlineNs()) {
      wake_ns = wake_ns ? std::min(*wake_ns, *esc_ns) : *esc_ns;
    }
    pollfd ready[2] = {{input_.Fd(), POLLIN, 0}, {timer_.Fd(), POLLIN, 0}};
    nfds_t watched = 1;
    timespec timeout{};
    const timespec* ppoll_timeout = nullptr;
    if (wake_ns) {
      // A look without waiting needs no timer.
      if (*wake_ns > now_ns && timer_.Arm(*wake_ns)) {
        watched = 2;
      } else {
        timeout = ToTimespec(RemainingNs(now_ns, *wake_ns));
        ppoll_timeout = &timeout;
      }
    }
    const int count = ppoll(ready, watched, ppoll_timeout, &WaitMask());
    HandleSignals();
    now_ns = MonotonicNowNs();
    if (count > 0 && ready[0].revents != 0 && !input_.ReadAvailable(now_ns)) LeaveAfterHangUp();
    input_.CheckEscTimeout(now_ns);
    if (input_.BreakRead()) break_noted_ = true;
  }

  void HandleSignals() {
    const NotedSignals noted = TakeNotedSignals();
    if (noted.ending == SIGHUP) LeaveAfterHangUp();
    if (noted.ending != 0) LeaveBySignal(noted.ending);
    if (noted.interrupt) break_noted_ = true;
    // A stop and a resume noted together: the stop is over already.
    if (noted.stop && !noted.resume) {
      StopForJobControl();
    } else if (noted.resume) {
      // Stopped by SIGSTOP, which cannot be caught: the shell has had the
      // terminal meanwhile.
      TakeTerminalBack();
    } else if (noted.resize) {
      output_->Relayout();
      CheckWrites();
    }
  }

  void WaitForChild(const Child& child) {
    for (;;) {
      const NotedSignals noted = TakeNotedSignals();
      if (noted.ending != 0) {
        SignalChild(child, noted.ending);
        TakeForeground(child);
        if (noted.ending == SIGHUP) LeaveAfterHangUp();
        LeaveBySignal(noted.ending);
      }
      if (noted.interrupt) break_noted_ = true;
      const ChildState state = StateOf(child);
      if (state == ChildState::kEnded) return;
      if (state == ChildState::kStopped) {
        StopWithChild(child);
      } else if (noted.stop && !noted.resume) {
        // A stop from outside: the child's first, and the program follows
        // once the child has stopped. A child in the program's own group
        // has had the same SIGTSTP (Ctrl+Z) or is stopped with it.
        if (child.own_group) {
          SignalChild(child, SIGTSTP);
        } else {
          StopWithChild(child);
        }
      } else {
        // SIGCHLD wakes this for a stop as well as for the end. A resize
        // needs nothing now: the terminal is taken back and repainted in
        // full when the child ends. The sound device rests meanwhile, as
        // at a wait for a key.
        const std::optional<std::int64_t> idle_ns = speaker_ ? speaker_->Idle() : std::nullopt;
        timespec timeout{};
        if (idle_ns) timeout = ToTimespec(RemainingNs(MonotonicNowNs(), *idle_ns));
        ppoll(nullptr, 0, idle_ns ? &timeout : nullptr, &WaitMask());
      }
    }
  }

  // The child has stopped (Ctrl+Z in it): the program stops with it, as one
  // that runs its child through system() would, so that the shell gets the
  // terminal back, and hands the terminal back first as for a stop from
  // outside. Continued, it gives the terminal to the child again and only
  // then continues it.
  void StopWithChild(const Child& child) {
    TakeForeground(child);
    termios child_modes{};
    const bool have_child_modes = tcgetattr(STDIN_FILENO, &child_modes) == 0;
    output_->SuspendChild();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
    RestoreTerminalBlocking();
    raise(SIGSTOP);
    TakeResume();
    KeepTerminalBlocking();
    // Continued in the background, this stops the program (SIGTTOU) until
    // it is in the foreground again.
    if (have_child_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &child_modes);
    output_->ResumeChild();
    GiveForeground(child);
    ContinueChild(child);
    TakeResume();
  }

  // The SIGCONT that woke the program is dealt with here and now.
  static void TakeResume() {
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGCONT);
    const timespec no_wait{};
    sigtimedwait(&resume, nullptr, &no_wait);
  }

  // SIGTSTP from outside: the terminal goes back to the user while the
  // program is stopped, and is taken back when it continues.
  void StopForJobControl() {
    const int tone_hz = tone_hz_;
    if (speaker_) speaker_->ToneOff();
    output_->Suspend();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
    RestoreTerminalBlocking();
    const std::int64_t stopped_ns = MonotonicNowNs();
    raise(SIGSTOP);
    paused_ns_ += MonotonicNowNs() - stopped_ns;
    TakeResume();
    TakeTerminalBack();
    tone_hz_ = tone_hz;
    if (tone_hz_ != 0 && speaker_) speaker_->ToneOn(tone_hz_);
  }

  void TakeTerminalBack() {
    // Before any write: a child, or the shell while the program was
    // stopped, may have made the terminal non-blocking.
    KeepTerminalBlocking();
    output_->TakeBack();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes_);
    CheckWrites();
  }

  void SilenceSpeaker() {
    tone_hz_ = 0;
    if (speaker_) speaker_->Stop();
  }

  void CheckWrites() {
    const int error = output_->WriteError();
    if (error == 0) return;
    if (HangUpArrived()) LeaveAfterHangUp();
    Leave(kExitFailure, {},
          std::string("tgp: cannot write to the terminal: ") + std::strerror(error) + "\n");
  }

  // Every way out but a hang-up: speaker silent, the terminal as it was
  // found, then the farewell codes again on the user's own screen and the
  // error line on standard error.
  [[noreturn]] void Leave(int code, std::span<const std::uint8_t> farewell,
                          std::string_view error_line) {
    PutTerminalBack(farewell, error_line);
    _exit(code);
  }

  // A signal that ends the process (all but a hang-up): the terminal as for
  // every way out, then the shell sees 128 + its number. SIGTERM and
  // SIGQUIT, the usual ways to end the program from outside, end it with
  // that exit code, quietly. Any other was not meant for the program: it
  // ends by that signal itself, as a program that had not caught it would,
  // and the shell says which it was.
  [[noreturn]] void LeaveBySignal(int signal_number) {
    PutTerminalBack({}, "");
    if (signal_number == SIGTERM || signal_number == SIGQUIT) {
      _exit(kSignalExitBase + signal_number);
    }
    EndBySignal(signal_number);
  }

  void PutTerminalBack(std::span<const std::uint8_t> farewell, std::string_view error_line) {
    if (speaker_) speaker_->Stop();
    output_->Finish();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
    WriteOnce(STDOUT_FILENO, TextForUserScreen(farewell, output_->Glyphs()));
    WriteOnce(STDERR_FILENO, error_line);
    RestoreTerminalBlocking();
  }

  // The terminal may be gone: restore what can be restored, with one try
  // at each write, and end with 128 + SIGHUP.
  [[noreturn]] void LeaveAfterHangUp() {
    if (speaker_) speaker_->Stop();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_);
    // The flag first: the one write that follows is made as the terminal
    // was found, so one left non-blocking cannot keep the program here.
    RestoreTerminalBlocking();
    const std::string reset = output_->EmergencyReset();
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, reset.data(), reset.size());
    _exit(kSignalExitBase + SIGHUP);
  }

  termios saved_modes_;
  termios raw_modes_{};
  std::unique_ptr<TerminalOutput> output_;
  std::unique_ptr<Speaker> speaker_;
  TerminalInput input_{STDIN_FILENO};
  DeadlineTimer timer_;
  bool break_noted_ = false;
  bool interrupts_ignored_ = false;
  int tone_hz_ = 0;
  std::int64_t paused_ns_ = 0;  // total time stopped by SIGTSTP
};

}  // namespace

std::unique_ptr<Device> OpenTerminalDevice() {
  std::setlocale(LC_ALL, "");
  // The kernel may let a timed ppoll sleep up to 50 us past its timeout by
  // default; over the hundreds of waits of an animation that adds up.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  termios saved_modes{};
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    WriteOnce(STDERR_FILENO, "tgp: needs a terminal\n");
    _exit(kExitFailure);
  }
  MakeTerminalBlocking();
  // Before curses and the sound system: neither then installs handlers of
  // its own.
  crash_modes = saved_modes;
  InstallSignalHandlers();
  std::string error;
  std::unique_ptr<TerminalOutput> output = TerminalOutput::Start(error);
  if (!output) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
    RestoreTerminalBlocking();
    WriteOnce(STDERR_FILENO, "tgp: " + error + "\n");
    _exit(kExitFailure);
  }
  termios curses_modes{};
  tcgetattr(STDIN_FILENO, &curses_modes);
  auto device = std::make_unique<TerminalDevice>(saved_modes, std::move(output));
  device->Start(RawModesOf(curses_modes));
  return device;
}
