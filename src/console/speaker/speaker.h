#pragma once
// The PC speaker: a square wave at the pitch the PC's timer would give.

#include <cstdint>
#include <memory>
#include <optional>

class Speaker {
 public:
  // Opens the sound device. Never fails: without a device the speaker is
  // silent, and nothing the sound system prints reaches the terminal.
  static std::unique_ptr<Speaker> Open();
  virtual ~Speaker() = default;
  virtual void ToneOn(int freq_hz) = 0;  // only called with more than 18
  virtual void ToneOff() = 0;
  // Silence at once (no latency): used on every way out and before the
  // companion program runs.
  virtual void Stop() = 0;
  // Before a wait without a time limit: lets the sound device rest once
  // nothing sounds. Returns the time (monotonic clock, ns) at which to call
  // again, while the last change is still playing out; none when there is
  // nothing more to do.
  virtual std::optional<std::int64_t> Idle() = 0;
  // Before a regular exit: returns once the last change has sounded, at
  // most the latency and a few milliseconds after it, so that the click of
  // the key that quits is heard. A tone left on is not waited for.
  virtual void PlayOut() = 0;
};
