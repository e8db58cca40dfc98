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

// A duration as the timespec that ppoll takes, to the nanosecond.
constexpr timespec ToTimespec(std::int64_t duration_ns) {
  if (duration_ns < 0) duration_ns = 0;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(duration_ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(duration_ns % kNsPerSecond);
  return ts;
}
