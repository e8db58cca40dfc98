#include "tmux_session.h"

#include "job_parent.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "scratch_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A session is a single pane in a session of this name.
constexpr const char* kTarget = "e2e";
// How often a wait looks at the screen again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs `argv` without a shell; standard output is returned, standard error
// goes to `error_path`.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& error_path) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  // tmux refuses some commands when it believes it runs inside tmux.
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    if (e.starts_with("TMUX=") || e.starts_with("TMUX_PANE=")) continue;
    env_strings.emplace_back(e);
  }
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(spawned));
  }

  CommandResult result;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out_pipe[0]);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

std::string UniqueSocketName() {
  static std::atomic<int> counter{0};
  return "tgp-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// The script the pane runs: the terminal's settings are saved before and
// after the program, and its exit status is written down.
std::string PaneScript(const SessionOptions& options) {
  std::string script = "#!/bin/sh\n";
  if (!options.replay.empty()) {
    // The pane lives on, on the screen the bytes left it (a pane that has
    // ended is taken off its alternate screen), until the session ends.
    return script + "stty raw -echo\ncat " + ShellQuoted(options.replay) + "\nexec sleep 600\n";
  }
  if (options.term.empty()) {
    script += "unset TERM\n";
  } else {
    script += "TERM=" + ShellQuoted(options.term) + "; export TERM\n";
  }
  if (!options.locale.empty()) {
    script += "LC_ALL=" + ShellQuoted(options.locale) + "; export LC_ALL\n";
  }
  // What the outer terminal says of its colours is not tmux's to pass on:
  // each case names the terminal type it means.
  script += "unset COLORTERM\n";
  if (options.palette.empty()) {
    script += "unset TGP_PALETTE\n";
  } else {
    script += "TGP_PALETTE=" + ShellQuoted(options.palette) + "; export TGP_PALETTE\n";
  }
  // The program shares the script's process group, so Ctrl+C's SIGINT
  // reaches the script too; like a shell with job control, the script
  // carries on after it (a caught signal is the default again in the
  // program).
  script += "trap : INT\n";
  script += "echo " + ShellQuoted(kUserScreenLine) + "\n";
  script += "stty -g > ../stty.before\n";
  if (options.as_a_job) script += kRunAsAJob;
  script += ShellQuoted(TGP_E2E_PROGRAM) + "\n";
  script += "status=$?\n";
  script += "stty -g > ../stty.after\n";
  script += "echo $status > ../exit.status\n";
  // The pane stays open, so that the terminal can still be asked for its
  // modes as the program left them (tmux forgets some once a pane is dead).
  script += "exec sleep 100000\n";
  return script;
}

void PlaceCompanion(const SessionOptions& options, const fs::path& path) {
  switch (options.companion) {
    case Companion::kBuilt:
      fs::create_symlink(TGP_E2E_COMPANION, path);
      break;
    case Companion::kMissing:
      break;
    case Companion::kDirectory:
      fs::create_directory(path);
      break;
    case Companion::kNotExecutable:
      WriteFile(path, "#!/bin/sh\nexit 0\n");
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      break;
    case Companion::kScript:
      WriteFile(path, "#!/bin/sh\n: > ../companion.ran\n" + options.companion_script);
      fs::permissions(path, fs::perms::owner_all);
      break;
  }
}

}  // namespace

TmuxSession::TmuxSession(const SessionOptions& options)
    : socket_(UniqueSocketName()),
      capture_options_{.bold_brightens = options.bold_brightens} {
  std::string pattern = (fs::temp_directory_path() / "tgp-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  const fs::path dir(directory_);

  // The bookkeeping lives beside the program's working directory, not in it,
  // so that the program sees a folder holding the companion and nothing else.
  fs::create_directory(dir / "run");
  PlaceCompanion(options, dir / "run" / "HNTRUN.COM");
  WriteFile(dir / "tmux.conf",
            // Should the pane's script end early, its last screen stays to
            // be read.
            "set -g remain-on-exit on\n"
            "set -g remain-on-exit-format ''\n"
            "set -g status off\n"
            "set -g history-limit 0\n"
            // 256-colour entries and RGB values are kept in the pane as the
            // program sent them, whatever terminal a client would show them
            // on (none is attached): capture-pane reports them so.
            "set -g default-terminal tmux-256color\n"
            // Should this process die without its destructor running, the
            // server, its socket and the folder go with it rather than
            // linger. The job is the server's child: it clears up first and
            // then ends the server, which would take the job down with it.
            "run-shell -b 'while kill -0 " +
                std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                "rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket_ + "\"; " +
                "rm -rf \"" + directory_ + "\"; kill $PPID'\n");
  WriteFile(dir / "pane.sh", PaneScript(options));

  const auto started =
      RunCommand({"tmux", "-u", "-f", (dir / "tmux.conf").string(), "-L", socket_, "new-session",
                  "-d", "-s", kTarget, "-x", "80", "-y", "25", "-c", (dir / "run").string(),
                  "cd " + ShellQuoted((dir / "run").string()) + " && exec sh ../pane.sh"},
                 (dir / "tmux.err").string());
  if (started.status != 0) {
    const std::string errors = ReadFile(dir / "tmux.err");
    RunCommand({"tmux", "-L", socket_, "kill-server"}, "/dev/null");
    fs::remove_all(dir);
    throw std::runtime_error("tmux would not start: " + errors);
  }
  // tmux leaves its socket behind when the server is killed.
  const std::string path = TmuxOutput({"display-message", "-p", "#{socket_path}"});
  socket_path_ = path.substr(0, path.find('\n'));
}

TmuxSession::~TmuxSession() {
  try {
    RunCommand({"tmux", "-L", socket_, "kill-server"}, "/dev/null");
    if (!socket_path_.empty()) fs::remove(socket_path_);
    fs::remove_all(directory_);
  } catch (...) {
    // Nothing sensible to do while a test unwinds.
  }
}

std::string TmuxSession::TmuxOutput(std::vector<std::string> args) const {
  args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
  const auto result = RunCommand(args, (fs::path(directory_) / "tmux.err").string());
  if (result.status != 0) {
    throw std::runtime_error("tmux " + args[4] + " failed: " +
                             ReadFile(fs::path(directory_) / "tmux.err"));
  }
  return result.output;
}

void TmuxSession::Tmux(std::vector<std::string> args) const { TmuxOutput(std::move(args)); }

void TmuxSession::SendKeys(std::initializer_list<std::string_view> keys) {
  std::vector<std::string> args = {"send-keys", "-t", kTarget};
  for (const std::string_view key : keys) args.emplace_back(key);
  Tmux(args);
}

void TmuxSession::SendText(std::string_view text) {
  Tmux({"send-keys", "-t", kTarget, "-l", std::string(text)});
}

void TmuxSession::SendBytes(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", kTarget, "-H"};
  for (const unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    args.emplace_back(hex);
  }
  Tmux(args);
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", kTarget, "-x", std::to_string(columns), "-y",
        std::to_string(rows)});
}

pid_t TmuxSession::ProgramPid() const {
  // The pane runs the script; the program is the script's child, or its
  // job parent's.
  const std::string script_pid =
      TmuxOutput({"display-message", "-p", "-t", kTarget, "#{pane_pid}"});
  std::string pid = script_pid.substr(0, script_pid.find('\n'));
  for (int depth = 0; depth < 2; ++depth) {
    const std::string children = ReadFile("/proc/" + pid + "/task/" + pid + "/children");
    if (children.empty()) return -1;
    pid = children.substr(0, children.find(' '));
    std::error_code error;
    if (fs::read_symlink("/proc/" + pid + "/exe", error) == fs::path(TGP_E2E_PROGRAM)) {
      return static_cast<pid_t>(std::stoi(pid));
    }
  }
  return -1;
}

bool TmuxSession::SignalProgram(int signal) {
  const pid_t pid = ProgramPid();
  return pid > 0 && kill(pid, signal) == 0;
}

bool TmuxSession::ProgramStopped() const {
  const pid_t pid = ProgramPid();
  if (pid <= 0) return false;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The state follows the command's name in parentheses, which may hold spaces.
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T';
}

TerminalScreen TmuxSession::Capture() const {
  return ParseCapture(TmuxOutput({"capture-pane", "-p", "-e", "-N", "-t", kTarget}),
                      capture_options_);
}

::testing::AssertionResult TmuxSession::WaitFor(
    const std::function<std::string(const TerminalScreen&)>& mismatch, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Whether the program has ended is asked first: a screen captured after
    // that is final, and waiting longer cannot change it.
    const std::optional<int> exit_status = ExitStatus();
    const TerminalScreen screen = Capture();
    const std::string problem = mismatch(screen);
    if (problem.empty()) return ::testing::AssertionSuccess();
    if (exit_status || std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << (exit_status ? "the program has ended with status " + std::to_string(*exit_status)
                             : "after " + std::to_string(timeout_ms) + " ms")
             << ": " << problem << "\nThe screen:\n"
             << screen.Picture();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

::testing::AssertionResult TmuxSession::WaitForCells(const std::vector<CellsAt>& expected,
                                                     int timeout_ms) {
  return WaitFor([&](const TerminalScreen& screen) { return FirstMismatch(screen, expected); },
                 timeout_ms);
}

::testing::AssertionResult TmuxSession::WaitForText(std::string_view utf8, int timeout_ms) {
  return WaitFor(
      [&](const TerminalScreen& screen) {
        return screen.Contains(utf8) ? std::string()
                                     : "no row holds \"" + std::string(utf8) + "\"";
      },
      timeout_ms);
}

bool TmuxSession::Running() const { return !ExitStatus().has_value(); }

std::optional<int> TmuxSession::ExitStatus() const {
  // Written in one line once the program has ended and the terminal's
  // settings are saved. tmux's own #{pane_dead_status} is not used: when
  // several tmux servers start at once, tmux 3.3 now and then misses its
  // pane's exit and never reaps it.
  const std::string status = ReadFile(fs::path(directory_) / "exit.status");
  if (!status.ends_with('\n')) return std::nullopt;
  return std::stoi(status);
}

std::optional<int> TmuxSession::WaitForExit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const auto status = ExitStatus()) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

TmuxSession::Modes TmuxSession::TerminalModes() const {
  const std::string flags = TmuxOutput(
      {"display-message", "-p", "-t", kTarget,
       "#{alternate_on}#{cursor_flag}#{keypad_cursor_flag}#{keypad_flag}"});
  auto on = [&](std::size_t i) { return i < flags.size() && flags[i] == '1'; };
  return Modes{on(0), on(1), on(2), on(3)};
}

std::string TmuxSession::PaneFormat(const std::string& format) const {
  const std::string expanded = TmuxOutput({"display-message", "-p", "-t", kTarget, format});
  return expanded.substr(0, expanded.find('\n'));
}

std::pair<int, int> TmuxSession::CursorCell() const {
  const std::string position =
      TmuxOutput({"display-message", "-p", "-t", kTarget, "#{cursor_x} #{cursor_y}"});
  const std::size_t blank = position.find(' ');
  return {std::stoi(position.substr(0, blank)) + 1, std::stoi(position.substr(blank + 1)) + 1};
}

bool TmuxSession::CompanionScriptRan() const {
  return fs::exists(fs::path(directory_) / "companion.ran");
}

std::string TmuxSession::SttyBefore() const {
  return ReadFile(fs::path(directory_) / "stty.before");
}

std::string TmuxSession::SttyAfter() const {
  return ReadFile(fs::path(directory_) / "stty.after");
}
