#pragma once
// Real time as the end-to-end tests measure it, and the intro's timing they
// measure against.

#include <chrono>

using Clock = std::chrono::steady_clock;

inline int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The intro's four tones of 600 ms each.
constexpr int kIntroTones_ms = 2400;
// The intro is seen a little after it is drawn, and its tones start right
// after it is drawn: allowance for that lag when timing against the tones.
constexpr int kSeenLate_ms = 300;
