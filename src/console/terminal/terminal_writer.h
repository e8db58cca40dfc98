#pragma once
// The one way the program's bytes reach its terminal: queued in the order
// they are made, then written whole, in one write() where the terminal takes
// them all, so that an update appears at once.
//
// While the program runs, a write that the terminal cannot take at once
// (it has stopped draining) waits in write() with the program's handled
// signals open; they are otherwise open only inside the device's ppoll.
// The handlers have no SA_RESTART, so a signal ends the wait: the write
// returns what it wrote, and the rest stays queued. From then on nothing is
// written until the caller has acted on the signals (an ending one ends the
// program) and continues: a write made meanwhile would wait in write() with
// the signal already spent.
//
// While the terminal is put back (a PutBackDeadline exists), a write ends by
// that deadline instead, and what the terminal has not taken by then is
// dropped.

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

  void Queue(std::string_view bytes) { queued_.append(bytes); }
  // Writes what is queued; queues only while an earlier write is unfinished.
  // Pre: the handled signals are blocked, and have been installed.
  WriteResult WriteOut();
  // The caller has acted on the signals: writes the rest of the unfinished
  // write, and what has been queued since.
  WriteResult Continue();
  // From now on each write gives up after `bound_ms`, dropping what the
  // terminal has not taken: the program is to end, and only its last
  // screen is left to write.
  void BoundEachWrite(int bound_ms) { bound_ms_ = bound_ms; }

  bool Unfinished() const { return unfinished_; }
  // The errno of the first write that failed; 0 while none has.
  int Error() const { return error_; }

 private:
  WriteResult WriteQueued();

  int fd_;
  std::string queued_;
  bool unfinished_ = false;
  std::optional<int> bound_ms_;
  int error_ = 0;
};
