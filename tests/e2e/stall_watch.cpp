#include "stall_watch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "console/core/clock.h"

namespace {

constexpr std::int64_t kPeriodNs = 1'000'000;
// Later than this is a stall: well past what waking a real-time thread
// costs here, and short of the 5.3 ms cycle of a sound server's graph.
constexpr std::int64_t kStallNs = 2'000'000;
// Above the sound servers' real-time threads (PipeWire asks for 88) and the
// program's own, and below the kernel's own threads at 99.
constexpr int kPriority = 95;

}  // namespace

StallWatch::StallWatch() {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  int watched = 0;
  for (int cpu = 0; cpu < cpus && cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    watchers_.emplace_back([this, cpu] { Watch(cpu); });
    ++watched;
  }
  while (started_.load() < watched) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  real_time_ = watched > 0 && not_real_time_.load() == 0;
}

StallWatch::~StallWatch() {
  stop_ = true;
  for (std::thread& watcher : watchers_) watcher.join();
}

void StallWatch::Watch(int cpu) {
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(cpu, &only);
  const sched_param param{.sched_priority = kPriority};
  if (pthread_setaffinity_np(pthread_self(), sizeof only, &only) != 0 ||
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
    ++not_real_time_;
  }
  ++started_;
  std::int64_t due_ns = MonotonicNowNs() + kPeriodNs;
  while (!stop_) {
    const timespec due = ToTimespec(due_ns);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    const std::int64_t woke_ns = MonotonicNowNs();
    if (woke_ns - due_ns > kStallNs) {
      const std::lock_guard lock(mutex_);
      stalls_.push_back({due_ns, woke_ns, cpu});
    }
    due_ns += kPeriodNs;
    if (due_ns < woke_ns) due_ns = woke_ns + kPeriodNs;
  }
}

std::vector<StallWatch::Stall> StallWatch::Stalls() const {
  if (!real_time_) return {};
  const std::lock_guard lock(mutex_);
  return stalls_;
}

std::optional<StallWatch::Stall> StallWatch::LongestBetween(std::int64_t from_ns,
                                                             std::int64_t to_ns) const {
  if (!real_time_) return std::nullopt;
  const std::lock_guard lock(mutex_);
  std::optional<Stall> longest;
  for (const Stall& stall : stalls_) {
    if (stall.to_ns < from_ns || stall.from_ns > to_ns) continue;
    if (!longest || stall.length_ms() > longest->length_ms()) longest = stall;
  }
  return longest;
}
