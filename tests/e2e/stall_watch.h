#pragma once
// Whether the machine itself held a processor up while a test ran.
//
// A thread at the highest real-time priority on each processor wakes every
// millisecond. Nothing on its processor can keep it from running, so one
// that wakes late shows the processor was held: by the hypervisor that runs
// this machine, or by work in the kernel that would not wait. No thread of
// any program could have run on that processor meanwhile, the sound server's
// and the program's own real-time threads included, and a sound that needs a
// cycle of the server's graph handed over in time can lose it there.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class StallWatch {
 public:
  struct Stall {
    std::int64_t from_ns;  // when its watcher was due, on the monotonic clock
    std::int64_t to_ns;    // when it woke
    int cpu;
    double length_ms() const { return static_cast<double>(to_ns - from_ns) / 1e6; }
  };

  StallWatch();
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // Whether every watcher runs at its real-time priority. Without it a late
  // wake-up shows only that the processor was busy, which proves nothing, so
  // then no stall is ever reported.
  bool RealTime() const { return real_time_; }
  // Every stall so far, in the order their watchers woke.
  std::vector<Stall> Stalls() const;
  // The longest stall that overlaps [from_ns, to_ns].
  std::optional<Stall> LongestBetween(std::int64_t from_ns, std::int64_t to_ns) const;

 private:
  void Watch(int cpu);

  std::atomic<bool> stop_{false};
  std::atomic<int> not_real_time_{0};
  std::atomic<int> started_{0};
  bool real_time_ = false;
  mutable std::mutex mutex_;
  std::vector<Stall> stalls_;
  std::vector<std::thread> watchers_;
};
