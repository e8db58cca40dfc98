#include "console/core/clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

std::int64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

DeadlineTimer::DeadlineTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

DeadlineTimer::~DeadlineTimer() {
  if (fd_ >= 0) close(fd_);
}

bool DeadlineTimer::Arm(std::int64_t deadline_ns) {
  if (fd_ < 0) return false;
  itimerspec setting{};
  // A zero it_value would disarm the timer; a deadline at the clock's very
  // start has passed anyway.
  setting.it_value = ToTimespec(deadline_ns > 0 ? deadline_ns : 1);
  return timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr) == 0;
}
