#pragma once
// Renders speaker changes into samples: a square wave at the timer's pitch
// with band-limited edges, each change taking effect at its own position
// inside the sample stream, whatever the size of the buffers asked for.
//
// Positions are in samples since the renderer started, with a fraction, so
// a change between two samples moves the edge between them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ToneChange {
  double at_sample;
  int freq_hz;  // 0: silence; a pitch the timer cannot play changes nothing
};

class SpeakerRenderer {
 public:
  static constexpr int kSampleRateHz = 48000;
  // About a quarter of full scale; band-limited edges overshoot it by about
  // a fifth (the Gibbs ringing of a full swing from low to high).
  static constexpr int kAmplitude = 8192;
  // Each edge is spread over this many samples, half of them before its
  // position, so the renderer generates its waveform this far ahead of the
  // samples it hands out.
  static constexpr int kEdgeTaps = 64;
  static constexpr int kLookaheadSamples = kEdgeTaps / 2;

  explicit SpeakerRenderer(int sample_rate_hz = kSampleRateHz);

  // Queues a change. Changes come in time order; one earlier than
  // EarliestExactSample() or than the change before it takes effect there
  // instead. Returns false, dropping the change, when the queue is full.
  bool Schedule(ToneChange change);
  bool CanSchedule() const { return queue_count_ < kQueueCapacity; }
  // Where the last scheduled change takes effect.
  double LastScheduledSample() const { return last_scheduled_; }

  // Drops every queued change and ends the tone at EarliestExactSample().
  void Silence();
  // Forgets every change and every edge not yet handed out, as for a new
  // stream, which starts from silence: the output is zero from the next
  // sample on, with no step to get there. The count of samples goes on.
  void StartAfresh();

  // Fills `out` with the next samples.
  void Render(std::span<std::int16_t> out);

  std::int64_t RenderedSamples() const { return out_pos_; }
  // No tone, nothing queued, and every edge rendered out to its end: from
  // here on the output stays at zero until the next change.
  bool Quiet() const { return !tone_on_ && queue_count_ == 0 && out_pos_ >= settled_from_; }
  // The first position at which a change can still take effect exactly.
  double EarliestExactSample() const { return generated_until_; }

 private:
  static constexpr std::size_t kQueueCapacity = 1024;
  static constexpr std::size_t kRingSize = 4096;  // power of two
  static constexpr std::int64_t kChunkSamples = 1024;

  void GenerateUntil(double until_sample);
  void Apply(const ToneChange& change);
  double EdgeTime(std::int64_t half_cycle) const;
  void StepTo(double at_sample, double level);

  int sample_rate_hz_;

  // Changes waiting for their position.
  std::array<ToneChange, kQueueCapacity> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;
  double last_scheduled_ = 0;

  // The tone: phase counted in half cycles, high in even ones. The phase at
  // `segment_start_` carries over a change of pitch, so the wave never jumps.
  bool tone_on_ = false;
  double segment_start_ = 0;
  double segment_phase_ = 0;
  double half_period_samples_ = 0;
  std::int64_t next_half_cycle_ = 0;
  double level_ = 0;  // the level the last edge went to

  // Band-limited steps: `ring_edge_` holds the part of each step still
  // settling, `ring_settled_` the whole step at the first sample where it has
  // settled, added into `settled_level_` as the output passes it.
  std::array<double, kRingSize> ring_edge_{};
  std::array<double, kRingSize> ring_settled_{};
  double settled_level_ = 0;
  std::int64_t out_pos_ = 0;
  std::int64_t settled_from_ = 0;  // the first sample after the last edge has settled
  double generated_until_ = kLookaheadSamples;
};
