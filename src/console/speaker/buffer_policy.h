#pragma once
// How long a sound server's stream's buffers are, from what the stream
// itself does: short (a key's click close behind the key) while it plays
// on time, long once it has trouble keeping up, and short again once it
// has gone a while without trouble.
//
// Trouble is a buffer asked for later than the device's queue lasts (the
// server's queue ran dry, or nearly), or a gap in the buffers. The first
// such buffer lengthens them: under a load that starves the stream, later
// ones cut the sound up. They stay long until kCalmNs have passed since
// the last trouble, so that a brief load costs latency only while it lasts
// and a little after; the device is shut at rest, so a calm spent at rest
// counts as well. Trouble again soon after the buffers were shortened (a
// load that comes and goes) doubles the calm needed, up to kMostCalmNs, so
// that the buffers do not flap.
//
// Pure: fed the times of the buffers, it decides; the audio thread feeds
// it, and each open asks whether the buffers are long at that moment.

#include <cstdint>
#include <limits>

class BufferPolicy {
 public:
  static constexpr std::int64_t kCalmNs = 10'000'000'000;
  static constexpr std::int64_t kMostCalmNs = 160'000'000'000;
  // Trouble within this long of a shortening, on the monotonic clock, is a
  // relapse: the calm needed doubles. Later, it starts again from kCalmNs.
  static constexpr std::int64_t kRelapseNs = 120'000'000'000;

  // A buffer asked for at `now_ns`, `late_ns` after the device's clock
  // expected it (0 when it cannot tell), from a queue that lasts
  // `queue_ns`. Returns true when the buffers' length has changed since the
  // buffer before, the calm having run out meanwhile or trouble come.
  bool OnBuffer(std::int64_t now_ns, double late_ns, std::int64_t queue_ns);

  bool LongAt(std::int64_t now_ns) const { return now_ns < long_until_ns_; }
  // Until when the buffers are long, unless trouble comes again.
  std::int64_t LongUntilNs() const { return long_until_ns_; }
  std::int64_t CalmNeededNs() const { return calm_needed_ns_; }

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;
  std::int64_t long_until_ns_ = kNever;
  std::int64_t calm_needed_ns_ = kCalmNs;
  bool long_before_ = false;  // at the buffer before
};
