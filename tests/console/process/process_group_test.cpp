#include "console/process/process_group.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Where the process that asks stands, made with real processes forked from
// the test: which group it is in, and who leads its session.
enum class Arrangement {
  kLeadsItsSession,            // setsid: the parent is in another session
  kScriptLeadingItsSession,    // in the group of a parent that leads the session
  kJobOfTheTest,               // a group of its own, the parent (the test) in the session
  kScriptThatIsAJobOfTheTest,  // in its parent's group, and that group a job of the test's
};

struct Case {
  const char* name;
  Arrangement arrangement;
  bool orphaned;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Forks the arrangement; the process that asks ends with 1 when its group
// is orphaned, 0 when not. Returns that exit code.
int AskedIn(Arrangement arrangement) {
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
    }
    // The "script": its child asks, in the script's group.
    const pid_t inner = fork();
    if (inner < 0) _exit(3);
    if (inner == 0) _exit(ProcessGroupIsOrphaned() ? 1 : 0);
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
  EXPECT_EQ(AskedIn(c.arrangement), c.orphaned ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, ProcessGroupTest,
    ::testing::Values(
        Case{"LeadingItsSession", Arrangement::kLeadsItsSession, true},
        Case{"UnderAScriptLeadingTheSession", Arrangement::kScriptLeadingItsSession, true},
        Case{"AsAJob", Arrangement::kJobOfTheTest, false},
        // Its own parent is in its group: another member's parent settles it.
        Case{"UnderAScriptThatIsAJob", Arrangement::kScriptThatIsAJobOfTheTest, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
