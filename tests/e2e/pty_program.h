#pragma once
// Runs the real program on a pseudo-terminal of the test's own, for what a
// tmux pane cannot show: the exact exit status and CPU time after a hang-up,
// standard output closed or on a second terminal that goes away, and the
// exact bytes written. The terminal is the controlling terminal of a session
// of its own, so closing its master side is what closing a terminal window
// does. The program leads that session, as under `xterm -e tgp`, unless the
// options give it a parent there.

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "test_user.h"

enum class PtyOutput {
  kSameTerminal,   // standard output is the terminal, like standard input
  kClosed,         // standard output closed
  kOtherTerminal,  // standard output on a second pseudo-terminal
  kNull,           // standard output on /dev/null
};

// Who leads the program's session, and so whether a stop of the program
// can be continued by anyone there: a process group is orphaned when no
// member has a parent in the same session but in another group.
enum class PtyLeader {
  kProgram,    // the program itself: its group is orphaned
  kScript,     // an sh script that runs the program without exec, in the
               // script's group: orphaned too, as under `xterm -e script`
  kJobParent,  // a parent that runs the program in a group of its own with
               // the terminal's foreground, as a shell runs a job, and just
               // waits for it: the group is not orphaned, and a SIGCONT from
               // outside continues the program in the foreground. It
               // outlives a hang-up, which then sends SIGHUP to no one else
  kBash,       // an interactive bash with job control, which runs the program
               // as a job from a command line typed on the terminal
  kBashScript, // the same bash runs an sh script that runs the program
               // without exec: the script and the program are one job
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
  PtyLeader leader = PtyLeader::kProgram;
  // Set: the program runs as this user (the test being root), on a terminal
  // and in a folder of that user's, with that folder as its home.
  std::optional<TestUser> user{};
  // Under bash: the words typed before the program on its command line, a
  // wrapper that runs it ("setsid -w", "su nobody -s /bin/sh -c").
  std::string wrapper{};
  // The folder, a copy of the program and the companion open to every user,
  // for a wrapper that runs the program as another one.
  bool open_to_all = false;
  // The leader, and so everything it runs, in a mount namespace of its own
  // where /proc is mounted hidepid=2: an ordinary user sees only its own
  // processes there. Needs root (CanHideProcesses).
  bool hidden_processes = false;
  // The terminal answers the start's questions (MasterReader::AnswerQuestions).
  bool answers_questions = false;
};

// In a child: a mount namespace of its own, with /proc mounted hidepid=2
// in it. False when that is not permitted here.
bool HideOtherUsersProcesses();
// Whether a child may do it here (root, with mount namespaces allowed).
bool CanHideProcesses();

struct PtyExit {
  int status;         // exit code, or 128 + the signal that ended it
  double cpu_s;       // user and system time of the whole run (under bash:
                      // as last seen while it ran)
  int signal;         // the signal that ended it; 0 when it exited (0 too
                      // when a shell that outlived it reported it)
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
  // Reads no more than `bytes_per_s` (0: as fast as bytes come), as a
  // terminal at the end of a slow line takes them.
  void SetDrainRate(int bytes_per_s) { drain_rate_ = bytes_per_s; }
  // Answers the primary device attributes (DA1, a VT220 level) and each
  // DECRQM question (every mode known, reset and changeable), as a terminal
  // of the xterm family does, in the order asked.
  void AnswerQuestions(bool on) { answering_ = on; }
  // Since the last byte was read (since the start, before the first).
  int MsSinceLastByte() const;

 private:
  // The answers to the questions in what has been read since the last
  // look. Under `mutex_`.
  std::string AnswersSoFar();

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> drain_rate_{0};
  std::atomic<bool> answering_{false};
  mutable std::mutex mutex_;
  std::string text_;
  std::size_t questions_seen_ = 0;
  std::chrono::steady_clock::time_point last_byte_at_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

class PtyProgram {
 public:
  explicit PtyProgram(const PtyOptions& options = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void Send(std::string_view bytes);
  // Gives the terminal a new size, as a resized window does.
  void Resize(int columns, int rows);
  // How fast the terminal takes what the program writes
  // (MasterReader::SetDrainRate).
  void SetDrainRate(int bytes_per_s) { terminal_->SetDrainRate(bytes_per_s); }
  int MsSinceOutput() const { return terminal_->MsSinceLastByte(); }
  // Everything the program has written to its terminal (or to the second
  // one) so far.
  std::string Output() const { return terminal_->Text(); }
  std::string OtherOutput() const;
  // True once `text` has been written, false after `timeout_ms`.
  bool WaitForOutput(std::string_view text, int timeout_ms);
  bool WaitForOtherOutput(std::string_view text, int timeout_ms);
  // Under bash: true once bash has reported the job stopped and given its
  // prompt after that, in what the terminal got from offset `from` on.
  bool WaitForStoppedJobsPrompt(std::size_t from);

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

  // Under bash, once the program has ended, the exit status is asked of
  // the shell with a command line typed on the terminal.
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
  // The program's process id (not its parent's, where it has one).
  pid_t Pid() const { return pid_; }
  // The process the test started: the program, its parent, or bash.
  pid_t LeaderPid() const { return leader_pid_; }
  // The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended, ...), or
  // 0 once the process is gone.
  static char StateOf(pid_t pid);

 private:
  // The program among the leader's descendants, once it has been executed.
  pid_t FindProgram(int timeout_ms) const;
  bool ReapedProgram();
  std::optional<PtyExit> AskShellForExit(int timeout_ms);

  std::string directory_;
  // The program as run: the build's, or the user's copy of it.
  std::string program_;
  PtyLeader leader_ = PtyLeader::kProgram;
  pid_t leader_pid_ = -1;  // the test's child: the program, or its parent
  std::optional<int> leader_status_;
  rusage leader_usage_{};
  double cpu_seen_s_ = 0;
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
