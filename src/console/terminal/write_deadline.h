#pragma once
// Writes and settings that end by a deadline, for the ways the terminal is
// handed out: a terminal that takes nothing (a stalled emulator, a pty nobody
// reads) must not keep the program from ending or stopping.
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
#include <optional>
#include <string_view>

// How long the terminal has to take what putting it back writes.
constexpr int kPutBackBoundMs = 1000;

// Installs the handler and makes the timer, aimed at the calling thread,
// which is the one that writes to the terminal; blocks the signal there, so
// that threads started later block it too. Called once, before any other
// thread starts. Without it the calls below wait as long as the terminal
// needs.
void PrepareWriteDeadlines();

// Writes what of `text` `fd` takes before `deadline_ns` (monotonic clock);
// returns how many bytes that was. A failed write ends it, and so does a
// hang-up. Async-signal-safe.
std::size_t WriteWithin(int fd, std::string_view text, std::int64_t deadline_ns);

// The settings once the output has drained (TCSADRAIN), or at once
// (TCSANOW) when it has not drained by `deadline_ns`. Async-signal-safe.
void SetSettingsWithin(int fd, const termios& settings, std::int64_t deadline_ns);

// While one exists, the program is putting the terminal back: the
// terminal's writes end by its deadline rather than waiting with the
// signals open.
class PutBackDeadline {
 public:
  explicit PutBackDeadline(int bound_ms);
  ~PutBackDeadline();
  PutBackDeadline(const PutBackDeadline&) = delete;
  PutBackDeadline& operator=(const PutBackDeadline&) = delete;

  std::int64_t DeadlineNs() const { return deadline_ns_; }

 private:
  std::int64_t deadline_ns_;
  std::optional<std::int64_t> outer_ns_;
};

// The deadline of the PutBackDeadline that exists, if one does.
std::optional<std::int64_t> ActivePutBackDeadline();
