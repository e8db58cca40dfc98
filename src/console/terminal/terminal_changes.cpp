#include "console/terminal/terminal_changes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <span>
#include <string_view>

#include "console/terminal/blocking_terminal.h"
#include "console/terminal/write_deadline.h"

namespace {

// Which ways out give the user the settings and the blocking flag back: the
// companion runs in the program's blocking terminal, and once continued
// after a stop it has the settings of its own that it had.
struct FileUndo {
  bool settings;
  bool blocking;
};

constexpr FileUndo FileUndoFor(HandOver way) {
  switch (way) {
    case HandOver::kEnd:
    case HandOver::kStop:
    case HandOver::kChildStop:
      return {true, true};
    case HandOver::kChild:
      return {true, false};
    case HandOver::kChildAgain:
      return {false, false};
  }
  return {true, true};
}

// What a signal handler reads. Written only by the main thread, and only
// complete: the length is set after the bytes, behind a signal fence, and
// the handler reads the length first.
termios crash_settings{};
volatile sig_atomic_t crash_settings_noted = 0;
std::array<char, 1024> crash_bytes{};
volatile sig_atomic_t crash_length = 0;
// What ends a cut in the program's bytes, written before them.
std::array<char, 64> crash_cut_end{};
volatile sig_atomic_t crash_cut_end_length = 0;

void CopyForHandler(std::string_view bytes, std::span<char> to, volatile sig_atomic_t& length) {
  length = 0;
  std::atomic_signal_fence(std::memory_order_release);
  const std::size_t count = std::min(bytes.size(), to.size());
  std::copy_n(bytes.begin(), count, to.begin());
  std::atomic_signal_fence(std::memory_order_release);
  length = static_cast<sig_atomic_t>(count);
}

}  // namespace

bool TerminalChanges::NoteFoundSettings() {
  if (tcgetattr(STDIN_FILENO, &found_settings_) != 0) return false;
  child_settings_ = found_settings_;
  crash_settings = found_settings_;
  std::atomic_signal_fence(std::memory_order_release);
  crash_settings_noted = 1;
  return true;
}

void TerminalChanges::NoSignalKeysForChild() {
  child_settings_.c_lflag &= ~static_cast<tcflag_t>(ISIG);
}

void TerminalChanges::MakeBlocking() {
  MakeTerminalBlocking();
  blocking_made_ = true;
}

void TerminalChanges::ChangeSettings(const termios& program_settings) {
  program_settings_ = program_settings;
  program_settings_set_ = true;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &program_settings_);
}

void TerminalChanges::Note(DisplayChange change) {
  display_changes_.push_back(std::move(change));
  PrepareCrashBytes();
}

void TerminalChanges::PrepareCrashBytes() const {
  std::string bytes;
  for (auto change = display_changes_.rbegin(); change != display_changes_.rend(); ++change) {
    bytes += change->crash_bytes;
  }
  CopyForHandler(bytes, crash_bytes, crash_length);
}

void TerminalChanges::EndCutsInCrash(std::string_view bytes) {
  CopyForHandler(bytes, crash_cut_end, crash_cut_end_length);
}

void TerminalChanges::PutBack(HandOver way, std::string_view text_for_user,
                              std::string_view error_line) {
  if (ended_) return;
  if (way == HandOver::kEnd) ended_ = true;
  // A terminal that has stopped draining gets this long without taking a
  // byte, then the rest is dropped: it must not keep the program from
  // ending or stopping. One that drains, however slowly, gets it all.
  PutBackBound bound(kPutBackBoundMs);
  for (auto change = display_changes_.rbegin(); change != display_changes_.rend(); ++change) {
    change->undo(way);
  }
  const FileUndo file = FileUndoFor(way);
  if (file.settings) {
    const termios& settings = way == HandOver::kChild ? child_settings_ : found_settings_;
    SetSettingsWithin(STDIN_FILENO, settings, bound.Bound());
  }
  WriteWithin(STDOUT_FILENO, text_for_user, bound.Bound());
  // Standard error is most often elsewhere, and has a bound of its own.
  ProgressBound error_bound = ProgressBound::FromNow(kPutBackBoundMs);
  WriteWithin(STDERR_FILENO, error_line, error_bound);
  if (file.blocking && blocking_made_) RestoreTerminalBlocking();
}

void TerminalChanges::TakeBack() {
  // Before any write: a child, or the shell while the program was stopped,
  // may have made the terminal non-blocking.
  KeepBlocking();
  if (program_settings_set_) tcsetattr(STDIN_FILENO, TCSADRAIN, &program_settings_);
  for (const DisplayChange& change : display_changes_) change.redo();
}

void TerminalChanges::KeepBlocking() {
  if (blocking_made_) KeepTerminalBlocking();
}

void TerminalChanges::UndoForCrash() {
  if (crash_settings_noted != 0) tcsetattr(STDIN_FILENO, TCSANOW, &crash_settings);
  // The flag first: the one write that follows is made as the terminal was
  // found, so one left non-blocking cannot keep the program here.
  RestoreTerminalBlocking();
  // What the line still holds of the program's screens is outdated, and on
  // a slow line would hold the undo up behind it: dropped, and whatever
  // its cut left open (a sequence, an update) ended first.
  tcflush(STDOUT_FILENO, TCOFLUSH);
  const sig_atomic_t cut_end_length = crash_cut_end_length;
  const sig_atomic_t length = crash_length;
  std::atomic_signal_fence(std::memory_order_acquire);
  // A terminal that refuses them is gone anyway; one that takes nothing
  // must not keep the process from ending.
  ProgressBound bound = ProgressBound::FromNow(kPutBackBoundMs);
  if (cut_end_length > 0) {
    WriteWithin(STDOUT_FILENO,
                std::string_view(crash_cut_end.data(), static_cast<std::size_t>(cut_end_length)),
                bound);
  }
  if (length > 0) {
    const std::string_view bytes(crash_bytes.data(), static_cast<std::size_t>(length));
    WriteWithin(STDOUT_FILENO, bytes, bound);
  }
}
