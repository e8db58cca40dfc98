/*
 * Builds the hand-over and the two sides that share it, registers the callback side's Fill with
 * the device, and forwards later calls to the program's side, except the latency, read straight
 * from the hand-over.
 */
#include "console/speaker/audio_sink.h"

#include <atomic>
#include <system_error>

#include "console/speaker/private/sink_callback_side.h"
#include "console/speaker/private/sink_hand_over.h"
#include "console/speaker/private/sink_program_side.h"

AudioSink::AudioSink(AudioTap* tap, OpenOnly)
    : hand_over_(std::make_unique<SinkHandOver>()),
      callback_side_(std::make_unique<SinkCallbackSide>(*hand_over_, tap)),
      program_side_(std::make_unique<SinkProgramSide>(*hand_over_)) {}

// Defined here because unique_ptr can delete the sides only where their types are complete; the
// header merely declares them.
AudioSink::~AudioSink() = default;

std::unique_ptr<AudioSink> AudioSink::Open(AudioTap* tap) {
  auto sink = std::make_unique<AudioSink>(tap, OpenOnly{});
  try {
    // The bare pointer handed over stays valid while the sink lives, since the callback side sits
    // on the heap.
    sink->program_side_->Start(SoundDeviceSpec{SpeakerRenderer::kSampleRateHz,
                                               &SinkCallbackSide::Fill,
                                               sink->callback_side_.get()});
  } catch (const std::system_error&) {
    return nullptr;  // no thread to spare: silent
  }
  return sink;
}

std::int64_t AudioSink::LatencyNs() const {
  // Relaxed order suffices: the number is used alone, with no other data read on its strength.
  return hand_over_->latency_ns.load(std::memory_order_relaxed);
}

void AudioSink::Send(std::int64_t stamped_ns, int freq_hz) {
  program_side_->Send(stamped_ns, freq_hz);
}

void AudioSink::Stop() { program_side_->Stop(); }

std::optional<std::int64_t> AudioSink::Idle(std::optional<std::int64_t> wait_end_ns) {
  return program_side_->Idle(wait_end_ns);
}

void AudioSink::PlayOut() { program_side_->PlayOut(); }
