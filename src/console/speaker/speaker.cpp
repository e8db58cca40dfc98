#include "console/speaker/speaker.h"

#include "console/core/clock.h"
#include "console/speaker/audio_sink.h"

namespace {

// Stamps each change on the program's thread and leaves the rest to the
// audio thread. Without a sound device it stays silent.
class SoundSpeaker final : public Speaker {
 public:
  explicit SoundSpeaker(std::unique_ptr<AudioSink> sink) : sink_(std::move(sink)) {}

  void ToneOn(int freq_hz) override {
    if (sink_) sink_->Send(MonotonicNowNs(), freq_hz);
  }
  void ToneOff() override {
    if (sink_) sink_->Send(MonotonicNowNs(), 0);
  }
  void Stop() override {
    if (sink_) sink_->Stop();
  }
  std::optional<std::int64_t> Idle() override {
    if (sink_) return sink_->Idle();
    return std::nullopt;
  }
  void PlayOut() override {
    if (sink_) sink_->PlayOut();
  }

 private:
  std::unique_ptr<AudioSink> sink_;
};

}  // namespace

std::unique_ptr<Speaker> Speaker::Open() {
  return std::make_unique<SoundSpeaker>(AudioSink::Open());
}

std::unique_ptr<Speaker> OpenTappedSpeaker(AudioTap& tap) {
  return std::make_unique<SoundSpeaker>(AudioSink::Open(&tap));
}
