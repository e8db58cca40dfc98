/*
 * Checks how key bytes become DOS-style codes and how a terminal's settings are made raw. The key
 * tests write bytes into a pipe, pass ReadAvailable a time of their own choosing and drain the
 * queue, so neither a real terminal nor a clock takes part. A read that ends in a bare Esc starts
 * a deadline from that time, and a later CheckEscTimeout settles whether it was a key.
 */
#include "console/terminal/terminal_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/core/clock.h"

namespace {

using Codes = std::vector<std::uint8_t>;

TEST(TerminalInput, RawModesTurnOffSignalsFlowControlAndLineEditing) {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP | IUTF8;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | IEXTEN;
  cooked.c_cflag = CS7 | PARENB | CREAD;
  const termios raw = RawSettingsOf(cooked);
  EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);  // Ctrl+C, Ctrl+Z are bytes
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF), 0u);                    // Ctrl+S, Ctrl+Q are bytes
  EXPECT_EQ(raw.c_iflag & (ICRNL | ISTRIP | BRKINT), 0u);         // Enter stays 13
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  // With VMIN 1 and VTIME 0 a read returns as soon as one byte is there, with no timer between
  // bytes.
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // Output is curses' business and stays as it was.
  EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
  // Both bits were set in the cooked settings and must survive; without CREAD the line receives
  // nothing.
  EXPECT_NE(raw.c_iflag & IUTF8, 0u);
  EXPECT_NE(raw.c_cflag & CREAD, 0u);
}

// Key bytes arrive through a pipe in place of the terminal.
class TerminalInputPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    input_.emplace(fds_[0]);
  }
  void TearDown() override {
    close(fds_[0]);
    // A case that closes the write end itself leaves -1 here, so the same number is not closed
    // twice.
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Codes TakeAll() {
    Codes codes;
    while (input_->HasCode()) codes.push_back(input_->TakeCode());
    return codes;
  }

  int fds_[2] = {-1, -1};
  // Optional because it can be built only once SetUp has the pipe's read end.
  std::optional<TerminalInput> input_;
};

TEST_F(TerminalInputPipe, KeysQueueInTypingOrderAcrossReads) {
  Type("ab\x1b[B");
  ASSERT_TRUE(input_->ReadAvailable(0));
  Type("\rz");
  ASSERT_TRUE(input_->ReadAvailable(1000));
  // Esc [ B, the down arrow, becomes two codes, 0 and then 80, the way DOS hands over extended
  // keys.
  EXPECT_EQ(TakeAll(), (Codes{'a', 'b', 0, 80, 13, 'z'}));
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());
  // Nothing there: returns at once, nothing queued.
  ASSERT_TRUE(input_->ReadAvailable(2000));
  EXPECT_FALSE(input_->HasCode());
}

TEST_F(TerminalInputPipe, LoneEscWaitsItsTimeoutFromTheLastByte) {
  const std::int64_t read_ns = 5 * kNsPerMs;
  Type("x\x1b");
  ASSERT_TRUE(input_->ReadAvailable(read_ns));
  EXPECT_EQ(TakeAll(), Codes{'x'});
  ASSERT_TRUE(input_->EscDeadlineNs().has_value());
  EXPECT_EQ(*input_->EscDeadlineNs(), read_ns + 25 * kNsPerMs);
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs - 1);  // a nanosecond short
  EXPECT_FALSE(input_->HasCode());
  // The bound is inclusive: read at 5 ms, the Esc becomes a key at exactly 30 ms.
  input_->CheckEscTimeout(read_ns + 25 * kNsPerMs);
  EXPECT_EQ(TakeAll(), Codes{27});
  EXPECT_FALSE(input_->EscDeadlineNs().has_value());
}

TEST_F(TerminalInputPipe, SequenceCompletedBeforeTheTimeoutIsOneKey) {
  Type("\x1b");
  ASSERT_TRUE(input_->ReadAvailable(0));
  Type("OA");
  ASSERT_TRUE(input_->ReadAvailable(20 * kNsPerMs));
  // The second read came at 20 ms, inside the 25 ms allowed; at 60 ms a leftover Esc would surface
  // as 27.
  input_->CheckEscTimeout(60 * kNsPerMs);
  EXPECT_EQ(TakeAll(), (Codes{0, 72}));
}

TEST_F(TerminalInputPipe, CtrlCIsNotedNotQueuedAndDiscardEmptiesTheQueue) {
  Type("q\x03w");
  ASSERT_TRUE(input_->ReadAvailable(0));
  EXPECT_TRUE(input_->BreakRead());
  input_->DiscardCodes();
  EXPECT_FALSE(input_->HasCode());
  // Neither asking nor discarding the queue clears the noted break.
  EXPECT_TRUE(input_->BreakRead());
}

TEST_F(TerminalInputPipe, LongPasteLosesNothing) {
  std::string paste;
  for (int i = 0; i < 20000; ++i) paste += static_cast<char>('a' + i % 26);
  Codes expected(paste.begin(), paste.end());
  // Pipes hold 64 KiB, so the whole paste fits before the read.
  Type(paste);
  ASSERT_TRUE(input_->ReadAvailable(0));
  EXPECT_EQ(TakeAll(), expected);
}

TEST_F(TerminalInputPipe, ClosedTerminalIsReportedAsGone) {
  Type("k");
  // This is the only write end, so once the pipe is drained a read meets end of file.
  close(fds_[1]);
  fds_[1] = -1;
  // What came before the end still counts; the end shows on the next read.
  ASSERT_TRUE(input_->ReadAvailable(0));
  EXPECT_EQ(TakeAll(), Codes{'k'});
  EXPECT_FALSE(input_->ReadAvailable(0));
}

}  // namespace
