#include "console/process/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/waits.h"

namespace {

namespace fs = std::filesystem;

TEST(TerminalChild, BareNamesAreLookedUpInTheCurrentDirectoryOnly) {
  EXPECT_EQ(ChildFilePath("HNTRUN.COM"), "./HNTRUN.COM");
  EXPECT_EQ(ChildFilePath("bin/HNTRUN.COM"), "bin/HNTRUN.COM");
  EXPECT_EQ(ChildFilePath("/usr/bin/true"), "/usr/bin/true");
}

class TerminalChildFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/terminal_child_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body, fs::perms perms) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, perms);
    return path.string();
  }
  static bool WaitEnded(const Child& child) {
    return WaitUntil([&] { return StateOf(child) == ChildState::kEnded; }, 5000,
                     std::chrono::milliseconds(10));
  }

  fs::path dir_;
};

TEST_F(TerminalChildFiles, OnlyExecutableRegularFilesAreRunnable) {
  const std::string runnable = Script("run.sh", "exit 0\n", fs::perms::owner_all);
  const std::string not_executable = Script("plain.sh", "exit 0\n", fs::perms::owner_read);
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(IsRunnable(runnable));
  EXPECT_FALSE(IsRunnable(not_executable));
  EXPECT_FALSE(IsRunnable((dir_ / "folder").string()));
  EXPECT_FALSE(IsRunnable((dir_ / "missing").string()));
}

// The child starts with every signal at its default and none blocked, even
// though the program ignores SIGINT and SIGQUIT and blocks others while it
// runs, and whatever it inherited ignored; and it gets no arguments.
TEST_F(TerminalChildFiles, ChildStartsWithDefaultSignalsAndNoArguments) {
  const std::string report = (dir_ / "report").string();
  const std::string file = Script(
      "child.sh",
      "grep -E '^(SigIgn|SigBlk):' /proc/self/status > " + report + "\necho \"$0 $#\" >> " +
          report + "\n",
      fs::perms::owner_all);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGWINCH);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  auto old_int = signal(SIGINT, SIG_IGN);
  auto old_quit = signal(SIGQUIT, SIG_IGN);
  // As a terminal multiplexer may have left it when the program started.
  auto old_ttou = signal(SIGTTOU, SIG_IGN);

  const std::optional<Child> child = StartChild(file, "HNTRUN.COM");

  signal(SIGINT, old_int);
  signal(SIGQUIT, old_quit);
  signal(SIGTTOU, old_ttou);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(WaitEnded(*child));
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  // (A script's $0 is its path, whatever argv[0] was.)
  EXPECT_EQ(text.str(),
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n" + file + " 0\n");
}

// The program makes its own timer slack as fine as it goes once it has
// noted the one it found: the child starts with the slack found.
TEST_F(TerminalChildFiles, ChildStartsWithTheTimerSlackFoundBeforeTheChange) {
  constexpr unsigned long kFoundSlack_ns = 50000;
  const long test_slack_ns = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  const std::string report = (dir_ / "report").string();
  // Read by the shell itself: another process's slack is not for reading.
  const std::string file = Script(
      "child.sh", "read slack < /proc/$$/timerslack_ns\necho \"$slack\" > " + report + "\n",
      fs::perms::owner_all);
  prctl(PR_SET_TIMERSLACK, kFoundSlack_ns, 0UL, 0UL, 0UL);
  NoteSettingsForChild();
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  const std::optional<Child> child = StartChild(file, "HNTRUN.COM");

  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(test_slack_ns), 0UL, 0UL, 0UL);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(WaitEnded(*child));
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  EXPECT_EQ(text.str(), std::to_string(kFoundSlack_ns) + "\n");
}

TEST_F(TerminalChildFiles, FailedExecEndsTheChildQuietly) {
  // Executable but no program: execve fails with ENOEXEC.
  const fs::path path = dir_ / "garbage";
  std::ofstream(path) << "\x7f\x45\x4c\x46 not really";
  fs::permissions(path, fs::perms::owner_all);
  const std::optional<Child> child = StartChild(path.string(), "HNTRUN.COM");
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(WaitEnded(*child));
}

}  // namespace
