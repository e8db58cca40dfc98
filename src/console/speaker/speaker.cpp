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

Speaker::~Speaker() = default;

void Speaker::ToneOn(int freq_hz) {
  if (sink_) sink_->Send(MonotonicNowNs(), freq_hz);
}

void Speaker::ToneOff() {
  if (sink_) sink_->Send(MonotonicNowNs(), 0);
}

void Speaker::Stop() {
  if (sink_) sink_->Stop();
}

std::optional<std::int64_t> Speaker::Idle() {
  if (sink_) return sink_->Idle();
  return std::nullopt;
}

void Speaker::PlayOut() {
  if (sink_) sink_->PlayOut();
}

std::int64_t Speaker::LatencyNs() const { return sink_ ? sink_->LatencyNs() : 0; }
