#include "console/process/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Without close-on-exec: it stands for the standard stream, which a
    // child program inherits like any other.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) {
      constexpr char kLine[] = "tgp: cannot open /dev/null\n";
      [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
      _exit(2);
    }
    // Those below are open by now, so it is most often this one already.
    if (null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}
