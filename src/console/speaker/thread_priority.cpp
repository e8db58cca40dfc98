#include "console/speaker/thread_priority.h"

#include <SDL.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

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

// `thread` 0: the calling thread.
bool TrySchedule(int priority, pid_t thread = 0) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

void RaiseToRealTime(pid_t thread) {
  const int policy = sched_getscheduler(thread);
  if (policy < 0 || IsRealTime(policy)) return;
  if (TrySchedule(kPriority, thread)) return;
  // An unprivileged process may go as high as its limit.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  TrySchedule(static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kPriority)), thread);
}

}  // namespace

void RaiseThisThreadToRealTime() { RaiseToRealTime(0); }

std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string name = task.path().filename().string();
    pid_t thread = 0;
    const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), thread);
    if (fault == std::errc() && end == name.data() + name.size()) threads.push_back(thread);
  }
  return threads;
}

void RaiseThreadsStartedSince(const std::vector<pid_t>& before) {
  for (const pid_t thread : ThreadsOfThisProcess()) {
    if (std::find(before.begin(), before.end(), thread) == before.end()) RaiseToRealTime(thread);
  }
}

bool RealTimeWithinReach() {
  if (IsRealTime(sched_getscheduler(0))) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) return true;
  // Asked on a thread of its own, which ends with whatever it was given:
  // rtkit's grant, and SDL's steps towards asking for it, cannot be given
  // back whole, as an unprivileged thread may not drop the flag that keeps
  // real-time scheduling from its children. The kernel's grant first, then
  // rtkit's, as SDL asks for it for its audio thread: round-robin, at the
  // highest priority rtkit gives.
  bool granted = false;
  try {
    std::thread([&granted] {
      granted = TrySchedule(kPriority) ||
                (SDL_LinuxSetThreadPriorityAndPolicy(static_cast<Sint64>(gettid()),
                                                     SDL_THREAD_PRIORITY_TIME_CRITICAL,
                                                     SCHED_RR) == 0 &&
                 IsRealTime(sched_getscheduler(0)));
    }).join();
  } catch (const std::system_error&) {
    return false;  // no thread to spare
  }
  return granted;
}
