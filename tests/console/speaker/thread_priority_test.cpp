#include "console/speaker/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

struct Scheduling {
  int policy;
  int priority;
  int nice;
  bool operator==(const Scheduling&) const = default;
};

Scheduling ThisThreads() {
  sched_param param{};
  sched_getparam(0, &param);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return {sched_getscheduler(0), param.sched_priority, nice};
}

void PrintTo(const Scheduling& s, std::ostream* out) {
  *out << "policy " << s.policy << ", priority " << s.priority << ", nice " << s.nice;
}

// The answer in a child process running as `uid` with an RLIMIT_RTPRIO of
// `rtprio`, whose thread must come out of the asking as it went in; null
// when the child could not be set up so.
std::optional<bool> WithinReachAs(uid_t uid, rlim_t rtprio) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{rtprio, rtprio};
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
    // No rtkit to ask: the kernel decides.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket", 1);
    const Scheduling before = ThisThreads();
    const bool within_reach = RealTimeWithinReach();
    if (!(ThisThreads() == before)) _exit(4);
    _exit(within_reach ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  EXPECT_NE(WEXITSTATUS(status), 4) << "the thread's scheduling changed";
  if (WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 1;
}

TEST(RealTimeWithinReach, AsksWithoutChangingTheThread) {
  const Scheduling before = ThisThreads();
  RealTimeWithinReach();
  EXPECT_EQ(ThisThreads(), before);
}

TEST(RealTimeWithinReach, FollowsWhatTheKernelGrantsAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user takes root";
  constexpr uid_t kNobody = 65534;
  struct Case {
    rlim_t rtprio;
    bool within_reach;
  };
  for (const Case c : {Case{0, false}, Case{5, true}}) {
    const std::optional<bool> within_reach = WithinReachAs(kNobody, c.rtprio);
    // Raising a hard limit takes CAP_SYS_RESOURCE, which a container's root
    // may lack.
    if (!within_reach && c.rtprio > 0) continue;
    ASSERT_TRUE(within_reach.has_value()) << "RLIMIT_RTPRIO " << c.rtprio;
    EXPECT_EQ(*within_reach, c.within_reach) << "RLIMIT_RTPRIO " << c.rtprio;
  }
}

// A thread that waits, and tells its id.
class WaitingThread {
 public:
  WaitingThread()
      : thread_([this] {
          id_ = gettid();
          while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (id_ == 0) std::this_thread::yield();
  }
  ~WaitingThread() {
    done_ = true;
    thread_.join();
  }
  pid_t Id() const { return id_; }

 private:
  std::atomic<pid_t> id_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(RaiseThreadsStartedSince, RaisesTheThreadsStartedAfterTheListAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "real-time scheduling without a limit takes root";
  const Scheduling caller = ThisThreads();
  const WaitingThread already_there;
  const std::vector<pid_t> before = ThreadsOfThisProcess();
  EXPECT_NE(std::find(before.begin(), before.end(), already_there.Id()), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), gettid()), before.end());
  const WaitingThread started;
  RaiseThreadsStartedSince(before);

  EXPECT_EQ(sched_getscheduler(already_there.Id()), SCHED_OTHER);
  EXPECT_EQ(ThisThreads(), caller);
  // Round-robin at the audio thread's priority, not passed on to a child.
  EXPECT_EQ(sched_getscheduler(started.Id()), SCHED_RR | SCHED_RESET_ON_FORK);
  sched_param param{};
  ASSERT_EQ(sched_getparam(started.Id(), &param), 0);
  EXPECT_EQ(param.sched_priority, 10);
}

}  // namespace
