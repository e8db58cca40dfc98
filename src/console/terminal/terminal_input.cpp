/*
 * Turns terminal bytes into a queue of key codes. ReadAvailable drains the descriptor chunk by
 * chunk into Feed, which decodes, appends the codes and sets a deadline while the decoder still
 * holds bytes. CheckEscTimeout resolves those once the deadline is reached, and TakeCode removes
 * the oldest code.
 */
#include "console/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>

#include "console/core/clock.h"

termios RawSettingsOf(const termios& settings) {
  termios raw = settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool TerminalInput::ReadAvailable(std::int64_t now_ns) {
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    // With VMIN at 1, reading an empty queue could block, so a zero-timeout poll comes before each
    // read.
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (polled == 0) return true;
    if ((ready.revents & POLLIN) == 0) return false;  // POLLHUP or POLLERR alone
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    Feed(buffer.data(), static_cast<std::size_t>(count), now_ns);
    // A short read has emptied the queue; a full 4096 bytes may have left more, so the loop polls
    // again.
    if (static_cast<std::size_t>(count) < buffer.size()) return true;
  }
}

void TerminalInput::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ns) {
  // Scratch shared with CheckEscTimeout: uncleared, earlier codes would be queued twice.
  decoded_.clear();
  bool ctrl_break = false;
  decoder_.Feed(std::span<const std::uint8_t>(bytes, count), decoded_, ctrl_break);
  if (ctrl_break) break_read_ = true;
  codes_.insert(codes_.end(), decoded_.begin(), decoded_.end());
  // The timeout runs from the last byte read.
  esc_deadline_ns_.reset();
  if (decoder_.Pending()) esc_deadline_ns_ = DeadlineAfterMs(now_ns, kEscTimeoutMs);
}

void TerminalInput::CheckEscTimeout(std::int64_t now_ns) {
  if (!esc_deadline_ns_ || now_ns < *esc_deadline_ns_) return;
  esc_deadline_ns_.reset();
  decoded_.clear();
  decoder_.Timeout(decoded_);
  codes_.insert(codes_.end(), decoded_.begin(), decoded_.end());
}

// Needs HasCode() to be true: front() on an empty deque is undefined.
std::uint8_t TerminalInput::TakeCode() {
  const std::uint8_t code = codes_.front();
  codes_.pop_front();
  return code;
}
