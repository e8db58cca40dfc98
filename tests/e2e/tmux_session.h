#pragma once
// Runs the real program in a tmux pane of its own, drives it with keys and
// reads back what the terminal shows. Each session has its own tmux server
// (a socket of its own), so sessions never meet, and the server is killed
// when the session object goes, whatever happened.
//
// The program starts at once, in an 80x25 pane, from a fresh folder that
// holds nothing but the companion program (a link to the one built, unless
// the options say otherwise), with this process's environment and the TERM,
// locale and TGP_PALETTE of the options.

#include <functional>
#include <initializer_list>
#include <optional>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cell_expectations.h"
#include "terminal_screen.h"

// The pane shows this line before the program starts: the user's own
// screen, which must be back when the program has ended.
inline constexpr const char* kUserScreenLine = "-- the user's own screen --";

// Long enough for a loaded machine; a passing test never waits this long.
inline constexpr int kScreenTimeout_ms = 20000;

// What the program finds as "HNTRUN.COM" in its folder.
enum class Companion {
  kBuilt,          // the companion program as built
  kMissing,
  kDirectory,
  kNotExecutable,  // a file without execute permission
  kScript,         // SessionOptions::companion_script, an executable sh script
                   // that first notes it has run (see CompanionScriptRan)
};

struct SessionOptions {
  std::string term = "tmux-256color";  // empty: TERM unset
  std::string locale = "C.UTF-8";      // LC_ALL; empty: left as it is
  Companion companion = Companion::kBuilt;
  std::string companion_script{};
  // Read bold base colours back as the bright ones (8-colour terminals).
  bool bold_brightens = false;
  std::string palette{};  // TGP_PALETTE; empty: unset
  // The pane's script runs the program as a job of a parent in the pane's
  // session (see job_parent.h), so that a stop can be continued; otherwise
  // in the script's own process group, which is orphaned.
  bool as_a_job = false;
  // Set: the pane does not run the program but replays this file, bytes
  // that a terminal received from it, as they are (no output processing),
  // so that tmux shows what that terminal would.
  std::string replay{};
};

class TmuxSession {
 public:
  explicit TmuxSession(const SessionOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names ("Right", "Enter", "Escape", "C-c") or, for
  // anything else, one character each.
  void SendKeys(std::initializer_list<std::string_view> keys);
  // Characters typed as they stand.
  void SendText(std::string_view text);
  // Raw bytes, as a terminal would deliver them.
  void SendBytes(const std::vector<unsigned char>& bytes);
  // Makes the terminal this size, as a user dragging its window would.
  void Resize(int columns, int rows);
  // The program's process id, -1 when it is not running.
  pid_t ProgramPid() const;
  // Sends `signal` to the program itself; false when it is not running.
  bool SignalProgram(int signal);
  // Stopped, as a shell sees a job before it may continue it: a continue
  // sent before the program has stopped itself would be lost.
  bool ProgramStopped() const;

  TerminalScreen Capture() const;

  // Polls the screen until `mismatch` returns an empty string, or the time
  // runs out, or the program has ended and the screen can change no more; a
  // failure carries the last mismatch and the whole screen.
  ::testing::AssertionResult WaitFor(
      const std::function<std::string(const TerminalScreen&)>& mismatch,
      int timeout_ms = kScreenTimeout_ms);
  ::testing::AssertionResult WaitForCells(const std::vector<CellsAt>& expected,
                                          int timeout_ms = kScreenTimeout_ms);
  ::testing::AssertionResult WaitForText(std::string_view utf8,
                                         int timeout_ms = kScreenTimeout_ms);

  // The program's exit status once it has ended, or nothing when it is still
  // running after the timeout.
  std::optional<int> WaitForExit(int timeout_ms = kScreenTimeout_ms);
  // The exit status, or nothing while the program runs.
  std::optional<int> ExitStatus() const;
  bool Running() const;

  // The terminal's modes as the program has set them (or left them).
  struct Modes {
    bool alternate_screen;
    bool cursor_visible;
    bool application_cursor_keys;
    bool application_keypad;
  };
  Modes TerminalModes() const;
  // One of tmux's formats for the pane ("#{mouse_any_flag}"), expanded.
  std::string PaneFormat(const std::string& format) const;
  // Where the terminal's cursor stands: column and row, 1-based.
  std::pair<int, int> CursorCell() const;

  // True once a Companion::kScript stand-in has started.
  bool CompanionScriptRan() const;

  // `stty -g` of the pane's terminal just before the program started and
  // just after it ended (empty before that).
  std::string SttyBefore() const;
  std::string SttyAfter() const;

 private:
  void Tmux(std::vector<std::string> args) const;
  std::string TmuxOutput(std::vector<std::string> args) const;

  std::string socket_;
  std::string socket_path_;
  std::string directory_;
  CaptureOptions capture_options_;
};
