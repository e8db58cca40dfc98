// The writer on a terminal that stops draining: a signal ends its wait in
// write() and is there for the caller to act on, nothing more is written
// until the caller goes on, and then every byte comes once, in order. On the
// way out the same terminal costs no more than the bound.
//
// Each case runs in a child process (its signal handlers are the program's)
// on a pseudo-terminal whose master side nobody reads until the case says.

#include "console/output/terminal_writer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "child_report.h"
#include "console/process/signal_handling.h"
#include "console/terminal/write_deadline.h"
#include "support/test_names.h"

namespace {

// Far more than any terminal holds, so that the write must wait for it.
constexpr std::size_t kFrameBytes = 1 << 20;

std::string Frame() {
  std::string frame(kFrameBytes, ' ');
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>('a' + i % 26);
  return frame;
}

// The system call thread `tid` of this process is blocked in, or -1.
long BlockedIn(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

const char* Named(WriteResult result) {
  switch (result) {
    case WriteResult::kDone:
      return "done";
    case WriteResult::kUnfinished:
      return "unfinished";
    case WriteResult::kFailed:
      return "failed";
  }
  return "?";
}

struct Interruption {
  const char* name;
  bool pending_before;  // already there as the write begins
  const char* report;
};

void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

class InterruptedWriteTest : public ::testing::TestWithParam<Interruption> {};

TEST_P(InterruptedWriteTest, TheSignalEndsTheWaitAndTheRestFollowsInOrder) {
  const Interruption& c = GetParam();
  const std::string report = ReportFromChild([&](int master_fd) {
    InstallSignalHandlers();
    const std::string frame = Frame();
    TerminalWriter writer(STDOUT_FILENO);
    writer.Queue(frame);
    const pthread_t main_thread = pthread_self();
    const pid_t main_tid = gettid();
    std::thread signaller;
    if (c.pending_before) {
      raise(SIGUSR1);
    } else {
      // Started with the handled signals blocked: they reach the main
      // thread only, while its write waits.
      signaller = std::thread([&] {
        while (BlockedIn(main_tid) != SYS_write) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pthread_kill(main_thread, SIGUSR1);
      });
    }
    const WriteResult first = writer.WriteOut();
    if (signaller.joinable()) signaller.join();
    const int noted = TakeNotedSignals().ending;
    writer.Queue("TAIL");
    const WriteResult held = writer.WriteOut();
    const std::string before = MasterBytesWhile(master_fd, [] {});
    WriteResult rest = WriteResult::kFailed;
    const std::string after = MasterBytesWhile(master_fd, [&] { rest = writer.Continue(); });
    std::string line = Named(first);
    if (before.empty()) {
      line += "; wrote none";
    } else {
      line += before.size() < frame.size() ? "; wrote some" : "; wrote all";
    }
    line += noted == SIGUSR1 ? "; noted" : "; not noted";
    line += std::string("; then ") + Named(held) + ", " + Named(rest);
    line += before + after == frame + "TAIL" ? "; every byte once, in order" : "; bytes wrong";
    return line;
  });
  EXPECT_EQ(report, c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedWriteTest,
    ::testing::Values(
        // Arrived while the update was being made: acted on before the
        // write begins, which would otherwise wait with it spent.
        Interruption{"PendingBeforeTheWrite", true,
                     "unfinished; wrote none; noted; then unfinished, done; "
                     "every byte once, in order"},
        Interruption{"WhileTheWriteWaits", false,
                     "unfinished; wrote some; noted; then unfinished, done; "
                     "every byte once, in order"}),
    RowName());

// While the terminal is put back, a write that the terminal does not take
// ends once it has taken nothing for the bound: what it took is there, the
// rest is dropped.
TEST(PutBackWrite, EndsAtTheBoundWithWhatTheTerminalTook) {
  constexpr int kBoundMs = 200;
  const std::string report = ReportFromChild([&](int master_fd) {
    InstallSignalHandlers();
    PrepareWriteDeadlines();
    const std::string frame = Frame();
    TerminalWriter writer(STDOUT_FILENO);
    writer.Queue(frame);
    const auto start = std::chrono::steady_clock::now();
    WriteResult result = WriteResult::kFailed;
    {
      const PutBackBound bound(kBoundMs);
      result = writer.WriteOut();
    }
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const std::string taken = MasterBytesWhile(master_fd, [&] { writer.Continue(); });
    std::string line = Named(result);
    // The lower bound holds however loaded the machine; the upper one is
    // far beyond the bound, where a write that waited for good would be.
    line += took_ms >= kBoundMs ? "; waited the bound" : "; gave up early";
    line += took_ms < 5000 ? ", no longer" : ", far longer";
    line += !taken.empty() && taken.size() < frame.size() && frame.starts_with(taken)
                ? "; what the terminal took, from the start"
                : "; taken " + std::to_string(taken.size()) + " B";
    return line;
  });
  EXPECT_EQ(report,
            "done; waited the bound, no longer; what the terminal took, from the start");
}

// A terminal that drains slowly but steadily gets every byte of the way
// back, though that takes it far longer than the bound: the bound counts
// from the last byte taken, not from the start of the write.
TEST(PutBackWrite, ATerminalThatGoesOnTakingGetsEveryByte) {
  constexpr int kBoundMs = 1000;
  const std::string report = ReportFromChild([&](int master_fd) {
    InstallSignalHandlers();
    PrepareWriteDeadlines();
    const std::string frame = Frame();
    TerminalWriter writer(STDOUT_FILENO);
    writer.Queue(frame);
    std::string taken;
    std::atomic<bool> written{false};
    // A read (a pseudo-terminal hands out 4 KB at most) every 10 ms: a
    // frame of 1 MB takes over 2 s, while the writer sees room again every
    // few reads.
    std::thread reader([&] {
      char buffer[16384];
      while (taken.size() < frame.size()) {
        pollfd ready{master_fd, POLLIN, 0};
        if (poll(&ready, 1, written ? 100 : 10000) <= 0) return;
        const ssize_t count = read(master_fd, buffer, sizeof buffer);
        if (count <= 0) return;
        taken.append(buffer, static_cast<std::size_t>(count));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const auto start = std::chrono::steady_clock::now();
    {
      const PutBackBound bound(kBoundMs);
      writer.WriteOut();
    }
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    written = true;
    reader.join();
    std::string line = took_ms > kBoundMs ? "longer than the bound" : "within the bound";
    line += taken == frame ? "; every byte, in order" : "; taken " + std::to_string(taken.size()) + " B";
    return line;
  });
  EXPECT_EQ(report, "longer than the bound; every byte, in order");
}

}  // namespace

namespace {

// Behind a write that a signal ended part way, a repaint of the whole
// screen replaces the update queued before it, which has not begun; the
// update in progress is written to its end, and the other bytes stay in
// their place.
TEST(QueuedUpdates, AWholeRepaintReplacesTheOnesNotBegun) {
  const std::string report = ReportFromChild([&](int master_fd) {
    InstallSignalHandlers();
    const std::string frame = Frame();
    TerminalWriter writer(STDOUT_FILENO);
    writer.QueueUpdate(frame, false);
    const pthread_t main_thread = pthread_self();
    const pid_t main_tid = gettid();
    std::thread signaller([&] {
      while (BlockedIn(main_tid) != SYS_write) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      pthread_kill(main_thread, SIGUSR1);
    });
    const WriteResult first = writer.WriteOut();
    signaller.join();
    TakeNotedSignals();
    writer.QueueUpdate("OUTDATED", false);
    writer.Queue("BELL");
    writer.QueueUpdate("REPAINT", true);
    const std::string bytes =
        MasterBytesWhile(master_fd, [] {}) + MasterBytesWhile(master_fd, [&] { writer.Continue(); });
    std::string line = Named(first);
    line += bytes == frame + "BELLREPAINT" ? "; the frame, the bell, the repaint"
                                           : "; bytes wrong: " + bytes.substr(frame.size() - 4);
    return line;
  });
  EXPECT_EQ(report, "unfinished; the frame, the bell, the repaint");
}

}  // namespace
