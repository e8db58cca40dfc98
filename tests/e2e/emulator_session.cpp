#include "emulator_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "job_parent.h"
#include "scratch_files.h"
#include "support/waits.h"

extern char** environ;

namespace {


namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kServerStart_ms = 20000;

// The shell's side of asking the terminal, read without echo from the
// terminal itself:
// - Modes: DECRQM for each mode named, as "mode state" lines; the terminal
//   answers CSI ? mode ; state $ y.
// - CursorStyle: DECRQSS for the cursor's style, DECSCUSR's parameter or -1;
//   the terminal answers DCS 1 $ r Ps SP q ST.
// - Colours: OSC 4 for each palette entry named, as "entry rgb:..." lines;
//   the terminal answers in the question's form, ended by BEL (xterm, VTE)
//   or by ST whatever the question's end (kitty): `colour_answer_end`.
// - ReadKeys FILE: notes FILE.ready, reads what one key sends (raw), and
//   writes its bytes in hexadecimal to FILE.
constexpr const char* kShellFunctions = R"(Modes() {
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
CursorStyle() {
  local saved reply
  saved=$(stty -g < /dev/tty)
  stty -icanon -echo < /dev/tty
  printf '\033P$q q\033\\' > /dev/tty
  if IFS= read -r -d '\' -t 5 reply < /dev/tty; then
    reply=${reply#*1\$r}
    reply=${reply%% q*}
  fi
  if [[ "$reply" =~ ^[0-9]+$ ]]; then echo "$reply"; else echo -1; fi
  stty "$saved" < /dev/tty
}
Colours() {
  local saved entry reply
  saved=$(stty -g < /dev/tty)
  stty -icanon -echo < /dev/tty
  for entry in "$@"; do
    printf '\033]4;%s;?\007' "$entry" > /dev/tty
    if IFS= read -r -d "$colour_answer_end" -t 5 reply < /dev/tty; then
      reply=${reply%$'\033'}
      printf '%s %s\n' "$entry" "${reply##*;}"
    else
      printf '%s -\n' "$entry"
    fi
  done
  stty "$saved" < /dev/tty
}
ReadKeys() {
  local saved first rest
  saved=$(stty -g < /dev/tty)
  stty raw -echo < /dev/tty
  : > "$1.ready"
  IFS= read -r -d '' -n 1 -t 60 first < /dev/tty
  IFS= read -r -d '' -n 8 -t 1 rest < /dev/tty
  stty "$saved" < /dev/tty
  printf '%s' "$first$rest" | od -An -tx1 | tr -s ' \n' '  ' | sed 's/^ //; s/ $//' > "$1.part"
  mv "$1.part" "$1"
}
)";

// kitty's settings for a session: what could differ from one run or
// machine to the next held fixed (font, size, cursor), and nothing that
// talks to anything but the window (remote control, update checks, the
// shell's integration, bells).
constexpr const char* kKittyConfig = R"(linux_display_server x11
font_family DejaVu Sans Mono
font_size 12
remember_window_size no
initial_window_width 80c
initial_window_height 25c
window_padding_width 0
placement_strategy center
hide_window_decorations yes
cursor_shape block
cursor_blink_interval 0.5
cursor_stop_blinking_after 0
allow_remote_control no
update_check_interval 0
shell_integration disabled
startup_session none
enable_audio_bell no
visual_bell_duration 0
confirm_os_window_close 0
term xterm-kitty
)";

// qterminal's settings for a session: its stock colours and cursor, and a
// window that is the grid of cells alone (no menu, tab or scroll bar, no
// margin), 80x25 cells of DejaVu Sans Mono 12 (10x21 pixels), kept as set.
constexpr const char* kQterminalConfig = R"([General]
AskOnExit=false
Borderless=true
HideTabBarWithOneTab=true
TabBarless=true
MenuVisible=false
ScrollbarPosition=0
TerminalMargin=0
SaveSizeOnExit=false
SavePosOnExit=false
fontFamily=DejaVu Sans Mono
fontSize=12
showTerminalSizeHint=false
UseBookmarks=false
BookmarksVisible=false
highlightCurrentTerminal=false

[MainWindow]
fixedSize=@Size(800 525)
pos=@Point(0 0)
)";

// GNU screen's settings: the alternate screen for full-screen programs, and
// nothing shown but the window.
constexpr const char* kScreenConfig = "altscreen on\nstartup_message off\nhardstatus off\n";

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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(failed));
  }
  return pid;
}

int WaitForProcess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit status of `pid` once it ends within `limit`; past that it is
// killed, and there is none.
std::optional<int> WaitForProcessWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      WaitForProcess(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitForProcessWithin(pid, std::chrono::seconds(5));
}

ModeStates ParseModes(const std::string& text) {
  ModeStates states;
  std::istringstream lines(text);
  int mode = 0;
  int state = 0;
  while (lines >> mode >> state) states[mode] = state;
  return states;
}

ColourStates ParseColours(const std::string& text) {
  ColourStates states;
  std::istringstream lines(text);
  int entry = 0;
  std::string colour;
  while (lines >> entry >> colour) states[entry] = colour;
  return states;
}

int ParseNumber(const std::string& text) {
  std::istringstream in(text);
  int number = -1;
  in >> number;
  return in ? number : -1;
}

std::string Joined(const std::vector<int>& numbers) {
  std::string joined;
  for (const int number : numbers) joined += ' ' + std::to_string(number);
  return joined;
}

// The script the emulator runs: the user's shell, as the options have it.
std::string SessionScript(const EmulatorOptions& options, const fs::path& dir) {
  const std::string modes = "Modes" + Joined(options.watched_modes);
  const std::string colours = "Colours" + Joined(options.watched_colours);
  auto asked = [&](const char* when) {
    std::string asks = modes + " > ../modes." + when + "\n";
    if (options.asks_cursor_style) asks += std::string("CursorStyle > ../cursor.") + when + "\n";
    return asks + colours + " > ../colours." + when + "\n";
  };
  std::string script = "cd " + ShellQuoted((dir / "run").string()) + " || exit\n" +
                       ". ../functions.sh\n" + "tty > ../tty.name\n" +
                       "export TERM=" + ShellQuoted(options.term) + "\n";
  for (const std::string& variable : options.environment) {
    script += "export " + ShellQuoted(variable) + "\n";
  }
  script += "printf " + ShellQuoted(options.user_modes) + "\n";
  if (options.reads_keys) script += "ReadKeys ../keys.before\n";
  script += asked("before");
  // The program's own run: in the window's shell, or in a window of GNU
  // screen's, cleared, whose shell notes the status and waits to be let go.
  std::string run;
  if (options.job_control) run += "set -m\n";
  run += (options.as_a_job ? kRunAsAJob : "") + ShellQuoted(TGP_E2E_PROGRAM) + "\n" +
         "status=$?\n";
  if (options.job_control) {
    // Stopped, the program is the shell's job: noted, and continued.
    run += "while [ -n \"$(jobs -sp)\" ]; do\n"
           "  echo stopped >> ../stops\n"
           "  fg > /dev/null\n"
           "  status=$?\n"
           "done\n"
           "set +m\n";
  }
  if (options.under_screen) {
    WriteFile(dir / "inside-screen.sh",
              "cd " + ShellQuoted((dir / "run").string()) + " || exit\n" +
                  (options.screen_term.empty()
                       ? std::string()
                       : "export TERM=" + ShellQuoted(options.screen_term) + "\n") +
                  "printf '\\033[H\\033[2J'\n" + run + "echo $status > ../exit.status\n" +
                  "for i in $(seq 1200); do [ -e ../leave ] && break; sleep 0.1; done\n");
    WriteFile(dir / "screenrc", kScreenConfig);
    fs::create_directory(dir / "screens");
    fs::permissions(dir / "screens", fs::perms::owner_all, fs::perm_options::replace);
    script += "export SCREENDIR=" + ShellQuoted((dir / "screens").string()) + "\n" +
              "screen -c ../screenrc bash ../inside-screen.sh\n" + asked("after") +
              ": > ../screen.ended\n";
  } else {
    script += run + asked("after") + "echo $status > ../exit.status\n";
  }
  if (options.reads_keys) script += "ReadKeys ../keys.after\n";
  if (options.keeps_window) script += "exec sleep 600\n";
  return script;
}

}  // namespace

EmulatorSession::EmulatorSession(const EmulatorOptions& options) : emulator_(options.emulator) {
  std::string pattern = (fs::temp_directory_path() / "tgp-emulator-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  const fs::path dir(directory_);
  fs::create_directory(dir / "run");
  const std::string colour_answer_end =
      emulator_ == Emulator::kKitty ? "colour_answer_end='\\'\n" : "colour_answer_end=$'\\a'\n";
  WriteFile(dir / "functions.sh", colour_answer_end + kShellFunctions);
  if (!options.companion_script.empty()) {
    const fs::path companion = dir / "run" / "HNTRUN.COM";
    WriteFile(companion, "#!/bin/bash\n. ../functions.sh\n" + options.companion_script +
                             "\n: > ../companion.ended\n");
    fs::permissions(companion, fs::perms::owner_all);
  }
  WriteFile(dir / "session.sh", SessionScript(options, dir));

  int display_pipe[2];
  if (pipe2(display_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string server_log = (dir / "servers.log").string();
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
  close(display_pipe[1]);
  // Xvfb writes the display it took, then a line end, once it accepts
  // clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kServerStart_ms);
  while (!number.ends_with('\n') && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{display_pipe[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(display_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(display_pipe[0]);
  if (!number.ends_with('\n')) {
    Stop(xvfb_pid_);
    const std::string log = ReadFile(server_log);
    fs::remove_all(dir);
    throw std::runtime_error("Xvfb did not start: " + log);
  }
  display_ = ":";
  display_.append(number, 0, number.size() - 1);

  const std::string session = (dir / "session.sh").string();
  const std::vector<std::string> env =
      EnvironmentWith({"DISPLAY=" + display_, "LC_ALL=C.UTF-8"});
  switch (emulator_) {
    case Emulator::kXterm: {
      std::vector<std::string> argv = {
          "xterm", "-tn", options.term, "-geometry", "80x25", "-l", "-lf",
          (dir / "xterm.log").string(),
          // xterm's own defaults, stated so that no resource file can
          // change them: Alt sets the eighth bit of the key's character.
          "-xrm", "XTerm*eightBitInput: true", "-xrm", "XTerm*metaSendsEscape: false", "-xrm",
          "XTerm*altSendsEscape: false"};
      if (!options.xterm_font.empty()) {
        argv.insert(argv.end(), {"-fa", options.xterm_font, "-fs", "12"});
      }
      argv.insert(argv.end(), {"-e", "bash", session});
      emulator_pid_ = Spawn(argv, env, server_log);
      break;
    }
    case Emulator::kXfce4Terminal: {
      // Its stock settings: a configuration folder of its own, empty. No
      // menu, tool or scroll bar, so that the window is the grid of cells.
      fs::create_directory(dir / "config");
      std::vector<std::string> vte_env = env;
      vte_env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
      vte_env.push_back("NO_AT_BRIDGE=1");
      emulator_pid_ = Spawn({"xfce4-terminal", "--disable-server", "--geometry", "80x25",
                             "--hide-menubar", "--hide-toolbar", "--hide-scrollbar", "-x",
                             "bash", session},
                            vte_env, server_log);
      break;
    }
    case Emulator::kKitty: {
      // A configuration of the session's own instead of the user's, and
      // folders of its own for what kitty keeps at run time. kitty needs
      // OpenGL 3.3, which Mesa's software renderer gives it on Xvfb.
      for (const char* folder : {"config", "cache", "runtime"}) {
        fs::create_directory(dir / folder);
      }
      fs::permissions(dir / "runtime", fs::perms::owner_all);
      WriteFile(dir / "config" / "kitty.conf", kKittyConfig);
      std::vector<std::string> kitty_env = env;
      for (const std::string& variable :
           {"XDG_CONFIG_HOME=" + (dir / "config").string(),
            "KITTY_CONFIG_DIRECTORY=" + (dir / "config").string(),
            "XDG_CACHE_HOME=" + (dir / "cache").string(),
            "KITTY_CACHE_DIRECTORY=" + (dir / "cache").string(),
            "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
            std::string("LIBGL_ALWAYS_SOFTWARE=1")}) {
        kitty_env.push_back(variable);
      }
      emulator_pid_ = Spawn({"kitty", "--config", (dir / "config" / "kitty.conf").string(),
                             "bash", session},
                            kitty_env, server_log);
      break;
    }
    case Emulator::kQterminal: {
      // Its settings in a folder of the session's own.
      fs::create_directories(dir / "config" / "qterminal.org");
      fs::create_directory(dir / "runtime");
      fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
      WriteFile(dir / "config" / "qterminal.org" / "qterminal.ini", kQterminalConfig);
      std::vector<std::string> qt_env = env;
      qt_env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
      qt_env.push_back("XDG_RUNTIME_DIR=" + (dir / "runtime").string());
      qt_env.push_back("QT_QPA_PLATFORM=xcb");
      emulator_pid_ = Spawn({"qterminal", "-e", "bash " + session}, qt_env, server_log);
      break;
    }
    case Emulator::kMlterm: {
      // Its stock settings but for the font, which mlterm reads from the
      // home folder: one of the session's own.
      fs::create_directories(dir / "home" / ".mlterm");
      WriteFile(dir / "home" / ".mlterm" / "aafont", "DEFAULT=DejaVu Sans Mono\n");
      std::vector<std::string> ml_env;
      for (const std::string& variable : env) {
        if (!variable.starts_with("HOME=")) ml_env.push_back(variable);
      }
      ml_env.push_back("HOME=" + (dir / "home").string());
      emulator_pid_ = Spawn({"mlterm", "-g", "80x25", "--sb=false", "--term=" + options.term,
                             "-w", "16", "-e", "bash", session},
                            ml_env, server_log);
      break;
    }
  }
}

EmulatorSession::~EmulatorSession() {
  Stop(emulator_pid_);
  Stop(xvfb_pid_);
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

std::size_t EmulatorSession::OutputSize() const {
  if (emulator_ != Emulator::kXterm) throw std::logic_error("only xterm keeps a log");
  return ReadFile(fs::path(directory_) / "xterm.log").size();
}

bool EmulatorSession::WaitForOutput(std::string_view text, int timeout_ms, std::size_t from) {
  if (emulator_ != Emulator::kXterm) throw std::logic_error("only xterm keeps a log");
  return WaitUntil(
      [&] {
        const std::string log = ReadFile(fs::path(directory_) / "xterm.log");
        return log.size() > from && log.find(text, from) != std::string::npos;
      },
      timeout_ms, kPollInterval);
}

std::string EmulatorSession::Xdotool(std::vector<std::string> args) const {
  args.insert(args.begin(), "xdotool");
  const fs::path log = fs::path(directory_) / "xdotool.log";
  // A --sync waits for the window to show or take the focus, for ever if
  // the X server never says so: such a step is taken again, a few times.
  const bool waits = std::find(args.begin(), args.end(), "--sync") != args.end();
  for (int attempt = 0; attempt < (waits ? 3 : 1); ++attempt) {
    const pid_t xdotool = Spawn(args, EnvironmentWith({"DISPLAY=" + display_}), log.string(),
                                -1, /*truncate=*/true);
    const std::optional<int> status = WaitForProcessWithin(xdotool, std::chrono::seconds(10));
    if (!status) continue;
    if (*status != 0) throw std::runtime_error("xdotool failed: " + ReadFile(log));
    return ReadFile(log);
  }
  throw std::runtime_error("xdotool did not finish: " + args.at(1));
}

std::string EmulatorSession::Window() const {
  if (window_.empty()) {
    // The emulator's window that is shown: xfce4-terminal has a hidden one
    // besides.
    const std::string found =
        Xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(emulator_pid_)});
    window_ = found.substr(0, found.find('\n'));
  }
  return window_;
}

void EmulatorSession::Focus() {
  // No window manager gives the emulator the focus: it is set on the
  // window itself.
  Xdotool({"windowfocus", "--sync", Window()});
}

void EmulatorSession::TypeKeys(std::string_view keys) {
  // The keys then go through XTEST like a keyboard's (xterm ignores keys
  // sent to a window as events).
  Focus();
  std::vector<std::string> argv = {"key", "--delay", "30"};
  std::istringstream names{std::string(keys)};
  std::string name;
  while (names >> name) argv.push_back(name);
  Xdotool(argv);
}

WindowPicture EmulatorSession::Picture() const {
  const fs::path picture = fs::path(directory_) / "window.xwd";
  const pid_t xwd = Spawn({"xwd", "-silent", "-id", Window()},
                          EnvironmentWith({"DISPLAY=" + display_}), picture.string(), -1,
                          /*truncate=*/true);
  if (WaitForProcess(xwd) != 0) throw std::runtime_error("xwd failed");
  return WindowPicture(picture);
}

bool EmulatorSession::WaitForTitle(int timeout_ms, bool shown) const {
  return WaitUntil(
      [&] {
        // A block of the banner's band and one of the menu panel's, both light
        // gray, and a blank of the first menu item, black: whichever colours
        // the user's own screen has, it has not these.
        const WindowPicture picture = Picture();
        const Rgb band = picture.CellCentre(3, 6);
        const Rgb panel = picture.CellCentre(40, 14);
        const Rgb item = picture.CellCentre(13, 15);
        const bool title = band == panel && band.red > 0x80 && band.green > 0x80 &&
                           band.blue > 0x80 && item.red < 0x40 && item.green < 0x40 &&
                           item.blue < 0x40;
        return title == shown;
      },
      timeout_ms, kPollInterval);
}

bool EmulatorSession::WaitForFile(std::string_view name, int timeout_ms) const {
  const fs::path path = fs::path(directory_) / name;
  return WaitUntil([&] { return fs::exists(path); }, timeout_ms, kPollInterval);
}

std::string EmulatorSession::KeyReadByShell(std::string_view when, std::string_view keys,
                                            int timeout_ms) {
  const std::string file = "keys." + std::string(when);
  if (!WaitForFile(file + ".ready", timeout_ms)) return {};
  TypeKeys(keys);
  if (!WaitForFile(file, timeout_ms)) return {};
  const std::string bytes = ReadFile(fs::path(directory_) / file);
  return bytes.substr(0, bytes.find('\n'));
}

std::optional<int> EmulatorSession::WaitForExit(int timeout_ms) {
  std::string status;
  if (!WaitUntil(
          [&] {
            status = ReadFile(fs::path(directory_) / "exit.status");
            return status.ends_with('\n');
          },
          timeout_ms, kPollInterval)) {
    return std::nullopt;
  }
  return std::stoi(status);
}

pid_t EmulatorSession::ProgramPid() const {
  // The program is a descendant of the emulator: its script's child.
  std::vector<pid_t> pending = {emulator_pid_};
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

std::string EmulatorSession::TtyName() const {
  const std::string name = ReadFile(fs::path(directory_) / "tty.name");
  return name.substr(0, name.find('\n'));
}

bool EmulatorSession::WaitForProgram(int timeout_ms) const {
  return WaitUntil(
      [&] {
        const pid_t pid = ProgramPid();
        if (pid < 0) return false;
        const std::string children =
            ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        if (children.find_first_not_of(' ') != std::string::npos) return false;
        const int fd = open(TtyName().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        termios settings{};
        const bool raw = tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
        close(fd);
        return raw;
      },
      timeout_ms, kPollInterval);
}

bool EmulatorSession::SignalProgram(int signal) {
  const pid_t pid = ProgramPid();
  return pid > 0 && kill(pid, signal) == 0;
}

namespace {

// Writes `question` to the terminal `fd` and collects its answer until
// `done` holds for it, for at most five seconds.
template <typename Done>
std::string Answer(int fd, const std::string& question, Done done) {
  std::string reply;
  if (write(fd, question.data(), question.size()) != static_cast<ssize_t>(question.size())) {
    return reply;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done(reply) && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char byte = 0;
    if (read(fd, &byte, 1) == 1) reply += byte;
  }
  return reply;
}

// The terminal's device, without echo or line editing for as long as it
// lives.
class QuietTerminal {
 public:
  explicit QuietTerminal(const std::string& name)
      : fd_(open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + name);
    tcgetattr(fd_, &saved_);
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
  }
  ~QuietTerminal() {
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
  termios saved_{};
};

}  // namespace

ModeStates EmulatorSession::AskModes(const std::vector<int>& modes) const {
  const QuietTerminal terminal(TtyName());
  ModeStates states;
  for (const int mode : modes) {
    // The answer: CSI ? mode ; state $ y.
    const std::string reply = Answer(terminal.Fd(), "\x1b[?" + std::to_string(mode) + "$p",
                                     [](const std::string& r) { return r.ends_with('y'); });
    const std::size_t semicolon = reply.rfind(';');
    states[mode] = reply.ends_with("$y") && semicolon != std::string::npos
                       ? std::stoi(reply.substr(semicolon + 1))
                       : -1;
  }
  return states;
}

int EmulatorSession::AskCursorStyle() const {
  const QuietTerminal terminal(TtyName());
  // The answer: DCS 1 $ r Ps SP q ST.
  const std::string reply = Answer(terminal.Fd(), "\x1bP$q q\x1b\\",
                                   [](const std::string& r) { return r.ends_with("\x1b\\"); });
  const std::size_t start = reply.find("1$r");
  return start == std::string::npos ? -1 : ParseNumber(reply.substr(start + 3));
}

ModeStates EmulatorSession::ModesBefore() const {
  return ParseModes(ReadFile(fs::path(directory_) / "modes.before"));
}

ModeStates EmulatorSession::ModesAfter() const {
  return ParseModes(ReadFile(fs::path(directory_) / "modes.after"));
}

int EmulatorSession::CursorStyleBefore() const {
  return ParseNumber(ReadFile(fs::path(directory_) / "cursor.before"));
}

int EmulatorSession::CursorStyleAfter() const {
  return ParseNumber(ReadFile(fs::path(directory_) / "cursor.after"));
}

ColourStates EmulatorSession::ColoursBefore() const {
  return ParseColours(ReadFile(fs::path(directory_) / "colours.before"));
}

ColourStates EmulatorSession::ColoursAfter() const {
  return ParseColours(ReadFile(fs::path(directory_) / "colours.after"));
}

bool EmulatorSession::LeaveScreen(int timeout_ms) {
  WriteFile(fs::path(directory_) / "leave", "");
  return WaitForFile("screen.ended", timeout_ms);
}

int EmulatorSession::StopsSeenByShell() const {
  const std::string stops = ReadFile(fs::path(directory_) / "stops");
  return static_cast<int>(std::count(stops.begin(), stops.end(), '\n'));
}

ModeStates EmulatorSession::ModesNoted(std::string_view file) const {
  return ParseModes(ReadFile(fs::path(directory_) / "run" / file));
}

int EmulatorSession::CursorStyleNoted(std::string_view file) const {
  return ParseNumber(ReadFile(fs::path(directory_) / "run" / file));
}
