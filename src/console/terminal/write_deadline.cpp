#include "console/terminal/write_deadline.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "console/core/clock.h"

namespace {

constexpr int kDeadlineSignal = SIGURG;

timer_t deadline_timer{};
// Set once, before any handler can read it.
volatile sig_atomic_t timer_made = 0;

// Main thread only.
ProgressBound* active_bound = nullptr;

void OnDeadline(int /*signal_number*/) {}

sigset_t OnlyDeadlineSignal() {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, kDeadlineSignal);
  return only;
}

// Runs `call` with the timer set for `deadline_ns` and its signal open, so
// that a call still blocked then returns. errno is the call's.
template <typename Call>
auto UntilDeadline(std::int64_t deadline_ns, Call call) {
  if (timer_made == 0) return call();
  itimerspec at{};
  // A zero it_value would disarm it.
  at.it_value = ToTimespec(deadline_ns > 0 ? deadline_ns : 1);
  timer_settime(deadline_timer, TIMER_ABSTIME, &at, nullptr);
  const sigset_t only = OnlyDeadlineSignal();
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &only, &before);
  const auto result = call();
  const int call_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  const itimerspec off{};
  timer_settime(deadline_timer, 0, &off, nullptr);
  errno = call_errno;
  return result;
}

// Whole milliseconds left, rounded up, for poll.
int MsLeft(std::int64_t deadline_ns) {
  const std::int64_t left_ns = RemainingNs(MonotonicNowNs(), deadline_ns);
  return static_cast<int>((left_ns + kNsPerMs - 1) / kNsPerMs);
}

}  // namespace

void PrepareWriteDeadlines() {
  if (timer_made != 0) return;
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked call is to return
  sigaction(kDeadlineSignal, &action, nullptr);
  const sigset_t only = OnlyDeadlineSignal();
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  // Aimed at this thread, whichever thread may have the signal open.
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = kDeadlineSignal;
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0) timer_made = 1;
}

ProgressBound ProgressBound::FromNow(int stall_ms) {
  return {DeadlineAfterMs(0, stall_ms), MonotonicNowNs()};
}

void ProgressBound::Progressed() { last_progress_ns = MonotonicNowNs(); }

std::size_t WriteWithin(int fd, std::string_view text, ProgressBound& bound) {
  std::size_t written = 0;
  while (written < text.size() && MonotonicNowNs() < bound.DeadlineNs()) {
    const ssize_t count = UntilDeadline(bound.DeadlineNs(), [&] {
      return write(fd, text.data() + written, text.size() - written);
    });
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      bound.Progressed();
    } else if (count < 0 && errno == EINTR) {
      // The deadline, or a stray signal: the loop looks at the clock.
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal left non-blocking: waits for room, as long as is left.
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, MsLeft(bound.DeadlineNs()));
    } else {
      break;  // failed: the terminal has gone
    }
  }
  return written;
}

void SetSettingsWithin(int fd, const termios& settings, ProgressBound& bound) {
  // What the line still holds: where the driver says (a serial line does,
  // a pseudo-terminal, which hands each byte on at once, has none).
  int held = -1;
  ioctl(fd, TIOCOUTQ, &held);
  while (MonotonicNowNs() < bound.DeadlineNs()) {
    const int result =
        UntilDeadline(bound.DeadlineNs(), [&] { return tcsetattr(fd, TCSADRAIN, &settings); });
    if (result == 0) return;
    if (errno != EINTR) return;  // no terminal to set
    int now_held = -1;
    if (ioctl(fd, TIOCOUTQ, &now_held) == 0 && now_held < held) bound.Progressed();
    held = now_held;
  }
  // What is still queued for the terminal goes out in the settings set
  // here: better than never giving them back.
  tcsetattr(fd, TCSANOW, &settings);
}

PutBackBound::PutBackBound(int stall_ms)
    : own_(ProgressBound::FromNow(stall_ms)), active_(&own_), outer_(active_bound) {
  // Within an outer one, the terminal's progress counts for both.
  if (outer_ != nullptr) active_ = outer_;
  active_bound = active_;
}

PutBackBound::~PutBackBound() { active_bound = outer_; }

ProgressBound* ActivePutBackBound() { return active_bound; }
