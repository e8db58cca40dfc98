#pragma once
// The one record of what the program has changed on its terminal, and how
// each change is undone. Every step of the set-up makes its change through
// this record or notes it here as it makes it, and every way the terminal
// is handed out of the program puts it back from this record alone:
//   - the end of the program, regular or by a signal;
//   - a stop, while the shell has the terminal;
//   - the companion's turn, and a stop of the companion;
//   - a crash or a hang-up, from system calls and bytes prepared in advance,
//     so that a signal handler can make them.
//
// Two kinds of change are kept apart. The display's (the alternate screen,
// the keypad, the cursor, the colours, private modes) are bytes and curses
// calls; they are undone newest first, while the terminal still has the
// program's settings. Then the file's: the terminal's settings (stty) and
// its blocking flag, which are undone last, so that the user's screen is
// written as a user's terminal shows it and a write still waits for it.

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The ways the terminal is handed out of the program.
enum class HandOver {
  kEnd,         // the program ends
  kStop,        // the program stops; the shell has the terminal
  kChild,       // the companion runs on the program's alternate screen
  kChildStop,   // the companion has stopped, and the program stops with it
  kChildAgain,  // the stopped companion is continued: its terminal once more
};

struct DisplayChange {
  // Undoes the change for `way`, or leaves it where that way keeps it.
  std::function<void(HandOver way)> undo;
  // Makes the change again when the program takes the terminal back.
  std::function<void()> redo;
  // What undoes it from a signal handler: written as they are.
  std::string crash_bytes;
};

class TerminalChanges {
 public:
  // Notes the settings of standard input as found; the first thing done.
  // False when standard input is no terminal.
  bool NoteFoundSettings();
  // The companion starts with the settings found, but with no key that
  // makes a signal (ISIG off): for a terminal that is not the program's
  // controlling terminal, whose keys would signal the foreground group of
  // another session (the wrapper that started the program, or its shell).
  // There Ctrl+C and Ctrl+Z are bytes for the companion, as for the program.
  void NoSignalKeysForChild();
  // Clears O_NONBLOCK on standard input and output for the program's run.
  void MakeBlocking();
  // Sets the program's own settings on standard input.
  void ChangeSettings(const termios& program_settings);
  // Notes a change to the display that has just been made.
  void Note(DisplayChange change);

  // Hands the terminal out by `way`. `text_for_user` (the farewell, on the
  // user's own screen) and then `error_line` on standard error are written
  // once the display's changes and the settings are undone, before the
  // blocking flag is. A terminal that takes no byte for kPutBackBoundMs
  // holds this up no longer: what it has not taken by then is dropped.
  void PutBack(HandOver way, std::string_view text_for_user = {},
               std::string_view error_line = {});
  // After a stop or the companion: the blocking flag, the program's
  // settings and every change to the display, in the order first made.
  void TakeBack();
  // After a stop of the companion: the blocking flag again, before the
  // companion's own settings go back and its turn goes on.
  void KeepBlocking();

  // The undo of a crash or a hang-up: the found settings, the flag, what
  // the line still holds dropped, and one write of `EndCutsInCrash`'s bytes
  // and every display change's crash bytes, bounded by the terminal's
  // progress like PutBack. Async-signal-safe.
  static void UndoForCrash();
  // What ends whatever the drop may cut (a sequence, a synchronized
  // update), for the undo of a crash. None until set.
  static void EndCutsInCrash(std::string_view bytes);

  const termios& FoundSettings() const { return found_settings_; }

 private:
  void PrepareCrashBytes() const;

  termios found_settings_{};
  termios child_settings_{};
  termios program_settings_{};
  bool program_settings_set_ = false;
  bool blocking_made_ = false;
  bool ended_ = false;
  std::vector<DisplayChange> display_changes_;
};
