#pragma once
// Runs the real program in a real xterm on an X server of the test's own, for
// what tmux cannot show: the keys xterm itself sends (Alt with the eighth
// bit) and the private modes xterm keeps (asked for with DECRQM).
//
// Each session starts its own Xvfb on a free display (-displayfd) and one
// xterm in it, 80x25, with xterm's stock key settings. The xterm runs a
// bash script that sets the modes the user is taken to have, asks xterm for
// the state of the watched modes, runs the program, and asks again once it
// has ended. The script leads the window's session and runs the program
// without exec, in its own process group, which is orphaned, as under
// `xterm -e script`: nothing there could continue a stopped program. Both servers are stopped by their process ids when the session
// goes. Keys are typed through the X server (xdotool, XTEST), as from a
// keyboard.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct XtermOptions {
  std::string term = "xterm-256color";
  // A printf format that the user's shell writes before the program starts
  // ("\\033[?12h": the cursor blinking).
  std::string user_modes{};
  // The private modes asked for before and after the program.
  std::vector<int> watched_modes{};
  // When not empty, the body of a bash script placed as the companion
  // "HNTRUN.COM". It may call `Modes 1036 1039 > file` to note the states
  // xterm reports while it runs.
  std::string companion_script{};
  // The program runs as a job instead: a parent in the window's session
  // gives it a process group of its own with the terminal's foreground and
  // waits for it to end, as a job-control shell would, so that a stopped
  // program can be continued (by SIGCONT from the test, in the foreground).
  bool as_a_job = false;
};

// DECRQM's answer for each mode: 1 set, 2 reset, 0 unknown to the terminal
// (-1: no answer).
using ModeStates = std::map<int, int>;

class XtermSession {
 public:
  explicit XtermSession(const XtermOptions& options);
  ~XtermSession();
  XtermSession(const XtermSession&) = delete;
  XtermSession& operator=(const XtermSession&) = delete;

  // True once the program has written `text` (xterm's log of what it was
  // sent), false after `timeout_ms`.
  // Only what was written after the first `from` bytes counts.
  bool WaitForOutput(std::string_view text, int timeout_ms, std::size_t from = 0);
  std::size_t OutputSize() const;
  // Keys in xdotool's notation ("alt+q", "Return"), typed into the xterm.
  void TypeKeys(std::string_view keys);

  // The program's process id, -1 when it is not running.
  pid_t ProgramPid() const;
  // Sends `signal` to the program; false when it is not running.
  bool SignalProgram(int signal);
  // Asks xterm for the modes now, from the test, through the terminal's
  // device. Only while nothing else reads the terminal: with the program
  // stopped, say, and the script waiting for it.
  ModeStates AskModes(const std::vector<int>& modes) const;

  // The program's exit status once it has ended and the modes after it have
  // been asked for; nothing while it runs after the timeout.
  std::optional<int> WaitForExit(int timeout_ms);
  ModeStates ModesBefore() const;
  ModeStates ModesAfter() const;
  // The states a companion noted in `file` of the program's folder.
  ModeStates ModesNoted(std::string_view file) const;

 private:
  // Runs xdotool on the session's display; returns what it printed.
  std::string Xdotool(std::vector<std::string> args) const;

  std::string directory_;
  std::string display_;
  pid_t xvfb_pid_ = -1;
  pid_t xterm_pid_ = -1;
};
