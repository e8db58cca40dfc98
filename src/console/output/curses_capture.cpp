#include "console/output/curses_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<CursesCapture> CursesCapture::Open() {
  // Close-on-exec: the companion gets descriptors 0 to 2 only.
  int fd = memfd_create("tgp-screen", MFD_CLOEXEC);
  if (fd < 0) {
    // Without memfd (an old kernel, a filter on system calls): an unlinked
    // temporary file does the same.
    FILE* temporary = std::tmpfile();
    if (temporary == nullptr) return nullptr;
    fd = dup(fileno(temporary));
    std::fclose(temporary);
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<CursesCapture>(file);
}

CursesCapture::~CursesCapture() { std::fclose(file_); }

void CursesCapture::MoveTo(std::string& bytes) {
  const int fd = fileno(file_);
  const off_t length = lseek(fd, 0, SEEK_CUR);
  if (length <= 0) return;
  const std::size_t start = bytes.size();
  bytes.resize(start + static_cast<std::size_t>(length));
  const ssize_t count = pread(fd, bytes.data() + start, static_cast<std::size_t>(length), 0);
  bytes.resize(start + static_cast<std::size_t>(count > 0 ? count : 0));
  if (ftruncate(fd, 0) != 0) return;
  lseek(fd, 0, SEEK_SET);
}
