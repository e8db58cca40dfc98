/*
 * Checks the deadline arithmetic, the timer behind a pollable descriptor, and the program time
 * that keeps successive waits on their beat. The arithmetic gets literal nanosecond values and the
 * timer runs against the real monotonic clock. ProgramTime is handed invented clock readings, so
 * late wake-ups are tested without sleeping.
 */
#include "console/core/clock.h"

#include <poll.h>

#include <gtest/gtest.h>

namespace {

TEST(TerminalClock, DeadlinesAndTimeLeft) {
  struct Row {
    std::int64_t now_ns;
    int duration_ms;
    std::int64_t deadline_ns;
  };
  // The last row is 65'535'000'000 ns, too large for 32 bits, so the milliseconds must be
  // multiplied in 64-bit arithmetic.
  const Row rows[] = {
      {0, 0, 0},
      {5, 1, 1'000'005},
      {1'000'000'000'000, 65535, 1'000'000'000'000 + 65'535'000'000},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DeadlineAfterMs(row.now_ns, row.duration_ms), row.deadline_ns) << row.duration_ms;
  }
  EXPECT_EQ(RemainingNs(100, 250), 150);
  EXPECT_EQ(RemainingNs(250, 250), 0);
  EXPECT_EQ(RemainingNs(300, 250), 0);  // passed: nothing left, never negative
}

TEST(TerminalClock, TimespecsKeepEveryNanosecond) {
  struct Row {
    std::int64_t duration_ns;
    time_t seconds;
    long nanoseconds;
  };
  const Row rows[] = {
      {0, 0, 0},
      {999'999, 0, 999'999},  // under a millisecond: not rounded away
      {1'000'000'000, 1, 0},
      {1'500'000'001, 1, 500'000'001},
      {65'535'000'000, 65, 535'000'000},
      {-5, 0, 0},
  };
  for (const Row& row : rows) {
    const timespec ts = ToTimespec(row.duration_ns);
    EXPECT_EQ(ts.tv_sec, row.seconds) << row.duration_ns;
    EXPECT_EQ(ts.tv_nsec, row.nanoseconds) << row.duration_ns;
  }
}

TEST(TerminalClock, MonotonicClockDoesNotGoBack) {
  const std::int64_t first_ns = MonotonicNowNs();
  const std::int64_t second_ns = MonotonicNowNs();
  EXPECT_GT(first_ns, 0);
  EXPECT_GE(second_ns, first_ns);
}

}  // namespace

namespace {

bool Readable(int fd, int timeout_ms) {
  // Polling does not consume the expiry, so the descriptor stays readable afterwards. A timeout
  // (0) and an error (-1) both count as not readable.
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, timeout_ms) == 1;
}

TEST(TerminalClock, DeadlineTimerFiresAtItsDeadlineNeverBefore) {
  DeadlineTimer timer;
  ASSERT_GE(timer.Fd(), 0);
  const std::int64_t deadline_ns = DeadlineAfterMs(MonotonicNowNs(), 20);
  ASSERT_TRUE(timer.Arm(deadline_ns));
  // The 5000 ms only bound a failing run; the timer is due after 20.
  ASSERT_TRUE(Readable(timer.Fd(), 5000));
  EXPECT_GE(MonotonicNowNs(), deadline_ns);
}

TEST(TerminalClock, RearmingForgetsAnExpiryNotYetSeen) {
  DeadlineTimer timer;
  ASSERT_TRUE(timer.Arm(MonotonicNowNs() - kNsPerMs));  // passed: fires at once
  ASSERT_TRUE(Readable(timer.Fd(), 5000));
  ASSERT_TRUE(timer.Arm(DeadlineAfterMs(MonotonicNowNs(), 10'000)));
  // With a timeout of 0 only the present state counts: the new deadline is 10 s off, so a readable
  // descriptor could only mean the old expiry survived.
  EXPECT_FALSE(Readable(timer.Fd(), 0));
}

// After each wake-up, how far the program's time runs behind the clock.
TEST(ProgramTime, CarriesALateWakeUpButNotAStall) {
  struct Row {
    const char* what;
    std::int64_t deadline_ns;
    std::int64_t woke_ns;
    std::int64_t behind_ns;
  };
  // Lateness up to this limit is carried in full; one nanosecond more drops all of it instead of
  // clamping it to the limit.
  constexpr std::int64_t kMost = ProgramTime::kMostCarriedNs;
  const Row rows[] = {
      {"on time", 600 * kNsPerMs, 600 * kNsPerMs, 0},
      {"5 ms late", 600 * kNsPerMs, 605 * kNsPerMs, 5 * kNsPerMs},
      {"as late as is carried", 1'000, 1'000 + kMost, kMost},
      {"a stall", 1'000, 1'000 + kMost + 1, 0},
      {"early (cannot happen)", 2'000, 1'000, 0},
  };
  for (const Row& row : rows) {
    ProgramTime time;
    time.WokeAt(row.deadline_ns, row.woke_ns);
    EXPECT_EQ(row.woke_ns - time.At(row.woke_ns), row.behind_ns) << row.what;
  }
}

// A wait that starts behind ends on the beat of the ones before it; a key
// read starts afresh.
TEST(ProgramTime, WaitsKeepTheirBeatUntilAKey) {
  ProgramTime time;
  std::int64_t clock_ns = 0;
  std::int64_t deadline_ns = DeadlineAfterMs(time.At(clock_ns), 600);
  // The clock shows 603 ms while program time stays at 600. After a millisecond of work they show
  // 604 and 601, so the next deadline is 601 + 600 = 1201 ms, not 1204.
  clock_ns = deadline_ns + 3 * kNsPerMs;  // woke 3 ms late
  time.WokeAt(deadline_ns, clock_ns);
  EXPECT_EQ(time.At(clock_ns), 600 * kNsPerMs) << "a tone stamped now starts on the beat";
  clock_ns += kNsPerMs;  // a millisecond of work counts as it is
  deadline_ns = DeadlineAfterMs(time.At(clock_ns), 600);
  EXPECT_EQ(deadline_ns, 1201 * kNsPerMs);
  time.WokeAt(deadline_ns, deadline_ns);
  EXPECT_EQ(time.At(deadline_ns), deadline_ns) << "caught up";
  // Falls behind by 2 ms again, so that StartAfresh has something to drop.
  time.WokeAt(deadline_ns, deadline_ns + 2 * kNsPerMs);
  time.StartAfresh();
  EXPECT_EQ(time.At(clock_ns), clock_ns);
}

}  // namespace
