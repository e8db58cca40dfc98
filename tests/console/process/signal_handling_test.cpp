#include "console/process/signal_handling.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/test_names.h"
#include "support/waits.h"

namespace {

char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const std::size_t after_name = stat.rfind(')');
  return after_name == std::string::npos || after_name + 2 >= stat.size() ? 0
                                                                          : stat[after_name + 2];
}

// The child's next change of state, stopped or ended, within a bound no
// load reaches; false when none came.
bool NextState(pid_t pid, int& status) {
  return WaitUntil([&] { return waitpid(pid, &status, WNOHANG | WUNTRACED) == pid; }, 10000,
                   std::chrono::milliseconds(5));
}

// Whether the process has the program's handler for SIGTSTP, not the
// default action.
bool NotesStops() {
  struct sigaction action {};
  sigaction(SIGTSTP, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

struct StopCase {
  const char* name;
  bool leads_its_session;  // else a process group of its own, a job of the test's
  StopWho who;
  bool program_stops;
  bool member_stops;  // the other member of its group, which has not caught SIGTSTP
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopAsAJobTest : public ::testing::TestWithParam<StopCase> {};

// A child of the test stands for the program, with its handlers, and one of
// its own children for another member of its group (a script's shell).
TEST_P(StopAsAJobTest, StopsWhatAJobStopWouldAndKeepsTheHandler) {
  const StopCase& c = GetParam();
  int pid_pipe[2];
  ASSERT_EQ(pipe(pid_pipe), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    alarm(20);
    if (c.leads_its_session) {
      setsid();
    } else {
      setpgid(0, 0);
    }
    const pid_t member = fork();
    if (member == 0) {
      alarm(20);
      pause();
      _exit(0);
    }
    [[maybe_unused]] ssize_t written = write(pid_pipe[1], &member, sizeof member);
    InstallSignalHandlers();
    StopAsAJob(c.who);
    _exit(NotesStops() ? 0 : 1);
  }
  close(pid_pipe[1]);
  pid_t member = -1;
  ASSERT_EQ(read(pid_pipe[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
  close(pid_pipe[0]);

  int status = 0;
  ASSERT_TRUE(NextState(program, status));
  EXPECT_EQ(WIFSTOPPED(status), c.program_stops);
  if (c.member_stops) {
    WaitUntil([&] { return StateOf(member) == 'T'; }, 10000, std::chrono::milliseconds(5));
    EXPECT_EQ(StateOf(member), 'T') << "the group's other member is not stopped";
  } else {
    // Sent nothing, or discarded: it cannot stop later.
    EXPECT_NE(StateOf(member), 'T') << "the group's other member is stopped";
  }
  kill(member, SIGKILL);
  if (WIFSTOPPED(status)) {
    kill(program, SIGCONT);
    ASSERT_TRUE(NextState(program, status));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the handler for SIGTSTP is not back";
}

INSTANTIATE_TEST_SUITE_P(
    Groups, StopAsAJobTest,
    ::testing::Values(
        // Orphaned: the kernel discards the stop for both.
        StopCase{"WholeGroupLeadingItsSession", true, StopWho::kProcessGroup, false, false},
        StopCase{"ThisProcessLeadingItsSession", true, StopWho::kThisProcess, false, false},
        StopCase{"ThisProcessAsAJob", false, StopWho::kThisProcess, true, false},
        StopCase{"WholeGroupAsAJob", false, StopWho::kProcessGroup, true, true}),
    RowName());

class TerminalStopSignalTest : public ::testing::TestWithParam<int> {};

// Sent by a process, SIGTTIN and SIGTTOU are orders to stop: a SIGTSTP
// that waits, blocked, and is noted as a stop at the next wait, not before.
TEST_P(TerminalStopSignalTest, SentByAProcessIsNotedAsAStopAtTheNextWait) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    InstallSignalHandlers();
    kill(getpid(), GetParam());
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGTSTP) != 1) _exit(1);
    if (TakeNotedSignals().stop) _exit(2);
    const timespec no_wait{};
    ppoll(nullptr, 0, &no_wait, &WaitMask());
    _exit(TakeNotedSignals().stop ? 0 : 3);
  }
  int status = 0;
  ASSERT_TRUE(NextState(child, status));
  ASSERT_TRUE(WIFEXITED(status)) << "stopped at once";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// From the terminal, for a call made from the background, SIGTTOU stops
// the program where it is, as its default action would; in the foreground
// again and continued, the call goes through.
TEST(TerminalStopSignal, FromTheTerminalStopsTheCallUntilTheForeground) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    alarm(20);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t job = fork();
    if (job == 0) {
      alarm(20);
      setpgid(0, 0);  // in the background
      InstallSignalHandlers();
      termios settings{};
      tcgetattr(slave, &settings);
      _exit(tcsetattr(slave, TCSADRAIN, &settings) == 0 ? 0 : 1);
    }
    setpgid(job, job);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) _exit(10);
    tcsetpgrp(slave, job);
    kill(job, SIGCONT);
    if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) _exit(11);
    _exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_TRUE(NextState(leader, status));
  close(master);
  close(slave);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 10) << "not stopped by the terminal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalStopSignalTest, ::testing::Values(SIGTTIN, SIGTTOU),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
