#include "console/speaker/audio_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

constexpr int kRateHz = 48000;
constexpr int kBufferSamples = 480;
constexpr std::int64_t kLatencyNs = 40'000'000;

struct Device {
  const char* name;
  double rate_ratio;       // how much faster than nominal the device plays
  double jitter_ms;        // the audio thread wakes up to this early or late
  int buffers_per_wakeup;  // buffers asked for back to back on each wake-up
};

// A simulated device: sample s plays at a time set by the device's own
// crystal; each buffer is asked for 20 ms before it plays, give or take the
// jitter. Over ten minutes, every change has to keep sounding the same
// latency after it was stamped, within a fraction of the jitter, and a 35 ms
// wait has to come out 35 ms long to the sample.
TEST(SpeakerClock, KeepsLatencyAndLengthsOverALongRun) {
  const Device devices[] = {
      {"exact device", 1.0, 0, 1},
      {"device 0.5% fast with jitter", 1.005, 3, 1},
      {"device 0.5% slow with jitter", 0.995, 3, 1},
      {"device asking for two buffers at a time", 1.002, 1, 2},
      {"device 2% slow", 0.98, 0.5, 1},
  };
  for (const Device& device : devices) {
    AudioClock clock(kRateHz, kLatencyNs);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-device.jitter_ms * 1e6, device.jitter_ms * 1e6);
    const double start_ns = 5e12;
    auto plays_at_ns = [&](double sample) {
      return start_ns + sample * 1e9 / (kRateHz * device.rate_ratio);
    };
    double lowest_latency_ms = 1e9;
    double highest_latency_ms = -1e9;
    double worst_length_error_samples = 0;
    const std::int64_t total_buffers = 10 * 60 * kRateHz / kBufferSamples;
    for (std::int64_t buffer = 0; buffer < total_buffers; ++buffer) {
      const std::int64_t first = buffer * kBufferSamples;
      const std::int64_t wakeup = first - first % (kBufferSamples * device.buffers_per_wakeup);
      const double now_ns = plays_at_ns(static_cast<double>(wakeup)) - 20e6 + jitter(random);
      clock.OnBuffer(static_cast<std::int64_t>(now_ns), first, kBufferSamples);
      if (buffer < 5 * kRateHz / kBufferSamples) continue;  // settling
      const auto stamped_ns = static_cast<std::int64_t>(now_ns);
      const double latency_ms = (plays_at_ns(clock.SampleAt(stamped_ns)) - now_ns) / 1e6;
      lowest_latency_ms = std::min(lowest_latency_ms, latency_ms);
      highest_latency_ms = std::max(highest_latency_ms, latency_ms);
      const double length_samples =
          clock.SampleAt(stamped_ns + 35'000'000) - clock.SampleAt(stamped_ns);
      const double wanted_samples = 35e-3 * kRateHz * device.rate_ratio;
      worst_length_error_samples =
          std::max(worst_length_error_samples, std::abs(length_samples - wanted_samples));
    }
    EXPECT_LT(highest_latency_ms - lowest_latency_ms, 1.5) << device.name;
    EXPECT_GT(lowest_latency_ms, 40.0 + 20.0 - 2.0) << device.name;
    EXPECT_LT(highest_latency_ms, 40.0 + 20.0 + 2.0 + 10.0 * device.buffers_per_wakeup)
        << device.name;
    EXPECT_LT(worst_length_error_samples, 1.0) << device.name;
  }
}

// A sound card fills its two periods as it starts: the first buffers are
// asked for all at once, then one each period, two periods ahead of where
// the card plays. It starts to play as soon as it has the first, so that is
// where the map stays, from the first buffer on: a change stamped while the
// card fills (the program's first tone) sits where every later one does, or
// the tones of the first second come out stretched or cut.
TEST(SpeakerClock, TakesTheSteadyPaceAfterTheCardFillsUp) {
  AudioClock clock(kRateHz, kLatencyNs);
  const double start_ns = 1e12;
  const double period_ns = 1e9 * kBufferSamples / kRateHz;
  double lowest_latency_ms = 1e9;
  double highest_latency_ms = -1e9;
  double worst_length_error_samples = 0;
  for (std::int64_t buffer = 0; buffer < 300; ++buffer) {
    const double plays_at_ns = start_ns + static_cast<double>(buffer) * period_ns;
    const double ahead_ns = static_cast<double>(std::min<std::int64_t>(buffer, 2)) * period_ns;
    const auto now_ns = static_cast<std::int64_t>(plays_at_ns - ahead_ns);
    clock.OnBuffer(now_ns, buffer * kBufferSamples, kBufferSamples);
    const double mapped = clock.SampleAt(now_ns);
    const double latency_ms =
        (start_ns + mapped * 1e9 / kRateHz - static_cast<double>(now_ns)) / 1e6;
    lowest_latency_ms = std::min(lowest_latency_ms, latency_ms);
    highest_latency_ms = std::max(highest_latency_ms, latency_ms);
    const double length_samples = clock.SampleAt(now_ns + 35'000'000) - mapped;
    worst_length_error_samples =
        std::max(worst_length_error_samples, std::abs(length_samples - 35e-3 * kRateHz));
  }
  EXPECT_LT(highest_latency_ms - lowest_latency_ms, 0.1);
  EXPECT_NEAR(lowest_latency_ms, 40.0, 0.1);
  EXPECT_LT(worst_length_error_samples, 1.0);
}

TEST(SpeakerClock, StartsOverAfterTheDeviceStalls) {
  AudioClock clock(kRateHz, kLatencyNs);
  std::int64_t now_ns = 1'000'000'000;
  std::int64_t first = 0;
  for (int i = 0; i < 500; ++i, first += kBufferSamples, now_ns += 10'000'000) {
    clock.OnBuffer(now_ns, first, kBufferSamples);
  }
  // Two seconds without a buffer, then the stream carries on.
  now_ns += 2'000'000'000;
  clock.OnBuffer(now_ns, first, kBufferSamples);
  EXPECT_NEAR(clock.SampleAt(now_ns), static_cast<double>(first) + 0.040 * kRateHz, 1);
}

}  // namespace
