// The speaker on each sound server and driver, as the server takes it: a
// server of the benchmark's own (PulseAudio, or PipeWire with
// pipewire-pulse) with a 48 kHz mono null sink, its monitor recorded, and
// the program in a pseudo-terminal with one of SDL's drivers: one table
// each, in one run.
//
//   bench_sound [path/to/tgp] [--keys N] [--rested N] [--runs N] [--busy 1] [--setup N]
//               [--background 1] [--after-load 1]
//
// --setup N measures only the Nth of the setups below (from 1).
// With --busy 1 every core is kept busy by a process of its own meanwhile.
// With --background 1 half the cores are, by processes at nice 19: a load
// average of half the cores, while a program of ordinary priority still
// gets a core.
// With --after-load 1 every core is kept busy while the program starts,
// plays its intro and clicks for ten keys; then the load ends, and the keys
// measured come a minute after.
//
// Onset latency is from the key's byte written to the terminal to the first
// sample of its click reaching the sink; lengths are read from the edges of
// the recorded square wave.
//
// Beside the program, on the same server and driver in the same run, the
// floor program (floor_click.cpp, built beside this benchmark) takes the
// same keys: the least latency SDL gives there. Each table shows both, and
// what the program's stream did over the run: how often it ran dry at the
// server (PulseAudio logs it), and how far its latency grew from the first
// keys to the last.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "figure_table.h"
#include "pty_session.h"
#include "sound_server.h"
#include "square_wave.h"
#include "walkthrough.h"

namespace {

using square_wave::Sound;

void SleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

std::int64_t NsOf(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

struct SoundFigures {
  std::vector<double> onset_ms, rested_onset_ms, click_error_ms, intro_error_ms, intro_total_error_ms,
      rest_wakeups_per_s;
  // The latency's growth over a run: the median of its last keys less that
  // of its first.
  std::vector<double> onset_growth_ms;
  std::vector<double> underruns;  // of the program's stream, per run, where the server tells
  std::vector<double> floor_onset_ms, floor_click_error_ms, floor_underruns;
  std::string floor_driver;
  std::vector<std::string> problems;
};

// The first sound that starts at the sink after `after_ns`, or up to 5 ms
// before it: the recording's times are a bound a fraction of a millisecond
// off, and the floor program's click can follow its key that closely.
const Sound* SoundAfter(const std::vector<Sound>& sounds, const SinkRecorder& recorder,
                        std::int64_t after_ns) {
  constexpr double kSlackNs = 5e6;
  for (const Sound& sound : sounds) {
    if (recorder.SampleTimeNs(sound.first) > static_cast<double>(after_ns) - kSlackNs) {
      return &sound;
    }
  }
  return nullptr;
}

constexpr std::size_t kGrowthKeys = 10;

double OnsetGrowthMs(const std::vector<double>& onsets) {
  const std::vector<double> first(onsets.begin(), onsets.begin() + kGrowthKeys);
  const std::vector<double> last(onsets.end() - kGrowthKeys, onsets.end());
  return Median(last) - Median(first);
}

// The floor program, built beside this benchmark.
std::string FloorPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "floor_click").string();
}

// Keys of one code each, a quarter of a second apart with a few
// milliseconds more at random, so that they fall anywhere in a buffer.
std::vector<std::int64_t> SendKeys(PtySession& session, int keys) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> spread_ms(0, 10);
  std::vector<std::int64_t> key_ns;
  for (int k = 0; k < keys; ++k) {
    key_ns.push_back(NsOf(session.Send(k % 2 == 0 ? "M" : "K")));
    SleepMs(250 + spread_ms(random));
  }
  return key_ns;
}

// Each key's click: how long after the key it started at the sink, and how
// far its length was off.
void MeasureClicks(const std::vector<Sound>& sounds, const SinkRecorder& recorder,
                   const std::vector<std::int64_t>& sent, std::vector<double>& onsets,
                   std::vector<double>& length_errors, std::vector<std::string>& problems,
                   const std::string& whose) {
  for (std::size_t key = 0; key < sent.size(); ++key) {
    const std::int64_t at_ns = sent[key];
    // Keys are a quarter of a second apart: a sound further on is the
    // next key's.
    constexpr double kLostAfterMs = 150;
    const Sound* click = SoundAfter(sounds, recorder, at_ns);
    const double onset_ms =
        click == nullptr ? kLostAfterMs
                         : (recorder.SampleTimeNs(click->first) - static_cast<double>(at_ns)) / 1e6;
    if (onset_ms >= kLostAfterMs) {
      problems.push_back("a key without its click");
      continue;
    }
    onsets.push_back(onset_ms);
    const double error_ms = std::abs(click->length_ms() - kClickMs);
    length_errors.push_back(error_ms);
    if (error_ms > 1) {
      char text[160];
      std::snprintf(text, sizeof text, "%s: a click of %.2f ms, %.1f ms after key %zu", whose.c_str(),
                    click->length_ms(), onset_ms, key + 1);
      problems.push_back(text);
    }
  }
}

// A server and the driver the program reaches it by.
struct Setup {
  const char* name;
  ServerKind server;
  const char* driver;  // SDL_AUDIODRIVER; empty: SDL's own choice, as the program makes it
  // The floor program's: the driver the program plays through.
  const char* floor_driver;
};

constexpr Setup kSetups[] = {
    {"PulseAudio, SDL_AUDIODRIVER=pulseaudio", ServerKind::kPulseAudio, "pulseaudio",
     "pulseaudio"},
    {"PulseAudio, SDL_AUDIODRIVER=alsa (through ALSA's pulse plugin)", ServerKind::kPulseAudio,
     "alsa", "alsa"},
    {"PipeWire, the program's own choice (its own stream)", ServerKind::kPipeWire, "",
     "pipewire"},
    {"PipeWire, SDL_AUDIODRIVER=pipewire (its own stream)", ServerKind::kPipeWire, "pipewire", "pipewire"},
    {"PipeWire, SDL_AUDIODRIVER=pulseaudio (through pipewire-pulse)", ServerKind::kPipeWire,
     "pulseaudio", "pulseaudio"},
    {"PipeWire, SDL_AUDIODRIVER=alsa (through ALSA's pulse plugin)", ServerKind::kPipeWire,
     "alsa", "alsa"},
};

SessionOptions OnServer(const SoundServer& server, const char* driver, const std::string& program) {
  const std::string runtime = server.RuntimeDir();
  return {program,
          {{"SDL_AUDIODRIVER", driver},
           {"XDG_RUNTIME_DIR", runtime},
           {"PIPEWIRE_RUNTIME_DIR", runtime},
           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"},
           // Named only for PulseAudio: a PULSE_SERVER the user sets is
           // where the program plays, PipeWire or not.
           {"PULSE_SERVER", server.IsPipeWire() ? "" : server.Address()},
           {"PULSE_COOKIE", runtime + "/cookie"}}};
}

std::optional<double> Underruns(const SoundServer& server) {
  const std::optional<int> count = server.ProgramUnderruns();
  if (!count) return std::nullopt;
  return static_cast<double>(*count);
}

// The floor program on the same server and driver, with the same keys.
void PlayFloor(const SoundServer& server, const Setup& setup, int keys, SoundFigures& figures) {
  SinkRecorder recorder(server);
  if (!recorder.WaitStarted(15000)) throw Stalled("the floor's recording never started");
  const std::optional<double> underruns_before = Underruns(server);
  PtySession session(OnServer(server, setup.floor_driver, FloorPath()));
  if (!session.WaitForText("floor ready", 0, 15000)) throw Stalled("the floor program never played");
  for (const std::string_view driver : {"pipewire", "pulseaudio", "alsa"}) {
    std::string ready = "ready ";
    ready += driver;
    if (session.WaitForText(ready, 0, 0)) figures.floor_driver = driver;
  }
  SleepMs(500);
  const std::vector<std::int64_t> key_ns = SendKeys(session, keys);
  session.Send("-");
  session.WaitExit(3000);
  SleepMs(300);
  if (const std::optional<double> after = Underruns(server); after && underruns_before) {
    figures.floor_underruns.push_back(*after - *underruns_before);
  }
  const std::vector<Sound> sounds = square_wave::Sounds(recorder.Samples());
  MeasureClicks(sounds, recorder, key_ns, figures.floor_onset_ms, figures.floor_click_error_ms,
                figures.problems, "the floor program");
}

// Spinners at nice 19 on half the cores, for as long as they live.
class NiceSpinners {
 public:
  NiceSpinners() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < (cores + 1) / 2; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        if (nice(19) == -1) _exit(1);
        for (;;) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~NiceSpinners() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  NiceSpinners(const NiceSpinners&) = delete;
  NiceSpinners& operator=(const NiceSpinners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

void PlayOnce(const SoundServer& server, const Setup& setup, const std::string& program, int keys,
              int rested, bool after_load, SoundFigures& figures) {
  SinkRecorder recorder(server);
  if (!recorder.WaitStarted(15000)) throw Stalled("the recording never started");
  const std::optional<double> underruns_before = Underruns(server);
  std::optional<BusyCores> load;
  if (after_load) load.emplace();
  PtySession session(OnServer(server, setup.driver, program));
  ReachTitle(session);
  session.WaitQuiet(300, 2000);
  if (after_load) {
    SendKeys(session, 10);
    load.reset();
    SleepMs(60000);
  }

  const std::vector<std::int64_t> key_ns = SendKeys(session, keys);
  // Keys after a rest: the device is closed a second after the last sound.
  std::vector<std::int64_t> rested_ns;
  double wakeups = 0;
  for (int k = 0; k < rested; ++k) {
    SleepMs(1500);
    if (k == 0) {
      const long before = ContextSwitches(session.pid());
      SleepMs(5000);
      wakeups = static_cast<double>(ContextSwitches(session.pid()) - before) / 5;
    }
    rested_ns.push_back(NsOf(session.Send(k % 2 == 0 ? "M" : "K")));
  }
  SleepMs(500);
  session.Send("-");
  session.WaitExit(3000);
  SleepMs(300);
  if (const std::optional<double> after = Underruns(server); after && underruns_before) {
    figures.underruns.push_back(*after - *underruns_before);
  }

  const std::vector<std::int16_t> samples = recorder.Samples();
  const std::vector<Sound> sounds = square_wave::Sounds(samples);
  if (sounds.empty()) throw Stalled("nothing reached the sink");
  figures.rest_wakeups_per_s.push_back(wakeups);

  std::vector<double> pitches;
  for (int hz : {400, 600, 800, 1000}) pitches.push_back(1193182.0 / (1193182 / hz));
  const square_wave::Run intro = square_wave::MeasureRun(samples, sounds[0], pitches);
  if (!intro.gap_free || std::abs(sounds[0].length_ms() - 2400) > 1) {
    std::string parts = "the intro not one sound of 2400 ms but";
    for (std::size_t i = 0; i < sounds.size() && i < 4; ++i) {
      parts += " " + std::to_string(sounds[i].length_ms()) + " ms at " +
               std::to_string(static_cast<double>(sounds[i].first) / square_wave::kRateHz) + " s;";
    }
    figures.problems.push_back(parts);
  }
  for (double length_ms : intro.lengths_ms) figures.intro_error_ms.push_back(std::abs(length_ms - 600));
  figures.intro_total_error_ms.push_back(std::abs(sounds[0].length_ms() - 2400));

  std::vector<double> onsets;
  MeasureClicks(sounds, recorder, key_ns, onsets, figures.click_error_ms, figures.problems,
                "the program");
  if (onsets.size() >= 2 * kGrowthKeys) figures.onset_growth_ms.push_back(OnsetGrowthMs(onsets));
  figures.onset_ms.insert(figures.onset_ms.end(), onsets.begin(), onsets.end());
  MeasureClicks(sounds, recorder, rested_ns, figures.rested_onset_ms, figures.click_error_ms,
                figures.problems, "the program after a rest");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int keys = IntOption(argc, argv, "--keys", 60);
  const int rested = IntOption(argc, argv, "--rested", 5);
  const int runs = IntOption(argc, argv, "--runs", 1);
  const bool busy = IntOption(argc, argv, "--busy", 0) != 0;
  const bool background = IntOption(argc, argv, "--background", 0) != 0;
  const bool after_load = IntOption(argc, argv, "--after-load", 0) != 0;
  const int only = IntOption(argc, argv, "--setup", 0);

  for (int index = 1; const Setup& setup : kSetups) {
    if (only != 0 && index++ != only) continue;
    SoundFigures figures;
    for (int run = 0; run < runs; ++run) {
      const SoundServer server(setup.server);
      if (!server.Ready()) {
        figures.problems.push_back("no sound server: " + server.Log());
        break;
      }
      try {
        std::optional<BusyCores> load;
        if (busy) load.emplace();
        std::optional<NiceSpinners> nice_load;
        if (background) nice_load.emplace();
        PlayOnce(server, setup, program, keys, rested, after_load, figures);
        PlayFloor(server, setup, keys, figures);
      } catch (const Stalled& stall) {
        figures.problems.push_back(stall.what());
      }
    }

    FigureTable table(std::string("The speaker on ") + setup.name + ", at the sink (" +
                      std::to_string(runs) + " run, " + std::to_string(keys) + " keys, " +
                      std::to_string(rested) + " after a rest" +
                      (busy ? ", every core busy" : "") +
                      (background ? ", half the cores busy at nice 19" : "") +
                      (after_load ? ", a minute after every core was busy" : "") + ")");
    const bool through_pipewire_pulse =
        setup.server == ServerKind::kPipeWire && std::string_view(setup.driver) == "pulseaudio";
    std::string target = "-";
    if (!figures.floor_onset_ms.empty()) {
      const double floor_median_ms = Median(figures.floor_onset_ms);
      const double floor_worst_ms =
          *std::max_element(figures.floor_onset_ms.begin(), figures.floor_onset_ms.end());
      char text[64];
      if (through_pipewire_pulse) {
        std::snprintf(text, sizeof text, "%.1f median", floor_median_ms + 8);
      } else {
        std::snprintf(text, sizeof text, "%.1f median, %.1f worst", floor_median_ms + 8,
                      floor_worst_ms + 12);
      }
      target = text;
    }
    table.Add("key byte to its click's first sample", figures.onset_ms, 1, "ms", target);
    table.Add("  the floor program (" + (figures.floor_driver.empty() ? std::string("?")
                                                                        : figures.floor_driver) +
                  ")",
              figures.floor_onset_ms, 1, "ms", "-");
    table.Add("  growth, last 10 keys less first 10", figures.onset_growth_ms, 1, "ms", "-");
    if (!figures.underruns.empty()) {
      table.Add("  the stream ran dry at the server (times)", figures.underruns, 0, "", "-");
      table.Add("  the floor's (times)", figures.floor_underruns, 0, "", "-");
    }
    table.Add("  the same after a rest", figures.rested_onset_ms, 1, "ms", "+10 ms at most");
    table.Add("intro tone length error, cold start", figures.intro_error_ms, 3, "ms", "<= 1 ms");
    table.Add("  the four together", figures.intro_total_error_ms, 3, "ms", "<= 1 ms");
    table.Add("click length error", figures.click_error_ms, 3, "ms", "-");
    table.Add("  the floor program's", figures.floor_click_error_ms, 3, "ms", "-");
    table.Add("wake-ups per second at rest, all threads", figures.rest_wakeups_per_s, 1, "",
              "<= 1 (goal 0)");
    table.Note("A click's length is the 5 ms wait as the program's thread came out of it.");
    for (const std::string& problem : figures.problems) table.Note("problem: " + problem);
    table.Print();
  }
}
