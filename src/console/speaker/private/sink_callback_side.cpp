#include "console/speaker/private/sink_callback_side.h"

#include <algorithm>
#include <atomic>

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"
#include "console/speaker/driver_choice.h"
#include "console/speaker/thread_priority.h"

namespace {

constexpr double kNominalNsPerSample = 1e9 / SpeakerRenderer::kSampleRateHz;

}  // namespace

SinkCallbackSide::SinkCallbackSide(SinkHandOver& hand_over, AudioTap* tap)
    : hand_over_(hand_over),
      tap_(tap),
      clock_(SpeakerRenderer::kSampleRateHz, AudioSink::kLatencyNs) {}

void SinkCallbackSide::Fill(void* self, std::uint8_t* stream, int length_bytes) {
  static_cast<SinkCallbackSide*>(self)->Fill(
      std::span(reinterpret_cast<std::int16_t*>(stream),
                static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t)));
}

void SinkCallbackSide::Fill(std::span<std::int16_t> out) {
  const std::int64_t now_ns = MonotonicNowNs();
  TakeRequests(now_ns);
  TimeBuffer(now_ns, static_cast<int>(out.size()));
  TakeChanges();
  RenderBuffer(out, now_ns);
}

void SinkCallbackSide::TakeRequests(std::int64_t now_ns) {
  if (hand_over_.raise_priority.exchange(false, std::memory_order_acq_rel)) {
    RaiseThisThreadToRealTime();
  }
  hand_over_.last_fill_ns.store(now_ns, std::memory_order_relaxed);
  if (hand_over_.resync.exchange(false, std::memory_order_acq_rel)) WakeUp(now_ns);
}

void SinkCallbackSide::WakeUp(std::int64_t now_ns) {
  clock_.Resync();
  waking_ = true;
  woke_ns_ = now_ns;
  // A device that went away in the middle of a sound (its server ended)
  // left the rest of it, already worked out ahead, unplayed: the new
  // stream starts from silence, not from a stale piece of that sound.
  if (!renderer_.Quiet()) {
    renderer_.StartAfresh();
    run_open_ = false;
  }
}

void SinkCallbackSide::TimeBuffer(std::int64_t now_ns, int sample_count) {
  buffer_ns_ = static_cast<std::int64_t>(static_cast<double>(sample_count) * kNominalNsPerSample);
  hand_over_.buffer_ns.store(buffer_ns_, std::memory_order_relaxed);
  clock_.OnBuffer(now_ns, renderer_.RenderedSamples(), sample_count);
  FollowBufferPolicy(now_ns);
  PublishLatency();
}

// A buffer asked for later than the device's whole queue lasts (the
// server's queue ran dry, or nearly) lengthens the buffers the next open
// asks for, and a calm after it shortens them again: a device open
// meanwhile is opened again at the next quiet.
void SinkCallbackSide::FollowBufferPolicy(std::int64_t now_ns) {
  if (buffer_policy_.OnBuffer(now_ns, clock_.late_ns(), buffer_ns_)) {
    SetServerBuffersLongUntil(buffer_policy_.LongUntilNs());
  }
  const DeviceBuffers buffers = hand_over_.device_buffers.load(std::memory_order_relaxed);
  const bool long_wanted = buffer_policy_.LongAt(now_ns) || ServerBuffersAlwaysLong();
  if (buffers != DeviceBuffers::kOwn && (buffers == DeviceBuffers::kLong) != long_wanted) {
    hand_over_.resize.store(true, std::memory_order_relaxed);
  }
}

// A sound started before the lead was learnt keeps the longer latency it
// started with, for the program's thread to wait out.
void SinkCallbackSide::PublishLatency() {
  hand_over_.latency_ns.store(run_unlearnt_
                                  ? std::max(clock_.latency_ns(), AudioSink::kUnlearntLatencyNs)
                                  : clock_.latency_ns(),
                              std::memory_order_relaxed);
}

void SinkCallbackSide::TakeChanges() {
  FollowStop(hand_over_.stop_generation.load(std::memory_order_acquire));
  while (renderer_.CanSchedule()) {
    const Change* change = hand_over_.changes.Front();
    if (change == nullptr) break;
    // Sent before the last Stop: dropped. Sent after a Stop this buffer has
    // not seen yet: that Stop comes first.
    taken_serial_ = change->serial;
    if (static_cast<std::int32_t>(change->generation - seen_generation_) >= 0) {
      FollowStop(change->generation);
      Schedule(*change);
    }
    hand_over_.changes.PopFront();
  }
}

void SinkCallbackSide::FollowStop(std::uint32_t generation) {
  if (generation == seen_generation_) return;
  seen_generation_ = generation;
  renderer_.Silence();
  run_open_ = false;
}

void SinkCallbackSide::Schedule(const Change& change) {
  renderer_.Schedule({Place(change), change.freq_hz});
  if (tap_ != nullptr) {
    tap_->OnChange(change.stamped_ns, change.freq_hz, renderer_.LastScheduledSample());
  }
}

// A sound starts where the clock maps its stamp. Within the sound (a tone
// on, or its end still ringing out), each change follows the one before by
// the time between their stamps at the nominal rate, so that its tones keep
// their lengths to the sample: a sound card's crystal is off by a few parts
// in a million, far less than the loop's estimate of it wanders while it
// settles. The map takes over again at the next sound; after a stall the
// map starts over from the buffer that ended it and puts the stamps of the
// sound before that buffer, and the sound goes on as it was. Only a map
// that runs far ahead of the sound takes over within it.
//
// A change that comes too late for its sample (the audio thread woke early,
// or the program's thread was held up) takes effect at the first sample it
// can: a sound that starts late keeps its length, a change within it
// lengthens the tone before it. Either way the latency grows by what it fell
// short, so that the next change is in time. That holds for a change the
// program's thread sent after its stamp, late from a wait on a busy
// machine, too: the latency grows until its waits' ends are in time.
double SinkCallbackSide::Place(const Change& change) {
  const double mapped = MappedSample(change.stamped_ns);
  const double at = InRun(change, mapped);
  if (at == mapped) run_unlearnt_ = !clock_.LeadLearnt();
  GrowIfLate(at);
  waking_ = false;
  run_open_ = true;
  run_stamp_ns_ = change.stamped_ns;
  return at;
}

// Before the device's first start has shown how far ahead it asks, a sound
// that starts is placed kUnlearntLatencyNs after its stamp, so that its
// later changes, which follow it, are still ahead of what the device has
// asked for once the clock's latency has grown to what the device needs.
double SinkCallbackSide::MappedSample(std::int64_t stamped_ns) const {
  double mapped = clock_.SampleAt(stamped_ns);
  if (!clock_.LeadLearnt()) {
    mapped += std::max(0.0, static_cast<double>(AudioSink::kUnlearntLatencyNs -
                                                clock_.latency_ns())) /
              kNominalNsPerSample;
  }
  if (waking_) mapped = std::max(mapped, WakeGuardSample());
  return mapped;
}

// The change that woke the device sounds a buffer and a margin after the
// device's first buffer at the earliest: placed earlier, it would start in
// the stream's first samples, which PipeWire does not always play in full.
// Its stamp is long past by then, and the changes after it follow it, so it
// needs no more latency than that. The guard bounds where the change
// sounds, not its stamp: a sound started before the lead is learnt is
// already that much later.
double SinkCallbackSide::WakeGuardSample() const {
  const std::int64_t guard_ns = buffer_ns_ + static_cast<std::int64_t>(AudioClock::kStartMarginNs);
  return clock_.SampleAt(woke_ns_ + guard_ns - clock_.latency_ns());
}

// Within a sound, where the change follows the one before; a map that runs
// far ahead of the sound (the program's thread held up) takes over.
double SinkCallbackSide::InRun(const Change& change, double mapped) const {
  constexpr double kMostHeldUpNs = 100e6;
  if (!run_open_ || renderer_.Quiet()) return mapped;
  const double follows = renderer_.LastScheduledSample() +
                         static_cast<double>(change.stamped_ns - run_stamp_ns_) /
                             kNominalNsPerSample;
  return (mapped - follows) * kNominalNsPerSample < kMostHeldUpNs ? follows : mapped;
}

// The change that woke the device is late by the wake, which no latency
// covers.
void SinkCallbackSide::GrowIfLate(double at_sample) {
  const double short_samples = renderer_.EarliestExactSample() - at_sample;
  if (short_samples > 0 && !waking_) clock_.Grow(short_samples * kNominalNsPerSample);
}

void SinkCallbackSide::RenderBuffer(std::span<std::int16_t> out, std::int64_t now_ns) {
  const std::int64_t first_sample = renderer_.RenderedSamples();
  renderer_.Render(out);
  PublishQuiet();
  if (tap_ != nullptr) tap_->OnBuffer(out, first_sample, now_ns);
}

void SinkCallbackSide::PublishQuiet() {
  if (!renderer_.Quiet() || hand_over_.changes.Front() != nullptr ||
      published_quiet_serial_ == taken_serial_) {
    return;
  }
  published_quiet_serial_ = taken_serial_;
  hand_over_.quiet_handed_ns.store(MonotonicNowNs(), std::memory_order_relaxed);
  hand_over_.quiet_serial.store(taken_serial_, std::memory_order_release);
}
