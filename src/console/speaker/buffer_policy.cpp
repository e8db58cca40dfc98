#include "console/speaker/buffer_policy.h"

#include <algorithm>

bool BufferPolicy::OnBuffer(std::int64_t now_ns, std::int64_t buffer_ns, double late_ns,
                            std::int64_t queue_ns) {
  if (late_ns > static_cast<double>(queue_ns)) {
    on_time_ns_ = 0;
    if (long_) return false;
    const bool relapse = shortened_ && now_ns - shortened_ns_ < kRelapseNs;
    calm_needed_ns_ = relapse ? std::min(2 * calm_needed_ns_, kMostCalmNs) : kCalmNs;
    long_ = true;
    return true;
  }
  if (!long_) return false;
  on_time_ns_ += buffer_ns;
  if (on_time_ns_ < calm_needed_ns_) return false;
  long_ = false;
  on_time_ns_ = 0;
  shortened_ = true;
  shortened_ns_ = now_ns;
  return true;
}
