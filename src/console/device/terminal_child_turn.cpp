#include <poll.h>

#include <csignal>
#include <string>

#include "console/process/child_process.h"
#include "console/process/process_group.h"
#include "console/process/signal_handling.h"
#include "console/device/terminal_device_impl.h"

void TerminalDevice::RunChild(std::string_view path, std::string_view /*args: always empty*/) {
  const std::string file = ChildFilePath(path);
  if (!IsRunnable(file)) return;
  // The codes read so far stay the program's. The bytes not read yet are
  // the child's to read, as in the keyboard buffer DOS programs share, and
  // what it leaves comes back after it: only the rest of a key begun is
  // read now. (A terminal that is not the controlling one has had every
  // byte read.)
  WaitForEvents(MonotonicNowNs());
  tone_hz_ = 0;
  if (speaker_) speaker_->Stop();
  changes_.PutBack(HandOver::kChild);
  if (const std::optional<Child> child = StartChild(file, std::string(path))) {
    WaitForChild(*child);
    TakeForeground(*child);
  }
  TakeTerminalBack();
  program_time_.StartAfresh();
}

void TerminalDevice::WaitForChild(const Child& child) {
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
    } else if (noted.stop && !noted.resume && !ProcessGroupIsOrphaned()) {
      // A stop from outside: the child's first, and the program follows
      // once the child has stopped. A child in the program's own group
      // has had the same SIGTSTP (Ctrl+Z) or is stopped with it. Where no
      // shell could continue the program, the order is dropped, as the
      // kernel drops it for a process that has not caught it.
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
      // Asked for nothing, the terminal still reports a hang-up (and ppoll,
      // which returns at once then, would let no signal in). Its SIGHUP
      // goes to the session's leader and the foreground group, the child's,
      // and need not reach the program at all.
      pollfd terminal{input_.Fd(), 0, 0};
      const int count = ppoll(&terminal, 1, idle_ns ? &timeout : nullptr, &WaitMask());
      if (count > 0 && terminal.revents != 0) {
        // The child ends as the hang-up ends a job: continued if stopped.
        SignalChild(child, SIGHUP);
        SignalChild(child, SIGCONT);
        TakeForeground(child);
        LeaveAfterHangUp();
      }
    }
  }
}

// The child has stopped (Ctrl+Z in it). Where a job-control shell can
// continue the program, the program stops with it, as one that runs its
// child through system() would, so that the shell gets the terminal back:
// it hands the terminal back first as for a stop from outside, and stops
// as a job does, with its whole process group (a script that runs it
// stops too, and its shell sees the job stopped). Continued, it gives the
// terminal to the child again and only then continues it. Where none can
// (the group is orphaned), a stop would be for good: the child is
// continued at once and keeps the terminal.
void TerminalDevice::StopWithChild(const Child& child) {
  if (ProcessGroupIsOrphaned()) {
    ContinueChild(child);
    return;
  }
  TakeForeground(child);
  termios child_settings{};
  const bool have_child_settings = tcgetattr(STDIN_FILENO, &child_settings) == 0;
  changes_.PutBack(HandOver::kChildStop);
  StopAsAJob(StopWho::kProcessGroup);
  TakeResume();
  changes_.KeepBlocking();
  // Continued in the background, this stops the program (SIGTTOU) until
  // it is in the foreground again.
  if (have_child_settings) tcsetattr(STDIN_FILENO, TCSADRAIN, &child_settings);
  changes_.PutBack(HandOver::kChildAgain);
  GiveForeground(child);
  ContinueChild(child);
  TakeResume();
}
