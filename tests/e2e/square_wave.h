#pragma once
// Reading a recorded square wave: where its sounds begin and end, where its
// edges fall to a hundredth of a sample, its pitch, and where one pitch
// gives way to the next.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace square_wave {

constexpr double kRateHz = 48000;
constexpr int kLevel = 8192;  // a tone's level in the samples

// A stretch of sound: from its first sample at half the level to its last
// one above the ringing of its end, with no more than a millisecond of quiet
// inside.
struct Sound {
  std::size_t first;
  std::size_t last;
  double length_ms() const { return static_cast<double>(last + 1 - first) / kRateHz * 1e3; }
};

std::vector<Sound> Sounds(const std::vector<std::int16_t>& samples);

// The sounds again, with those less than `quiet_ms` apart taken as one: a
// sound that a gap split, for reading where the gap is.
std::vector<Sound> Bridged(const std::vector<Sound>& sounds, double quiet_ms);

// Where the wave passes through zero between two positions.
std::vector<double> ZeroCrossings(const std::vector<std::int16_t>& samples, double from,
                                  double to);

// The pitch from a straight line fitted through the crossing times, one
// half cycle apart.
double PitchHz(const std::vector<double>& crossings);

// Where a sound changes from `from_hz` to `to_hz`, searching on from
// crossing `index`.
double JoinAt(const std::vector<double>& crossings, std::size_t& index, double from_hz,
              double to_hz);

// The lengths (ms) of the pitches of one sound that plays `pitches_hz` one
// after the other, measured from its edges; empty when the crossings show a
// gap or a half cycle of the wrong length (the half cycle at each join
// excepted). `gap_at` tells where, as a sample.
struct Run {
  std::vector<double> lengths_ms;
  std::vector<double> pitches_hz;
  bool gap_free = true;
  double gap_at = 0;
};
Run MeasureRun(const std::vector<std::int16_t>& samples, const Sound& sound,
               const std::vector<double>& pitches_hz);

}  // namespace square_wave
