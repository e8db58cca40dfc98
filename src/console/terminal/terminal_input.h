#pragma once
// The key bytes of the terminal, read by the program itself: the terminal
// in raw mode, the bytes through the key decoder into one queue of codes in
// typing order. Nothing here blocks; the device does the waiting.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "console/terminal/key_decoder.h"

// Raw mode on top of `settings`: no echo, no line editing, no signals from
// keys (Ctrl+C and Ctrl+Z arrive as bytes), no flow control (Ctrl+S and
// Ctrl+Q too), no translation of CR; one byte is enough for a read.
termios RawSettingsOf(const termios& settings);

class TerminalInput {
 public:
  explicit TerminalInput(int fd) : fd_(fd) {}

  // Reads the bytes that are there without waiting for more. Returns false
  // when the terminal has gone (end of file or a read error: a hang-up).
  bool ReadAvailable(std::int64_t now_ns);
  // Ends a held Esc or sequence once no byte has followed within the Esc
  // timeout.
  void CheckEscTimeout(std::int64_t now_ns);
  // When the held bytes will be resolved, if any are held.
  std::optional<std::int64_t> EscDeadlineNs() const { return esc_deadline_ns_; }

  bool HasCode() const { return !codes_.empty(); }
  std::uint8_t TakeCode();
  void DiscardCodes() { codes_.clear(); }
  // Ctrl+C has been read (byte 3); stays true.
  bool BreakRead() const { return break_read_; }

  int Fd() const { return fd_; }

  // Bytes read from the terminal elsewhere (with the answers to the
  // start's questions), taken as if read here.
  void Accept(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
    Feed(bytes.data(), bytes.size(), now_ns);
  }

 private:
  void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ns);

  int fd_;
  KeyDecoder decoder_;
  std::deque<std::uint8_t> codes_;
  std::vector<std::uint8_t> decoded_;
  std::optional<std::int64_t> esc_deadline_ns_;
  bool break_read_ = false;
};
