#pragma once
// Maps the monotonic clock of the program's thread onto the sample stream of
// the audio device. The device's crystal and the system clock never agree
// exactly, and the audio thread wakes with jitter, so the map follows the
// times at which buffers are asked for through a slow delay-locked loop: it
// learns the device's true rate and keeps a change stamped at t playing a
// fixed latency after t, however long the program runs.

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t MonotonicNs();

class AudioClock {
 public:
  AudioClock(int sample_rate_hz, std::int64_t latency_ns);

  // At the start of each buffer the device asks for: the time now and the
  // position and size of the buffer about to be rendered.
  void OnBuffer(std::int64_t now_ns, std::int64_t first_sample, int sample_count);

  // The next buffer starts the map over from its own time, keeping the rate
  // learnt: for a device that was paused, whose buffers resume after a gap
  // the loop must not smooth over.
  void Resync() { locked_ = false; }

  // The position at which a change stamped at `stamped_ns` sounds.
  double SampleAt(std::int64_t stamped_ns) const;

  double ns_per_sample() const { return ns_per_sample_; }

 private:
  void Restart(std::int64_t now_ns);

  double latency_ns_;
  bool locked_ = false;
  double locked_s_ = 0;  // how long the loop has been following
  double buffer_start_ns_ = 0;  // the filtered time of `buffer_first_sample_`
  std::int64_t buffer_first_sample_ = 0;
  std::int64_t next_first_sample_ = 0;
  double next_start_ns_ = 0;  // predicted time of the next buffer
  double ns_per_sample_ = 0;
};
