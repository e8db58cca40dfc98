/*
 * Forks a child onto a fresh pseudo-terminal and gathers the string its scene returns over a
 * separate pipe, so the report never mixes with terminal output. The parent polls for the child's
 * end, kills it at the deadline, then reads the pipe. MasterBytesWhile is meant to run inside such
 * a scene; a parent draining the same master would compete with it for the bytes.
 */
#include "child_report.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

std::string ReportFromChild(const std::function<std::string(int master_fd)>& scene,
                            bool drain_terminal) {
  int master_fd = -1, slave_fd = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) return "no pseudo-terminal";
  int report_pipe[2];
  if (pipe(report_pipe) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report_pipe[0]);
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid provides.
    setsid();
    ioctl(slave_fd, TIOCSCTTY, 0);
    dup2(slave_fd, STDIN_FILENO);
    dup2(slave_fd, STDOUT_FILENO);
    close(slave_fd);
    const std::string report = scene(master_fd);
    [[maybe_unused]] ssize_t written = write(report_pipe[1], report.data(), report.size());
    // Skips exit handlers and stdio buffers inherited from the parent, which would otherwise run
    // or be flushed twice.
    _exit(0);
  }
  // While the parent held this write end, the report loop below would never see end of file.
  close(report_pipe[1]);
  close(slave_fd);
  if (!drain_terminal) close(master_fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool ended = false;
  char buffer[4096];
  while (!(ended = waitpid(child, &status, WNOHANG) == child) &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master_fd, POLLIN, 0};
    if (!drain_terminal || poll(&ready, 1, 10) <= 0 ||
        read(master_fd, buffer, sizeof buffer) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (drain_terminal) close(master_fd);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::string report;
  ssize_t count = 0;
  while ((count = read(report_pipe[0], buffer, sizeof buffer)) > 0) report.append(buffer, count);
  close(report_pipe[0]);
  if (!ended) return "still running after 60 s: " + report;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The raw wait status is printed, not the exit code: on Linux exit code 1 shows as 256, death
    // by SIGKILL as 9.
    return "ended with status " + std::to_string(status) + ": " + report;
  }
  return report;
}

std::string MasterBytesWhile(int master_fd, const std::function<void()>& step) {
  constexpr std::string_view kMarker = "#MARK#";
  std::string read_bytes;
  std::thread reader([&] {
    char buffer[65536];
    // Compares the tail of all bytes so far, so a marker split across two reads is still found.
    while (read_bytes.size() < kMarker.size() ||
           read_bytes.compare(read_bytes.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
      pollfd ready{master_fd, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return;
      const ssize_t count = read(master_fd, buffer, sizeof buffer);
      if (count <= 0) return;
      read_bytes.append(buffer, static_cast<std::size_t>(count));
    }
    // Reached only once the marker has come; the early returns keep whatever had arrived,
    // untrimmed.
    read_bytes.resize(read_bytes.size() - kMarker.size());
  });
  step();
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, kMarker.data(), kMarker.size());
  // The reader owns read_bytes until this join.
  reader.join();
  return read_bytes;
}
