#pragma once
// Waiting in the tests' own time. WaitUntil polls for a condition the
// program brings about in its own time: the deadline is generous, so that
// only a real fault, never a busy machine, runs it out.

#include <chrono>
#include <thread>

inline constexpr int kWaitUntilTimeout_ms = 20000;
inline constexpr std::chrono::milliseconds kWaitUntilPoll{10};

// Whether `done` holds, polled every `poll` until it does or `timeout_ms`
// has passed.
template <typename Done>
bool WaitUntil(Done done, int timeout_ms = kWaitUntilTimeout_ms,
               std::chrono::milliseconds poll = kWaitUntilPoll) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
