/*
 * Runs the program in a real xterm on an X server of its own, Xvfb, and observes it through files
 * in a temporary folder. The constructor writes a bash script, starts Xvfb, learns its display
 * number through a pipe and starts xterm on the script, without waiting for the program. The
 * script leaves the terminal's name, the modes before and after, and the exit status as files,
 * while xterm logs its output; the waiting methods poll these. Keys go in through xdotool, and
 * AskModes talks to the terminal directly. The destructor ends both servers before it removes the
 * folder.
 */
#include "xterm_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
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

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kServerStart_ms = 20000;

// Asks xterm for each mode named and prints "mode state" lines. The
// terminal answers CSI ? mode ; state $ y, read without echo.
constexpr const char* kModesFunction = R"(Modes() {
  local saved mode reply
  saved=$(stty -g < /dev/tty)
  stty -icanon -echo < /dev/tty
  for mode in "$@"; do
    printf '\033[?%s$p' "$mode" > /dev/tty
    if IFS= read -r -d y -t 5 reply < /dev/tty; then
      reply=${reply##*;}
      printf '%s %s\n' "$mode" "${reply%\$}"
    else
      printf '%s -1\n' "$mode"
    fi
  done
  stty "$saved" < /dev/tty
}
)";

// Runs its arguments as a job of its own: in a process group of its own
// that has the terminal's foreground, executed only once it has it; waits
// for it and ends with its status (128 + the signal that ended it).
constexpr const char* kRunAsAJob = R"(perl -MPOSIX -e '
$SIG{TTOU} = "IGNORE";
pipe(my $ready, my $go) or die;
my $job = fork() // die;
if ($job == 0) {
  close $go;
  setpgid(0, 0);
  sysread($ready, my $byte, 1);
  $SIG{TTOU} = "DEFAULT";
  exec @ARGV or exit 127;
}
close $ready;
setpgid($job, $job);
tcsetpgrp(0, $job);
close $go;
waitpid($job, 0);
my $status = $?;
tcsetpgrp(0, getpgrp());
exit(($status & 127) ? 128 + ($status & 127) : $status >> 8);
' )";

// The three variables are dropped even when `extra` does not replace them. Were an inherited entry
// left in front of the new one, a lookup that takes the first match would find the old value.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view e(*entry);
    if (e.starts_with("DISPLAY=") || e.starts_with("LC_ALL=") || e.starts_with("TERM=")) {
      continue;
    }
    env.emplace_back(e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null ends the list, as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with standard input on /dev/null and its output in
// `log_path`; `display_fd`, when not -1, becomes its descriptor 3.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& log_path, int display_fd = -1, bool truncate = false) {
  // The actions run in the order they are added: standard error can copy standard output only once
  // that is the log. The copy made as descriptor 3 survives the exec, although the pipe it comes
  // from is marked close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                   O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND), 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (display_fd >= 0) posix_spawn_file_actions_adddup2(&actions, display_fd, 3);
  // The test's own signal mask and ignored signals are not the servers'.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags the mask and the default set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so the message is made from that and not from
  // errno.
  const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(failed));
  }
  return pid;
}

// Waits until the process ends, starting again when a signal interrupts the wait, and reaps it.
// The result follows the shell's convention: exit 3 gives 3, death by SIGTERM (15) gives 143.
int WaitForProcess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A pid of 0 or -1 must not reach kill, which would take it for the caller's process group or for
// every process it may signal. Waiting afterwards means that the process no longer uses the folder
// when the caller removes it.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitForProcess(pid);
}

// Reads the "mode state" lines that the Modes function prints: "25 1" becomes states[25] = 1.
// Reading stops at the first thing that is no number, and an empty text gives an empty map.
ModeStates ParseModes(const std::string& text) {
  ModeStates states;
  std::istringstream lines(text);
  int mode = 0;
  int state = 0;
  while (lines >> mode >> state) states[mode] = state;
  return states;
}

}  // namespace

XtermSession::XtermSession(const XtermOptions& options) {
  std::string pattern = (fs::temp_directory_path() / "tgp-xterm-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, hence the modifiable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  const fs::path dir(directory_);
  fs::create_directory(dir / "run");
  WriteFile(dir / "modes.sh", kModesFunction);
  // With no script given, the program finds no companion in its folder. A given one loads modes.sh
  // first, so it can call Modes itself; the relative path holds as long as it is run from the
  // "run" folder.
  if (!options.companion_script.empty()) {
    const fs::path companion = dir / "run" / "HNTRUN.COM";
    WriteFile(companion, "#!/bin/bash\n. ../modes.sh\n" + options.companion_script);
    fs::permissions(companion, fs::perms::owner_all);
  }
  // Each number brings its own leading blank: modes 25 and 1049 give " 25 1049", which goes
  // straight after "Modes" in the script.
  std::string watched;
  for (const int mode : options.watched_modes) {
    watched += ' ';
    watched += std::to_string(mode);
  }
  // The order matters. The user's modes are set before the first Modes call, so that they count as
  // the state before the program. $? is saved at once, before the next command replaces it. The
  // exit status is written last: once it is there, modes.after is complete.
  WriteFile(dir / "session.sh",
            "cd " + ShellQuoted((dir / "run").string()) + " || exit\n" + ". ../modes.sh\n" +
                "tty > ../tty.name\n" + "printf " + ShellQuoted(options.user_modes) + "\n" +
                "Modes" + watched + " > ../modes.before\n" +
                (options.as_a_job ? kRunAsAJob : "") + ShellQuoted(TGP_E2E_PROGRAM) + "\n" +
                "status=$?\n" +
                "Modes" + watched + " > ../modes.after\n" +
                "echo $status > ../exit.status\n");

  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string server_log = (dir / "servers.log").string();
  // A constructor that throws gets no destructor call, so the pipe and the folder are cleared up
  // here.
  try {
    xvfb_pid_ = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                       "1024x768x24"},
                      EnvironmentWith({}), server_log, display_pipe[1]);
  } catch (...) {
    close(display_pipe[0]);
    close(display_pipe[1]);
    fs::remove_all(dir);
    throw;
  }
  // Xvfb must hold the only writing end: then the pipe reports its end if Xvfb dies, and the loop
  // below stops at once instead of running to the deadline.
  close(display_pipe[1]);
  // Xvfb writes the display it took, then a line end, once it accepts
  // clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kServerStart_ms);
  while (!number.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{display_pipe[0], POLLIN, 0};
    // The number may come in pieces, and short waits of 100 ms let the loop look at the deadline
    // again.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(display_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(display_pipe[0]);
  if (!number.ends_with('\n')) {
    Stop(xvfb_pid_);
    // The log is read before the folder that holds it is removed.
    const std::string log = ReadFile(server_log);
    fs::remove_all(dir);
    throw std::runtime_error("Xvfb did not start: " + log);
  }
  display_ = ":";
  // The line end is left out: "99\n" gives display ":99".
  display_.append(number, 0, number.size() - 1);

  // TERM comes from -tn, as EnvironmentWith has removed the inherited one. The log named here is
  // the one that OutputSize and WaitForOutput read.
  xterm_pid_ = Spawn(
      {"xterm", "-tn", options.term, "-geometry", "80x25", "-l", "-lf", (dir / "xterm.log").string(),
       // xterm's own defaults, stated so that no resource file can change
       // them: Alt sets the eighth bit of the key's character.
       "-xrm", "XTerm*eightBitInput: true", "-xrm", "XTerm*metaSendsEscape: false", "-xrm",
       "XTerm*altSendsEscape: false", "-e", "bash", (dir / "session.sh").string()},
      EnvironmentWith({"DISPLAY=" + display_, "LC_ALL=C.UTF-8"}), server_log);
}

// The xterm goes first, while the display it is a client of still exists. If it has already ended
// with its script, it stays unreaped until Stop waits for it, so its pid cannot have passed to
// another process. The error code keeps a failed removal from throwing out of the destructor.
XtermSession::~XtermSession() {
  Stop(xterm_pid_);
  Stop(xvfb_pid_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

// A size taken before an action can serve as `from` in WaitForOutput, so that earlier output does
// not match.
std::size_t XtermSession::OutputSize() const {
  return ReadFile(fs::path(directory_) / "xterm.log").size();
}

bool XtermSession::WaitForOutput(std::string_view text, int timeout_ms, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string log = ReadFile(fs::path(directory_) / "xterm.log");
    // The whole log is searched again each time, so a text that arrives in several writes is still
    // found. A match must begin at `from` or later; an empty text matches as soon as there is any
    // output beyond `from`.
    if (log.size() > from && log.find(text, from) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string XtermSession::Xdotool(std::vector<std::string> args) const {
  args.insert(args.begin(), "xdotool");
  const fs::path log = fs::path(directory_) / "xdotool.log";
  // Output and errors share this log, which is emptied on each call, so what is returned or thrown
  // belongs to this call alone.
  const pid_t xdotool = Spawn(args, EnvironmentWith({"DISPLAY=" + display_}), log.string(),
                              -1, /*truncate=*/true);
  if (WaitForProcess(xdotool) != 0) throw std::runtime_error("xdotool failed: " + ReadFile(log));
  return ReadFile(log);
}

void XtermSession::TypeKeys(std::string_view keys) {
  // No window manager gives the xterm the focus: it is set on the window
  // itself, and the keys then go through XTEST like a keyboard's (xterm
  // ignores keys sent to a window as events).
  const std::string found = Xdotool({"search", "--sync", "--class", "xterm"});
  Xdotool({"windowfocus", "--sync", found.substr(0, found.find('\n'))});
  // The names are split at blanks, so "Right Return" presses two keys, with a 30 ms delay given to
  // xdotool.
  std::vector<std::string> argv = {"key", "--delay", "30"};
  std::istringstream names{std::string(keys)};
  std::string name;
  while (names >> name) argv.push_back(name);
  Xdotool(argv);
}

std::optional<int> XtermSession::WaitForExit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string status = ReadFile(fs::path(directory_) / "exit.status");
    // The line end shows that the status has been written in full.
    if (status.ends_with('\n')) return std::stoi(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

pid_t XtermSession::ProgramPid() const {
  // The program is a descendant of the xterm: its script's child.
  std::vector<pid_t> pending = {xterm_pid_};
  // The search goes through all descendants, as the job parent adds a level between the script and
  // the program. The exe link holds a resolved path, so TGP_E2E_PROGRAM has to be one too. A child
  // that has forked but not yet executed the program still shows its parent's executable and does
  // not match.
  while (!pending.empty()) {
    const pid_t pid = pending.back();
    pending.pop_back();
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == fs::path(TGP_E2E_PROGRAM)) return pid;
    std::istringstream children(ReadFile("/proc/" + std::to_string(pid) + "/task/" +
                                         std::to_string(pid) + "/children"));
    pid_t child = 0;
    while (children >> child) pending.push_back(child);
  }
  return -1;
}

bool XtermSession::SignalProgram(int signal) {
  const pid_t pid = ProgramPid();
  return pid > 0 && kill(pid, signal) == 0;
}

// Asks from the test's own process, on the terminal the script named in tty.name. The answers
// arrive as terminal input, so anything else reading that terminal at the time may take them. A
// mode whose answer does not come within 5 seconds stays at -1.
ModeStates XtermSession::AskModes(const std::vector<int>& modes) const {
  std::string name = ReadFile(fs::path(directory_) / "tty.name");
  name = name.substr(0, name.find('\n'));
  // O_NOCTTY keeps the xterm's terminal from becoming the test's controlling terminal.
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  termios saved{};
  tcgetattr(fd, &saved);
  termios raw = saved;
  // The answer has no line end, so line mode would hold it back, and echo would show it on the
  // screen. With VMIN and VTIME at 0, read does not block; poll does the waiting.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  ModeStates states;
  for (const int mode : modes) {
    std::string query = "\x1b[?";
    query += std::to_string(mode);
    query += "$p";
    states[mode] = -1;
    if (write(fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) continue;
    // The answer: CSI ? mode ; state $ y.
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!reply.ends_with('y') && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char byte = 0;
      // One byte at a time, so that nothing after the closing y is taken from the input.
      if (read(fd, &byte, 1) == 1) reply += byte;
    }
    const std::size_t semicolon = reply.rfind(';');
    if (reply.ends_with("$y") && semicolon != std::string::npos) {
      // In "\x1b[?25;1$y" the text after the last semicolon is "1$y", from which stoi takes 1.
      states[mode] = std::stoi(reply.substr(semicolon + 1));
    }
  }
  tcsetattr(fd, TCSANOW, &saved);
  close(fd);
  return states;
}

ModeStates XtermSession::ModesBefore() const {
  return ParseModes(ReadFile(fs::path(directory_) / "modes.before"));
}

// Complete once WaitForExit has returned a status.
ModeStates XtermSession::ModesAfter() const {
  return ParseModes(ReadFile(fs::path(directory_) / "modes.after"));
}

// `file` is relative to the folder the program starts in, where a companion script can leave the
// output of its own Modes calls.
ModeStates XtermSession::ModesNoted(std::string_view file) const {
  return ParseModes(ReadFile(fs::path(directory_) / "run" / file));
}
