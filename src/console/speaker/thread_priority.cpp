#include "console/speaker/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

// Above ordinary threads, below the sound servers' own (PulseAudio asks
// for 5 by default and PipeWire for 88 with rtkit; a server's thread that
// waits on this one should not be kept waiting by it, but a real-time
// thread of 1 to 4 would be behind PulseAudio's).
constexpr int kPriority = 10;

bool TrySchedule(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

void RaiseThisThreadToRealTime() {
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (policy == SCHED_RR || policy == SCHED_FIFO) return;
  if (TrySchedule(kPriority)) return;
  // An unprivileged process may go as high as its limit.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  TrySchedule(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kPriority)));
}
