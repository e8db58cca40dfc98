#include "real_time_kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr char kRtkit[] = "/usr/libexec/rtkit-daemon";
constexpr char kPolkit[] = "/usr/lib/polkit-1/polkitd";
constexpr char kUnshare[] = "/usr/bin/unshare";
// polkit's rules folder for the machine's own rules, which the test's polkit
// sees replaced by the test's.
constexpr char kRulesFolder[] = "/etc/polkit-1/rules.d";

// Allows the test user what rtkit asks polkit for, as polkit allows it to
// the user of an active session.
std::string RealTimeRule() {
  return std::string(R"(polkit.addRule(function(action, subject) {
  if ((action.id == "org.freedesktop.RealtimeKit1.acquire-real-time" ||
       action.id == "org.freedesktop.RealtimeKit1.acquire-high-priority") &&
      subject.user == ")") +
         TestUser::kName + R"(") {
    return polkit.Result.YES;
  }
});
)";
}

// The system bus's own policy, as Debian's system.conf has it, with the
// policies of the services installed (rtkit's and polkit's among them), on
// a socket of the test's own and with no activation: the test starts each
// service itself.
std::string SystemBusConfig(const std::string& socket_path) {
  // The bus lets the last matching rule win, so the denials of owning names and of method calls
  // hold until a file from the included folders allows a service's own.
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=)" + socket_path + R"(</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
)";
}

// Whether `name` has an owner on the bus at `address`.
bool Owned(const std::string& address, const std::string& name) {
  // For a name without an owner the bus replies with an error, and dbus-send, which waits for the
  // reply because of --print-reply, then exits with a failure.
  return Succeeds({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:" + name},
                  {"DBUS_SYSTEM_BUS_ADDRESS=" + address});
}

// Reaps the child as it reports it, so a second call for the same pid returns false.
bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// Waits up to 10 s for `ready`, while `pid` runs.
template <typename Ready>
bool WaitFor(pid_t pid, Ready ready) {
  // 1000 rounds of 10 ms make the 10 s; the time `ready` itself takes comes on top.
  for (int i = 0; i < 1000; ++i) {
    if (ready()) return true;
    if (Exited(pid)) return false;
    usleep(10'000);
  }
  return false;
}

bool IsExecutable(const char* path) { return access(path, X_OK) == 0; }

// Copies the value, since a later setenv may overwrite what getenv points to; nullopt keeps an
// unset variable apart from an empty one.
std::optional<std::string> SavedVariable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void PutBack(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

std::optional<std::string> WhyNoRealTimeKit() {
  for (const char* program : {kRtkit, kPolkit, kUnshare}) {
    if (!IsExecutable(program)) return std::string(program) + " is not installed";
  }
  if (geteuid() != 0) return std::string("polkit's rules folder is mounted over as root only");
  if (!fs::is_directory(kRulesFolder)) return std::string(kRulesFolder) + " is missing";
  // rtkit runs as its own user with a limit on that user's threads, so that
  // a second one on the machine cannot start.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (name == "rtkit-daemon") {
      return "rtkit already runs here (process " + entry.path().filename().string() +
             "), and a second one cannot start beside it";
    }
  }
  return std::nullopt;
}

RealTimeKit::RealTimeKit(const TestUser& user) {
  char pattern[] = "/tmp/tgp-rtkit-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  directory_ = pattern;
  // The user reaches the system bus's socket here; its session bus lives
  // in a folder of its own within.
  chmod(directory_.c_str(), 0755);
  const std::string session = directory_ + "/session";
  fs::create_directory(session);
  chmod(session.c_str(), 0700);
  if (chown(session.c_str(), user.uid, user.gid) != 0) return;
  const std::string system_socket = directory_ + "/system_bus_socket";
  const std::string session_socket = session + "/bus";
  system_bus_ = "unix:path=" + system_socket;
  session_bus_ = "unix:path=" + session_socket;
  std::ofstream(directory_ + "/system.conf") << SystemBusConfig(system_socket);
  const std::string rules = directory_ + "/rules.d";
  fs::create_directory(rules);
  chmod(rules.c_str(), 0755);
  std::ofstream(rules + "/60-realtime.rules") << RealTimeRule();

  const std::string log_path = directory_ + "/log";
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::vector<std::string> on_system_bus = {"DBUS_SYSTEM_BUS_ADDRESS=" + system_bus_};
  const auto start = [&](const char* what, pid_t pid, const auto& ready) {
    if (pid > 0) pids_.push_back(pid);
    if (pid > 0 && WaitFor(pid, ready)) return true;
    std::ofstream(log_path, std::ios::app) << what << " did not start\n";
    return false;
  };
  ready_ =
      start("the system bus",
            Spawn({"dbus-daemon", "--nofork", "--nopidfile",
                   "--config-file=" + directory_ + "/system.conf"},
                  log_fd, log_fd),
            [&] { return fs::exists(system_socket); }) &&
      start("the session bus",
            Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                   "--address=" + session_bus_},
                  log_fd, log_fd, user),
            [&] { return fs::exists(session_socket); }) &&
      // polkit in a mount namespace of its own, where its rules folder is
      // the test's: unshare makes the namespace and execs the shell, which
      // mounts the folder and execs polkit, so that the id is polkit's.
      start("polkit",
            Spawn({kUnshare, "--mount", "--propagation", "private", "sh", "-c",
                   "mount --bind \"$0\" \"$1\" && exec \"$2\" --no-debug", rules, kRulesFolder,
                   kPolkit},
                  log_fd, log_fd, std::nullopt, on_system_bus),
            [&] { return Owned(system_bus_, "org.freedesktop.PolicyKit1"); }) &&
      // rtkit limits its own resources, a file size of 0 among them: its
      // output goes to /dev/null, which that limit leaves alone.
      start("rtkit", Spawn({kRtkit}, -1, -1, std::nullopt, on_system_bus),
            [&] { return Owned(system_bus_, "org.freedesktop.RealtimeKit1"); });
  if (log_fd >= 0) close(log_fd);
}

RealTimeKit::~RealTimeKit() {
  // Last started, first stopped: rtkit and polkit go before the bus they are connected to.
  for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) StopProcess(*pid);
  // Without Export nothing was saved, and putting back would unset the caller's variables.
  if (exported_) {
    PutBack("DBUS_SYSTEM_BUS_ADDRESS", saved_system_bus_);
    PutBack("DBUS_SESSION_BUS_ADDRESS", saved_session_bus_);
  }
  std::error_code error;
  if (!directory_.empty()) fs::remove_all(directory_, error);
}

std::string RealTimeKit::Log() const {
  std::ifstream in(directory_ + "/log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Call it once: a second call would save the test's own addresses as the ones to restore.
void RealTimeKit::Export() {
  exported_ = true;
  saved_system_bus_ = SavedVariable("DBUS_SYSTEM_BUS_ADDRESS");
  saved_session_bus_ = SavedVariable("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", session_bus_.c_str(), 1);
}
