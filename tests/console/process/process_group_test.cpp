#include "console/process/process_group.h"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_names.h"

namespace {

// Where the process that asks stands, made with real processes forked from
// the test: which group it is in, and who leads its session.
enum class Arrangement {
  kLeadsItsSession,            // setsid: the parent is in another session
  kScriptLeadingItsSession,    // in the group of a parent that leads the session
  kJobOfTheTest,               // a group of its own, the parent (the test) in the session
  kScriptThatIsAJobOfTheTest,  // in its parent's group, and that group a job of the test's
  // The same, the process that asks being another user (nobody) under a
  // /proc that hides the "script" (root's) from it, as under `runuser`
  // with /proc mounted hidepid=2.
  kHiddenScriptThatIsAJobOfTheTest,
};

// The exit code of an arrangement that could not be made here.
constexpr int kNotPermitted = 5;

struct Case {
  const char* name;
  Arrangement arrangement;
  bool orphaned;
};

// In a child: a mount namespace of its own, with /proc mounted hidepid=2
// there, so that an ordinary user sees only its own processes.
bool HideOtherUsersProcesses() {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Forks the arrangement; the process that asks ends with 1 when its group
// is orphaned, 0 when not. Returns that exit code.
int AskedIn(Arrangement arrangement) {
  const passwd* nobody = getpwnam("nobody");
  const uid_t nobody_uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t nobody_gid = nobody != nullptr ? nobody->pw_gid : 65534;
  const pid_t outer = fork();
  if (outer < 0) return -1;
  if (outer == 0) {
    switch (arrangement) {
      case Arrangement::kLeadsItsSession:
        setsid();
        _exit(ProcessGroupIsOrphaned() ? 1 : 0);
      case Arrangement::kJobOfTheTest:
        setpgid(0, 0);
        _exit(ProcessGroupIsOrphaned() ? 1 : 0);
      case Arrangement::kScriptLeadingItsSession:
        setsid();
        break;
      case Arrangement::kScriptThatIsAJobOfTheTest:
        setpgid(0, 0);
        break;
      case Arrangement::kHiddenScriptThatIsAJobOfTheTest:
        if (getuid() != 0 || !HideOtherUsersProcesses()) _exit(kNotPermitted);
        setpgid(0, 0);
        break;
    }
    // The "script": its child asks, in the script's group.
    const pid_t inner = fork();
    if (inner < 0) _exit(3);
    if (inner == 0) {
      if (arrangement == Arrangement::kHiddenScriptThatIsAJobOfTheTest) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 || setuid(nobody_uid) != 0) {
          _exit(kNotPermitted);
        }
        // The arrangement holds: the script is out of sight.
        if (access(("/proc/" + std::to_string(getppid())).c_str(), F_OK) == 0) _exit(6);
      }
      _exit(ProcessGroupIsOrphaned() ? 1 : 0);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
  }
  int status = 0;
  waitpid(outer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProcessGroupTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProcessGroupTest, IsOrphanedWhenNoMemberHasAParentInTheSessionOutsideIt) {
  const Case& c = GetParam();
  const int asked = AskedIn(c.arrangement);
  if (asked == kNotPermitted) {
    GTEST_SKIP() << "needs root, and a mount namespace with /proc mounted hidepid=2";
  }
  EXPECT_NE(asked, 6) << "/proc did not hide the parent";
  EXPECT_EQ(asked, c.orphaned ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, ProcessGroupTest,
    ::testing::Values(
        Case{"LeadingItsSession", Arrangement::kLeadsItsSession, true},
        Case{"UnderAScriptLeadingTheSession", Arrangement::kScriptLeadingItsSession, true},
        Case{"AsAJob", Arrangement::kJobOfTheTest, false},
        // Its own parent is in its group: another member's parent settles it.
        Case{"UnderAScriptThatIsAJob", Arrangement::kScriptThatIsAJobOfTheTest, false},
        // Told by the kernel, not by what /proc shows.
        Case{"UnderAHiddenScriptThatIsAJob", Arrangement::kHiddenScriptThatIsAJobOfTheTest,
             false}),
    RowName());

}  // namespace
