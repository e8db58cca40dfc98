#include "console/process/process_group.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

bool ProcessGroupIsOrphaned() {
  // The kernel decides, for a member of the group: a SIGTSTP taken by its
  // default action stops the member where the group is not orphaned, and
  // is discarded where it is. /proc cannot say as much: a member hidden
  // from this process (another user's, under hidepid) may be the one whose
  // parent keeps the group from being orphaned.
  const pid_t probe = fork();
  // Cannot tell: the stop is made, and the kernel, which discards it in an
  // orphaned group, has the last word.
  if (probe < 0) return false;
  if (probe == 0) {
    // Only system calls here: the program may have other threads.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGTSTP, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    kill(getpid(), SIGTSTP);
    // Taken here, blocked or not before: the probe stops, or goes on.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(0);
  }
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = waitpid(probe, &status, WUNTRACED);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != probe) return false;
  if (!WIFSTOPPED(status)) return true;
  kill(probe, SIGKILL);
  while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}
