#pragma once
// The PC speaker: a square wave at the pitch the PC's timer would give.
// Each change is stamped on the program's thread, and the audio thread of
// the sound device (audio_sink.h) places and renders it.

#include <cstdint>
#include <memory>
#include <optional>

class AudioSink;
class AudioTap;

class Speaker {
 public:
  // Starts opening the sound device, and returns at once: the sound system
  // opens and closes it on a thread of its own, which nothing the program
  // does waits for. Never fails: without a device the speaker is silent
  // (a later tone tries again), and nothing the sound system prints
  // reaches the terminal.
  static std::unique_ptr<Speaker> Open();
  // The same, with `tap` watching what the audio thread renders, for
  // measuring. The tap outlives the speaker.
  static std::unique_ptr<Speaker> OpenTapped(AudioTap& tap);

  explicit Speaker(std::unique_ptr<AudioSink> sink);  // null: silent
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // A change stamped now, or at `stamped_ns` on the monotonic clock: a
  // time already past that the change counts from (clock.h's ProgramTime),
  // never one to come.
  void ToneOn(int freq_hz);  // only called with more than 18
  void ToneOn(int freq_hz, std::int64_t stamped_ns);
  void ToneOff();
  void ToneOff(std::int64_t stamped_ns);
  // Silence within one buffer, without waiting for the audio thread: used
  // on every way out and before the companion program runs.
  void Stop();
  // Before a wait without a time limit: lets the sound device rest once
  // nothing sounds. Returns the time (monotonic clock, ns) at which to call
  // again, while the last change is still playing out; none when there is
  // nothing more to do. Before a timed wait, `wait_end_ns` is when it
  // ends: the device rests for part of a long enough wait, and is opened
  // again ahead of its end (see AudioSink::Idle).
  std::optional<std::int64_t> Idle(std::optional<std::int64_t> wait_end_ns = std::nullopt);
  // Before a regular exit: returns once the last change has sounded, at
  // most the latency and a few milliseconds after it, so that the click of
  // the key that quits is heard. A tone left on is not waited for.
  void PlayOut();
  // The time from a change to its sound now in force, as the device's
  // clock has learnt it: for measuring. 0 when silent.
  std::int64_t LatencyNs() const;

 private:
  std::unique_ptr<AudioSink> sink_;
};
