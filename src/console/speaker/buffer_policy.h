#pragma once
// How long a sound server's stream's buffers are, from what the stream
// itself does: short (a key's click close behind the key) while it plays
// on time, long once it has trouble keeping up, and short again once it has
// played on time for a while.
//
// Trouble is a buffer asked for later than the device's queue lasts (the
// server's queue ran dry, or nearly), or a gap in the buffers. The first
// such buffer lengthens them: under a load that starves the stream, later
// ones cut the sound up. Long buffers are shortened again after kCalmNs of
// buffers on time in a row, counted in the sound played, not in the time at
// rest, when nothing shows how the stream would fare. A stream that has
// trouble again soon after it was shortened must play on time twice as long
// before the next shortening, up to kMostCalmNs: a load that comes and goes
// does not make the buffers flap.
//
// Pure: fed the times of the buffers, it decides; the audio thread feeds
// it, and the open that follows asks for the buffers it chose.

#include <cstdint>

class BufferPolicy {
 public:
  static constexpr std::int64_t kCalmNs = 10'000'000'000;
  static constexpr std::int64_t kMostCalmNs = 160'000'000'000;
  // Trouble within this long of a shortening, on the monotonic clock, is a
  // relapse: the calm needed doubles. Later, it starts again from kCalmNs.
  static constexpr std::int64_t kRelapseNs = 120'000'000'000;

  // A buffer of `buffer_ns` asked for at `now_ns`, `late_ns` after the
  // device's clock expected it (0 when it cannot tell), from a queue that
  // lasts `queue_ns`. Returns true when the buffers' length has changed.
  bool OnBuffer(std::int64_t now_ns, std::int64_t buffer_ns, double late_ns,
                std::int64_t queue_ns);

  bool Long() const { return long_; }
  // The on-time play needed before the long buffers are shortened.
  std::int64_t CalmNeededNs() const { return calm_needed_ns_; }

 private:
  bool long_ = false;
  std::int64_t calm_needed_ns_ = kCalmNs;
  std::int64_t on_time_ns_ = 0;  // played on time since the last trouble
  bool shortened_ = false;       // ever, and then when
  std::int64_t shortened_ns_ = 0;
};
