#include "console/speaker/audio_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The loop follows changes slower than this and smooths away faster ones,
// such as the audio thread waking a few milliseconds early or late. It
// starts wider so that it learns the device's rate within a few seconds,
// and narrows as it settles; a start after a rest or a stall keeps both the
// rate and the narrowing, so that the late buffers of a busy machine right
// after a start cannot pull the rate off.
constexpr double kLoopBandwidthHz = 0.1;
constexpr double kStartBandwidthHz = 0.2;
constexpr double kNarrowingS = 2.0;
// A device fills its queue as it starts, asking for the first buffers
// sooner than it plays them, at its steady pace only from then on. For this
// long after a start the map stays on the first buffer; over the second half
// of it, the device's lead is measured.
constexpr double kFillingS = 0.1;
// Each growth of the latency goes this much beyond what the late change
// fell short by.
constexpr double kGrowthStepNs = 1e6;
// Further off than this the device has stalled or skipped (a suspended
// process, an underrun): start over from the current time.
constexpr double kRestartErrorNs = 60e6;

}  // namespace

AudioClock::AudioClock(int sample_rate_hz, std::int64_t latency_ns)
    : least_latency_ns_(static_cast<double>(latency_ns)),
      latency_ns_(static_cast<double>(latency_ns)),
      ns_per_sample_(1e9 / sample_rate_hz) {}

// The rate learnt so far is kept: the same device goes on at the same pace
// after a stall.
void AudioClock::Restart(std::int64_t now_ns) {
  locked_ = true;
  locked_s_ = 0;
  filling_ = true;
  anchor_ns_ = static_cast<double>(now_ns);
  ahead_sum_ns_ = 0;
  ahead_count_ = 0;
  buffer_start_ns_ = anchor_ns_;
  ahead_ns_ = 0;
}

void AudioClock::OnBuffer(std::int64_t now_ns, std::int64_t first_sample, int sample_count) {
  const double error_ns = static_cast<double>(now_ns) - next_start_ns_;
  const double period_s = ns_per_sample_ * sample_count * 1e-9;
  late_ns_ = 0;
  if (!locked_ || first_sample != next_first_sample_ || std::abs(error_ns) > kRestartErrorNs) {
    // A gap in the buffers of a device the loop followed: as late as that.
    if (locked_ && !filling_ && error_ns > kRestartErrorNs) late_ns_ = error_ns;
    Restart(now_ns);
    anchor_sample_ = first_sample;
  } else if (filling_) {
    const double anchor_line_ns =
        anchor_ns_ + static_cast<double>(first_sample - anchor_sample_) * ns_per_sample_;
    const double lead_ns = anchor_line_ns - static_cast<double>(now_ns);
    locked_s_ += period_s;
    if (locked_s_ > kFillingS / 2) {
      ahead_sum_ns_ += lead_ns;
      ++ahead_count_;
    }
    ahead_ns_ = ahead_count_ > 0 ? ahead_sum_ns_ / ahead_count_ : lead_ns;
    buffer_start_ns_ = anchor_line_ns - ahead_ns_;
    if (locked_s_ >= kFillingS) {
      filling_ = false;
      lead_learnt_ = true;
      // A change has to be queued before the buffer that holds its sample
      // is asked for: beyond how far ahead the device asks, one buffer, and
      // a margin for the audio thread waking early and the renderer's
      // look-ahead, with what late changes have added to it.
      // Each start learns it afresh: a sound server's stream may be given
      // a shorter queue one time than the next, as the server's other
      // streams come and go.
      latency_ns_ = std::max(least_latency_ns_, ahead_ns_ + ns_per_sample_ * sample_count +
                                                    kStartMarginNs + grown_ns_);
    }
  } else {
    // A second-order loop: the error moves the time of this buffer a little
    // and the rate a little less.
    late_ns_ = error_ns;
    locked_s_ += period_s;
    followed_s_ += period_s;
    const double bandwidth_hz = kLoopBandwidthHz + (kStartBandwidthHz - kLoopBandwidthHz) *
                                                       std::exp(-followed_s_ / kNarrowingS);
    const double omega = 2 * std::numbers::pi * bandwidth_hz * period_s;
    buffer_start_ns_ = next_start_ns_ + std::numbers::sqrt2 * omega * error_ns;
    ns_per_sample_ += omega * omega * error_ns / sample_count;
  }
  buffer_first_sample_ = first_sample;
  next_first_sample_ = first_sample + sample_count;
  next_start_ns_ = buffer_start_ns_ + ns_per_sample_ * sample_count;
}

void AudioClock::Grow(double short_ns) {
  const double growth_ns = std::min(short_ns + kGrowthStepNs, kMostGrowthNs - grown_ns_);
  if (growth_ns <= 0) return;
  grown_ns_ += growth_ns;
  latency_ns_ += growth_ns;
}

double AudioClock::SampleAt(std::int64_t stamped_ns) const {
  if (filling_) {
    return static_cast<double>(anchor_sample_) +
           (static_cast<double>(stamped_ns) + latency_ns_ - anchor_ns_) / ns_per_sample_;
  }
  return static_cast<double>(buffer_first_sample_) +
         (static_cast<double>(stamped_ns) + latency_ns_ - buffer_start_ns_ - ahead_ns_) /
             ns_per_sample_;
}
