#pragma once
// The PC speaker: a square wave at the pitch the PC's timer would give.

#include <memory>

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
};
