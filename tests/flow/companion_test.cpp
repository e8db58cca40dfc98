// The companion program, run as the built binary: without a terminal it
// prints its page and ends; on a terminal it waits for one key and hands the
// terminal back as it found it.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kCompanion = COMPANION_PATH;

std::string RunWithoutTerminal(int* status) {
  // `timeout` turns a program that waits for a key into a failure, not a hang.
  std::string command = std::string("timeout 5 '") + kCompanion + "' </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[512];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  *status = pclose(pipe);
  return out;
}

TEST(Companion, WithoutTerminalPrintsTheHintsAndEndsWithZero) {
  int status = -1;
  std::string out = RunWithoutTerminal(&status);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("VORTELANDRIX II"), std::string::npos) << out;
  // A page of twelve numbered hints.
  for (int number = 1; number <= 12; ++number) {
    char label[8];
    std::snprintf(label, sizeof label, "\n%2d. ", number);
    EXPECT_NE(out.find(label), std::string::npos) << "no hint " << number << " in\n" << out;
  }
  EXPECT_EQ(out.find("\n13. "), std::string::npos);
  // Not a terminal: no colour sequences in the text.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // Every line fits the 80-column screen without wrapping.
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    EXPECT_LT(end - start, 80u) << out.substr(start, end - start);
    start = end + 1;
  }
}

// The companion on the slave side of a pseudo-terminal, as its controlling
// terminal. The test keeps the slave open to read its modes. TERM and
// TGP_PALETTE are unset unless a test sets them before SetUp.
class CompanionOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      unsetenv("TERM");
      unsetenv("TGP_PALETTE");
      if (term_ != nullptr) setenv("TERM", term_, 1);
      if (palette_ != nullptr) setenv("TGP_PALETTE", palette_, 1);
      execl(kCompanion, "HNTRUN.COM", static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  void TearDown() override {
    if (child_ > 0 && !reaped_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Reads what the companion wrote, for up to `wait_ms`.
  void Drain(int wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      int left_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count());
      if (left_ms <= 0) return;
      pollfd input{master_, POLLIN, 0};
      if (poll(&input, 1, left_ms) != 1) return;
      char buffer[512];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Waits until the companion has switched echo off, that is, waits for a key.
  bool WaitsForKey() {
    for (int tries = 0; tries < 200; ++tries) {
      Drain(10);
      termios now{};
      if (tcgetattr(slave_, &now) == 0 && (now.c_lflag & ECHO) == 0) return true;
    }
    return false;
  }

  // The exit status, or -1 when the companion has not ended within `wait_ms`.
  int Reap(int wait_ms) {
    for (int waited_ms = 0; waited_ms <= wait_ms; waited_ms += 10) {
      Drain(10);
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        reaped_ = true;
        Drain(50);
        return status;
      }
    }
    return -1;
  }

  bool ModesAsBefore() {
    termios after{};
    if (tcgetattr(slave_, &after) != 0) return false;
    return after.c_lflag == before_.c_lflag && after.c_iflag == before_.c_iflag &&
           after.c_oflag == before_.c_oflag && after.c_cc[VMIN] == before_.c_cc[VMIN] &&
           after.c_cc[VTIME] == before_.c_cc[VTIME];
  }

  const char* term_ = nullptr;
  const char* palette_ = nullptr;
  int master_ = -1, slave_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  termios before_{};
  std::string output_;
};

TEST_F(CompanionOnTerminal, ShowsThePageInYellowOnBlackAndEndsOnOneKey) {
  ASSERT_TRUE(WaitsForKey()) << output_;
  Drain(200);
  int status = 0;
  EXPECT_EQ(waitpid(child_, &status, WNOHANG), 0) << "ended without a key";

  // An arrow key sends three bytes; all three belong to the one key.
  ASSERT_EQ(write(master_, "\x1b[B", 3), 3);
  status = Reap(3000);
  ASSERT_NE(status, -1) << "still waiting after a key";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A terminal that terminfo does not know: bold yellow on black in ANSI.
  EXPECT_EQ(output_.rfind("\x1b[1;33;40m", 0), 0u) << "does not start in yellow on black";
  EXPECT_NE(output_.find("VORTELANDRIX II"), std::string::npos);
  EXPECT_NE(output_.find("12. "), std::string::npos);
  // Nothing clears the screen to other colours; the colours are reset last.
  EXPECT_EQ(output_.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(output_.size() - output_.rfind("\x1b[0m"), 4u) << output_;
  EXPECT_TRUE(ModesAsBefore());
  // The key's bytes were all taken: none is left for the program that runs next.
  pollfd input{slave_, POLLIN, 0};
  EXPECT_EQ(poll(&input, 1, 0), 0);
}

struct ColourCase {
  const char* term;
  const char* palette;
  const char* starts_with;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << c.term << " " << (c.palette == nullptr ? "(unset)" : c.palette);
}

// Yellow on black by the program's palette rule: the VGA values on
// 256-colour and direct-colour terminals, the theme's colours on request or
// with 8 colours (bold for the bright yellow).
class CompanionColours : public CompanionOnTerminal,
                         public ::testing::WithParamInterface<ColourCase> {
 protected:
  void SetUp() override {
    term_ = GetParam().term;
    palette_ = GetParam().palette;
    CompanionOnTerminal::SetUp();
  }
};

TEST_P(CompanionColours, PageStartsInTheProgramsYellowOnBlack) {
  ASSERT_TRUE(WaitsForKey()) << output_;
  ASSERT_EQ(write(master_, "q", 1), 1);
  ASSERT_NE(Reap(3000), -1);
  EXPECT_EQ(output_.rfind(GetParam().starts_with, 0), 0u) << output_.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CompanionColours,
    ::testing::Values(
        ColourCase{"xterm-256color", nullptr, "\x1b[38;5;227m\x1b[48;5;16m"},
        ColourCase{"tmux-256color", "vga", "\x1b[38;5;227m\x1b[48;5;16m"},
        ColourCase{"xterm-256color", "terminal", "\x1b[93m\x1b[40m"},
        ColourCase{"xterm-direct", nullptr, "\x1b[38:2::255:255:85m\x1b[48:2::0:1:0m"},
        ColourCase{"xterm-direct", "terminal", "\x1b[1m\x1b[33m\x1b[40m"},
        ColourCase{"screen", nullptr, "\x1b[1m\x1b[33m\x1b[40m"},
        ColourCase{"linux", "terminal", "\x1b[1m\x1b[33m\x1b[40m"}));

// Keys that the terminal would otherwise turn into a signal or a pause.
class CompanionKey : public CompanionOnTerminal,
                     public ::testing::WithParamInterface<const char*> {};

TEST_P(CompanionKey, EndsTheViewerWithZero) {
  ASSERT_TRUE(WaitsForKey()) << output_;
  ASSERT_EQ(write(master_, GetParam(), 1), 1);
  int status = Reap(3000);
  ASSERT_NE(status, -1) << "still waiting after the key";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ModesAsBefore());
}

INSTANTIATE_TEST_SUITE_P(ControlKeys, CompanionKey,
                         ::testing::Values("q", "\x03", "\x1a", "\x13", "\x1c"));

class CompanionSignal : public CompanionOnTerminal,
                        public ::testing::WithParamInterface<int> {};

TEST_P(CompanionSignal, WhileWaitingLeavesTheModesRestoredAndEndsByTheSignal) {
  ASSERT_TRUE(WaitsForKey()) << output_;
  ASSERT_EQ(kill(child_, GetParam()), 0);
  int status = Reap(3000);
  ASSERT_NE(status, -1) << "still running after the signal";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
  EXPECT_TRUE(ModesAsBefore());
  EXPECT_EQ(output_.size() - output_.rfind("\x1b[0m"), 4u) << output_;
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, CompanionSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
