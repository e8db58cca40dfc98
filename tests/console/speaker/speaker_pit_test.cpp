/*
 * Checks the divisor chosen for a requested frequency and the pitch that the rounded divisor
 * really gives.
 */
#include "console/speaker/pit.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Row {
  int freq_hz;
  std::optional<int> divisor;  // worked out by hand: 1193182 / hertz, rounded down
};

TEST(SpeakerPit, DivisorFitsTheTimersSixteenBits) {
  // 18 Hz would need 66287, above 65535, and 1193183 Hz rounds down to 0, so neither has a
  // divisor.
  const Row rows[] = {
      {0, std::nullopt},  {-5, std::nullopt}, {18, std::nullopt}, {19, 62799},
      {400, 2982},        {1000, 1193},       {2000, 596},        {7000, 170},
      {65535, 18},        {1193182, 1},       {1193183, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PitDivisor(row.freq_hz), row.divisor) << row.freq_hz << " Hz";
  }
}

TEST(SpeakerPit, PitchIsTheClockOverTheDivisor) {
  // 1193182 / 596: rounding the divisor down puts the pitch slightly above the request.
  EXPECT_NEAR(*PitPitchHz(2000), 2001.9832, 1e-4);
  EXPECT_NEAR(*PitPitchHz(19), 19.0000, 1e-4);
  EXPECT_FALSE(PitPitchHz(18).has_value());
}

}  // namespace
