#pragma once
// Runs the program in a pseudo-terminal of its own (80x25, xterm-256color,
// a fresh temporary working directory), records everything it writes with
// the time of arrival, and types keys into it.

#include <sys/resource.h>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output_log.h"

struct SessionOptions {
  std::string program;
  // Set in the child's environment on top of TERM=xterm-256color,
  // LANG=C.UTF-8 and SDL_AUDIODRIVER=dummy; a later entry wins.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ExitResult {
  bool exited = false;  // false: still running at the deadline, then killed
  int exit_code = -1;   // when it exited normally
  int signal = 0;       // when a signal ended it
  rusage usage{};
};

struct ThreadCpu {
  std::string tid;
  std::string name;
  double cpu_s = 0;
};

class PtySession {
 public:
  explicit PtySession(const SessionOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Taken just before the fork that execs the program.
  Clock::time_point start_time() const { return start_time_; }
  pid_t pid() const { return pid_; }

  // Writes the bytes to the terminal in one write; returns the time taken
  // just before it.
  Clock::time_point Send(std::string_view bytes);
  // The bytes an xterm sends for an arrow key ('A' up, 'B' down, 'C' right,
  // 'D' left) in the cursor-key mode the program has set.
  std::string Arrow(char direction);

  std::size_t ChunkCount();
  // Waits until `text` is visible in output from chunk `from_chunk` on;
  // returns the chunk that completes it, or nothing after `timeout_ms`.
  std::optional<std::size_t> WaitForText(std::string_view text, std::size_t from_chunk,
                                         double timeout_ms);
  // Waits until nothing has arrived for `quiet_ms`.
  void WaitQuiet(double quiet_ms, double timeout_ms);
  OutputLog Snapshot();

  // CPU time (user and system, all threads) the program has used so far.
  double CpuSeconds();

  // CPU time used so far by each of the program's threads. Read in clock
  // ticks (10 ms on most systems): only good for telling which thread
  // spends the time.
  std::vector<ThreadCpu> ThreadCpuSeconds();

  // Waits for the program to end; kills it at the deadline.
  ExitResult WaitExit(double timeout_ms);

 private:
  void ReadLoop();

  Clock::time_point start_time_;
  pid_t pid_ = -1;
  int master_fd_ = -1;
  bool reaped_ = false;
  std::string work_dir_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  OutputLog log_;
  bool stop_reading_ = false;
  std::thread reader_;
};

// "name 30 ms, name 0 ms": what each thread spent between two readings.
std::string ThreadCpuSpent(const std::vector<ThreadCpu>& before,
                           const std::vector<ThreadCpu>& after);

// The program to measure: the first argument when it is not an option, else
// the tgp beside this benchmark's build tree. Ends the benchmark with one
// line on standard error when there is no such program.
std::string ProgramPath(int argc, char** argv);
// The value of "--name N" on the command line, or `fallback`.
int IntOption(int argc, char** argv, std::string_view name, int fallback);
