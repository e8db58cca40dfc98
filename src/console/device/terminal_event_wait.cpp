#include <poll.h>

#include <algorithm>
#include <csignal>

#include "console/process/signal_handling.h"
#include "console/device/terminal_device_impl.h"

// Blocks until a key byte that is wanted, a signal, a hang-up or `until_ns`
// (none: no time limit, unless a held Esc needs its timeout), then deals
// with what came.
void TerminalDevice::WaitForEvents(std::optional<std::int64_t> until_ns) {
  std::int64_t now_ns = MonotonicNowNs();
  input_.CheckEscTimeout(now_ns);
  std::optional<std::int64_t> wake_ns = until_ns;
  if (const auto esc_ns = input_.EscDeadlineNs()) {
    wake_ns = wake_ns ? std::min(*wake_ns, *esc_ns) : *esc_ns;
  }
  // Bytes left unread keep the terminal readable: asked for then, they
  // would end every wait at once. A hang-up is reported all the same.
  const short key_events = input_.WantsBytes() ? POLLIN : 0;
  pollfd ready[2] = {{input_.Fd(), key_events, 0}, {timer_.Fd(), POLLIN, 0}};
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
  input_.NoteQueued(now_ns);
  if (count > 0 && ready[0].revents != 0) {
    if ((ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LeaveAfterHangUp();
    if (!input_.ReadWanted(now_ns)) LeaveAfterHangUp();
  }
  input_.CheckEscTimeout(now_ns);
  if (input_.BreakRead()) break_noted_ = true;
  if (input_.TakeSuspendRead()) StopForJobControl(StopWho::kProcessGroup);
}

void TerminalDevice::HandleSignals() {
  const NotedSignals noted = TakeNotedSignals();
  if (noted.ending == SIGHUP) LeaveAfterHangUp();
  if (noted.ending != 0) LeaveBySignal(noted.ending);
  if (noted.interrupt) break_noted_ = true;
  // A stop and a resume noted together: the stop is over already.
  if (noted.stop && !noted.resume) {
    StopForJobControl(StopWho::kThisProcess);
  } else if (noted.resume) {
    // Stopped by SIGSTOP, which cannot be caught: the shell has had the
    // terminal meanwhile.
    TakeTerminalBack();
  } else if (noted.resize) {
    output_->Relayout();
    CheckWrites();
  }
}
