#include "console/output/terminal_writer.h"

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include "console/core/clock.h"
#include "console/process/signal_handling.h"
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

void TerminalWriter::Add(std::string_view bytes, bool update) {
  if (bytes.empty()) return;
  const bool front_begun = pieces_.size() == 1 && front_written_ > 0;
  if (!pieces_.empty() && pieces_.back().update == update && !front_begun) {
    pieces_.back().bytes.append(bytes);
  } else {
    pieces_.push_back({std::string(bytes), update});
  }
}

void TerminalWriter::QueueUpdate(std::string_view bytes, bool whole_screen) {
  if (whole_screen) {
    // The update in progress is written to its end: the terminal would
    // otherwise be left in the middle of a sequence.
    std::deque<Piece> kept;
    for (std::size_t at = 0; at < pieces_.size(); ++at) {
      if (!pieces_[at].update || (at == 0 && front_written_ > 0)) {
        kept.push_back(std::move(pieces_[at]));
      }
    }
    // A begun front piece stays the front, with what of it was written.
    pieces_ = std::move(kept);
  }
  Add(bytes, true);
}

std::string TerminalWriter::Joined() const {
  std::string bytes;
  for (std::size_t at = 0; at < pieces_.size(); ++at) {
    bytes.append(std::string_view(pieces_[at].bytes).substr(at == 0 ? front_written_ : 0));
  }
  return bytes;
}

void TerminalWriter::Took(std::size_t count) {
  while (count > 0 && !pieces_.empty()) {
    const std::size_t left = pieces_.front().bytes.size() - front_written_;
    if (count < left) {
      front_written_ += count;
      return;
    }
    count -= left;
    pieces_.pop_front();
    front_written_ = 0;
  }
}

void TerminalWriter::Clear() {
  pieces_.clear();
  front_written_ = 0;
  unfinished_ = false;
}

void TerminalWriter::DropUnwritten() {
  Clear();
  tcflush(fd_, TCOFLUSH);
  cut_ = true;
}

WriteResult TerminalWriter::WriteOut() {
  if (unfinished_ && !ActivePutBackBound()) return WriteResult::kUnfinished;
  return WriteQueued();
}

WriteResult TerminalWriter::Continue() {
  unfinished_ = false;
  return WriteQueued();
}

WriteResult TerminalWriter::WriteQueued() {
  if (pieces_.empty()) {
    unfinished_ = false;
    return WriteResult::kDone;
  }
  if (cut_) {
    // Nothing of the cut is queued any more: the front has not begun.
    pieces_.push_front({cut_end_, false});
    front_written_ = 0;
    cut_ = false;
  }
  ProgressBound* bound = ActivePutBackBound();
  std::optional<ProgressBound> own_bound;
  if (bound == nullptr && stall_ms_) bound = &own_bound.emplace(ProgressBound::FromNow(*stall_ms_));
  if (bound != nullptr) {
    const std::string bytes = Joined();
    if (WriteWithin(fd_, bytes, *bound) < bytes.size()) cut_ = true;
    Clear();
    return WriteResult::kDone;
  }
  unfinished_ = true;
  if (SignalsArrived()) return WriteResult::kUnfinished;
  const std::string bytes = Joined();
  // A signal that arrives in the instant between that look and the start of
  // the write is acted on when the write returns: at once where the
  // terminal drains, else at the next signal.
  sigset_t blocked;
  pthread_sigmask(SIG_SETMASK, &WaitMask(), &blocked);
  const ssize_t count = write(fd_, bytes.data(), bytes.size());
  const int write_errno = errno;
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);

  if (count > 0) Took(static_cast<std::size_t>(count));
  if (pieces_.empty()) {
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
  Clear();
  return WriteResult::kFailed;
}
