#include "console/process/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "console/process/signal_handling.h"

extern char** environ;

namespace {

// The timer slack the program started with; 0 while not noted.
unsigned long found_timer_slack_ns = 0;

// tcsetpgrp from a process group that is not the foreground one is allowed
// only with SIGTTOU blocked; otherwise the kernel stops the caller.
void ForegroundWithoutStopping(pid_t group) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void NoteSettingsForChild() {
  // The system call itself: prctl() returns an int, which would cut a slack
  // above 2^31 ns.
  const long slack_ns = syscall(SYS_prctl, PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  if (slack_ns > 0) found_timer_slack_ns = static_cast<unsigned long>(slack_ns);
}

std::string ChildFilePath(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return std::string(path);
  return "./" + std::string(path);
}

bool IsRunnable(const std::string& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return access(file.c_str(), X_OK) == 0;
}

std::optional<Child> StartChild(const std::string& file, const std::string& argv0) {
  // Built before the fork: after it, the child only makes system calls.
  std::string argv0_copy = argv0;
  char* const argv[] = {argv0_copy.data(), nullptr};
  // Only a program in the foreground of its own controlling terminal can
  // hand the foreground on (standard input may be a terminal that is not).
  const bool own_group = tcgetpgrp(STDIN_FILENO) == getpgrp();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // Both sides make the group and give it the foreground, so that the
    // child never runs before either is done.
    if (own_group) {
      setpgid(0, 0);
      ForegroundWithoutStopping(getpid());
    }
    ResetSignalsForChild();
    // The slack is kept across exec.
    if (found_timer_slack_ns != 0) prctl(PR_SET_TIMERSLACK, found_timer_slack_ns, 0UL, 0UL, 0UL);
    execve(file.c_str(), argv, environ);
    _exit(127);
  }
  if (own_group) {
    setpgid(pid, pid);  // fails once the child has exec'd: it has done it itself
    ForegroundWithoutStopping(pid);
  }
  return Child{pid, own_group};
}

ChildState StateOf(const Child& child) {
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(child.pid, &status, WNOHANG | WUNTRACED);
    if (reaped == child.pid) return WIFSTOPPED(status) ? ChildState::kStopped : ChildState::kEnded;
    if (reaped == 0) return ChildState::kRunning;
    if (errno == EINTR) continue;
    return ChildState::kEnded;  // ECHILD: nothing left to wait for
  }
}

void SignalChild(const Child& child, int signal) {
  // In the program's own group only the child itself: the group would be
  // the program's and its shell's too.
  kill(child.own_group ? -child.pid : child.pid, signal);
}

void ContinueChild(const Child& child) { kill(child.own_group ? -child.pid : 0, SIGCONT); }

void TakeForeground(const Child& child) {
  if (child.own_group) ForegroundWithoutStopping(getpgrp());
}

void GiveForeground(const Child& child) {
  if (child.own_group) ForegroundWithoutStopping(child.pid);
}
