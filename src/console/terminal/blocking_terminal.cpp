#include "console/terminal/blocking_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace {

struct NotedFlags {
  int fd;
  int flags;  // -1: not noted (not open, or not yet)
};

// Written once at the start, before anything can read it from a signal.
std::array<NotedFlags, 2> noted{{{STDIN_FILENO, -1}, {STDOUT_FILENO, -1}}};

void ClearNonBlocking() {
  for (const NotedFlags& entry : noted) {
    const int flags = fcntl(entry.fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(entry.fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

}  // namespace

void MakeTerminalBlocking() {
  // Both are noted before either is changed: they are most often one open
  // file description, and the second would be noted already cleared.
  for (NotedFlags& entry : noted) entry.flags = fcntl(entry.fd, F_GETFL);
  ClearNonBlocking();
}

void KeepTerminalBlocking() { ClearNonBlocking(); }

void RestoreTerminalBlocking() {
  for (const NotedFlags& entry : noted) {
    if (entry.flags < 0) continue;
    // Only the flag the program changed: F_SETFL would also set O_APPEND
    // and the rest as they were noted.
    const int flags = fcntl(entry.fd, F_GETFL);
    if (flags < 0) continue;
    const int wanted = (flags & ~O_NONBLOCK) | (entry.flags & O_NONBLOCK);
    if (wanted != flags) fcntl(entry.fd, F_SETFL, wanted);
  }
}
