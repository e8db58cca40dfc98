// The speaker on each sound server and driver, as the server takes it: a
// server of the benchmark's own (PulseAudio, or PipeWire with
// pipewire-pulse) with a 48 kHz mono null sink, its monitor recorded, and
// the program in a pseudo-terminal with one of SDL's drivers: one table
// each, in one run.
//
//   bench_sound [path/to/tgp] [--keys N] [--rested N] [--runs N] [--busy 1]
//
// With --busy 1 every core is kept busy by a process of its own meanwhile.
//
// Onset latency is from the key's byte written to the terminal to the first
// sample of its click reaching the sink; lengths are read from the edges of
// the recorded square wave.

#include <sys/types.h>
#include <unistd.h>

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
  std::vector<std::string> problems;
};

// The first sound that starts at the sink after `after_ns`.
const Sound* SoundAfter(const std::vector<Sound>& sounds, const SinkRecorder& recorder,
                        std::int64_t after_ns) {
  for (const Sound& sound : sounds) {
    if (recorder.SampleTimeNs(sound.first) > static_cast<double>(after_ns)) return &sound;
  }
  return nullptr;
}

// A server and the driver the program reaches it by.
struct Setup {
  const char* name;
  ServerKind server;
  const char* driver;  // SDL_AUDIODRIVER; empty: SDL's own choice, as the program makes it
};

constexpr Setup kSetups[] = {
    {"PulseAudio, SDL_AUDIODRIVER=pulseaudio", ServerKind::kPulseAudio, "pulseaudio"},
    {"PulseAudio, SDL_AUDIODRIVER=alsa (through ALSA's pulse plugin)", ServerKind::kPulseAudio,
     "alsa"},
    {"PipeWire, the program's own choice", ServerKind::kPipeWire, ""},
    {"PipeWire, SDL_AUDIODRIVER=pipewire", ServerKind::kPipeWire, "pipewire"},
    {"PipeWire, SDL_AUDIODRIVER=pulseaudio (through pipewire-pulse)", ServerKind::kPipeWire,
     "pulseaudio"},
    {"PipeWire, SDL_AUDIODRIVER=alsa (through ALSA's pulse plugin)", ServerKind::kPipeWire,
     "alsa"},
};

void PlayOnce(const SoundServer& server, const Setup& setup, const std::string& program, int keys,
              int rested, SoundFigures& figures) {
  SinkRecorder recorder(server);
  if (!recorder.WaitStarted(15000)) throw Stalled("the recording never started");
  const std::string runtime = server.RuntimeDir();
  PtySession session({program,
                      {{"SDL_AUDIODRIVER", setup.driver},
                       {"XDG_RUNTIME_DIR", runtime},
                       {"PIPEWIRE_RUNTIME_DIR", runtime},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"},
                       {"PULSE_SERVER", server.Address()},
                       {"PULSE_COOKIE", runtime + "/cookie"}}});
  ReachTitle(session);
  session.WaitQuiet(300, 2000);

  // Keys of one code each, a quarter of a second apart with a few
  // milliseconds more at random, so that they fall anywhere in a buffer.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> spread_ms(0, 10);
  std::vector<std::int64_t> key_ns;
  for (int k = 0; k < keys; ++k) {
    key_ns.push_back(NsOf(session.Send(k % 2 == 0 ? "M" : "K")));
    SleepMs(250 + spread_ms(random));
  }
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

  auto measure = [&](const std::vector<std::int64_t>& sent, std::vector<double>& onsets) {
    for (std::int64_t at_ns : sent) {
      const Sound* click = SoundAfter(sounds, recorder, at_ns);
      if (click == nullptr) {
        figures.problems.push_back("a key without its click");
        continue;
      }
      onsets.push_back((recorder.SampleTimeNs(click->first) - static_cast<double>(at_ns)) / 1e6);
      figures.click_error_ms.push_back(std::abs(click->length_ms() - kClickMs));
    }
  };
  measure(key_ns, figures.onset_ms);
  measure(rested_ns, figures.rested_onset_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int keys = IntOption(argc, argv, "--keys", 60);
  const int rested = IntOption(argc, argv, "--rested", 5);
  const int runs = IntOption(argc, argv, "--runs", 1);
  const bool busy = IntOption(argc, argv, "--busy", 0) != 0;

  for (const Setup& setup : kSetups) {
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
        PlayOnce(server, setup, program, keys, rested, figures);
      } catch (const Stalled& stall) {
        figures.problems.push_back(stall.what());
      }
    }

    FigureTable table(std::string("The speaker on ") + setup.name + ", at the sink (" +
                      std::to_string(runs) + " run, " + std::to_string(keys) + " keys, " +
                      std::to_string(rested) + " after a rest" +
                      (busy ? ", every core busy)" : ")"));
    table.Add("key byte to its click's first sample", figures.onset_ms, 1, "ms",
              "30 median, 40 worst");
    table.Add("  the same after a rest", figures.rested_onset_ms, 1, "ms", "+10 ms at most");
    table.Add("intro tone length error, cold start", figures.intro_error_ms, 3, "ms", "<= 1 ms");
    table.Add("  the four together", figures.intro_total_error_ms, 3, "ms", "<= 1 ms");
    table.Add("click length error", figures.click_error_ms, 3, "ms", "-");
    table.Add("wake-ups per second at rest, all threads", figures.rest_wakeups_per_s, 1, "",
              "<= 1 (goal 0)");
    table.Note("A click's length is the 5 ms wait as the program's thread came out of it.");
    for (const std::string& problem : figures.problems) table.Note("problem: " + problem);
    table.Print();
  }
}
