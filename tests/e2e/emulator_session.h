#pragma once
// Runs the real program in a real terminal emulator on an X server of the
// test's own, for what tmux cannot show: the keys the emulator itself sends
// (xterm's Alt with the eighth bit, VTE's Alt as Esc), the private modes,
// cursor style and palette the emulator keeps (asked for with DECRQM,
// DECRQSS and OSC 4), and the colours it paints (read from a picture of its
// window).
//
// Each session starts its own Xvfb on a free display (-displayfd) and one
// emulator in it, 80x25: xterm or Debian's xfce4-terminal, whose engine
// (VTE) is GNOME Terminal's too, with their stock settings, or kitty (on
// Mesa's software OpenGL) with its stock settings but for a fixed font and
// size and nothing that reaches beyond its window; or qterminal (LXQt's,
// on QTermWidget, konsole's engine) and mlterm, with their stock colours
// and cursor and a window that is the grid of cells alone. The emulator
// runs a bash script that sets the modes the user is taken to have, asks
// the emulator for the state of the watched modes, the cursor's style and
// the watched palette entries, runs the program, and asks again once it has
// ended. Both servers are stopped by their process ids when the session
// goes. Keys are typed through the X server (xdotool, XTEST), as from a
// keyboard.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window_picture.h"

enum class Emulator {
  kXterm,
  kXfce4Terminal,
  kKitty,
  kQterminal,
  kMlterm,
};

struct EmulatorOptions {
  Emulator emulator = Emulator::kXterm;
  // TERM as the program finds it: xterm's -tn, mlterm's --term;
  // xfce4-terminal's and qterminal's own TERM is this default, kitty's is
  // "xterm-kitty", mlterm's "mlterm".
  std::string term = "xterm-256color";
  // xterm's font, an outline font by name ("DejaVu Sans Mono"); empty: its
  // stock bitmap font, which lacks some of the program's glyphs (the square
  // marker, the arrows). kitty always draws with DejaVu Sans Mono.
  std::string xterm_font{};
  // Further variables for the program ("TGP_PALETTE=terminal").
  std::vector<std::string> environment{};
  // A printf format that the user's shell writes before the program starts
  // ("\\033[?12h": the cursor blinking).
  std::string user_modes{};
  // The private modes asked for before and after the program.
  std::vector<int> watched_modes{};
  // The palette entries asked for (OSC 4) before and after the program.
  std::vector<int> watched_colours{};
  // The shell reads a key before the program starts and again once the
  // modes after it have been asked for; see KeyReadByShell.
  bool reads_keys = false;
  // The shell runs the program as a job of its own (set -m): a stop gives
  // the terminal back to the shell, which notes it and continues the
  // program in the foreground (fg) at once.
  bool job_control = false;
  // The program runs as a job of a parent in the window's session instead:
  // a process group of its own with the terminal's foreground, waited for
  // to its end, so that a stopped program can be continued (by SIGCONT from
  // the test). Otherwise the script, which leads the window's session, runs
  // it without exec in an orphaned group, as under `xterm -e script`.
  bool as_a_job = false;
  // When not empty, the body of a bash script placed as the companion
  // "HNTRUN.COM". It may call `Modes 1036 1039 > file` and `CursorStyle >
  // file` to note what the emulator reports while it runs. Once it is
  // through, the file "companion.ended" of the session's folder is there.
  std::string companion_script{};
  // The shell asks for the cursor's style before and after the program
  // (DECRQSS). Off for a terminal that would print the question.
  bool asks_cursor_style = true;
  // The program runs in GNU screen (with `altscreen on`) inside the
  // emulator, in a window that is cleared first; the modes, style and
  // colours are asked outside screen. Once the program has ended, screen
  // stays until LeaveScreen.
  bool under_screen = false;
  // TERM in screen's window; empty: the type screen gives it (Debian's
  // screen: "screen.xterm-256color" in xterm-256color).
  std::string screen_term{};
  // The window stays open once the script is through, showing what it
  // left, until the session goes.
  bool keeps_window = false;
};

// DECRQM's answer for each mode: 1 set, 2 reset, 3 and 4 the same for good,
// 0 unknown to the terminal (-1: no answer).
using ModeStates = std::map<int, int>;
// OSC 4's answer for each palette entry ("rgb:1212/3434/5656"; "-": none).
using ColourStates = std::map<int, std::string>;

class EmulatorSession {
 public:
  explicit EmulatorSession(const EmulatorOptions& options);
  ~EmulatorSession();
  EmulatorSession(const EmulatorSession&) = delete;
  EmulatorSession& operator=(const EmulatorSession&) = delete;

  // xterm only (its log of what it was sent): true once the program has
  // written `text`, false after `timeout_ms`. Only what was written after
  // the first `from` bytes counts.
  bool WaitForOutput(std::string_view text, int timeout_ms, std::size_t from = 0);
  std::size_t OutputSize() const;
  // Keys in xdotool's notation ("alt+q", "Return"), typed into the window.
  void TypeKeys(std::string_view keys);
  // Gives the window the keyboard's focus, as typing does: an emulator
  // draws the cursor of a window without it as a hollow box.
  void Focus();

  // A picture of the emulator's window as it is now.
  WindowPicture Picture() const;
  // True once the window shows the title screen (its band and its menu's
  // panel in the same light colour), or with `shown` false once it does
  // not; false after `timeout_ms`.
  bool WaitForTitle(int timeout_ms, bool shown = true) const;
  // True once `name` in the session's folder exists, false after
  // `timeout_ms`.
  bool WaitForFile(std::string_view name, int timeout_ms) const;

  // With `reads_keys`: waits for the shell to read a key `when` ("before"
  // or "after" the program), types `keys` then, and returns the bytes that
  // the shell read, in hexadecimal ("1b 78"); empty after `timeout_ms`.
  std::string KeyReadByShell(std::string_view when, std::string_view keys, int timeout_ms);

  // The program's process id, -1 when it is not running.
  pid_t ProgramPid() const;
  // True once the program runs with no companion and has the terminal in
  // its own settings (no line editing): keys typed from then on are its,
  // and what it changed on the terminal it has changed. False after
  // `timeout_ms`.
  bool WaitForProgram(int timeout_ms) const;
  // Sends `signal` to the program; false when it is not running.
  bool SignalProgram(int signal);
  // Asks the emulator for the modes, or the cursor's style (-1: no answer),
  // now, from the test, through the terminal's device. Only while nothing
  // else reads the terminal: with the program stopped, say, and the script
  // waiting for it.
  ModeStates AskModes(const std::vector<int>& modes) const;
  int AskCursorStyle() const;

  // The program's exit status once it has ended and the emulator has been
  // asked again; nothing while it runs after the timeout.
  std::optional<int> WaitForExit(int timeout_ms);
  ModeStates ModesBefore() const;
  ModeStates ModesAfter() const;
  // DECSCUSR's parameter as DECRQSS reports it; -1: no answer.
  int CursorStyleBefore() const;
  int CursorStyleAfter() const;
  ColourStates ColoursBefore() const;
  ColourStates ColoursAfter() const;
  // With `under_screen`: lets screen end, and waits for the shell outside
  // it to have asked for the modes after it; false after `timeout_ms`.
  bool LeaveScreen(int timeout_ms);
  // With `job_control`: how often the shell found the program stopped.
  int StopsSeenByShell() const;
  // What a companion noted in `file` of the program's folder.
  ModeStates ModesNoted(std::string_view file) const;
  int CursorStyleNoted(std::string_view file) const;

 private:
  // Runs xdotool on the session's display; returns what it printed.
  std::string Xdotool(std::vector<std::string> args) const;
  // The window that shows the terminal.
  std::string Window() const;
  std::string TtyName() const;

  Emulator emulator_;
  std::string directory_;
  std::string display_;
  pid_t xvfb_pid_ = -1;
  pid_t emulator_pid_ = -1;
  mutable std::string window_;
};
