#pragma once
// The system calls of one thread of a running program, followed with
// ptrace: each write, each read of standard input and each of the device's
// waits, in order. A reader of
// the terminal's master side sees bytes, not the writes they came in; this
// sees the writes themselves.
//
// The thread is traced alone (threads it starts are not), and only while
// Follow runs does it move on from one call to the next. Whoever waits for
// the process's end must not do so while it is traced: the tracer would see
// that end instead.

#include <sys/types.h>

#include <functional>
#include <vector>

struct TracedCall {
  enum class Kind {
    kWrite,  // write, writev, pwrite64 and the like
    kWait,   // ppoll on one descriptor or more: the device waiting for events
    kRead,   // read from standard input: key bytes taken from the terminal
  };
  Kind kind;
  int fd;           // kWrite, kRead: the descriptor written to or read from
  long requested;   // kWrite: the bytes asked for (write and pwrite64 only)
  long result;      // kWrite, kRead: what the call returned
};

class SyscallTrace {
 public:
  // Attaches to thread `tid` (a process's pid names its main thread).
  explicit SyscallTrace(pid_t tid);
  ~SyscallTrace();
  SyscallTrace(const SyscallTrace&) = delete;
  SyscallTrace& operator=(const SyscallTrace&) = delete;

  bool Attached() const { return attached_; }
  // Follows the thread's calls until `done()` holds (asked between calls,
  // and every few milliseconds while one blocks) or `timeout_ms` passes.
  // False on the timeout, or when the thread has ended.
  bool FollowUntil(const std::function<bool()>& done, int timeout_ms);
  // Lets the thread go on untraced.
  void Detach();

  const std::vector<TracedCall>& Calls() const { return calls_; }

 private:
  bool Resume(int signal_number);

  pid_t tid_;
  bool attached_ = false;
  bool ended_ = false;
  std::vector<TracedCall> calls_;
  // The call whose entry has been seen and whose exit has not.
  bool in_call_ = false;
  TracedCall current_{};
  bool current_counted_ = false;
};

// The writes to `fd` between two waits, in order: what one update of the
// screen cost. The writes before the first wait seen are left out: they may
// have begun before the trace did.
struct UpdateWrites {
  std::vector<long> bytes;  // of each write
  long total_bytes = 0;
};
std::vector<UpdateWrites> WritesBetweenWaits(const std::vector<TracedCall>& calls, int fd);
