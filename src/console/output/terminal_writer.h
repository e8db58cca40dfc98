#pragma once
// The one way the program's bytes reach its terminal: queued in the order
// they are made, then written whole, in one write() where the terminal takes
// them all, so that an update appears at once.
//
// While the program runs, a write that the terminal cannot take at once
// (it has stopped draining, or drains slowly) waits in write() with the
// program's handled signals open; they are otherwise open only inside the
// device's ppoll. The handlers have no SA_RESTART, so a signal ends the
// wait: the write returns what it wrote, and the rest stays queued. From
// then on nothing is written until the caller has acted on the signals (an
// ending one ends the program) and continues: a write made meanwhile would
// wait in write() with the signal already spent.
//
// Updates of the screen are kept apart from the other bytes (modes, the
// bell): a repaint of the whole screen replaces every update queued behind
// the write in progress that has not begun, so that on a slow line the
// terminal gets the latest screen next, not each outdated one in turn. The
// other bytes stay, in order.
//
// While the terminal is put back (a PutBackBound exists), a write ends once
// the terminal stops taking bytes instead, and what it has not taken by
// then is dropped. The next bytes written after such a cut begin with what
// ends a sequence or an update that the cut may have left open.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

enum class WriteResult {
  kDone,        // every queued byte written
  kUnfinished,  // a signal came, or the terminal has no room: the rest is queued
  kFailed,      // the terminal refused them: they are dropped
};

class TerminalWriter {
 public:
  explicit TerminalWriter(int fd) : fd_(fd) {}

  void Queue(std::string_view bytes) { Add(bytes, false); }
  // An update of the screen; `whole_screen`: it repaints all of it, from
  // a cleared screen, and replaces the updates queued before it that have
  // not begun.
  void QueueUpdate(std::string_view bytes, bool whole_screen);
  // Writes what is queued; queues only while an earlier write is unfinished.
  // Pre: the handled signals are blocked, and have been installed.
  WriteResult WriteOut();
  // The caller has acted on the signals: writes the rest of the unfinished
  // write, and what has been queued since.
  WriteResult Continue();
  // From now on each write gives up once the terminal has taken nothing for
  // `stall_ms`, dropping what it has not taken: the program is to end, and
  // only its last screen is left to write.
  void BoundEachWrite(int stall_ms) { stall_ms_ = stall_ms; }
  // What ends whatever a cut in the bytes may have left open on the
  // terminal (a sequence, a synchronized update, attributes): sent first
  // after one.
  void EndCutsWith(std::string bytes) { cut_end_ = std::move(bytes); }
  // Drops what the terminal has not taken: the bytes queued here, and those
  // written that the line has not yet sent on (TCOFLUSH). What comes next
  // begins with the cut's end.
  void DropUnwritten();

  bool Unfinished() const { return unfinished_; }
  // The errno of the first write that failed; 0 while none has.
  int Error() const { return error_; }

 private:
  struct Piece {
    std::string bytes;
    bool update;
  };
  void Add(std::string_view bytes, bool update);
  WriteResult WriteQueued();
  // Every queued byte, in order, from where the write in progress stands.
  std::string Joined() const;
  // The terminal took `count` bytes from the front.
  void Took(std::size_t count);
  void Clear();

  int fd_;
  std::deque<Piece> pieces_;
  // Bytes of the front piece already written: it has begun.
  std::size_t front_written_ = 0;
  bool unfinished_ = false;
  bool cut_ = false;
  std::string cut_end_ = "\x18";  // CAN: cancels a sequence in progress
  std::optional<int> stall_ms_;
  int error_ = 0;
};
