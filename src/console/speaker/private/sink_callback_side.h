#pragma once
// The sink's side on the thread the device calls back on for every buffer
// (SDL's audio thread, or PipeWire's data thread for the speaker's own
// stream): it takes the program's changes from the hand-over
// (sink_hand_over.h), places each at the sample its stamp maps to, renders,
// and hands back what the program waits on. One device calls back at a
// time, so everything here but the hand-over is this side's own.

#include <cstdint>
#include <span>

#include "console/speaker/audio_clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/buffer_policy.h"
#include "console/speaker/private/sink_hand_over.h"
#include "console/speaker/speaker_renderer.h"

class SinkCallbackSide {
 public:
  SinkCallbackSide(SinkHandOver& hand_over, AudioTap* tap);
  SinkCallbackSide(const SinkCallbackSide&) = delete;
  SinkCallbackSide& operator=(const SinkCallbackSide&) = delete;

  // The device's callback, with `self` this side.
  static void Fill(void* self, std::uint8_t* stream, int length_bytes);
  void Fill(std::span<std::int16_t> out);

 private:
  using Change = SinkHandOver::Change;

  // What the program asked for before this buffer: a raised priority at the
  // first buffer of a device, the clock started over at the first after a
  // rest.
  void TakeRequests(std::int64_t now_ns);
  void WakeUp(std::int64_t now_ns);
  // The clock, and what follows from the time this buffer is asked for.
  void TimeBuffer(std::int64_t now_ns, int sample_count);
  void FollowBufferPolicy(std::int64_t now_ns);
  void PublishLatency();

  void TakeChanges();
  // Silences what a Stop counted in `generation` dropped, once.
  void FollowStop(std::uint32_t generation);
  void Schedule(const Change& change);
  // Where `change` sounds (see the definition).
  double Place(const Change& change);
  double MappedSample(std::int64_t stamped_ns) const;
  double WakeGuardSample() const;
  double InRun(const Change& change, double mapped) const;
  void GrowIfLate(double at_sample);

  void RenderBuffer(std::span<std::int16_t> out, std::int64_t now_ns);
  void PublishQuiet();

  SinkHandOver& hand_over_;
  AudioTap* tap_;
  SpeakerRenderer renderer_;
  AudioClock clock_;
  BufferPolicy buffer_policy_;
  std::int64_t buffer_ns_ = 0;  // of the buffer being filled

  std::uint32_t seen_generation_ = 0;
  std::uint32_t taken_serial_ = 0;
  std::uint32_t published_quiet_serial_ = 0;
  // The last change placed, while a sound it belongs to is still going on:
  // the next change follows it by their stamps' difference.
  bool run_open_ = false;
  std::int64_t run_stamp_ns_ = 0;
  bool run_unlearnt_ = false;  // the sound started before the lead was learnt
  // The first change after the device woke, which was sent before its
  // first buffer: late for its sample by the time the wake took, which no
  // latency could cover.
  bool waking_ = false;
  std::int64_t woke_ns_ = 0;  // the time of that first buffer
};
