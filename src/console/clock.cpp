/*
 * Joins the seconds and nanoseconds of clock_gettime into one 64-bit count.
 */
#include "console/clock.h"

std::int64_t MonotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}
