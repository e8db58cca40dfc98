#pragma once
// Runs the real program on a pseudo-terminal of the test's own, for what a
// tmux pane cannot show: the exact exit status and CPU time after a hang-up,
// standard output closed or on a second terminal that goes away, and the
// exact bytes written. The program is the session leader of its terminal, as
// under a terminal window, so closing the terminal's master side is what
// closing the window does.

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

enum class PtyOutput {
  kSameTerminal,   // standard output is the terminal, like standard input
  kClosed,         // standard output closed
  kOtherTerminal,  // standard output on a second pseudo-terminal
  kNull,           // standard output on /dev/null
};

struct PtyOptions {
  std::string term = "xterm-256color";
  std::string locale = "C.UTF-8";
  PtyOutput output = PtyOutput::kSameTerminal;
  // When not empty, the body of an sh script placed as the companion
  // program "HNTRUN.COM" in the program's folder.
  std::string companion_script{};
  // Standard error closed, as by `2>&-`; else a pipe that Stderr() reads.
  bool stderr_closed = false;
  // O_NONBLOCK set on the terminal (its open file description, which the
  // test shares) before the program starts, as a careless parent may leave it.
  bool nonblocking = false;
  // False: the terminal is not the program's controlling terminal (it has
  // none), so it has no foreground to hand on and gets no signals from keys.
  bool controlling_terminal = true;
};

struct PtyExit {
  int status;         // exit code, or 128 + the signal that ended it
  double cpu_s;       // user and system time of the whole run
  int signal;         // the signal that ended it; 0 when it exited
};

// Bytes read from one master side, kept until asked for; read all the time,
// so that the program never blocks on a full terminal.
class MasterReader {
 public:
  explicit MasterReader(int master_fd);
  ~MasterReader();
  MasterReader(const MasterReader&) = delete;
  MasterReader& operator=(const MasterReader&) = delete;

  std::string Text() const;
  // Bytes for the program, as typed on the terminal.
  void Write(std::string_view bytes);
  // While paused nothing is read: the terminal does not drain, as under a
  // stopped terminal emulator or multiplexer, and the program's writes fill
  // it up.
  void Pause(bool paused) { paused_ = paused; }
  // Stops reading and closes the master side: the terminal hangs up.
  void Close();

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  mutable std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

class PtyProgram {
 public:
  explicit PtyProgram(const PtyOptions& options = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void Send(std::string_view bytes);
  // Everything the program has written to its terminal (or to the second
  // one) so far.
  std::string Output() const { return terminal_->Text(); }
  std::string OtherOutput() const;
  // True once `text` has been written, false after `timeout_ms`.
  bool WaitForOutput(std::string_view text, int timeout_ms);
  bool WaitForOtherOutput(std::string_view text, int timeout_ms);

  // Closes the terminal, as when its window is closed.
  void HangUp() { terminal_->Close(); }
  // Stops and starts reading what the program writes (MasterReader::Pause).
  void PauseTerminal(bool paused) { terminal_->Pause(paused); }
  // The terminal's file status flags (O_NONBLOCK among them) as they stand.
  int StatusFlags() const;
  // Closes the second terminal; the program's own terminal stays.
  void CloseOtherTerminal();
  // Closes the reading end of standard error's pipe: a write there fails
  // with EPIPE, and raises SIGPIPE.
  void CloseStderr();

  std::optional<PtyExit> WaitForExit(int timeout_ms);
  // CPU seconds the running program has used so far.
  double CpuSecondsSoFar() const;
  // The system call the program's main thread is blocked in (its number,
  // as in <sys/syscall.h>), or -1 while it runs or when that cannot be read.
  long BlockedInSyscall() const;
  std::string Stderr() const;
  // The terminal's settings as the program has left them (read through the
  // slave side that the test keeps open).
  termios Modes() const;
  const termios& ModesBefore() const { return modes_before_; }
  pid_t Pid() const { return pid_; }

 private:
  std::string directory_;
  pid_t pid_ = -1;
  int slave_fd_ = -1;
  int stderr_fd_ = -1;
  termios modes_before_{};
  std::optional<PtyExit> exit_;
  mutable std::string stderr_text_;
  std::unique_ptr<MasterReader> terminal_;
  std::unique_ptr<MasterReader> other_;
};

// Two sets of terminal settings agree in everything `stty -g` shows.
bool SameModes(const termios& a, const termios& b);
