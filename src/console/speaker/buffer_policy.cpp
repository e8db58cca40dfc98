/*
 * Keeps a deadline that late buffers push forward, and reports when the length flips between
 * calls.
 */
#include "console/speaker/buffer_policy.h"

#include <algorithm>

bool BufferPolicy::OnBuffer(std::int64_t now_ns, double late_ns, std::int64_t queue_ns) {
  if (late_ns > static_cast<double>(queue_ns)) {
    // Trouble while the buffers are still long renews the deadline without doubling the calm.
    if (!LongAt(now_ns)) {
      const bool relapse = long_until_ns_ != kNever && now_ns - long_until_ns_ < kRelapseNs;
      calm_needed_ns_ = relapse ? std::min(2 * calm_needed_ns_, kMostCalmNs) : kCalmNs;
    }
    long_until_ns_ = now_ns + calm_needed_ns_;
  }
  const bool long_now = LongAt(now_ns);
  const bool changed = long_now != long_before_;
  long_before_ = long_now;
  return changed;
}
