#include "console/speaker/speaker_renderer.h"

#include <algorithm>
#include <array>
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
std::vector<double> StepCurve() {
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
}

// The curve laid out as the edges read it. An edge that falls `past`
// points of the curve (kStepsPerSample to a sample) after a sample reads
// the curve at each of its taps between the same two neighbouring points:
// ceil(past) points before the tap's own whole-sample point, and the one
// after that. Row r holds the curve r points before every tap's point, so
// an edge reads two rows side by side, in vector arithmetic.
struct StepRows {
  static constexpr int kRows = kStepsPerSample + 1;
  std::array<std::array<double, SpeakerRenderer::kEdgeTaps>, kRows> rows{};
};

const StepRows& StepTable() {
  static const StepRows table = [] {
    const std::vector<double> curve = StepCurve();
    const auto last = static_cast<int>(curve.size()) - 1;
    StepRows built;
    for (int before = 0; before < StepRows::kRows; ++before) {
      for (int tap = 0; tap < SpeakerRenderer::kEdgeTaps; ++tap) {
        // Tap 0 is the first sample the edge reaches, half the taps less one
        // before the sample it falls after.
        const int point = (tap + 1) * kStepsPerSample - before;
        built.rows[static_cast<std::size_t>(before)][static_cast<std::size_t>(tap)] =
            curve[static_cast<std::size_t>(std::clamp(point, 0, last))];
      }
    }
    return built;
  }();
  return table;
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

void SpeakerRenderer::StartAfresh() {
  queue_count_ = 0;
  tone_on_ = false;
  level_ = 0;
  settled_level_ = 0;
  ring_edge_.fill(0);
  ring_settled_.fill(0);
  settled_from_ = out_pos_;
  generated_until_ = static_cast<double>(out_pos_ + kLookaheadSamples);
  last_scheduled_ = generated_until_;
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
  const StepRows& table = StepTable();
  const auto edge_sample = static_cast<std::int64_t>(std::floor(at_sample));
  const double past = (at_sample - static_cast<double>(edge_sample)) * kStepsPerSample;
  const auto before = static_cast<std::size_t>(std::ceil(past));
  const double toward_next = static_cast<double>(before) - past;
  const std::array<double, kEdgeTaps>& at_point = table.rows[before];
  const std::array<double, kEdgeTaps>& at_next = table.rows[before == 0 ? 0 : before - 1];
  std::array<double, kEdgeTaps> edge{};
  for (std::size_t tap = 0; tap < kEdgeTaps; ++tap) {
    edge[tap] = delta * (at_point[tap] + toward_next * (at_next[tap] - at_point[tap]));
  }
  // Into the ring, in at most two runs either side of its end.
  const std::size_t first = static_cast<std::size_t>(edge_sample - kHalfTaps + 1) & (kRingSize - 1);
  const std::size_t to_end = std::min<std::size_t>(kEdgeTaps, kRingSize - first);
  for (std::size_t tap = 0; tap < to_end; ++tap) ring_edge_[first + tap] += edge[tap];
  for (std::size_t tap = to_end; tap < kEdgeTaps; ++tap) ring_edge_[tap - to_end] += edge[tap];
  const std::int64_t settled_sample = edge_sample + kHalfTaps + 1;
  ring_settled_[static_cast<std::size_t>(settled_sample) & (kRingSize - 1)] += delta;
  // Quiet only once that sample is out: the whole step is added to the
  // level there, and silence filled in without arithmetic would skip it.
  settled_from_ = std::max(settled_from_, settled_sample + 1);
}
