#pragma once
// Maps the monotonic clock of the program's thread onto the sample stream of
// the audio device. The device's crystal and the system clock never agree
// exactly, and the audio thread wakes with jitter, so the map follows the
// times at which buffers are asked for through a slow delay-locked loop: it
// learns the device's true rate and keeps a change stamped at t playing a
// fixed latency after t, however long the program runs.
//
// A stream that starts from nothing plays its first sample as soon as it has
// it, and goes on at the device's pace from there; the buffers the device
// asks for as it fills its queue come early, and from then on it asks that
// far ahead of what it plays. The map stays on the first buffer's time
// throughout, so a change placed while the queue fills sits where every
// later one does, and the tone it starts keeps its length.

#include <cstdint>

class AudioClock {
 public:
  // `latency_ns`: the least time from a stamp to its sound. A device that
  // asks further ahead than that leaves gets as much more as it needs.
  AudioClock(int sample_rate_hz, std::int64_t latency_ns);

  // At the start of each buffer the device asks for: the time now and the
  // position and size of the buffer about to be rendered.
  void OnBuffer(std::int64_t now_ns, std::int64_t first_sample, int sample_count);

  // The next buffer starts the map over from its own time, keeping the rate
  // learnt: for a device that was paused, whose buffers resume after a gap
  // the loop must not smooth over.
  void Resync() { locked_ = false; }

  // A change came too late for the sample its stamp maps to, by
  // `short_ns`: the latency grows by that and a little more, for good, up
  // to kMostGrowthNs over all, and no more after that.
  void Grow(double short_ns);

  // Beyond the device's lead and one buffer, what the latency gives the
  // audio thread and the renderer's look-ahead at first (see Grow).
  static constexpr double kStartMarginNs = 2e6;
  static constexpr double kMostGrowthNs = 20e6;

  // How much later than the loop expected the last buffer was asked for,
  // once the loop follows the device (0 before, and after a Resync): a
  // sound server that asks that late has let its queue run low or dry. A
  // gap that starts the map over counts as late by as much.
  double late_ns() const { return late_ns_; }

  // The position at which a change stamped at `stamped_ns` sounds.
  double SampleAt(std::int64_t stamped_ns) const;

  // The time from a stamp to its sound now in force.
  std::int64_t latency_ns() const { return static_cast<std::int64_t>(latency_ns_); }
  // Whether a start has lasted long enough to measure how far ahead the
  // device asks, and so the latency it needs; until then the latency is the
  // least one, which a device that asks further ahead cannot keep.
  bool LeadLearnt() const { return lead_learnt_; }

 private:
  void Restart(std::int64_t now_ns);

  double least_latency_ns_;
  double latency_ns_;
  double grown_ns_ = 0;
  double late_ns_ = 0;
  bool lead_learnt_ = false;
  bool locked_ = false;
  double locked_s_ = 0;  // how long since the start
  double followed_s_ = 0;  // how long the loop has followed, over all starts
  // While the device fills its queue, the map is the first buffer's time
  // and the nominal pace from there; meanwhile the device's lead over that
  // line is averaged, once the first buffers are past.
  bool filling_ = false;
  double anchor_ns_ = 0;
  std::int64_t anchor_sample_ = 0;
  double ahead_sum_ns_ = 0;
  int ahead_count_ = 0;
  // After that the loop follows the buffers' times, and how far ahead of its
  // sound the device asks for a buffer stays as learnt:
  // `buffer_first_sample_` sounds at buffer_start_ns_ + ahead_ns_.
  double buffer_start_ns_ = 0;  // the filtered time of `buffer_first_sample_`
  double ahead_ns_ = 0;
  std::int64_t buffer_first_sample_ = 0;
  std::int64_t next_first_sample_ = 0;
  double next_start_ns_ = 0;  // predicted time of the next buffer
  double ns_per_sample_ = 0;
};
