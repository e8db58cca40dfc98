#include "pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "scratch_files.h"
#include "support/waits.h"
#include "wall_clock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// For a shell's prompt, and for the program to be started.
constexpr int kStartTimeout_ms = 20000;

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

PtyExit ExitOf(int status, const rusage& usage) {
  const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return PtyExit{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), cpu_s,
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

bool UnderBash(PtyLeader leader) {
  return leader == PtyLeader::kBash || leader == PtyLeader::kBashScript;
}

// The prompt of the interactive shell, set through its environment.
constexpr const char* kShellPrompt = "shell-ready$ ";
// An sh script that runs the program named as $0 without exec, and ends
// with its status.
constexpr const char* kRunWithoutExec = "\"$0\"; exit $?";

// In the forked leader of the session: runs `argv` as a job would be run,
// in a process group of its own that has the terminal's foreground, and
// waits for it to end without collecting it, a hang-up of the terminal
// notwithstanding. Once this parent has gone, the test, which takes in the
// orphans of its descendants, collects the program and sees its own exit
// status. Only system calls from here on.
[[noreturn]] void LeadAsJobParent(char* const argv[], char* const envp[],
                                  bool controlling_terminal) {
  // Nothing of the test's stays open here: a master side held open would
  // keep the terminal from hanging up when the test closes it.
  close_range(3, ~0U, 0);
  int ready[2];
  if (pipe(ready) != 0) _exit(126);
  const pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    setpgid(0, 0);
    close(ready[1]);
    // Executed only once the group has the foreground.
    char byte = 0;
    while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  setpgid(job, job);
  if (controlling_terminal) tcsetpgrp(STDIN_FILENO, job);
  close(ready[0]);
  close(ready[1]);
  // The session's leader outlives a hang-up, so that no SIGHUP goes on to
  // the foreground group.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
  siginfo_t info{};
  while (waitid(P_PID, job, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

bool HideOtherUsersProcesses() {
  // Private first, so that the new mount is not passed on to the test's
  // own namespace.
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0;
}

bool CanHideProcesses() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(HideOtherUsersProcesses() ? 0 : 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MasterReader::MasterReader(int master_fd) : fd_(master_fd) {
  thread_ = std::thread([this] {
    char buffer[4096];
    // Bytes the drain rate allows to be read now.
    double allowance = 0;
    Clock::time_point allowed_at = Clock::now();
    while (!stop_) {
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::size_t wanted = sizeof buffer;
      if (const int rate = drain_rate_; rate > 0) {
        const Clock::time_point now = Clock::now();
        allowance += rate * std::chrono::duration<double>(now - allowed_at).count();
        allowed_at = now;
        // No more than a tenth of a second's worth saved up, as a line
        // that runs at its rate does.
        allowance = std::min(allowance, rate / 10.0);
        if (allowance < 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        wanted = std::min(wanted, static_cast<std::size_t>(allowance));
      }
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = read(fd_, buffer, wanted);
      if (n > 0) {
        // Unlimited reads save nothing up, and owe nothing.
        allowance = drain_rate_ > 0 ? allowance - static_cast<double>(n) : 0;
        std::string answers;
        {
          const std::lock_guard lock(mutex_);
          text_.append(buffer, static_cast<std::size_t>(n));
          last_byte_at_ = Clock::now();
          if (answering_) answers = AnswersSoFar();
        }
        if (!answers.empty()) Write(answers);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        // EIO: no slave side is open at the moment; it may open again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
}

std::string MasterReader::AnswersSoFar() {
  std::string answers;
  for (;;) {
    const std::size_t esc = text_.find("\x1b[", questions_seen_);
    if (esc == std::string::npos) {
      questions_seen_ = text_.size();
      return answers;
    }
    std::size_t end = esc + 2;
    while (end < text_.size() && (text_[end] < 0x40 || text_[end] > 0x7e)) ++end;
    if (end >= text_.size()) {
      questions_seen_ = esc;  // the rest of it is still to come
      return answers;
    }
    const std::string_view params(text_.data() + esc + 2, end - esc - 2);
    if (text_[end] == 'c' && (params.empty() || params == "0")) {
      // A VT220 level, with the attributes xterm reports.
      answers += "\x1b[?62;22c";
    } else if (text_[end] == 'p' && params.starts_with('?') && params.ends_with('$')) {
      // DECRQM: known and changeable; set where a terminal has it so at
      // power-on (autowrap, the cursor shown), else reset.
      const std::string mode(params.substr(1, params.size() - 2));
      const bool set = mode == "7" || mode == "25";
      answers += "\x1b[?" + mode + (set ? ";1$y" : ";2$y");
    }
    questions_seen_ = end + 1;
  }
}

int MasterReader::MsSinceLastByte() const {
  const std::lock_guard lock(mutex_);
  return MsSince(last_byte_at_);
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

PtyProgram::PtyProgram(const PtyOptions& options) : leader_(options.leader) {
  std::string pattern = (fs::temp_directory_path() / "tgp-pty-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  if (!options.companion_script.empty()) {
    const fs::path companion = fs::path(directory_) / "HNTRUN.COM";
    std::ofstream(companion) << "#!/bin/sh\n" << options.companion_script;
    fs::permissions(companion, fs::perms::owner_all);
  }
  constexpr fs::perms kOpenToAll = fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec;
  if (options.open_to_all) {
    fs::permissions(directory_, kOpenToAll);
    if (!options.companion_script.empty()) {
      fs::permissions(fs::path(directory_) / "HNTRUN.COM", kOpenToAll);
    }
  }

  program_ = TGP_E2E_PROGRAM;
  if (options.open_to_all) {
    // The build tree may lie in a folder closed to other users.
    program_ = (fs::path(directory_) / "tgp").string();
    fs::copy_file(TGP_E2E_PROGRAM, program_);
    fs::permissions(program_, kOpenToAll);
  } else if (options.user) {
    // The folder the program runs in, and its companion, are the user's.
    if (chown(directory_.c_str(), options.user->uid, options.user->gid) != 0) {
      throw std::runtime_error("chown failed");
    }
    // A copy of the program, in that folder: the build tree may lie in a
    // folder closed to the user (root's home), as an installed program's
    // never does.
    program_ = (fs::path(directory_) / "tgp").string();
    fs::copy_file(TGP_E2E_PROGRAM, program_);
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
    if (!options.companion_script.empty()) {
      const fs::path companion = fs::path(directory_) / "HNTRUN.COM";
      if (chown(companion.c_str(), options.user->uid, options.user->gid) != 0) {
        throw std::runtime_error("chown failed");
      }
    }
  }

  const Pty terminal = OpenPty();
  // As login hands a terminal to the user who logs in.
  if (options.user && fchown(terminal.slave, options.user->uid, options.user->gid) != 0) {
    throw std::runtime_error("fchown failed");
  }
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
    if (options.user && (e.starts_with("HOME=") || e.starts_with("USER=") ||
                         e.starts_with("LOGNAME="))) {
      continue;
    }
    env_strings.emplace_back(e);
  }
  if (!options.term.empty()) env_strings.push_back("TERM=" + options.term);
  if (!options.locale.empty()) env_strings.push_back("LC_ALL=" + options.locale);
  if (UnderBash(leader_)) env_strings.emplace_back(std::string("PS1=") + kShellPrompt);
  if (options.user) {
    env_strings.push_back("HOME=" + directory_);
    env_strings.push_back(std::string("USER=") + TestUser::kName);
    env_strings.push_back(std::string("LOGNAME=") + TestUser::kName);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = program_;
  std::vector<std::string> words;
  switch (leader_) {
    case PtyLeader::kProgram:
    case PtyLeader::kJobParent:
      words = {program};
      break;
    case PtyLeader::kScript:
      words = {"/bin/sh", "-c", kRunWithoutExec, program};
      break;
    case PtyLeader::kBash:
    case PtyLeader::kBashScript:
      words = {"/bin/bash", "--norc", "--noprofile", "-i", "+o", "history"};
      break;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A parent in the session that ends before the program leaves it to the
  // test, which can then collect it.
  if (leader_ != PtyLeader::kProgram) prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL);

  leader_pid_ = fork();
  if (leader_pid_ < 0) throw std::runtime_error("fork failed");
  if (leader_pid_ == 0) {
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
    } else if (UnderBash(leader_)) {
      // An interactive shell's prompt and job reports are on its terminal.
      dup2(terminal.slave, STDERR_FILENO);
    } else {
      dup2(error_pipe[1], STDERR_FILENO);
    }
    if (options.nonblocking) {
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    if (chdir(directory_.c_str()) != 0) _exit(126);
    if (options.hidden_processes && !HideOtherUsersProcesses()) _exit(124);
    if (options.user && !BecomeUser(*options.user)) _exit(125);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (leader_ == PtyLeader::kJobParent) {
      LeadAsJobParent(argv.data(), envp.data(), options.controlling_terminal);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(error_pipe[1]);
  stderr_fd_ = error_pipe[0];
  slave_fd_ = terminal.slave;
  terminal_ = std::make_unique<MasterReader>(terminal.master);
  terminal_->AnswerQuestions(options.answers_questions);
  if (other) {
    close(other->slave);
    other_ = std::make_unique<MasterReader>(other->master);
  }
  if (UnderBash(leader_)) {
    if (!WaitForOutput(kShellPrompt, kStartTimeout_ms)) {
      throw std::runtime_error("bash gave no prompt: " + Output());
    }
    std::string line = ShellQuoted(program) + "\n";
    if (!options.wrapper.empty()) line = options.wrapper + " " + line;
    if (leader_ == PtyLeader::kBashScript) {
      line = "sh -c " + ShellQuoted(kRunWithoutExec) + " " + line;
    }
    Send(line);
  }
  pid_ = leader_ == PtyLeader::kProgram ? leader_pid_ : FindProgram(kStartTimeout_ms);
  if (pid_ < 0) throw std::runtime_error("the program did not start: " + Output());
}

PtyProgram::~PtyProgram() {
  int status = 0;
  if (!exit_ && pid_ > 0) kill(pid_, SIGKILL);
  if (!leader_status_ && leader_pid_ > 0) {
    kill(leader_pid_, SIGKILL);
    waitpid(leader_pid_, &status, 0);
  }
  // Collected here once its parent has gone; otherwise not the test's.
  if (!exit_ && pid_ != leader_pid_) waitpid(pid_, &status, WNOHANG);
  terminal_.reset();
  other_.reset();
  if (slave_fd_ >= 0) close(slave_fd_);
  if (stderr_fd_ >= 0) close(stderr_fd_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

void PtyProgram::Send(std::string_view bytes) { terminal_->Write(bytes); }

void PtyProgram::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // On the slave side, which the test keeps: the kernel sends SIGWINCH to
  // the terminal's foreground group, as a terminal emulator's resize does.
  ioctl(slave_fd_, TIOCSWINSZ, &size);
}

std::string PtyProgram::OtherOutput() const { return other_ ? other_->Text() : std::string(); }

bool PtyProgram::WaitForOutput(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeout_ms);
}

bool PtyProgram::WaitForOtherOutput(std::string_view text, int timeout_ms) {
  return WaitUntil([&] { return OtherOutput().find(text) != std::string::npos; }, timeout_ms);
}

bool PtyProgram::WaitForStoppedJobsPrompt(std::size_t from) {
  return WaitUntil([&] {
    const std::string after = Output().substr(from);
    const std::size_t stopped = after.find("Stopped");
    return stopped != std::string::npos && after.find(kShellPrompt, stopped) != std::string::npos;
  });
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
  if (UnderBash(leader_)) return AskShellForExit(timeout_ms);
  WaitUntil([&] { return ReapedProgram(); }, timeout_ms);
  return exit_;
}

bool PtyProgram::ReapedProgram() {
  int status = 0;
  rusage usage{};
  if (!leader_status_ && wait4(leader_pid_, &status, WNOHANG, &usage) == leader_pid_) {
    leader_status_ = status;
    leader_usage_ = usage;
  }
  // The program, left to the test by a parent that has gone.
  if (pid_ != leader_pid_ && wait4(pid_, &status, WNOHANG, &usage) == pid_) {
    exit_ = ExitOf(status, usage);
    return true;
  }
  // The program itself, or a script that collected it and ended with its
  // status.
  if (leader_status_ && (pid_ == leader_pid_ || (kill(pid_, 0) != 0 && errno == ESRCH))) {
    exit_ = ExitOf(*leader_status_, leader_usage_);
    if (pid_ != leader_pid_) exit_->signal = 0;
    return true;
  }
  return false;
}

std::optional<PtyExit> PtyProgram::AskShellForExit(int timeout_ms) {
  const bool ended = WaitUntil(
      [&] {
        const char state = StateOf(pid_);
        if (state != 0 && state != 'Z') cpu_seen_s_ = CpuSecondsSoFar();
        return state == 0 || state == 'Z';
      },
      timeout_ms);
  if (!ended) return std::nullopt;
  const std::size_t asked_at = Output().size();
  Send("echo \"tgp-exit=$?\"\n");
  const std::regex answer("tgp-exit=([0-9]+)");
  std::smatch match;
  std::string output;
  WaitUntil(
      [&] {
        output = Output().substr(asked_at);
        return std::regex_search(output, match, answer);
      },
      timeout_ms);
  if (match.empty()) return std::nullopt;
  exit_ = PtyExit{std::stoi(match[1].str()), cpu_seen_s_, 0};
  return exit_;
}

pid_t PtyProgram::FindProgram(int timeout_ms) const {
  pid_t found = -1;
  WaitUntil(
      [&] {
        std::vector<pid_t> pending = {leader_pid_};
        while (!pending.empty() && found < 0) {
          const pid_t pid = pending.back();
          pending.pop_back();
          std::error_code error;
          const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
          if (!error && exe == fs::path(program_)) {
            found = pid;
            break;
          }
          std::istringstream children(ReadFile("/proc/" + std::to_string(pid) + "/task/" +
                                               std::to_string(pid) + "/children"));
          pid_t child = 0;
          while (children >> child) pending.push_back(child);
        }
        return found > 0;
      },
      timeout_ms);
  return found;
}

char PtyProgram::StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 2 >= stat.size()) return 0;
  return stat[after_name + 2];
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
