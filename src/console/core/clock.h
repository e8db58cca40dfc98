#pragma once
// Time on the monotonic clock in nanoseconds, and the arithmetic of the
// deadlines that waits are measured against. A wait is a deadline, not a
// duration: whatever happens while waiting, it ends at the same instant.

#include <cstdint>
#include <ctime>

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Now on CLOCK_MONOTONIC, which no clock setting moves.
std::int64_t MonotonicNowNs();

constexpr std::int64_t DeadlineAfterMs(std::int64_t now_ns, int duration_ms) {
  return now_ns + static_cast<std::int64_t>(duration_ms) * kNsPerMs;
}

// Time left until `deadline_ns`; zero once it has passed, never negative.
constexpr std::int64_t RemainingNs(std::int64_t now_ns, std::int64_t deadline_ns) {
  return deadline_ns > now_ns ? deadline_ns - now_ns : 0;
}

// The program's own time, for what it does after a wait: the monotonic
// clock less what the last wait overslept. A wait ends at its deadline, but
// on a busy machine the thread runs again only a few milliseconds later; a
// tone stamped at that late wake-up would sound that much longer than the
// wait that made it. Counted on from the deadline instead, every tone lasts
// its waits, and the waits after it keep to the same beat. Time spent
// working between waits counts as it is.
//
// Oversleeping by more than kMostCarriedNs is a stall, not a late wake-up:
// the time starts afresh from the clock, as it does at a key read, so that
// a program held up for long does not rush the waits after it.
class ProgramTime {
 public:
  static constexpr std::int64_t kMostCarriedNs = 20 * kNsPerMs;

  constexpr std::int64_t At(std::int64_t monotonic_ns) const { return monotonic_ns - behind_ns_; }
  // A wait for `deadline_ns` (in the program's time) ended at `woke_ns` on
  // the clock.
  constexpr void WokeAt(std::int64_t deadline_ns, std::int64_t woke_ns) {
    const std::int64_t late_ns = woke_ns - deadline_ns;
    behind_ns_ = late_ns > 0 && late_ns <= kMostCarriedNs ? late_ns : 0;
  }
  constexpr void StartAfresh() { behind_ns_ = 0; }

 private:
  std::int64_t behind_ns_ = 0;
};

// A duration (or a point on the clock) as a timespec, to the nanosecond.
constexpr timespec ToTimespec(std::int64_t duration_ns) {
  if (duration_ns < 0) duration_ns = 0;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(duration_ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(duration_ns % kNsPerSecond);
  return ts;
}

// A descriptor that becomes readable at a deadline on the monotonic clock,
// to be polled along with the key bytes. A ppoll timeout would do the same
// but the kernel lets it run late by up to 0.1% of its length (600 us on a
// 600 ms tone); a timer set for an absolute deadline fires at the deadline.
class DeadlineTimer {
 public:
  DeadlineTimer();
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  // Sets the deadline, forgetting any earlier one and its expiry. False when
  // no timer is available: then the caller falls back to a ppoll timeout.
  bool Arm(std::int64_t deadline_ns);
  int Fd() const { return fd_; }

 private:
  int fd_;
};
