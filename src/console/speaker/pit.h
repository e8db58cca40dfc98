#pragma once
// The PC's programmable interval timer as the speaker sees it: the tone is
// the timer's input clock divided by a 16-bit integer divisor, so the pitch
// heard is the asked one rounded to what that divisor can give.

#include <optional>

inline constexpr int kPitClockHz = 1193182;

// The divisor for `freq_hz`, or nothing when it does not fit the timer's 16
// bits: 18 Hz and below would need a divisor above 65535, and a pitch above
// the clock itself would need 0.
constexpr std::optional<int> PitDivisor(int freq_hz) {
  if (freq_hz <= 0) return std::nullopt;
  const int divisor = kPitClockHz / freq_hz;
  if (divisor < 1 || divisor > 65535) return std::nullopt;
  return divisor;
}

// The pitch the timer really plays for `freq_hz`, or nothing when it plays
// none (see PitDivisor).
constexpr std::optional<double> PitPitchHz(int freq_hz) {
  const std::optional<int> divisor = PitDivisor(freq_hz);
  if (!divisor) return std::nullopt;
  return static_cast<double>(kPitClockHz) / *divisor;
}
