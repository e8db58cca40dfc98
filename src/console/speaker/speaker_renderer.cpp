#include "console/speaker/speaker_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "console/speaker/pit.h"

namespace {

constexpr int kHalfTaps = SpeakerRenderer::kEdgeTaps / 2;
constexpr int kStepsPerSample = 64;  // resolution of the step table
// Just below the highest frequency 48 kHz can carry; the Blackman window's
// transition band ends before half the sample rate, so what an edge holds
// above it is too weak to fold back audibly.
constexpr double kCutoffPerSample = 0.42;

// A unit step as the sample stream can carry it: the running integral of a
// windowed sinc, from 0 at half the taps before the edge to 1 half the taps
// after, tabulated every 1/kStepsPerSample of a sample.
const std::vector<double>& StepTable() {
  static const std::vector<double> table = [] {
    const int points = SpeakerRenderer::kEdgeTaps * kStepsPerSample + 1;
    std::vector<double> kernel(points);
    for (int i = 0; i < points; ++i) {
      const double u = static_cast<double>(i) / kStepsPerSample - kHalfTaps;
      const double x = 2 * kCutoffPerSample * u;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * u / kHalfTaps) +
                       0.08 * std::cos(2 * std::numbers::pi * u / kHalfTaps);
      kernel[i] = sinc * w;
    }
    std::vector<double> step(points, 0.0);
    for (int i = 1; i < points; ++i) step[i] = step[i - 1] + 0.5 * (kernel[i - 1] + kernel[i]);
    const double total = step.back();
    for (double& value : step) value /= total;
    return step;
  }();
  return table;
}

// The step's value `offset` samples after its edge.
double StepAt(const std::vector<double>& table, double offset) {
  const double index = (offset + kHalfTaps) * kStepsPerSample;
  if (index <= 0) return 0;
  if (index >= static_cast<double>(table.size() - 1)) return 1;
  const auto whole = static_cast<std::size_t>(index);
  const double fraction = index - static_cast<double>(whole);
  return table[whole] + fraction * (table[whole + 1] - table[whole]);
}

}  // namespace

SpeakerRenderer::SpeakerRenderer(int sample_rate_hz) : sample_rate_hz_(sample_rate_hz) {
  StepTable();  // built here, never on the audio thread
}

bool SpeakerRenderer::Schedule(ToneChange change) {
  if (queue_count_ == kQueueCapacity) return false;
  change.at_sample = std::max({change.at_sample, generated_until_, last_scheduled_});
  last_scheduled_ = change.at_sample;
  queue_[(queue_head_ + queue_count_) % kQueueCapacity] = change;
  ++queue_count_;
  return true;
}

void SpeakerRenderer::Silence() {
  queue_count_ = 0;
  last_scheduled_ = generated_until_;
  Apply({generated_until_, 0});
}

void SpeakerRenderer::Render(std::span<std::int16_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto count = static_cast<std::int64_t>(
        std::min<std::size_t>(static_cast<std::size_t>(kChunkSamples), out.size() - done));
    GenerateUntil(static_cast<double>(out_pos_ + count + kLookaheadSamples));
    if (Quiet()) {
      // Every edge has settled to zero and none falls in this chunk: the
      // rings hold nothing from here on, so silence needs no arithmetic.
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done), count, std::int16_t{0});
      out_pos_ += count;
      done += static_cast<std::size_t>(count);
      continue;
    }
    for (std::int64_t i = 0; i < count; ++i) {
      const std::size_t slot = static_cast<std::size_t>(out_pos_ + i) & (kRingSize - 1);
      settled_level_ += ring_settled_[slot];
      const double value = settled_level_ + ring_edge_[slot];
      ring_settled_[slot] = 0;
      ring_edge_[slot] = 0;
      out[done + static_cast<std::size_t>(i)] =
          static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    }
    out_pos_ += count;
    done += static_cast<std::size_t>(count);
  }
}

void SpeakerRenderer::GenerateUntil(double until_sample) {
  constexpr double kNever = HUGE_VAL;
  for (;;) {
    const double next_change = queue_count_ > 0 ? queue_[queue_head_].at_sample : kNever;
    const double next_edge = tone_on_ ? EdgeTime(next_half_cycle_) : kNever;
    if (std::min(next_change, next_edge) >= until_sample) break;
    if (next_edge <= next_change) {
      StepTo(next_edge, next_half_cycle_ % 2 == 0 ? kAmplitude : -kAmplitude);
      ++next_half_cycle_;
    } else {
      const ToneChange change = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kQueueCapacity;
      --queue_count_;
      Apply(change);
    }
  }
  generated_until_ = std::max(generated_until_, until_sample);
}

void SpeakerRenderer::Apply(const ToneChange& change) {
  const double at = change.at_sample;
  if (change.freq_hz == 0) {
    if (tone_on_) StepTo(at, 0);
    tone_on_ = false;
    return;
  }
  const std::optional<double> pitch_hz = PitPitchHz(change.freq_hz);
  if (!pitch_hz) return;
  const double half_period = sample_rate_hz_ / *pitch_hz / 2;
  if (!tone_on_) {
    tone_on_ = true;
    segment_start_ = at;
    segment_phase_ = 0;
    half_period_samples_ = half_period;
    StepTo(at, kAmplitude);
    next_half_cycle_ = 1;
    return;
  }
  // Carry the phase over; the next edge keeps its number and only moves.
  segment_phase_ += (at - segment_start_) / half_period_samples_;
  segment_start_ = at;
  half_period_samples_ = half_period;
}

double SpeakerRenderer::EdgeTime(std::int64_t half_cycle) const {
  return segment_start_ +
         (static_cast<double>(half_cycle) - segment_phase_) * half_period_samples_;
}

void SpeakerRenderer::StepTo(double at_sample, double level) {
  const double delta = level - level_;
  level_ = level;
  if (delta == 0) return;
  const std::vector<double>& table = StepTable();
  const auto edge_sample = static_cast<std::int64_t>(std::floor(at_sample));
  for (std::int64_t n = edge_sample - kHalfTaps + 1; n <= edge_sample + kHalfTaps; ++n) {
    ring_edge_[static_cast<std::size_t>(n) & (kRingSize - 1)] +=
        delta * StepAt(table, static_cast<double>(n) - at_sample);
  }
  const std::int64_t settled_sample = edge_sample + kHalfTaps + 1;
  ring_settled_[static_cast<std::size_t>(settled_sample) & (kRingSize - 1)] += delta;
  // Quiet only once that sample is out: the whole step is added to the
  // level there, and silence filled in without arithmetic would skip it.
  settled_from_ = std::max(settled_from_, settled_sample + 1);
}
