#pragma once
// A PulseAudio server of the test's own, with one 48 kHz mono null sink,
// and a recorder on that sink's monitor: the sound exactly as the server
// takes it from the program, with the time each stretch of it arrived.
//
// Each server lives in a private runtime folder (mode 700) and is stopped
// by its process id; nothing of the user's own sound set-up is touched.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SoundServer {
 public:
  static constexpr int kRateHz = 48000;

  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // False when the server did not start (its log says why).
  bool Ready() const { return ready_; }
  std::string Log() const;
  // Points this process's environment, and so every program it starts from
  // now on, at this server.
  void Export() const;
  const std::string& RuntimeDir() const { return directory_; }
  // The server's socket, as PULSE_SERVER and --server= take it.
  std::string Address() const { return "unix:" + directory_ + "/pulse/native"; }
  // For SIGSTOP and SIGCONT: a server that stops answering.
  pid_t Pid() const { return pid_; }
  // Kills the server (SIGKILL, stopped or not) and starts a new one on the
  // same socket, as when a crashed server is started again; false when the
  // new one did not start.
  bool Restart();

 private:
  void Launch();

  std::string directory_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// `parec` on the sink's monitor, read through a pipe as it arrives.
//
// With no client asking for less, the null sink renders two seconds at a
// time, and a stream that connects meanwhile hears nothing until that block
// has run out. So the sink is suspended while the recorder connects, and
// resumed once its stream is there: it starts over at the recorder's short
// latency, with nothing recorded from before.
class SinkRecorder {
 public:
  explicit SinkRecorder(const SoundServer& server);
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // Waits until the recording has started to grow at the recorder's short
  // latency; false after `timeout_ms`.
  bool WaitStarted(int timeout_ms);
  std::vector<std::int16_t> Samples() const;
  // When sample `n` reached the sink, on the monotonic clock: the sink runs
  // at exactly 48 kHz on that clock, so every stretch that arrives bounds the
  // time of all its samples, and the earliest bound holds for the whole
  // recording.
  double SampleTimeNs(std::size_t n) const;

 private:
  void ReadLoop();

  std::string server_address_;
  std::string log_path_;  // parec's own account, which tells when its stream is up
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::string odd_byte_;
  // Least (arrival time - end of the stretch at the nominal pace) so far.
  double origin_ns_ = 1e300;
};

// Loads every core with a process that only spins, for as long as it lives.
class BusyCores {
 public:
  BusyCores();
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The monotonic clock in nanoseconds.
std::int64_t NowNs();

// Context switches (voluntary and not) of all the threads of `pid` so far.
long ContextSwitches(pid_t pid);
