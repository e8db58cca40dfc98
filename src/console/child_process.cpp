/*
 * Turns a name into a path, tests that file, forks and executes it, then polls for its end; the
 * pid from StartChild is all ChildEnded needs.
 */
#include "console/child_process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "console/signal_safety.h"

extern char** environ;

std::string ChildFilePath(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return std::string(path);
  return "./" + std::string(path);
}

bool IsRunnable(const std::string& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return access(file.c_str(), X_OK) == 0;
}

std::optional<pid_t> StartChild(const std::string& file, const std::string& argv0) {
  // Built before the fork: after it, the child only makes system calls.
  std::string argv0_copy = argv0;
  char* const argv[] = {argv0_copy.data(), nullptr};
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ResetSignalsForChild();
    execve(file.c_str(), argv, environ);
    // _exit skips the exit handlers and unflushed stream buffers copied from the parent, which
    // exit would run and write a second time.
    _exit(127);
  }
  return child;
}

bool ChildEnded(pid_t child) {
  for (;;) {
    // The status is filled in but not passed on, so a failed exec counts as ended too.
    int status = 0;
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child) return true;
    if (reaped == 0) return false;
    if (errno == EINTR) continue;
    return true;  // ECHILD: nothing left to wait for
  }
}
