/*
 * Follows one thread with ptrace from stop to stop and turns its calls into a list of writes,
 * standard input reads and waits. The constructor seizes and interrupts the thread; FollowUntil
 * then collects each stop with waitpid, pairs a call's entry with its exit through current_, and
 * resumes the thread. These calls and Detach must come from the thread that built the object,
 * since ptrace ties a tracee to one tracer thread. WritesBetweenWaits needs no tracee: it groups a
 * list already collected.
 */
#include "syscall_trace.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// PTRACE_O_TRACESYSGOOD sets bit 7 in the signal of a system call stop, which tells it from a real
// SIGTRAP: 5 | 0x80 is 133.
constexpr int kSyscallStop = SIGTRAP | 0x80;

bool IsWrite(long number) {
  return number == SYS_write || number == SYS_writev || number == SYS_pwrite64 ||
         number == SYS_pwritev || number == SYS_pwritev2;
}

}  // namespace

SyscallTrace::SyscallTrace(pid_t tid) : tid_(tid) {
  if (ptrace(PTRACE_SEIZE, tid_, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return;
  attached_ = true;
  // Stopped once, so that it can be set to stop at each call.
  ptrace(PTRACE_INTERRUPT, tid_, nullptr, nullptr);
}

SyscallTrace::~SyscallTrace() { Detach(); }

bool SyscallTrace::Resume(int signal_number) {
  return ptrace(PTRACE_SYSCALL, tid_, nullptr, reinterpret_cast<void*>(signal_number)) == 0;
}

bool SyscallTrace::FollowUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (attached_ && !ended_) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    int status = 0;
    const pid_t got = waitpid(tid_, &status, __WALL | WNOHANG);
    if (got == 0) {
      // Blocked in a call, or running between two: it stops at each call,
      // so a long nap here would slow it down.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    if (got < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
      // waitpid has nothing more to give for this thread, so clearing attached_ as well keeps
      // Detach from waiting on it again.
      ended_ = true;
      attached_ = false;
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    if (stop == kSyscallStop) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, tid_, sizeof info, &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          const long number = static_cast<long>(info.entry.nr);
          in_call_ = true;
          current_counted_ = true;
          if (IsWrite(number)) {
            // For the vector calls the third argument counts buffers, not bytes, hence the -1.
            current_ = {TracedCall::Kind::kWrite, static_cast<int>(info.entry.args[0]),
                        number == SYS_write || number == SYS_pwrite64
                            ? static_cast<long>(info.entry.args[2])
                            : -1,
                        0};
          } else if (number == SYS_read && info.entry.args[0] == 0) {
            current_ = {TracedCall::Kind::kRead, 0, static_cast<long>(info.entry.args[2]), 0};
          } else if (number == SYS_ppoll && info.entry.args[1] >= 1) {
            // Taken as it begins: a wait for a key may last for good.
            calls_.push_back({TracedCall::Kind::kWait, -1, 0, 0});
            // The wait is already in the list, so its exit must not add it a second time.
            current_counted_ = false;
          } else {
            current_counted_ = false;
          }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_call_) {
          // An exit whose entry came before the trace fails the in_call_ test and is left out.
          in_call_ = false;
          if (current_counted_) {
            current_.result = static_cast<long>(info.exit.rval);
            calls_.push_back(current_);
          }
        }
      }
      Resume(0);
    } else if (status >> 16 == PTRACE_EVENT_STOP) {
      // The first stop, or a stop of the process: goes on as it would.
      Resume(0);
    } else {
      // A signal for the thread: delivered as it would have been.
      Resume(stop);
    }
  }
  return false;
}

void SyscallTrace::Detach() {
  if (!attached_) return;
  attached_ = false;
  // PTRACE_DETACH works only on a stopped thread, so one stop is forced and awaited first.
  ptrace(PTRACE_INTERRUPT, tid_, nullptr, nullptr);
  for (;;) {
    int status = 0;
    if (waitpid(tid_, &status, __WALL) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    // A signal caught at this moment is handed on with the detach, or the thread would lose it.
    const bool signal_stop = stop != kSyscallStop && status >> 16 == 0;
    ptrace(PTRACE_DETACH, tid_, nullptr, reinterpret_cast<void*>(signal_stop ? stop : 0));
    return;
  }
}

std::vector<UpdateWrites> WritesBetweenWaits(const std::vector<TracedCall>& calls, int fd) {
  std::vector<UpdateWrites> updates;
  bool seen_wait = false;
  for (const TracedCall& call : calls) {
    if (call.kind == TracedCall::Kind::kWait) {
      // Waits with no write between them share one entry: wait, wait, write 5, write 3, wait gives
      // {5, 3} with a total of 8, and the empty entry from the last wait is dropped below.
      if (!seen_wait || !updates.back().bytes.empty()) updates.emplace_back();
      seen_wait = true;
    } else if (seen_wait && call.kind == TracedCall::Kind::kWrite && call.fd == fd) {
      updates.back().bytes.push_back(call.result);
      // A failed write stays in the list with its negative result but adds no bytes.
      if (call.result > 0) updates.back().total_bytes += call.result;
    }
  }
  if (!updates.empty() && updates.back().bytes.empty()) updates.pop_back();
  return updates;
}
