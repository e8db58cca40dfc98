#pragma once
// A sound server of the test's own, with one 48 kHz mono null sink, and a
// recorder on that sink's monitor: the sound exactly as the server takes it
// from the program, with the time each stretch of it arrived.
//
// The server is PulseAudio, or PipeWire as most desktops run it: pipewire
// with wireplumber on a session bus of its own, and pipewire-pulse standing
// in for PulseAudio. Each server lives in a private runtime folder (mode
// 700), and every process it starts is stopped by its process id; nothing
// of the user's own sound set-up is touched.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_user.h"

enum class ServerKind {
  kPulseAudio,
  // pipewire, wireplumber (its device monitors off) and pipewire-pulse.
  kPipeWire,
  // The same, but pipewire-pulse serves the recorder alone, on a socket the
  // program does not look for: to the program, PipeWire without its
  // PulseAudio stand-in.
  kPipeWireWithoutPulse,
  // pipewire and wireplumber with no sink and no pipewire-pulse: a PipeWire
  // that only shares screens, beside a PulseAudio that plays the sound.
  kPipeWireWithoutSink,
};

class SoundServer {
 public:
  static constexpr int kRateHz = 48000;

  // With `user`, every process of the server runs as that user, in a
  // runtime folder of the user's (the test being root), as a desktop user
  // runs a server of their own.
  explicit SoundServer(ServerKind kind = ServerKind::kPulseAudio,
                       std::optional<TestUser> user = std::nullopt);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // False when the server did not start (its log says why).
  bool Ready() const { return ready_; }
  std::string Log() const;
  // How often the program's stream ran dry at the server so far, as
  // PulseAudio logs it: at the sink a gap is then in the program's sound,
  // not in the recording. Unknown on PipeWire.
  std::optional<int> ProgramUnderruns() const;
  // When it did, on the monotonic clock (to the server's millisecond, and
  // a few milliseconds late: the log's clock starts as the server does).
  std::vector<double> ProgramUnderrunTimesNs() const;
  // Points this process's environment, and so every program it starts from
  // now on, at this server. On PulseAudio it sets SDL_AUDIODRIVER to
  // pulseaudio and PULSE_SERVER to its socket; on PipeWire it leaves
  // SDL_AUDIODRIVER unset, SDL's own choice, for the test to set, and
  // PULSE_SERVER unset, as a desktop that runs PipeWire does.
  void Export() const;
  const std::string& RuntimeDir() const { return directory_; }
  bool IsPipeWire() const { return kind_ != ServerKind::kPulseAudio; }
  // The PulseAudio socket, as PULSE_SERVER and --server= take it: the
  // recorder's (see kPipeWireWithoutPulse).
  std::string Address() const;
  // For SIGSTOP and SIGCONT: a server that stops answering (PulseAudio).
  pid_t Pid() const { return pid_; }
  // Kills the server (SIGKILL, stopped or not; on PipeWire each of its
  // processes) and starts a new one on the same sockets, as when a crashed
  // server is started again; false when the new one did not start.
  bool Restart();

 private:
  void StartPulseAudio();
  void Launch();
  void StartPipeWire();

  // The runtime folder and all in it, for the server's user.
  void GiveFolderToUser() const;

  ServerKind kind_;
  std::optional<TestUser> user_;
  std::string directory_;
  std::int64_t launched_ns_ = 0;
  pid_t pid_ = -1;
  // PipeWire's processes, in the order they started: the session bus,
  // pipewire, wireplumber and pipewire-pulse. Stopped in reverse.
  std::vector<pid_t> pipewire_pids_;
  bool ready_ = false;
};

// A recorder of the sink's monitor, read through a pipe as it arrives: on
// PulseAudio `parec`, on PipeWire `pw-record`, a client of PipeWire's own,
// which needs no pipewire-pulse between it and the graph. The recorder, and
// the thread here that reads it, run at a real-time priority where that is
// permitted (as root): a recorder that falls behind on a busy machine loses
// whole cycles of the graph on PipeWire, which would read as tones cut
// short. So what is recorded is what the server took from the program.
//
// With no client asking for less, PulseAudio's null sink renders two
// seconds at a time, and a stream that connects meanwhile hears nothing
// until that block has run out. So there the sink is suspended while the
// recorder connects, and resumed once its stream is there: it starts over at
// the recorder's short latency, with nothing recorded from before.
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
  // time of the samples before it, as long as none of them was lost on the
  // way. The earliest bound of the stretches in the second after `n` is the
  // time: a recorder starved of the processor loses a cycle now and then,
  // and a bound from before the loss would read every later sound as that
  // much early (a click 13 ms after its key as one before it).
  double SampleTimeNs(std::size_t n) const;
  // How far the recording has fallen behind the sink's clock (ms): the
  // earliest arrival over the last two seconds against the earliest over
  // the whole. A whole cycle or more means the recording lost samples, and
  // every sound after it reads as that much early; a program that sent its
  // sound late leaves a gap of quiet in the recording instead.
  double FallenBehindMs() const;

 private:
  void ReadLoop();

  bool pipewire_ = false;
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
  // Each stretch's (arrival time - end at the nominal pace), by its end.
  std::vector<std::pair<std::size_t, double>> offsets_ns_;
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

// Keeps the machine busy as a developer's desktop is while the program
// plays, for as long as it lives: scripts/busy_machine.sh, which besides a
// spinner on every core runs a compiler on every core one compile after
// another, a sound server of its own with a client playing to it, and a
// disk written and flushed over and over. Stopped by its process id, and
// it stops each of its own by theirs.
class BusyMachine {
 public:
  BusyMachine();
  ~BusyMachine();
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

  // False when the load did not start within its time.
  bool Running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// The monotonic clock in nanoseconds.
std::int64_t NowNs();

// One thread of a process as it stands: its name, its context switches
// (voluntary and not) so far, and whether it runs under a real-time policy
// (SCHED_RR or SCHED_FIFO).
struct ThreadState {
  pid_t id;
  std::string name;
  long switches;
  bool real_time;
};
std::vector<ThreadState> Threads(pid_t pid);

// Context switches (voluntary and not) of all the threads of `pid` so far.
long ContextSwitches(pid_t pid);
