#pragma once
// The key bytes of the terminal, read by the program itself: the terminal
// in raw mode, the bytes through the key decoder into one queue of codes in
// typing order. Nothing here blocks; the device does the waiting.
//
// On its controlling terminal the program uses the terminal's own input
// queue as the keyboard buffer that DOS programs share: a byte is read only
// when a key is wanted and no code is queued, and only as many bytes as make
// the next key (the rest of a key once its first byte is read, since a key
// is not given back). What the program has not read is there for the child
// program to read, and comes back to the program after it. Ctrl+C cannot
// wait unread in the queue, so the terminal driver turns it into SIGINT as
// it is typed.

#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "console/input/key_decoder.h"

enum class KeyBuffer {
  // The terminal's input queue is the keyboard buffer, shared with the
  // child; Ctrl+C raises SIGINT.
  kShared,
  // Every byte is read as soon as it comes, into the program's own queue,
  // and Ctrl+C is read as byte 3: for a terminal that is not the program's
  // controlling terminal, whose keys raise no signal at anyone.
  kOwn,
};

// Which buffer the keys on `fd` can have: shared only on the terminal whose
// keys signal the program's session.
KeyBuffer KeyBufferFor(int fd);

// The user's suspend key in the settings found (Ctrl+Z most often), or
// _POSIX_VDISABLE where keys make no signals there (-isig), it has none, or
// it is Ctrl+C, which is the program's interrupt.
cc_t SuspendKeyOf(const termios& found);

// Raw mode on top of `settings`: no echo, no line editing, no flow control
// (Ctrl+S and Ctrl+Q are bytes), no translation of CR; one byte is enough
// for a read. For a shared buffer Ctrl+C is the one key that makes a signal
// (SIGINT, without flushing the queue); the suspend and quit keys are bytes,
// the suspend key being read as an order to stop (TerminalInput). For the
// program's own buffer no key makes a signal.
termios RawSettingsOf(const termios& settings, KeyBuffer buffer);
// The same for standard input's buffer.
termios RawSettingsOf(const termios& settings);

class TerminalInput {
 public:
  explicit TerminalInput(int fd) : TerminalInput(fd, KeyBufferFor(fd)) {}
  TerminalInput(int fd, KeyBuffer buffer) : fd_(fd), buffer_(buffer) {}

  // Set while the program reads a key (NextKey, KeyWaiting).
  void SetReading(bool reading) { reading_ = reading; }
  // True when bytes are to be read as they come: a key is being read and no
  // code is queued, or a key's first bytes have been read, or every byte is
  // (the program's own buffer). Otherwise the wait must not ask for them.
  bool WantsBytes() const;
  // Reads, without waiting, the bytes that are there while WantsBytes().
  // Returns false when the terminal has gone (end of file or a read error:
  // a hang-up).
  bool ReadWanted(std::int64_t now_ns);
  // Ends a held Esc or sequence once no byte has followed within the Esc
  // timeout.
  void CheckEscTimeout(std::int64_t now_ns);
  // Notes, without reading them, how many bytes wait in a shared buffer at a
  // wake-up: a byte read later has been there since the first wake-up that
  // saw it. So the Esc timeout of a key typed ahead runs from when it was
  // typed, as nearly as the wake-ups tell, and an Esc that waited longer
  // than the timeout with nothing after it is Esc as soon as it is read.
  void NoteQueued(std::int64_t now_ns);
  // Others have read the terminal (the child, the shell while the program
  // was stopped) or its queue was emptied: what was noted holds no more.
  void ForgetQueued() { queued_.clear(); }
  // When the held bytes will be resolved, if any are held.
  std::optional<std::int64_t> EscDeadlineNs() const { return esc_deadline_ns_; }

  bool HasCode() const { return !codes_.empty(); }
  std::uint8_t TakeCode();
  // Empties the queue of codes and the terminal's queue of bytes not read.
  void DiscardCodes();
  // Ctrl+C has been read (byte 3); stays true.
  bool BreakRead() const { return break_read_; }
  // The user's suspend key (SuspendKeyOf), read as an order to stop rather
  // than as a key: the program hands the terminal back before the job
  // stops, which the driver's own SIGTSTP, sent to the whole job at once,
  // would not wait for.
  void SetSuspendKey(cc_t key) { suspend_key_ = key; }
  // True once after the suspend key has been read.
  bool TakeSuspendRead() { return std::exchange(suspend_read_, false); }

  int Fd() const { return fd_; }

  // Bytes read from the terminal elsewhere (with the answers to the
  // start's questions), taken as if read here.
  void Accept(std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
    Feed(bytes.data(), bytes.size(), now_ns);
  }
  // Goes on with the token the reader of those answers ended in: an answer
  // begun is swallowed to its end, however late that comes.
  void Continue(const InputTokenizer& under_way, std::int64_t now_ns);

 private:
  void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t now_ns);
  // Moves what the decoder gave into the queue of codes, all but the
  // suspend key, which is noted instead.
  void TakeDecoded();
  void NoteDeadline(std::int64_t now_ns);
  // When the next byte of a shared buffer arrived, at the latest.
  std::int64_t ArrivalOfNextByte(std::int64_t now_ns);

  // The bytes of a shared buffer up to `end` (counted over every byte the
  // program has read from it) had come by `since_ns`.
  struct QueuedSince {
    std::uint64_t end;
    std::int64_t since_ns;
  };
  // Enough for the wake-ups of a burst of keys; bytes past the last noted
  // count as arriving when read, as they did before any was noted.
  static constexpr std::size_t kMaxQueuedMarks = 64;

  int fd_;
  KeyBuffer buffer_;
  bool reading_ = false;
  KeyDecoder decoder_;
  std::deque<std::uint8_t> codes_;
  std::vector<std::uint8_t> decoded_;
  std::optional<std::int64_t> esc_deadline_ns_;
  bool break_read_ = false;
  cc_t suspend_key_ = _POSIX_VDISABLE;
  bool suspend_read_ = false;
  std::deque<QueuedSince> queued_;
  std::uint64_t read_total_ = 0;
};

// Marks a key read for as long as it lives.
class ReadingKey {
 public:
  explicit ReadingKey(TerminalInput& input) : input_(input) { input_.SetReading(true); }
  ~ReadingKey() { input_.SetReading(false); }
  ReadingKey(const ReadingKey&) = delete;
  ReadingKey& operator=(const ReadingKey&) = delete;

 private:
  TerminalInput& input_;
};
