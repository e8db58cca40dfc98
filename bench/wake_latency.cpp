// How late a thread wakes from a wait for a deadline on this machine, as an
// ordinary thread and under the real-time round-robin policy the speaker's
// audio thread asks for, waking once per cycle of a sound server's graph at
// 256 samples (5.33 ms). A stream of that buffer has one cycle to hand its
// samples over: a wake-up later than that is a cycle lost, whatever the
// program does, so these figures tell what a gap in a recording on a busy
// machine can and cannot be blamed on.
//
//   build/bench/bench_wake_latency [seconds]

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "console/core/clock.h"

namespace {

constexpr std::int64_t kCycleNs = 256 * kNsPerSecond / 48000;

struct Lateness {
  bool ran = false;
  std::vector<std::int64_t> late_ns;
};

Lateness Measure(bool real_time, int seconds) {
  Lateness result;
  if (real_time) {
    sched_param priority{};
    priority.sched_priority = 10;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &priority) != 0) return result;
  }
  result.ran = true;
  const auto cycles = static_cast<std::size_t>(seconds * kNsPerSecond / kCycleNs);
  result.late_ns.reserve(cycles);
  std::int64_t deadline_ns = MonotonicNowNs() + kCycleNs;
  for (std::size_t i = 0; i < cycles; ++i) {
    const timespec until = ToTimespec(deadline_ns);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    result.late_ns.push_back(MonotonicNowNs() - deadline_ns);
    deadline_ns += kCycleNs;
  }
  return result;
}

void Print(const char* name, Lateness lateness) {
  if (!lateness.ran) {
    std::printf("  %-28s not permitted here\n", name);
    return;
  }
  std::vector<std::int64_t>& late = lateness.late_ns;
  std::sort(late.begin(), late.end());
  const auto at = [&](double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(late.size() - 1));
    return static_cast<double>(late[index]) / 1e6;
  };
  const auto over = [&](std::int64_t bound_ns) {
    return late.end() - std::upper_bound(late.begin(), late.end(), bound_ns);
  };
  std::printf("  %-28s %8.3f %8.3f %8.3f %8.3f %10td %10td\n", name, at(0.5), at(0.99), at(0.999),
              at(1.0), over(2 * kNsPerMs), over(kCycleNs));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  Lateness ordinary;
  Lateness real_time;
  // Side by side, so that both see the same load.
  std::thread ordinary_thread([&] { ordinary = Measure(false, seconds); });
  std::thread real_time_thread([&] { real_time = Measure(true, seconds); });
  ordinary_thread.join();
  real_time_thread.join();
  std::printf("Wake-up lateness over %d s, one wait a 5.33 ms cycle (ms)\n", seconds);
  std::printf("  %-28s %8s %8s %8s %8s %10s %10s\n", "thread", "median", "99%", "99.9%", "worst",
              "over 2 ms", "over 5.33");
  Print("ordinary", std::move(ordinary));
  Print("real-time (SCHED_RR 10)", std::move(real_time));
  return 0;
}
