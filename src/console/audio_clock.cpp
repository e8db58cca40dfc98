#include "console/audio_clock.h"

#include <cmath>
#include <ctime>
#include <numbers>

namespace {

// The loop follows changes slower than this and smooths away faster ones,
// such as the audio thread waking a few milliseconds early or late. It
// starts wide so that it learns the device's rate within a second or two,
// and narrows as it settles.
constexpr double kLoopBandwidthHz = 0.1;
constexpr double kStartBandwidthHz = 1.0;
constexpr double kNarrowingS = 2.0;
// A device fills its queue as it starts, asking for the first buffers
// sooner than it plays them, at its steady pace only from then on. For this
// long after a start, a buffer asked for early moves the map at once.
constexpr double kFillingS = 0.1;
// Further off than this the device has stalled or skipped (a suspended
// process, an underrun): start over from the current time.
constexpr double kRestartErrorNs = 60e6;

}  // namespace

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

AudioClock::AudioClock(int sample_rate_hz, std::int64_t latency_ns)
    : latency_ns_(static_cast<double>(latency_ns)), ns_per_sample_(1e9 / sample_rate_hz) {}

// The rate learnt so far is kept: the same device goes on at the same pace
// after a stall.
void AudioClock::Restart(std::int64_t now_ns) {
  locked_ = true;
  locked_s_ = 0;
  buffer_start_ns_ = static_cast<double>(now_ns);
}

void AudioClock::OnBuffer(std::int64_t now_ns, std::int64_t first_sample, int sample_count) {
  const double error_ns = static_cast<double>(now_ns) - next_start_ns_;
  if (!locked_ || first_sample != next_first_sample_ || std::abs(error_ns) > kRestartErrorNs) {
    Restart(now_ns);
  } else if (error_ns < 0 && locked_s_ < kFillingS) {
    buffer_start_ns_ = static_cast<double>(now_ns);
    locked_s_ += ns_per_sample_ * sample_count * 1e-9;
  } else {
    // A second-order loop: the error moves the time of this buffer a little
    // and the rate a little less.
    const double period_s = ns_per_sample_ * sample_count * 1e-9;
    locked_s_ += period_s;
    const double bandwidth_hz = kLoopBandwidthHz + (kStartBandwidthHz - kLoopBandwidthHz) *
                                                       std::exp(-locked_s_ / kNarrowingS);
    const double omega = 2 * std::numbers::pi * bandwidth_hz * period_s;
    buffer_start_ns_ = next_start_ns_ + std::numbers::sqrt2 * omega * error_ns;
    ns_per_sample_ += omega * omega * error_ns / sample_count;
  }
  buffer_first_sample_ = first_sample;
  next_first_sample_ = first_sample + sample_count;
  next_start_ns_ = buffer_start_ns_ + ns_per_sample_ * sample_count;
}

double AudioClock::SampleAt(std::int64_t stamped_ns) const {
  return static_cast<double>(buffer_first_sample_) +
         (static_cast<double>(stamped_ns) + latency_ns_ - buffer_start_ns_) / ns_per_sample_;
}
