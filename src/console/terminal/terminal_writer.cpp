#include "console/terminal/terminal_writer.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "console/core/clock.h"
#include "console/process/signal_safety.h"
#include "console/terminal/write_deadline.h"

namespace {

// Lets in the handled signals that have arrived since the last wait: true
// when one has, and the caller is to act on it before writing. Otherwise a
// signal that came while the update was being made would be handled as the
// write began, and a write that the terminal does not drain would wait with
// it already spent.
bool SignalsArrived() {
  const timespec no_wait{};
  return ppoll(nullptr, 0, &no_wait, &WaitMask()) < 0 && errno == EINTR;
}

}  // namespace

WriteResult TerminalWriter::WriteOut() {
  if (unfinished_ && !ActivePutBackDeadline()) return WriteResult::kUnfinished;
  return WriteQueued();
}

WriteResult TerminalWriter::Continue() {
  unfinished_ = false;
  return WriteQueued();
}

WriteResult TerminalWriter::WriteQueued() {
  if (queued_.empty()) {
    unfinished_ = false;
    return WriteResult::kDone;
  }
  std::optional<std::int64_t> deadline_ns = ActivePutBackDeadline();
  if (!deadline_ns && bound_ms_) deadline_ns = DeadlineAfterMs(MonotonicNowNs(), *bound_ms_);
  if (deadline_ns) {
    WriteWithin(fd_, queued_, *deadline_ns);
    queued_.clear();
    unfinished_ = false;
    return WriteResult::kDone;
  }
  unfinished_ = true;
  if (SignalsArrived()) return WriteResult::kUnfinished;
  // A signal that arrives in the instant between that look and the start of
  // the write is acted on when the write returns: at once where the
  // terminal drains, else at the next signal.
  sigset_t blocked;
  pthread_sigmask(SIG_SETMASK, &WaitMask(), &blocked);
  const ssize_t count = write(fd_, queued_.data(), queued_.size());
  const int write_errno = errno;
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);

  if (count > 0) queued_.erase(0, static_cast<std::size_t>(count));
  if (queued_.empty()) {
    unfinished_ = false;
    return WriteResult::kDone;
  }
  if (count > 0 || write_errno == EINTR) return WriteResult::kUnfinished;
  if (write_errno == EAGAIN || write_errno == EWOULDBLOCK) {
    // Made non-blocking behind the program's back (by a process that shares
    // the terminal): waits for room as a blocking write would, the signals
    // open as in write().
    pollfd room{fd_, POLLOUT, 0};
    ppoll(&room, 1, nullptr, &WaitMask());
    return WriteResult::kUnfinished;
  }
  if (error_ == 0) error_ = count == 0 ? EIO : write_errno;
  queued_.clear();
  unfinished_ = false;
  return WriteResult::kFailed;
}
