#pragma once
// The speaker's edge onto the sound system: an SDL audio device at 48 kHz
// mono, whose audio thread takes the program's stamped changes from a
// lock-free queue, places each at the sample its time maps to and renders.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "console/audio_clock.h"
#include "console/speaker_renderer.h"
#include "console/spsc_queue.h"

class Speaker;

// Sees what the audio thread renders, for measuring; called on that thread.
class AudioTap {
 public:
  virtual ~AudioTap() = default;
  // A change, stamped at `stamped_ns`, placed at `at_sample`.
  virtual void OnChange(std::int64_t stamped_ns, int freq_hz, double at_sample) = 0;
  // A buffer handed to the device at `callback_ns`.
  virtual void OnBuffer(std::span<const std::int16_t> samples, std::int64_t first_sample,
                        std::int64_t callback_ns) = 0;
};

class AudioSink {
 public:
  // How long after its stamp a change sounds: enough to cover one buffer and
  // the audio thread waking late, short enough not to be heard.
  static constexpr std::int64_t kLatencyNs = 40'000'000;
  static constexpr int kBufferSamples = 480;  // 10 ms

  // Null when there is no sound device or SDL cannot open one. Nothing that
  // SDL or the sound libraries print reaches standard error.
  static std::unique_ptr<AudioSink> Open(AudioTap* tap = nullptr);

  class OpenOnly {
    friend class AudioSink;
    OpenOnly() = default;
  };
  AudioSink(AudioTap* tap, OpenOnly);
  ~AudioSink();
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // From the program's thread only: `freq_hz` from `stamped_ns` on, 0 for
  // silence.
  void Send(std::int64_t stamped_ns, int freq_hz);
  // From any thread, a signal handler included: silence within one buffer,
  // dropping every change sent before.
  void Stop();
  // From the program's thread, before it waits without a time limit: pauses
  // the device once the audio thread has rendered every change sent and the
  // silence after the last, so that nothing runs while nothing sounds; the
  // next Send resumes it. Returns when to call again if the device could not
  // be paused yet but will be once the last change has played out.
  std::optional<std::int64_t> Idle();

 private:
  struct Change {
    std::int64_t stamped_ns;
    int freq_hz;
    std::uint32_t generation;  // the count of Stop calls when it was sent
    std::uint32_t serial;      // counts the changes sent
  };

  static void Fill(void* self, std::uint8_t* stream, int length_bytes);
  void Fill(std::span<std::int16_t> out);

  AudioTap* tap_;
  std::uint32_t device_ = 0;
  SpscQueue<Change, 1024> changes_;
  std::atomic<std::uint32_t> stop_generation_{0};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  // The serial of the last change the audio thread took, published once it
  // has rendered that change and the output has come to rest after it.
  std::atomic<std::uint32_t> quiet_serial_{0};
  // Set before the device resumes, so that its first buffer after the gap
  // restarts the clock's map.
  std::atomic<bool> resync_{false};
  std::atomic<bool> tone_held_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);

  // The program thread's own.
  std::uint32_t sent_serial_ = 0;
  std::int64_t last_sent_ns_ = 0;
  bool paused_ = false;

  // The audio thread's own.
  std::uint32_t seen_generation_ = 0;
  std::uint32_t taken_serial_ = 0;
  SpeakerRenderer renderer_;
  AudioClock clock_;
};

// The speaker on the sound device, with `tap` watching what it renders.
std::unique_ptr<Speaker> OpenTappedSpeaker(AudioTap& tap);
