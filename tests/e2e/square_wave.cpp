#include "square_wave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace square_wave {

std::vector<Sound> Sounds(const std::vector<std::int16_t>& samples) {
  std::vector<Sound> sounds;
  const auto quiet_gap = static_cast<std::size_t>(kRateHz / 1000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const int level = std::abs(samples[n]);
    if (!sounds.empty() && n - sounds.back().last <= quiet_gap) {
      if (level >= kLevel / 4) sounds.back().last = n;
    } else if (level >= kLevel / 2) {
      sounds.push_back({n, n});
    }
  }
  return sounds;
}

std::vector<Sound> Bridged(const std::vector<Sound>& sounds, double quiet_ms) {
  const double quiet_samples = quiet_ms / 1e3 * kRateHz;
  std::vector<Sound> bridged;
  for (const Sound& sound : sounds) {
    if (!bridged.empty() &&
        static_cast<double>(sound.first - bridged.back().last) < quiet_samples) {
      bridged.back().last = sound.last;
    } else {
      bridged.push_back(sound);
    }
  }
  return bridged;
}

// Where the wave passes through zero, found on the cubic through the four
// samples around each sign change: a band-limited edge is too curved for a
// straight line between two samples to place it to a hundredth of a sample.
std::vector<double> ZeroCrossings(const std::vector<std::int16_t>& samples, double from,
                                  double to) {
  std::vector<double> crossings;
  for (auto n = static_cast<std::size_t>(std::ceil(from)); static_cast<double>(n) <= to; ++n) {
    const double before = samples[n - 1];
    const double after = samples[n];
    if (!((before < 0 && after >= 0) || (before > 0 && after <= 0))) continue;
    if (after == 0 && (samples[n + 1] > 0) == (before > 0)) continue;
    const double y[4] = {static_cast<double>(samples[n - 2]), before, after,
                         static_cast<double>(samples[n + 1])};
    // Lagrange cubic through x = -1, 0, 1, 2 (x = 0 at sample n - 1).
    auto value = [&](double x) {
      return y[0] * -x * (x - 1) * (x - 2) / 6 + y[1] * (x + 1) * (x - 1) * (x - 2) / 2 +
             y[2] * -(x + 1) * x * (x - 2) / 2 + y[3] * (x + 1) * x * (x - 1) / 6;
    };
    double low = 0;
    double high = 1;
    for (int step = 0; step < 40; ++step) {
      const double middle = (low + high) / 2;
      if ((value(middle) < 0) == (before < 0)) {
        low = middle;
      } else {
        high = middle;
      }
    }
    crossings.push_back(static_cast<double>(n - 1) + (low + high) / 2);
  }
  return crossings;
}

// The pitch from a straight line fitted through the crossing times, one
// half cycle apart.
double PitchHz(const std::vector<double>& crossings) {
  const double count = static_cast<double>(crossings.size());
  double mean_index = (count - 1) / 2;
  double mean_at = 0;
  for (double at : crossings) mean_at += at / count;
  double covariance = 0;
  double variance = 0;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    covariance += (static_cast<double>(k) - mean_index) * (crossings[k] - mean_at);
    variance += (static_cast<double>(k) - mean_index) * (static_cast<double>(k) - mean_index);
  }
  const double half_period = covariance / variance;
  return kRateHz / 2 / half_period;
}

// Where a sound changes from `from_hz` to `to_hz`, searching on from
// crossing `index`: the half cycle that holds the change runs partly at each
// pitch, and its length tells where inside it the change came.
double JoinAt(const std::vector<double>& crossings, std::size_t& index, double from_hz,
              double to_hz) {
  const double from_half = kRateHz / from_hz / 2;
  const double to_half = kRateHz / to_hz / 2;
  while (index + 1 < crossings.size() &&
         std::abs(crossings[index + 1] - crossings[index] - from_half) < 0.3) {
    ++index;
  }
  if (index + 1 >= crossings.size()) return crossings.back();
  const double begin = crossings[index];
  const double end = crossings[index + 1];
  const double at = (1 - end / to_half + begin / from_half) / (1 / from_half - 1 / to_half);
  ++index;
  return std::clamp(at, begin, end);
}

Run MeasureRun(const std::vector<std::int16_t>& samples, const Sound& sound,
               const std::vector<double>& pitches_hz) {
  Run run;
  const std::size_t count = pitches_hz.size();
  const std::vector<double> crossings = ZeroCrossings(
      samples, static_cast<double>(sound.first) + 2, static_cast<double>(sound.last) - 2);
  if (crossings.size() < 4) {
    run.gap_free = false;
    return run;
  }
  std::vector<double> starts(count + 1);
  starts[0] = static_cast<double>(sound.first);
  starts[count] = static_cast<double>(sound.last + 1);
  std::size_t index = 0;
  for (std::size_t i = 1; i < count; ++i) {
    starts[i] = JoinAt(crossings, index, pitches_hz[i - 1], pitches_hz[i]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    run.lengths_ms.push_back((starts[i + 1] - starts[i]) / kRateHz * 1e3);
    const double half_period = kRateHz / pitches_hz[i] / 2;
    std::vector<double> inside;
    for (double at : crossings) {
      if (at > starts[i] + half_period + 2 && at < starts[i + 1] - half_period - 2) {
        inside.push_back(at);
      }
    }
    run.pitches_hz.push_back(inside.size() >= 3 ? PitchHz(inside) : 0);
    // No gap: every half cycle as long as its pitch gives.
    for (std::size_t k = 1; k < inside.size() && run.gap_free; ++k) {
      if (std::abs(inside[k] - inside[k - 1] - half_period) > 0.3) {
        run.gap_free = false;
        run.gap_at = inside[k];
      }
    }
  }
  return run;
}

}  // namespace square_wave
