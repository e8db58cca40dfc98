#include "console/terminal/write_deadline.h"

#include <poll.h>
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
std::optional<std::int64_t> active_deadline_ns;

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

std::size_t WriteWithin(int fd, std::string_view text, std::int64_t deadline_ns) {
  std::size_t written = 0;
  while (written < text.size() && MonotonicNowNs() < deadline_ns) {
    const ssize_t count = UntilDeadline(deadline_ns, [&] {
      return write(fd, text.data() + written, text.size() - written);
    });
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      // The deadline, or a stray signal: the loop looks at the clock.
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal left non-blocking: waits for room, as long as is left.
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, MsLeft(deadline_ns));
    } else {
      break;  // failed: the terminal has gone
    }
  }
  return written;
}

void SetSettingsWithin(int fd, const termios& settings, std::int64_t deadline_ns) {
  while (MonotonicNowNs() < deadline_ns) {
    const int result =
        UntilDeadline(deadline_ns, [&] { return tcsetattr(fd, TCSADRAIN, &settings); });
    if (result == 0) return;
    if (errno != EINTR) return;  // no terminal to set
  }
  // What is still queued for the terminal goes out in the settings set
  // here: better than never giving them back.
  tcsetattr(fd, TCSANOW, &settings);
}

PutBackDeadline::PutBackDeadline(int bound_ms)
    : deadline_ns_(DeadlineAfterMs(MonotonicNowNs(), bound_ms)), outer_ns_(active_deadline_ns) {
  // Within an outer one, the earlier deadline holds.
  if (outer_ns_ && *outer_ns_ < deadline_ns_) deadline_ns_ = *outer_ns_;
  active_deadline_ns = deadline_ns_;
}

PutBackDeadline::~PutBackDeadline() { active_deadline_ns = outer_ns_; }

std::optional<std::int64_t> ActivePutBackDeadline() { return active_deadline_ns; }
