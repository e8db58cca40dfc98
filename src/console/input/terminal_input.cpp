#include "console/input/terminal_input.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "console/core/clock.h"

namespace {

constexpr cc_t kCtrlC = 3;

}  // namespace

KeyBuffer KeyBufferFor(int fd) {
  // Only the controlling terminal sends the program SIGINT for Ctrl+C; on
  // any other the driver would take the key and signal no one.
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0) ? KeyBuffer::kShared : KeyBuffer::kOwn;
}

cc_t SuspendKeyOf(const termios& found) {
  if ((found.c_lflag & ISIG) == 0) return _POSIX_VDISABLE;
  const cc_t key = found.c_cc[VSUSP];
  return key == kCtrlC ? static_cast<cc_t>(_POSIX_VDISABLE) : key;
}

termios RawSettingsOf(const termios& settings, KeyBuffer buffer) {
  termios raw = settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (buffer == KeyBuffer::kShared) {
    // Ctrl+C is noted as it is typed, as DOS notes Ctrl-Break, however many
    // keys wait before it. NOFLSH: the driver would otherwise empty the
    // queue of keys and the screen bytes not yet written.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = kCtrlC;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  return raw;
}

termios RawSettingsOf(const termios& settings) {
  return RawSettingsOf(settings, KeyBufferFor(STDIN_FILENO));
}

bool TerminalInput::WantsBytes() const {
  return buffer_ == KeyBuffer::kOwn || decoder_.Pending() || (reading_ && codes_.empty());
}

bool TerminalInput::ReadWanted(std::int64_t now_ns) {
  std::array<std::uint8_t, 4096> buffer{};
  // A byte at a time from a shared buffer, so that what follows the key
  // stays there. Keys come at keyboard rates; a paste is read as fast as a
  // menu takes its codes.
  const std::size_t chunk = buffer_ == KeyBuffer::kOwn ? buffer.size() : 1;
  while (WantsBytes()) {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (polled == 0) return true;
    if ((ready.revents & POLLIN) == 0) return false;  // POLLHUP or POLLERR alone
    const std::int64_t arrived_ns =
        buffer_ == KeyBuffer::kShared ? ArrivalOfNextByte(now_ns) : now_ns;
    const ssize_t count = read(fd_, buffer.data(), chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    read_total_ += static_cast<std::uint64_t>(count);
    Feed(buffer.data(), static_cast<std::size_t>(count), arrived_ns);
    if (static_cast<std::size_t>(count) < chunk) return true;
  }
  return true;
}

void TerminalInput::NoteQueued(std::int64_t now_ns) {
  if (buffer_ != KeyBuffer::kShared) return;
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return;
  const std::uint64_t end = read_total_ + static_cast<std::uint64_t>(waiting);
  // Fewer bytes than noted: someone else has read them; what was noted no
  // longer says which byte is which.
  if (!queued_.empty() && end < queued_.back().end) queued_.clear();
  const bool more = queued_.empty() ? waiting > 0 : end > queued_.back().end;
  if (more && queued_.size() < kMaxQueuedMarks) queued_.push_back({end, now_ns});
}

std::int64_t TerminalInput::ArrivalOfNextByte(std::int64_t now_ns) {
  while (!queued_.empty() && queued_.front().end <= read_total_) queued_.pop_front();
  return queued_.empty() ? now_ns : std::min(now_ns, queued_.front().since_ns);
}

void TerminalInput::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ns) {
  decoded_.clear();
  bool ctrl_break = false;
  decoder_.Feed(std::span<const std::uint8_t>(bytes, count), decoded_, ctrl_break);
  if (ctrl_break) break_read_ = true;
  TakeDecoded();
  NoteDeadline(now_ns);
}

void TerminalInput::Continue(const InputTokenizer& under_way, std::int64_t now_ns) {
  decoded_.clear();
  decoder_.Continue(under_way, decoded_);
  TakeDecoded();
  NoteDeadline(now_ns);
}

void TerminalInput::TakeDecoded() {
  for (std::size_t index = 0; index < decoded_.size(); ++index) {
    const std::uint8_t code = decoded_[index];
    if (code == 0 && index + 1 < decoded_.size()) {
      // An extended key: its scan code is no key of its own.
      codes_.push_back(code);
      codes_.push_back(decoded_[++index]);
    } else if (suspend_key_ != _POSIX_VDISABLE && code == suspend_key_) {
      suspend_read_ = true;
    } else {
      codes_.push_back(code);
    }
  }
}

void TerminalInput::NoteDeadline(std::int64_t now_ns) {
  // The timeout runs from the last byte read. An answer awaited to its end
  // has none: the bytes that come are read as they come, up to its end.
  esc_deadline_ns_.reset();
  if (decoder_.Pending() && !decoder_.AwaitingAnswer()) {
    esc_deadline_ns_ = DeadlineAfterMs(now_ns, kEscTimeoutMs);
  }
}

void TerminalInput::CheckEscTimeout(std::int64_t now_ns) {
  if (!esc_deadline_ns_ || now_ns < *esc_deadline_ns_) return;
  esc_deadline_ns_.reset();
  decoded_.clear();
  decoder_.Timeout(decoded_);
  codes_.insert(codes_.end(), decoded_.begin(), decoded_.end());
}

std::uint8_t TerminalInput::TakeCode() {
  const std::uint8_t code = codes_.front();
  codes_.pop_front();
  return code;
}

void TerminalInput::DiscardCodes() {
  codes_.clear();
  // The keys typed and not read yet are in the queue too. Not a terminal
  // (a test's pipe): nothing more to empty.
  tcflush(fd_, TCIFLUSH);
  ForgetQueued();
}
