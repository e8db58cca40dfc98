#pragma once
// Writes and settings that end once the terminal stops taking bytes, for the
// ways the terminal is handed out: a terminal that takes nothing (a stalled
// emulator, a pty nobody reads) must not keep the program from ending or
// stopping, and one on a slow line must still get all that puts it back.
//
// The terminal stays blocking, since that flag is shared with whoever
// started the program. A call that blocks is ended instead by a timer whose
// signal (SIGURG, which the program has no other use for) interrupts it: the
// handler does nothing and is installed without SA_RESTART, so the write
// returns what it wrote, or EINTR. The signal is blocked everywhere except
// around such a call.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// A terminal that has taken no byte for this long is taken to take nothing
// more: what putting it back still has to write is dropped then. A terminal
// that goes on taking bytes, however slowly, gets all of them.
constexpr int kPutBackBoundMs = 1000;

// A bound set by the terminal's progress rather than by the clock: it is
// reached once the terminal has taken nothing for `stall_ns`. A plain value,
// so that a signal handler can keep one.
struct ProgressBound {
  std::int64_t stall_ns;
  std::int64_t last_progress_ns;

  // Counting from now.
  static ProgressBound FromNow(int stall_ms);
  std::int64_t DeadlineNs() const { return last_progress_ns + stall_ns; }
  // The terminal has taken something: the bound counts afresh. Async-signal-safe.
  void Progressed();
};

// Installs the handler and makes the timer, aimed at the calling thread,
// which is the one that writes to the terminal; blocks the signal there, so
// that threads started later block it too. Called once, before any other
// thread starts. Without it the calls below wait as long as the terminal
// needs.
void PrepareWriteDeadlines();

// Writes what of `text` `fd` takes before `bound` is reached; returns how
// many bytes that was. A failed write ends it, and so does a hang-up.
// Async-signal-safe.
std::size_t WriteWithin(int fd, std::string_view text, ProgressBound& bound);

// The settings once the output has drained (TCSADRAIN), or at once
// (TCSANOW) when the output stops draining before that, as `bound` sees it.
// Async-signal-safe.
void SetSettingsWithin(int fd, const termios& settings, ProgressBound& bound);

// While one exists, the program is putting the terminal back: the
// terminal's writes end by its bound rather than waiting with the signals
// open. One made within another shares the outer one's bound.
class PutBackBound {
 public:
  explicit PutBackBound(int stall_ms);
  ~PutBackBound();
  PutBackBound(const PutBackBound&) = delete;
  PutBackBound& operator=(const PutBackBound&) = delete;

  ProgressBound& Bound() { return *active_; }

 private:
  ProgressBound own_;
  ProgressBound* active_;
  ProgressBound* outer_;
};

// The bound of the PutBackBound that exists, or null when none does.
ProgressBound* ActivePutBackBound();
