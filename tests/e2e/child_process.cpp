/*
 * Starts helper programs with fork and execvp, then waits for them or ends them. ExitsWithZero and
 * StopProcess both reap the child, so an id from Spawn should go to just one of them, once.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

pid_t Spawn(const std::vector<std::string>& args, int stdout_fd, int stderr_fd,
            const std::optional<TestUser>& user, const std::vector<std::string>& environment) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  const pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer, not a copy, so these strings must live until execvp.
    for (std::string& variable : variables) putenv(variable.data());
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    dup2(stderr_fd >= 0 ? stderr_fd : null_fd, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives exec: a blocked SIGTERM would leave StopProcess only SIGKILL.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (user && !BecomeUser(*user)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool ExitsWithZero(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool Succeeds(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  return ExitsWithZero(Spawn(args, -1, -1, std::nullopt, environment));
}

void StopProcess(pid_t pid, int grace_ms) {
  // To kill, 0 means the caller's process group and -1 every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < grace_ms / 10; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
