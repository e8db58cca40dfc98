#include "console/speaker/thread_priority.h"

#include <SDL.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Above ordinary threads, below the sound servers' own (PulseAudio asks
// for 5 by default and PipeWire for 88 with rtkit; a server's thread that
// waits on this one should not be kept waiting by it, but a real-time
// thread of 1 to 4 would be behind PulseAudio's).
constexpr int kPriority = 10;

bool IsRealTime(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
}

bool TrySchedule(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace

void RaiseThisThreadToRealTime() {
  if (IsRealTime(sched_getscheduler(0))) return;
  if (TrySchedule(kPriority)) return;
  // An unprivileged process may go as high as its limit.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  TrySchedule(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kPriority)));
}

bool RealTimeWithinReach() {
  const int policy = sched_getscheduler(0);
  if (IsRealTime(policy)) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) return true;
  sched_param param{};
  sched_getparam(0, &param);
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  const bool nice_known = errno == 0;
  // The kernel's grant, then rtkit's, as SDL asks for it (SDL_SetThreadPriority
  // may also try a lower nice value on the way).
  const bool granted = TrySchedule(kPriority) ||
                       (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) == 0 &&
                        IsRealTime(sched_getscheduler(0)));
  sched_setscheduler(0, policy, &param);
  if (nice_known) setpriority(PRIO_PROCESS, thread, nice);
  return granted;
}
