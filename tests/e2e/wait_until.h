#pragma once
// Polling for a condition the program brings about in its own time: the
// deadline is generous, so that only a real fault, never a busy machine,
// runs it out.

#include <chrono>
#include <thread>

inline constexpr int kWaitUntilTimeout_ms = 20000;

template <typename Done>
bool WaitUntil(Done done, int timeout_ms = kWaitUntilTimeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
