#include "pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(10);

struct Pty {
  int master = -1;
  int slave = -1;
};

Pty OpenPty() {
  Pty pty;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&pty.master, &pty.slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
  }
  fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
  return pty;
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

MasterReader::MasterReader(int master_fd) : fd_(master_fd) {
  thread_ = std::thread([this] {
    char buffer[4096];
    while (!stop_) {
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        const std::lock_guard lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        // EIO: no slave side is open at the moment; it may open again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
}

MasterReader::~MasterReader() { Close(); }

void MasterReader::Close() {
  if (fd_ < 0) return;
  stop_ = true;
  thread_.join();
  close(fd_);
  fd_ = -1;
}

void MasterReader::Write(std::string_view bytes) {
  // As typed; a short write is continued.
  while (!bytes.empty() && fd_ >= 0) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string MasterReader::Text() const {
  const std::lock_guard lock(mutex_);
  return text_;
}

PtyProgram::PtyProgram(const PtyOptions& options) {
  std::string pattern = (fs::temp_directory_path() / "tgp-pty-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  if (!options.companion_script.empty()) {
    const fs::path companion = fs::path(directory_) / "HNTRUN.COM";
    std::ofstream(companion) << "#!/bin/sh\n" << options.companion_script;
    fs::permissions(companion, fs::perms::owner_all);
  }

  const Pty terminal = OpenPty();
  std::optional<Pty> other;
  if (options.output == PtyOutput::kOtherTerminal) other = OpenPty();
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  tcgetattr(terminal.slave, &modes_before_);

  // Everything the child needs is made before the fork.
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    if (e.starts_with("TERM=") || e.starts_with("LC_ALL=")) continue;
    env_strings.emplace_back(e);
  }
  if (!options.term.empty()) env_strings.push_back("TERM=" + options.term);
  if (!options.locale.empty()) env_strings.push_back("LC_ALL=" + options.locale);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TGP_E2E_PROGRAM;
  char* const argv[] = {program.data(), nullptr};

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    if (options.controlling_terminal) ioctl(terminal.slave, TIOCSCTTY, 0);
    dup2(terminal.slave, STDIN_FILENO);
    switch (options.output) {
      case PtyOutput::kSameTerminal:
        dup2(terminal.slave, STDOUT_FILENO);
        break;
      case PtyOutput::kClosed:
        close(STDOUT_FILENO);
        break;
      case PtyOutput::kOtherTerminal:
        dup2(other->slave, STDOUT_FILENO);
        break;
      case PtyOutput::kNull: {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        break;
      }
    }
    if (options.stderr_closed) {
      close(STDERR_FILENO);
    } else {
      dup2(error_pipe[1], STDERR_FILENO);
    }
    if (options.nonblocking) {
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    if (chdir(directory_.c_str()) != 0) _exit(126);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(error_pipe[1]);
  stderr_fd_ = error_pipe[0];
  slave_fd_ = terminal.slave;
  terminal_ = std::make_unique<MasterReader>(terminal.master);
  if (other) {
    close(other->slave);
    other_ = std::make_unique<MasterReader>(other->master);
  }
}

PtyProgram::~PtyProgram() {
  if (!exit_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  terminal_.reset();
  other_.reset();
  if (slave_fd_ >= 0) close(slave_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void PtyProgram::Send(std::string_view bytes) { terminal_->Write(bytes); }

std::string PtyProgram::OtherOutput() const { return other_ ? other_->Text() : std::string(); }

bool PtyProgram::WaitForOutput(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout_ms);
}

bool PtyProgram::WaitForOtherOutput(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return OtherOutput().find(text) != std::string::npos; }, timeout_ms);
}

void PtyProgram::CloseOtherTerminal() {
  if (other_) other_->Close();
}

void PtyProgram::CloseStderr() {
  if (stderr_fd_ >= 0) close(stderr_fd_);
  stderr_fd_ = -1;
}

std::optional<PtyExit> PtyProgram::WaitForExit(int timeout_ms) {
  if (exit_) return exit_;
  WaitUntil(
      [&] {
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
        const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
                                 1e6;
        exit_ = PtyExit{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), cpu_s,
                        WIFSIGNALED(status) ? WTERMSIG(status) : 0};
        return true;
      },
      timeout_ms);
  return exit_;
}

double PtyProgram::CpuSecondsSoFar() const {
  // Fields 14 and 15 of /proc/<pid>/stat, in clock ticks, after the
  // parenthesised command name.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::stringstream content;
  content << in.rdbuf();
  const std::string stat = content.str();
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PtyProgram::BlockedInSyscall() const {
  // "running", or the number and arguments of the call it sleeps in.
  std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
  long number = -1;
  if (!(in >> number)) return -1;
  return number;
}

std::string PtyProgram::Stderr() const {
  std::string& text = stderr_text_;
  char buffer[1024];
  for (;;) {
    pollfd ready{stderr_fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    const ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

termios PtyProgram::Modes() const {
  termios modes{};
  tcgetattr(slave_fd_, &modes);
  return modes;
}

int PtyProgram::StatusFlags() const { return fcntl(slave_fd_, F_GETFL); }

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
