// The program started from an interactive bash through a wrapper, with a
// companion that reads a key. Under `setsid -w` and `su -c` the terminal is
// not the program's controlling terminal: its keys would signal the
// terminal's foreground group, the wrapper's, so the companion has them as
// bytes, as the program has. Under `runuser`, where /proc hides the wrapper
// from the program (another user's process, hidepid=2), the terminal is the
// controlling one and a job-control shell can continue the job: Ctrl+Z in
// the companion stops it, and `fg` brings it back. Either way no key typed
// in the companion reaches the wrapper or the shell, and the shell gives no
// prompt while the program holds the terminal.

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pty_program.h"
#include "screen_switches.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "tmux_session.h"

namespace {

constexpr const char kPrompt[] = "shell-ready$ ";

// Says its process id once the terminal gives it a key at a time, and then
// which key came, in hex ("key=03." for Ctrl+C); it ends after one key.
constexpr const char kKeyReader[] =
    "stty -icanon min 1 time 0\n"
    "echo companion-pid-$$.\n"
    "key=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\n"
    "echo \"key=$key.\"\n";

// The first child of `pid`: what bash runs for the command line, the wrapper.
pid_t FirstChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

bool Alive(pid_t pid) {
  const char state = PtyProgram::StateOf(pid);
  return state != 0 && state != 'Z' && state != 'T';
}

// Why the case cannot run here, or nothing.
std::string MissingFor(bool other_user, bool hidden_processes) {
  if (other_user && geteuid() != 0) return "needs root, to run the program as nobody";
  if (other_user && getpwnam("nobody") == nullptr) return "needs the user nobody";
  if (hidden_processes && !CanHideProcesses()) {
    return "needs a mount namespace of its own with /proc mounted hidepid=2 (root)";
  }
  return {};
}

// Through the intro to the title, "M" and Enter: the companion is waiting
// for its key.
bool StartTheCompanion(PtyProgram& tgp) {
  if (!tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) return false;
  tgp.Send("M\r");
  return tgp.WaitForOutput("companion-pid-", kScreenTimeout_ms);
}

struct WrapperCase {
  const char* name;
  const char* wrapper;
  bool other_user;        // the wrapper runs the program as nobody
  bool hidden_processes;  // under a /proc mounted hidepid=2
  const char* key;
  // What the companion says it read; nullptr: the key ends the companion
  // (Ctrl+C, its own SIGINT) and it reads nothing.
  const char* said;
};

void PrintTo(const WrapperCase& c, std::ostream* out) { *out << c.name; }

class CompanionUnderAWrapperTest : public ::testing::TestWithParam<WrapperCase> {};

TEST_P(CompanionUnderAWrapperTest, ItsKeysReachTheCompanionAlone) {
  const WrapperCase& c = GetParam();
  if (const std::string missing = MissingFor(c.other_user, c.hidden_processes);
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  PtyProgram tgp(PtyOptions{.companion_script = kKeyReader,
                            .leader = PtyLeader::kBash,
                            .wrapper = c.wrapper,
                            .open_to_all = c.other_user,
                            .hidden_processes = c.hidden_processes});
  // The command line has been typed and the program started.
  const std::size_t started = tgp.Output().size();
  const pid_t wrapper = FirstChildOf(tgp.LeaderPid());
  ASSERT_GT(wrapper, 0);
  ASSERT_NE(wrapper, tgp.Pid()) << "no wrapper between bash and the program";
  ASSERT_TRUE(StartTheCompanion(tgp)) << tgp.Output().substr(started);
  const std::size_t before_key = tgp.Output().size();
  tgp.Send(c.key);
  if (c.said != nullptr) {
    EXPECT_TRUE(tgp.WaitForOutput(c.said, kScreenTimeout_ms))
        << "the companion did not read the key:\n" << tgp.Output().substr(before_key);
  }
  ASSERT_TRUE(WaitUntil([&] {
    return tgp.Output().find("VORTELANDRIX", before_key) != std::string::npos;
  })) << "no title after the companion:\n" << tgp.Output().substr(before_key);
  if (c.said == nullptr) {
    EXPECT_EQ(tgp.Output().find("key=", before_key), std::string::npos)
        << "the companion was not ended by its key";
  }
  EXPECT_TRUE(Alive(wrapper)) << "the wrapper was signalled";
  EXPECT_TRUE(Alive(tgp.LeaderPid())) << "the shell was signalled";
  EXPECT_EQ(tgp.Output().find(kPrompt, started), std::string::npos)
      << "the shell gave its prompt while the program held the terminal";
  // The program goes on: the quit key is its.
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value()) << tgp.Output().substr(before_key);
  EXPECT_EQ(ended->status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, CompanionUnderAWrapperTest,
    ::testing::Values(
        WrapperCase{"CtrlCUnderSetsid", "setsid -w", false, false, "\x03", "key=03."},
        WrapperCase{"CtrlZUnderSetsid", "setsid -w", false, false, "\x1a", "key=1a."},
        WrapperCase{"CtrlCUnderSu", "su nobody -s /bin/sh -c", true, false, "\x03", "key=03."},
        WrapperCase{"CtrlZUnderSu", "su nobody -s /bin/sh -c", true, false, "\x1a", "key=1a."},
        // The controlling terminal: Ctrl+C is the companion's SIGINT.
        WrapperCase{"CtrlCUnderRunuserWithHiddenProcesses", "runuser -u nobody --", true, true,
                    "\x03", nullptr}),
    RowName());

// Under runuser, hidden by /proc from the program it runs, the job can be
// continued all the same: Ctrl+Z in the companion stops the whole job and
// bash reports it; `fg` gives the companion the terminal again, and it
// reads the next key.
TEST(CompanionUnderRunuserWithHiddenProcesses, CtrlZStopsTheJobAndFgBringsItBack) {
  if (const std::string missing = MissingFor(true, true); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  PtyProgram tgp(PtyOptions{.companion_script = kKeyReader,
                            .leader = PtyLeader::kBash,
                            .wrapper = "runuser -u nobody --",
                            .open_to_all = true,
                            .hidden_processes = true});
  const std::size_t started = tgp.Output().size();
  const pid_t wrapper = FirstChildOf(tgp.LeaderPid());
  ASSERT_TRUE(StartTheCompanion(tgp)) << tgp.Output().substr(started);
  const std::size_t before_stop = tgp.Output().size();
  tgp.Send("\x1a");
  ASSERT_TRUE(tgp.WaitForStoppedJobsPrompt(before_stop)) << "bash did not get its prompt back:\n" << tgp.Output().substr(before_stop);
  EXPECT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T');
  EXPECT_EQ(PtyProgram::StateOf(wrapper), 'T');
  EXPECT_TRUE(OnTheUsersScreenWithItsCursor(tgp.Output(), before_stop));
  EXPECT_EQ(tgp.Output().find("key=", before_stop), std::string::npos)
      << "the companion read Ctrl+Z as a key";

  const std::size_t before_fg = tgp.Output().size();
  tgp.Send("fg\r");
  ASSERT_TRUE(WaitUntil([&] { return OnTheAlternateScreen(tgp.Output().substr(before_fg)); }))
      << "not on the alternate screen again";
  tgp.Send("x");
  EXPECT_TRUE(tgp.WaitForOutput("key=78.", kScreenTimeout_ms))
      << "the companion did not read the key after fg:\n" << tgp.Output().substr(before_fg);
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("VORTELANDRIX", before_fg) != std::string::npos; }))
      << "no title after the companion";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

}  // namespace
