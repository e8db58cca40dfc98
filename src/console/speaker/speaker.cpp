/*
 * Passes each speaker call on to the audio sink it owns, sending a tone and its end alike as a
 * time stamp with a frequency; without a sink, calls do nothing.
 */
#include "console/speaker/speaker.h"

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"

std::unique_ptr<Speaker> Speaker::Open() {
  return std::make_unique<Speaker>(AudioSink::Open());
}

std::unique_ptr<Speaker> Speaker::OpenTapped(AudioTap& tap) {
  return std::make_unique<Speaker>(AudioSink::Open(&tap));
}

Speaker::Speaker(std::unique_ptr<AudioSink> sink) : sink_(std::move(sink)) {}

// Defined here because deleting the sink needs the complete AudioSink, which the header only
// declares.
Speaker::~Speaker() = default;

void Speaker::ToneOn(int freq_hz) { ToneOn(freq_hz, MonotonicNowNs()); }

void Speaker::ToneOn(int freq_hz, std::int64_t stamped_ns) {
  if (sink_) sink_->Send(stamped_ns, freq_hz);
}

void Speaker::ToneOff() { ToneOff(MonotonicNowNs()); }

void Speaker::ToneOff(std::int64_t stamped_ns) {
  // Frequency 0 means silence, so an end takes the same path as a tone.
  if (sink_) sink_->Send(stamped_ns, 0);
}

void Speaker::Stop() {
  if (sink_) sink_->Stop();
}

std::optional<std::int64_t> Speaker::Idle(std::optional<std::int64_t> wait_end_ns) {
  if (sink_) return sink_->Idle(wait_end_ns);
  return std::nullopt;
}

void Speaker::PlayOut() {
  if (sink_) sink_->PlayOut();
}

std::int64_t Speaker::LatencyNs() const { return sink_ ? sink_->LatencyNs() : 0; }
