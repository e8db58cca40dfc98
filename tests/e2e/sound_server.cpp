#include "sound_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "child_process.h"

namespace fs = std::filesystem;

namespace {

// A real-time priority for the recorder, above every ordinary process and
// below the servers' own real-time threads where they have them.
constexpr int kRecorderPriority = 10;

// Raises the calling thread (and what it starts from now on) to
// kRecorderPriority under SCHED_FIFO, where that is permitted.
void RaiseToRealTime() {
  sched_param priority{};
  priority.sched_priority = kRecorderPriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

// Runs `args` with `environment` added and returns what it printed, or
// nothing when it did not exit with 0.
std::optional<std::string> Output(const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  const std::optional<TestUser>& user) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn(args, fds[1], fds[1], user, environment);
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (!ExitsWithZero(pid)) return std::nullopt;
  return text;
}

// PipeWire with a null sink of 48 kHz mono, at 48 kHz alone, and no
// devices of the machine's own: a wireplumber that watches for none.
constexpr char kPipeWireSink[] = R"(context.properties = {
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = tgp
          node.description = tgp
          media.class = Audio/Sink
          audio.rate = 48000
          audio.channels = 1
          audio.position = [ MONO ]
          monitor.channel-volumes = true
          object.linger = true
      }
    }
]
)";
constexpr char kNoDeviceMonitors[] =
    "alsa_monitor.enabled = false\n"
    "v4l2_monitor.enabled = false\n"
    "libcamera_monitor.enabled = false\n";
constexpr char kNoBluetoothMonitor[] = "bluez_monitor.enabled = false\n";

bool SuspendSink(const std::string& server_address, bool suspended) {
  return Succeeds(
      {"pactl", "--server=" + server_address, "suspend-sink", "tgp", suspended ? "1" : "0"});
}

bool Accepts(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::vector<ThreadState> Threads(pid_t pid) {
  std::vector<ThreadState> threads;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ThreadState thread{std::stoi(task.path().filename().string()), "", 0, false};
    std::getline(std::ifstream(task.path() / "comm"), thread.name);
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        thread.switches += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
    const int policy = sched_getscheduler(thread.id) & ~SCHED_RESET_ON_FORK;
    thread.real_time = policy == SCHED_RR || policy == SCHED_FIFO;
    threads.push_back(thread);
  }
  return threads;
}

long ContextSwitches(pid_t pid) {
  long total = 0;
  for (const ThreadState& thread : Threads(pid)) total += thread.switches;
  return total;
}

SoundServer::SoundServer(ServerKind kind, std::optional<TestUser> user)
    : kind_(kind), user_(user) {
  char pattern[] = "/tmp/tgp-sound-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  directory_ = pattern;
  chmod(directory_.c_str(), 0700);
  GiveFolderToUser();
  if (kind_ == ServerKind::kPulseAudio) {
    StartPulseAudio();
  } else {
    StartPipeWire();
  }
}

void SoundServer::StartPulseAudio() {
  const std::string config = directory_ + "/server.pa";
  std::ofstream(config) << "load-module module-null-sink sink_name=tgp rate=48000 channels=1 "
                           "format=s16le\n"
                           "load-module module-native-protocol-unix auth-anonymous=1\n";
  Launch();
}

void SoundServer::GiveFolderToUser() const {
  if (!user_) return;
  // A folder left root's shows as the user's server failing to start.
  std::error_code error;
  if (chown(directory_.c_str(), user_->uid, user_->gid) != 0) return;
  for (const auto& entry : fs::recursive_directory_iterator(directory_, error)) {
    if (lchown(entry.path().c_str(), user_->uid, user_->gid) != 0) return;
  }
}

void SoundServer::Launch() {
  const std::string config = directory_ + "/server.pa";
  const int log_fd = open((directory_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The server takes its runtime folder, and its home for the cookie, from
  // the environment; as root it runs too, with a warning, as a per-user
  // server.
  const std::string saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  const std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  setenv("HOME", directory_.c_str(), 1);
  GiveFolderToUser();
  // Verbose, for the underruns of each stream in its log, timed.
  launched_ns_ = NowNs();
  pid_ = Spawn({"pulseaudio", "-vvvv", "--log-time=1", "--daemonize=no", "-n",
                "--exit-idle-time=-1", "--system=no", "-F", config},
               log_fd, log_fd, user_);
  if (saved_home.empty()) unsetenv("HOME"); else setenv("HOME", saved_home.c_str(), 1);
  if (saved_runtime.empty()) {
    unsetenv("XDG_RUNTIME_DIR");
  } else {
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  }
  close(log_fd);
  const std::string socket_path = directory_ + "/pulse/native";
  for (int i = 0; i < 1000 && pid_ > 0; ++i) {
    if (Accepts(socket_path)) {
      ready_ = true;
      break;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(10'000);
  }
}

bool SoundServer::Restart() {
  ready_ = false;
  if (kind_ != ServerKind::kPulseAudio) {
    // Every process of it, the session bus too, and the sockets they leave.
    for (auto pid = pipewire_pids_.rbegin(); pid != pipewire_pids_.rend(); ++pid) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
    }
    pipewire_pids_.clear();
    std::error_code error;
    for (const char* socket : {"/bus", "/pipewire-0", "/pipewire-0.lock", "/pipewire-0-manager",
                               "/pipewire-0-manager.lock", "/pulse/native", "/recorder/native"}) {
      fs::remove(directory_ + socket, error);
    }
    StartPipeWire();
    return ready_;
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  Launch();
  return ready_;
}

void SoundServer::StartPipeWire() {
  const std::string config = directory_ + "/config";
  fs::create_directories(config + "/pipewire/pipewire.conf.d");
  fs::create_directories(config + "/wireplumber/main.lua.d");
  fs::create_directories(config + "/wireplumber/bluetooth.lua.d");
  if (kind_ != ServerKind::kPipeWireWithoutSink) {
    std::ofstream(config + "/pipewire/pipewire.conf.d/50-tgp-sink.conf") << kPipeWireSink;
  }
  std::ofstream(config + "/wireplumber/main.lua.d/60-tgp-no-devices.lua") << kNoDeviceMonitors;
  std::ofstream(config + "/wireplumber/bluetooth.lua.d/60-tgp-no-devices.lua")
      << kNoBluetoothMonitor;
  const std::string bus = "unix:path=" + directory_ + "/bus";
  // Logging at the level of information: the graph's xruns are in the log.
  std::vector<std::string> environment = {
      "XDG_RUNTIME_DIR=" + directory_, "PIPEWIRE_RUNTIME_DIR=" + directory_,
      "XDG_CONFIG_HOME=" + config,     "XDG_STATE_HOME=" + directory_ + "/state",
      "HOME=" + directory_,            "DBUS_SESSION_BUS_ADDRESS=" + bus,
      "PULSE_COOKIE=" + directory_ + "/cookie", "PIPEWIRE_DEBUG=3"};
  if (kind_ == ServerKind::kPipeWireWithoutPulse) {
    fs::create_directory(directory_ + "/recorder");
    chmod((directory_ + "/recorder").c_str(), 0700);
    environment.push_back("PULSE_RUNTIME_PATH=" + directory_ + "/recorder");
  }
  const int log_fd =
      open((directory_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  GiveFolderToUser();
  const auto start = [&](const std::vector<std::string>& args, const std::string& socket_path) {
    const pid_t pid = Spawn(args, log_fd, log_fd, user_, environment);
    if (pid <= 0) return false;
    pipewire_pids_.push_back(pid);
    for (int i = 0; i < 1000; ++i) {
      if (socket_path.empty() || Accepts(socket_path)) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pipewire_pids_.pop_back();
        return false;
      }
      usleep(10'000);
    }
    return false;
  };
  const bool without_sink = kind_ == ServerKind::kPipeWireWithoutSink;
  const bool started =
      start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
            directory_ + "/bus") &&
      start({"pipewire"}, directory_ + "/pipewire-0") && start({"wireplumber"}, "") &&
      (without_sink || start({"pipewire-pulse"}, Address().substr(5)));
  if (log_fd >= 0) close(log_fd);
  if (!started) return;
  if (without_sink) {
    ready_ = true;  // no sink for wireplumber to make the default
    return;
  }
  // Made the default sink, and ready once wireplumber says so.
  const std::vector<std::string> set_default = {"pw-metadata", "-n", "default", "0",
                                                "default.configured.audio.sink",
                                                R"({ "name": "tgp" })"};
  for (int i = 0; i < 500; ++i) {
    const std::optional<std::string> metadata =
        Output({"pw-metadata", "-n", "default", "0", "default.audio.sink"}, environment, user_);
    if (metadata && metadata->find("\"tgp\"") != std::string::npos &&
        Output(set_default, environment, user_)) {
      ready_ = true;
      return;
    }
    usleep(10'000);
  }
}

SoundServer::~SoundServer() {
  StopProcess(pid_);
  for (auto pid = pipewire_pids_.rbegin(); pid != pipewire_pids_.rend(); ++pid) {
    StopProcess(*pid);
  }
  // TGP_SOUND_LOGS names a folder that keeps each server's log, as
  // <test process>-<server>.log, for looking into a run afterwards.
  if (const char* keep = getenv("TGP_SOUND_LOGS"); keep != nullptr && !directory_.empty()) {
    static int servers = 0;
    std::error_code error;
    fs::copy_file(directory_ + "/server.log",
                  std::string(keep) + "/" + std::to_string(getpid()) + "-" +
                      std::to_string(servers++) + ".log",
                  fs::copy_options::overwrite_existing, error);
  }
  std::error_code error;
  if (!directory_.empty()) fs::remove_all(directory_, error);
}

std::string SoundServer::Log() const { return ReadText(directory_ + "/server.log"); }

std::optional<int> SoundServer::ProgramUnderruns() const {
  if (kind_ != ServerKind::kPulseAudio) return std::nullopt;
  // SDL names its stream so; the recorder's is parec's own.
  constexpr std::string_view kUnderrun = "Implicit underrun of 'Audio Stream'";
  const std::string log = Log();
  int count = 0;
  for (std::size_t at = log.find(kUnderrun); at != std::string::npos;
       at = log.find(kUnderrun, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<double> SoundServer::ProgramUnderrunTimesNs() const {
  std::vector<double> times_ns;
  if (kind_ != ServerKind::kPulseAudio) return times_ns;
  // Each line begins "(  seconds|  since the last line)".
  std::istringstream log(Log());
  std::string line;
  while (std::getline(log, line)) {
    if (line.find("Implicit underrun of 'Audio Stream'") == std::string::npos) continue;
    if (line.empty() || line[0] != '(') continue;
    times_ns.push_back(static_cast<double>(launched_ns_) + std::atof(line.c_str() + 1) * 1e9);
  }
  return times_ns;
}

std::string SoundServer::Address() const {
  if (kind_ == ServerKind::kPipeWireWithoutPulse) return "unix:" + directory_ + "/recorder/native";
  return "unix:" + directory_ + "/pulse/native";
}

void SoundServer::Export() const {
  setenv("XDG_RUNTIME_DIR", directory_.c_str(), 1);
  setenv("PULSE_COOKIE", (directory_ + "/cookie").c_str(), 1);
  if (kind_ == ServerKind::kPulseAudio) {
    setenv("PULSE_SERVER", Address().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    return;
  }
  setenv("PIPEWIRE_RUNTIME_DIR", directory_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + directory_ + "/bus").c_str(), 1);
  unsetenv("SDL_AUDIODRIVER");
  // As on a desktop that runs PipeWire: no PULSE_SERVER, which would be the
  // user naming a server, and PulseAudio's clients find pipewire-pulse in
  // the runtime folder.
  unsetenv("PULSE_SERVER");
  if (kind_ == ServerKind::kPipeWireWithoutPulse) {
    // Nothing answers there, as on a machine without pipewire-pulse; and no
    // PulseAudio client starts a server of its own instead.
    const std::string client_config = directory_ + "/client.conf";
    std::ofstream(client_config) << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", client_config.c_str(), 1);
  }
}

SinkRecorder::SinkRecorder(const SoundServer& server)
    : pipewire_(server.IsPipeWire()),
      server_address_(server.Address()),
      log_path_(server.RuntimeDir() + "/recorder.log") {
  int fds[2];
  if (!pipewire_ && !SuspendSink(server_address_, true)) return;
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Room for seconds of sound, should the reader fall behind for a while:
  // a recorder blocked on a full pipe would fall behind the server.
  fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  const int log_fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> command;
  if (pipewire_) {
    // The sink's monitor, in cycles of 256 samples, as pipewire-pulse asks
    // for a PulseAudio client's short fragment: the graph runs at what it
    // would for parec. Raw samples on standard output, unbuffered: through
    // a pipe, stdio would hold each fourth cycle back until the fifth.
    command = {"env",       "PIPEWIRE_RUNTIME_DIR=" + server.RuntimeDir(),
               "stdbuf",    "-o0",
               "pw-record", "--target=tgp",
               "--properties={ stream.capture.sink = true }",
               "--rate=48000", "--channels=1", "--format=s16", "--latency=256", "-"};
  } else {
    // A short fragment: the sink then runs with a short latency of its own,
    // and the recording arrives close to the time the sink takes it.
    command = {"parec", "--verbose", "--server=" + server_address_, "-d", "tgp.monitor",
               "--raw", "--rate=48000", "--channels=1", "--format=s16le", "--latency-msec=2"};
  }
  // The recorder is started from a thread raised for the purpose, and so
  // runs raised itself, with every thread it starts.
  std::thread([&] {
    RaiseToRealTime();
    pid_ = Spawn(command, fds[1], log_fd);
  }).join();
  if (log_fd >= 0) close(log_fd);
  close(fds[1]);
  fd_ = fds[0];
  reader_ = std::thread([this] {
    RaiseToRealTime();
    ReadLoop();
  });
}

SinkRecorder::~SinkRecorder() {
  StopProcess(pid_);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
}

void SinkRecorder::ReadLoop() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    const double arrived_ns = static_cast<double>(NowNs());
    if (got <= 0) return;
    const std::lock_guard lock(mutex_);
    std::string bytes = odd_byte_ + std::string(buffer, static_cast<std::size_t>(got));
    odd_byte_.clear();
    if (bytes.size() % 2 != 0) {
      odd_byte_ = bytes.substr(bytes.size() - 1);
      bytes.pop_back();
    }
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const auto low = static_cast<unsigned char>(bytes[i]);
      const auto high = static_cast<unsigned char>(bytes[i + 1]);
      samples_.push_back(static_cast<std::int16_t>(low | (high << 8)));
    }
    const double end_ns = static_cast<double>(samples_.size()) * 1e9 / SoundServer::kRateHz;
    origin_ns_ = std::min(origin_ns_, arrived_ns - end_ns);
    offsets_ns_.emplace_back(samples_.size(), arrived_ns - end_ns);
  }
}

double SinkRecorder::FallenBehindMs() const {
  const std::lock_guard lock(mutex_);
  if (offsets_ns_.empty()) return 0;
  const std::size_t recent = 2 * SoundServer::kRateHz;
  const std::size_t from = samples_.size() > recent ? samples_.size() - recent : 0;
  double least_recent_ns = 1e300;
  for (const auto& [end, offset_ns] : offsets_ns_) {
    if (end >= from) least_recent_ns = std::min(least_recent_ns, offset_ns);
  }
  return (least_recent_ns - origin_ns_) / 1e6;
}

bool SinkRecorder::WaitStarted(int timeout_ms) {
  if (pid_ < 0) return false;
  const std::int64_t deadline = NowNs() + std::int64_t{timeout_ms} * 1'000'000;
  if (!pipewire_) {
    // The sink resumes once the stream is there, and so at its latency.
    while (ReadText(log_path_).find("Stream successfully created") == std::string::npos) {
      if (NowNs() >= deadline) return false;
      usleep(2'000);
    }
    if (!SuspendSink(server_address_, false)) return false;
  }
  while (NowNs() < deadline) {
    {
      const std::lock_guard lock(mutex_);
      // A little more than the first fragment: the sink is running.
      if (samples_.size() > SoundServer::kRateHz / 20) return true;
    }
    usleep(5'000);
  }
  return false;
}

std::vector<std::int16_t> SinkRecorder::Samples() const {
  const std::lock_guard lock(mutex_);
  return samples_;
}

double SinkRecorder::SampleTimeNs(std::size_t n) const {
  const std::lock_guard lock(mutex_);
  // The stretches that end within a second after the sample, the first of
  // them the one that holds it.
  const auto first = std::upper_bound(
      offsets_ns_.begin(), offsets_ns_.end(), n,
      [](std::size_t sample, const std::pair<std::size_t, double>& stretch) {
        return sample < stretch.first;
      });
  double least_ns = 1e300;
  for (auto stretch = first;
       stretch != offsets_ns_.end() && stretch->first <= n + SoundServer::kRateHz; ++stretch) {
    least_ns = std::min(least_ns, stretch->second);
  }
  if (least_ns == 1e300) least_ns = origin_ns_;
  return least_ns + static_cast<double>(n) * 1e9 / SoundServer::kRateHz;
}

BusyCores::BusyCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) {
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

BusyCores::~BusyCores() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

BusyMachine::BusyMachine() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = Spawn({"bash", TGP_BUSY_MACHINE_SCRIPT}, fds[1], -1);
  close(fds[1]);
  // Its word that everything runs; an end of file first is a failure.
  std::string said;
  char buffer[64];
  const std::int64_t deadline_ns = NowNs() + std::int64_t{30'000} * 1'000'000;
  while (said.find("busy\n") == std::string::npos && NowNs() < deadline_ns) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  running_ = said.find("busy\n") != std::string::npos;
}

BusyMachine::~BusyMachine() {
  // The script stops its own on SIGTERM; SIGKILL after ten seconds would
  // leave them, but only if it hung.
  StopProcess(pid_, 10'000);
}
