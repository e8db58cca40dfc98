/*
 * Each pass drops the bytes the terminal accepted from the front of the view, until none remain.
 */
#include "console/terminal/write_once.h"

#include <unistd.h>

#include <cerrno>

void WriteOnce(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A result of zero ends the loop too, since retrying it could spin forever.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}
