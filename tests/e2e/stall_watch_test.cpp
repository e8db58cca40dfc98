// The watch of the machine's own stalls that the sound tests read a gap
// against: a processor held by a thread above the watchers' priority is
// what a processor the machine itself holds looks like to them.

#include "stall_watch.h"

#include "console/core/clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

TEST(StallWatch, SeesAProcessorHeldAboveItsWatcher) {
  if (geteuid() != 0) GTEST_SKIP() << "real-time scheduling takes root";
  const StallWatch watch;
  ASSERT_TRUE(watch.RealTime());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = CPU_SETSIZE - 1;
  while (cpu > 0 && !CPU_ISSET(cpu, &allowed)) --cpu;

  constexpr std::int64_t kHeldNs = 20'000'000;
  std::int64_t held_from_ns = 0;
  std::int64_t held_to_ns = 0;
  bool held = false;
  std::thread holder([&] {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(cpu, &only);
    const sched_param param{.sched_priority = 99};
    if (pthread_setaffinity_np(pthread_self(), sizeof only, &only) != 0 ||
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
      return;
    }
    held = true;
    held_from_ns = MonotonicNowNs();
    while (MonotonicNowNs() < held_from_ns + kHeldNs) {
    }
    held_to_ns = MonotonicNowNs();
  });
  holder.join();
  ASSERT_TRUE(held) << "the holder got no real-time scheduling";
  std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Its watcher was due within a period after the hold began, and woke
  // only after it ended. (A busy machine may stall other processors
  // meanwhile.)
  std::optional<StallWatch::Stall> stall;
  for (const StallWatch::Stall& seen : watch.Stalls()) {
    if (seen.cpu == cpu && seen.to_ns >= held_from_ns && seen.from_ns <= held_to_ns) stall = seen;
  }
  ASSERT_TRUE(stall.has_value()) << "no stall of processor " << cpu;
  EXPECT_GE(stall->length_ms(), 18);
  EXPECT_GE(watch.LongestBetween(held_from_ns, held_to_ns)->length_ms(), stall->length_ms());
  EXPECT_LE(stall->from_ns, held_from_ns + 1'000'000);
  EXPECT_GE(stall->to_ns, held_to_ns);
}

}  // namespace
