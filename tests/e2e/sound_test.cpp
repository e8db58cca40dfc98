// The sound as the sound server takes it: each test starts a sound server
// of its own (PulseAudio, or PipeWire with pipewire-pulse) with a 48 kHz
// mono null sink, records that sink's monitor with parec, runs the program
// on a pseudo-terminal with one of SDL's drivers, and reads the recording
// back: lengths from the edges
// of the square wave, pitches from its zero crossings, and onsets against
// the time each key's byte was written to the terminal.
//
// Edges are exact to a fraction of a sample; a wait may end a little late
// on a busy machine but never early, so lengths are checked tightly from
// below and with room above.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pty_program.h"
#include "real_time_kit.h"
#include "sound_server.h"
#include "square_wave.h"
#include "stall_watch.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "test_user.h"

namespace {

using square_wave::Sound;

constexpr double kClickHz = 2001.9832;  // 2000 Hz as the timer plays it
constexpr double kClickMs = 5;
// Key to sound at the sink. How soon is a figure of the machine's, which
// the sound benchmark measures on an idle one: from about 1 ms on
// PulseAudio to 30 on PipeWire through pipewire-pulse, and 34 for a user
// whose threads get no real-time scheduling. Here only a click held back
// fails: a busy machine adds tens of milliseconds, and hundreds to the
// first click after a rest on PipeWire, whose session manager must link
// the stream opened again before it plays.
constexpr double kOnsetLimitMs = 250;
constexpr double kRestedOnsetLimitMs = 1000;
// A 5 ms click may come out long by what a busy machine adds to the wait.
constexpr double kLateWaitMs = 4;
// With every core spinning, the program's own thread can wake several
// milliseconds late from a wait: a tone then sounds that much longer, as it
// would on any machine that busy. What a late buffer does is different: a
// gap, or a tone cut short.
constexpr double kLateWaitLoadedMs = 10;
constexpr int kTimeoutMs = 15000;
// Sounds closer than this are one that a gap split: a case's sounds are
// 35 ms or more apart.
constexpr double kGapBridgedMs = 30;
// A case is run again when its fault came where the machine itself stalled
// (see StallWatch), up to this many runs in all.
constexpr int kTakes = 3;

const char kQuit[] = "-";
const char kRight[] = "\x1bOC";  // the arrow in the keypad mode the program sets

// One run of the program: what a case did while it ran, and what it saw.
struct Take {
  std::int64_t started_ns = 0;  // when the program was started
  std::vector<std::int64_t> key_ns;  // when each key's byte was written
  std::optional<long> rest_wakeups;  // over 5 s at rest
  // Each of the program's threads but its own, which keeps the beat of its
  // waits, with how often it woke over half a second while the sound played.
  std::vector<std::pair<ThreadState, long>> thread_wakes;
  std::optional<PtyExit> exit;
  std::string stderr_text;
  std::vector<std::int16_t> samples;
  std::vector<Sound> sounds;
  std::shared_ptr<SinkRecorder> recorder;
  std::optional<std::size_t> beside_sounds;  // heard at a PipeWire beside, where one records
  std::optional<int> underruns;  // of the program's stream, where the server tells
  std::vector<double> underrun_ns;  // when, where the server tells
  std::shared_ptr<StallWatch> stalls;  // over the whole run
  // Set by a check that found its fault where the machine stalled, and
  // checked nothing after it: what it found, and the stall.
  mutable std::optional<std::string> held_up;

  // Whether the machine stalled near samples `from` to `to`: from 50 ms
  // before (a server takes a sound up to a latency before it plays it, and a
  // stall of the recorder shows up to a few ms late) to 15 ms after (the
  // recording dates a sample to within a few). If it did, notes `fault`.
  bool HeldUpAt(double from, double to, const std::string& fault) const {
    const double at_ns = recorder->SampleTimeNs(static_cast<std::size_t>(from));
    const double to_ns = recorder->SampleTimeNs(static_cast<std::size_t>(to));
    const std::optional<StallWatch::Stall> stall = stalls->LongestBetween(
        static_cast<std::int64_t>(at_ns - 50e6), static_cast<std::int64_t>(to_ns + 15e6));
    if (!stall) return false;
    held_up = fault + ", where processor " + std::to_string(stall->cpu) + " was held for " +
              std::to_string(stall->length_ms()) + " ms from " +
              std::to_string((static_cast<double>(stall->from_ns) - at_ns) / 1e6) +
              " ms from it";
    return true;
  }

  // From the key's byte to the sound's first sample at the sink.
  double OnsetMs(const Sound& sound, std::size_t key) const {
    return (recorder->SampleTimeNs(sound.first) - static_cast<double>(key_ns.at(key))) / 1e6;
  }
  // The sounds that started after key `key` was written, a sound that a
  // gap split taken whole.
  std::vector<Sound> AfterKey(std::size_t key) const {
    std::vector<Sound> after;
    for (const Sound& sound : sounds) {
      if (recorder->SampleTimeNs(sound.first) > static_cast<double>(key_ns.at(key))) {
        after.push_back(sound);
      }
    }
    return square_wave::Bridged(after, kGapBridgedMs);
  }
};

class Driver {
 public:
  Driver(PtyProgram& program, Take& take) : program_(program), take_(take) {}
  void Key(const char* bytes) {
    take_.key_ns.push_back(NowNs());
    program_.Send(bytes);
    if (std::string_view(bytes) == kQuit) quit_sent_ = true;
  }
  bool QuitSent() const { return quit_sent_; }
  // Waits until the process has been at rest for a second, then counts the
  // wake-ups of all its threads over five.
  void CountRestWakeups() {
    SleepMs(1500);
    const long before = ContextSwitches(program_.Pid());
    SleepMs(5000);
    take_.rest_wakeups = ContextSwitches(program_.Pid()) - before;
  }
  // Counts how often each of the program's threads but its own wakes over
  // half a second.
  void CountThreadWakes() {
    const std::vector<ThreadState> before = Threads(program_.Pid());
    SleepMs(500);
    for (const ThreadState& now : Threads(program_.Pid())) {
      if (now.id == program_.Pid()) continue;
      for (const ThreadState& then : before) {
        if (then.id == now.id) take_.thread_wakes.emplace_back(now, now.switches - then.switches);
      }
    }
  }
  // Waits until what the sink has taken so far holds what `done` looks
  // for; false after kTimeoutMs.
  bool WaitForRecording(
      const std::function<bool(const std::vector<std::int16_t>&, const std::vector<Sound>&)>& done) {
    return WaitUntil(
        [&] {
          const std::vector<std::int16_t> samples = take_.recorder->Samples();
          return done(samples, square_wave::Sounds(samples));
        },
        kTimeoutMs, std::chrono::milliseconds(50));
  }

 private:
  PtyProgram& program_;
  Take& take_;
  bool quit_sent_ = false;
};

// Where TGP_SOUND_LOGS names a folder (which keeps each server's log too),
// the recording is kept there as <test process>-<run>.raw, 48 kHz mono
// s16le, for looking into a run afterwards.
void KeepRecording(const std::vector<std::int16_t>& samples) {
  const char* folder = std::getenv("TGP_SOUND_LOGS");
  if (folder == nullptr) return;
  static int runs = 0;
  std::ofstream(std::string(folder) + "/" + std::to_string(getpid()) + "-" +
                    std::to_string(runs++) + ".raw",
                std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof samples[0]));
}

// Runs the program (on `server` when there is one, already exported, with
// the recorder going), lets `script` drive it from the title screen on,
// quits with "-" unless the script did, and reads the recording.
Take RunProgram(const SoundServer* server, const std::function<void(Driver&)>& script,
                const PtyOptions& options = {}) {
  Take take;
  take.stalls = std::make_shared<StallWatch>();
  if (server != nullptr) {
    take.recorder = std::make_shared<SinkRecorder>(*server);
    if (!take.recorder->WaitStarted(kTimeoutMs)) {
      ADD_FAILURE() << "the recording never started";
      return take;
    }
  }
  {
    take.started_ns = NowNs();
    PtyProgram program(options);
    Driver driver(program, take);
    if (!program.WaitForOutput("ABOUT QEN", kTimeoutMs)) {
      ADD_FAILURE() << "no title screen; standard error: " << program.Stderr();
      return take;
    }
    SleepMs(300);
    script(driver);
    if (!driver.QuitSent()) program.Send(kQuit);
    take.exit = program.WaitForExit(kTimeoutMs);
    take.stderr_text = program.Stderr();
  }
  if (take.recorder) {
    SleepMs(300);  // the sink runs on after the program
    take.samples = take.recorder->Samples();
    take.sounds = square_wave::Sounds(take.samples);
    KeepRecording(take.samples);
  }
  return take;
}

// Checks one click of `clicks` back to back: its length, its pitch at each
// end, and how long after key `key` it started at the sink.
void ExpectClicks(const Take& take, const Sound& sound, int clicks, std::size_t key,
                  double onset_limit_ms) {
  const double click_samples = kClickMs / 1e3 * square_wave::kRateHz;
  const double margin_samples = 34;  // clear of the band-limited edges
  const double first = static_cast<double>(sound.first);
  const double end = static_cast<double>(sound.last + 1);
  std::vector<std::size_t> end_crossings;
  std::vector<double> end_pitches_hz;
  for (const double start : {first, end - click_samples}) {
    const std::vector<double> crossings = square_wave::ZeroCrossings(
        take.samples, start + margin_samples, start + click_samples - margin_samples);
    end_crossings.push_back(crossings.size());
    end_pitches_hz.push_back(crossings.size() >= 10 ? square_wave::PitchHz(crossings) : 0);
  }
  const bool whole = sound.length_ms() >= kClickMs * clicks - 0.1 &&
                     sound.length_ms() <= (kClickMs + kLateWaitMs) * clicks &&
                     std::abs(end_pitches_hz[0] - kClickHz) <= 0.6 &&
                     std::abs(end_pitches_hz[1] - kClickHz) <= 0.6;
  if (!whole && take.HeldUpAt(first, end, "a click not whole")) return;
  EXPECT_GE(sound.length_ms(), kClickMs * clicks - 0.1);
  EXPECT_LE(sound.length_ms(), (kClickMs + kLateWaitMs) * clicks);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_GE(end_crossings[k], 10U) << (k == 0 ? "start" : "end") << " of the click";
    EXPECT_NEAR(end_pitches_hz[k], kClickHz, 0.6) << (k == 0 ? "start" : "end") << " of the click";
  }
  const double onset_ms = take.OnsetMs(sound, key);
  EXPECT_GT(onset_ms, 0);
  EXPECT_LE(onset_ms, onset_limit_ms);
  std::cout << "  onset " << onset_ms << " ms, length " << sound.length_ms() << " ms\n";
}

// The process rested over the 5 s counted, and the click of the last of
// `keys` keys, the one after the rest, woke the device whole.
void ExpectRestThenClick(const Take& take, std::size_t keys) {
  ASSERT_TRUE(take.rest_wakeups.has_value());
  EXPECT_LE(*take.rest_wakeups, 5) << "wake-ups in 5 s at rest";
  std::cout << "  wake-ups at rest: " << *take.rest_wakeups << " in 5 s\n";
  ASSERT_EQ(take.key_ns.size(), keys);
  const std::vector<Sound> clicks = take.AfterKey(keys - 1);
  ASSERT_GE(clicks.size(), 1U);
  ExpectClicks(take, clicks[0], 1, keys - 1, kRestedOnsetLimitMs);
}

// Where the server tells when the program's stream ran dry: the nearest
// time it did to sample `at` of the recording, as a note for a failure.
std::string UnderrunNear(const Take& take, double at) {
  if (!take.underruns) return "";
  const double at_ns = take.recorder->SampleTimeNs(static_cast<std::size_t>(at));
  double nearest_ns = 1e300;
  for (const double underrun_ns : take.underrun_ns) {
    if (std::abs(underrun_ns - at_ns) < std::abs(nearest_ns - at_ns)) nearest_ns = underrun_ns;
  }
  if (nearest_ns == 1e300) return "; the program's stream never ran dry at the server";
  return "; the program's stream ran dry at the server " +
         std::to_string((nearest_ns - at_ns) / 1e6) + " ms from there";
}

// The credits' chirps among the sounds after the intro, a chirp that a gap
// split taken whole: each 140 ms long, longer than any click, and shorter
// than an intro (a chirp's tones stretched by late wake-ups stay within
// 200 ms).
std::vector<Sound> Chirps(const std::vector<Sound>& sounds) {
  const std::vector<Sound> bridged = square_wave::Bridged(sounds, kGapBridgedMs);
  std::vector<Sound> chirps;
  for (std::size_t i = 1; i < bridged.size(); ++i) {
    if (bridged[i].length_ms() > 100 && bridged[i].length_ms() < 200) {
      chirps.push_back(bridged[i]);
    }
  }
  return chirps;
}

std::vector<double> TimerPitches(const std::vector<int>& asked_hz) {
  std::vector<double> pitches;
  for (int hz : asked_hz) pitches.push_back(1193182.0 / (1193182 / hz));
  return pitches;
}

// The four tones of the intro, 600 ms each at the timer's pitches, with no
// gap, as one sound of 2400 ms: the first sound the sink took. The program
// counts each wait from where the last one was due, so a tone keeps its
// length however late its thread wakes, up to what the program takes for a
// stall (20 ms): each within 1 ms, the four within 4.
void ExpectIntro(const Take& take) {
  // The intro, a gap in it bridged however long: nothing else sounds until
  // well after it.
  Sound intro = take.sounds[0];
  for (const Sound& sound : take.sounds) {
    if (static_cast<double>(sound.last - intro.first) < 2.5 * square_wave::kRateHz) {
      intro.last = sound.last;
    }
  }
  const std::vector<double> pitches_hz = TimerPitches({400, 600, 800, 1000});
  const square_wave::Run run = square_wave::MeasureRun(take.samples, intro, pitches_hz);
  if (!run.gap_free && take.HeldUpAt(run.gap_at, run.gap_at, "a gap in the intro")) return;
  // A tone's length is set by the waits at its two ends.
  double start = static_cast<double>(intro.first);
  for (std::size_t i = 0; i < run.lengths_ms.size(); ++i) {
    const double end = start + run.lengths_ms[i] / 1e3 * square_wave::kRateHz;
    if (std::abs(run.lengths_ms[i] - 600) > 1 &&
        (take.HeldUpAt(start, start, "tone " + std::to_string(i + 1) + " not 600 ms") ||
         take.HeldUpAt(end, end, "tone " + std::to_string(i + 1) + " not 600 ms"))) {
      return;
    }
    start = end;
  }
  EXPECT_NEAR(intro.length_ms(), 2400, 4);
  EXPECT_TRUE(run.gap_free) << "gap at sample " << run.gap_at - static_cast<double>(intro.first)
                            << UnderrunNear(take, run.gap_at);
  ASSERT_EQ(run.lengths_ms.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(run.lengths_ms[i], 600, 1) << "tone " << i + 1;
    EXPECT_NEAR(run.pitches_hz[i], pitches_hz[i], run.pitches_hz[i] * 1e-4)
        << "tone " << i + 1;
  }
  std::cout << "  tones " << run.lengths_ms[0] << " " << run.lengths_ms[1] << " "
            << run.lengths_ms[2] << " " << run.lengths_ms[3] << " ms\n";
}

// A case: what it does to the program from the title screen on, and what
// it checks of the recording.
struct SoundCase {
  const char* name;
  void (*script)(Driver&);
  void (*check)(const Take&);
  PtyOptions options{};
  // On the rows as an ordinary user: rtkit runs for the user, as on a
  // desktop (real_time_kit.h), and grants real-time scheduling to the
  // threads that the user's server and the program ask it for. A sound
  // server starved of the processor drops the program's stream however
  // early the program hands its samples over, so a case under load is run
  // with the means a desktop gives against it; the cases without load,
  // with none.
  bool user_real_time_kit = false;
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

// A server and the SDL driver the program reaches it by.
struct Setup {
  const char* name;
  ServerKind server;
  const char* driver;  // SDL_AUDIODRIVER; null: left unset, SDL's own choice
  // The program and its server run as an ordinary user, with no thread of
  // either raised in priority unless the case runs rtkit for the user;
  // else as the test's own user, root, whose audio thread gets the
  // real-time scheduling the speaker asks for.
  bool as_user = false;
  // A PipeWire with no sink answers beside the server, as where PipeWire
  // only shares screens: the program must not wait for it.
  bool beside_sinkless_pipewire = false;
  // A PipeWire with a sink answers beside the server, which PULSE_SERVER
  // names (the user's word, as for sound sent home over SSH): nothing
  // reaches PipeWire's sink.
  bool beside_pipewire = false;
};

// Why the program cannot be run as the test user here, or nothing when it
// can.
std::optional<std::string> WhyNotAsUser() {
  if (geteuid() != 0) return "running the program as another user takes root";
  const std::optional<TestUser> user = FindTestUser();
  if (!user) {
    return std::string("no user ") + TestUser::kName + " on this system";
  }
  // The program runs from a copy in a scratch folder of the user's: the
  // folder the scratch folders are made in must be open to the user.
  return WhyUserCannotRun(*user, (std::filesystem::temp_directory_path() / ".").string());
}

void PrintTo(const Setup& s, std::ostream* out) { *out << s.name; }

// PulseAudio; and PipeWire, by the program's own choice (its own stream)
// and with SDL_AUDIODRIVER=pipewire (the same stream, by the user's word);
// and the first two again with the program and its server run as an
// ordinary user.
const Setup kSetups[] = {
    {"PulseAudio", ServerKind::kPulseAudio, "pulseaudio"},
    {"PipeWire", ServerKind::kPipeWire, nullptr},
    {"PipeWireDriver", ServerKind::kPipeWire, "pipewire"},
    {"PulseAudioAsUser", ServerKind::kPulseAudio, "pulseaudio", true},
    {"PipeWireAsUser", ServerKind::kPipeWire, nullptr, true},
};

// Starts the setup's server, points the environment at it, and runs the
// program there with `script`; the program ended with nothing on standard
// error, and the sink took something.
Take RunOn(const Setup& setup, const std::function<void(Driver&)>& script,
           PtyOptions options = {}, bool user_real_time_kit = false) {
  // rtkit's buses are up first, for the server and the program to find.
  std::optional<RealTimeKit> kit;
  if (setup.as_user) {
    options.user = FindTestUser();
    if (options.user && user_real_time_kit) {
      kit.emplace(*options.user);
      if (!kit->Ready()) {
        ADD_FAILURE() << "rtkit did not start: " << kit->Log();
        return {};
      }
      kit->Export();
    }
  }
  const SoundServer server(setup.server, options.user);
  if (!server.Ready()) {
    ADD_FAILURE() << "the server did not start: " << server.Log();
    return {};
  }
  server.Export();
  if (setup.driver != nullptr) {
    setenv("SDL_AUDIODRIVER", setup.driver, 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  std::optional<SoundServer> beside;
  std::optional<SinkRecorder> beside_recorder;
  if (setup.beside_sinkless_pipewire || setup.beside_pipewire) {
    beside.emplace(setup.beside_pipewire ? ServerKind::kPipeWire : ServerKind::kPipeWireWithoutSink,
                   options.user);
    if (!beside->Ready()) {
      ADD_FAILURE() << "the PipeWire beside did not start: " << beside->Log();
      return {};
    }
    setenv("PIPEWIRE_RUNTIME_DIR", beside->RuntimeDir().c_str(), 1);
    if (setup.beside_pipewire) {
      beside_recorder.emplace(*beside);
      if (!beside_recorder->WaitStarted(kTimeoutMs)) {
        ADD_FAILURE() << "the recording of the PipeWire beside never started";
        return {};
      }
    }
  }
  Take take = RunProgram(&server, script, options);
  if (beside_recorder) {
    take.beside_sounds = square_wave::Sounds(beside_recorder->Samples()).size();
  }
  take.underruns = server.ProgramUnderruns();
  take.underrun_ns = server.ProgramUnderrunTimesNs();
  if (!take.exit.has_value()) {
    ADD_FAILURE() << "still running";
    return {};
  }
  EXPECT_EQ(take.exit->status, 1);
  EXPECT_EQ(take.stderr_text, "");
  if (take.sounds.empty()) ADD_FAILURE() << "nothing reached the sink";
  return take;
}

void PrintStalls(const StallWatch& watch) {
  if (!watch.RealTime()) {
    std::cout << "  the machine's stalls are not watched: no real-time scheduling here\n";
    return;
  }
  const std::vector<StallWatch::Stall> stalls = watch.Stalls();
  double longest_ms = 0;
  for (const StallWatch::Stall& stall : stalls) {
    longest_ms = std::max(longest_ms, stall.length_ms());
  }
  std::cout << "  the machine stalled " << stalls.size() << " times, at most " << longest_ms
            << " ms\n";
}

// Runs the program with `run` and checks what the sink took with `check`;
// again while the fault the check found came where the machine itself
// stalled, which neither the program nor the server could have played
// through, up to kTakes runs. A fault anywhere else fails at once; so does
// every fault on a machine that did not stall. When the machine stalled
// under the fault of every run, the case cannot be judged here, and it is
// skipped, with what was found.
void TakeAndCheck(const std::function<Take()>& run,
                  const std::function<void(const Take&)>& check) {
  std::string held_up;
  for (int take_number = 1; take_number <= kTakes; ++take_number) {
    const Take take = run();
    if (take.sounds.empty()) return;
    PrintStalls(*take.stalls);
    check(take);
    if (!take.held_up) return;
    held_up += "\n  run " + std::to_string(take_number) + ": " + *take.held_up;
    std::cout << "  run " << take_number << ": " << *take.held_up << "; run again\n";
  }
  GTEST_SKIP() << "the machine itself stalled where every run's sound went wrong:" << held_up;
}

class SoundOnServer : public ::testing::TestWithParam<std::tuple<Setup, SoundCase>> {};

TEST_P(SoundOnServer, AsTheSinkTakesIt) {
  const auto& [setup, sound_case] = GetParam();
  if (setup.as_user) {
    if (const std::optional<std::string> why = WhyNotAsUser()) GTEST_SKIP() << *why;
    if (sound_case.user_real_time_kit) {
      if (const std::optional<std::string> why = WhyNoRealTimeKit()) GTEST_SKIP() << *why;
    }
  }
  TakeAndCheck(
      [&] {
        return RunOn(setup, sound_case.script, sound_case.options, sound_case.user_real_time_kit);
      },
      sound_case.check);
}

// The cases' scripts and checks, each named for what it does.

// The program left at its title screen from the start.
void DoNothing(Driver&) {}

// "M", then an arrow.
void TypeALetterThenAnArrow(Driver& tgp) {
  tgp.Key("M");
  SleepMs(400);
  tgp.Key(kRight);
  SleepMs(400);
}

// "M" is one code: one click. An arrow is two codes, each clicked: the
// menu is redrawn between them well within a sample, so the clicks sound
// back to back as one of 10 ms.
void ExpectOneClickPerCode(const Take& take) {
  ASSERT_EQ(take.key_ns.size(), 2U);
  const std::vector<Sound> clicks = take.AfterKey(0);
  ASSERT_GE(clicks.size(), 2U);
  ExpectClicks(take, clicks[0], 1, 0, kOnsetLimitMs);
  ExpectClicks(take, clicks[1], 2, 1, kOnsetLimitMs);
}

void TypeTheQuit(Driver& tgp) { tgp.Key(kQuit); }

// The key that quits clicked once, whole.
void ExpectTheQuitClick(const Take& take) {
  ASSERT_EQ(take.key_ns.size(), 1U);
  const std::vector<Sound> clicks = take.AfterKey(0);
  ASSERT_EQ(clicks.size(), 1U);
  ExpectClicks(take, clicks[0], 1, 0, kOnsetLimitMs);
}

// Seconds at rest at the title screen, then "M".
void RestThenTypeALetter(Driver& tgp) {
  tgp.CountRestWakeups();
  tgp.Key("M");
  SleepMs(400);
}

void ExpectRestThenTheLetterClick(const Take& take) { ExpectRestThenClick(take, 1); }

// Starts the companion from the info panel, rests while it waits for a
// line, gives it the line, and types "M" back at the title screen.
void RestWhileTheCompanionWaits(Driver& tgp) {
  tgp.Key(kRight);
  SleepMs(400);
  tgp.Key("\r");
  SleepMs(400);
  tgp.CountRestWakeups();
  tgp.Key("\r");  // the line the companion waits for
  SleepMs(600);
  tgp.Key("M");
  SleepMs(400);
}

void ExpectRestThenTheClickAfterTheCompanion(const Take& take) { ExpectRestThenClick(take, 4); }

// Opens the credits with every core busy, and ends them with Esc at the
// first handle, once the sink has taken its seven chirps.
void PlayTheFirstHandleUnderLoad(Driver& tgp) {
  tgp.Key("\r");  // the info panel
  SleepMs(600);
  tgp.Key("\x1bOB");  // down to " CREDITS "
  SleepMs(400);
  const BusyMachine busy;
  ASSERT_TRUE(busy.Running()) << "the load did not start";
  tgp.Key("\r");
  // During the opening card: the credits look at the keys only after the
  // first handle, and this ends them there.
  SleepMs(1000);
  tgp.Key("\x1b");
  // The threads that carry the sound, while the handle's last letters are
  // still to be typed: the device rests a second after the last chirp, and
  // a test thread held up under the load could come too late for it after
  // the seventh.
  EXPECT_TRUE(tgp.WaitForRecording([](const std::vector<std::int16_t>&,
                                      const std::vector<Sound>& sounds) {
    return Chirps(sounds).size() >= 3;
  })) << "the first handle's chirps never reached the sink";
  tgp.CountThreadWakes();
  // The cores stay busy until the sink has taken the seven chirps of the
  // first handle, the last of them with the quiet after it. The check says
  // what is missing, if the wait runs out.
  constexpr std::size_t kQuietSamples = 480;  // 10 ms
  tgp.WaitForRecording(
      [](const std::vector<std::int16_t>& samples, const std::vector<Sound>& sounds) {
        const std::vector<Sound> chirps = Chirps(sounds);
        return chirps.size() >= 7 && samples.size() > chirps[6].last + kQuietSamples;
      });
  // The program reads the Esc only now, after the handle, and a key sent
  // within its wait for the rest of an escape sequence would join the Esc
  // as one: the quit waits until the Esc has been taken alone.
  SleepMs(1000);
}

// Root, and a user that rtkit serves, may take real-time scheduling, and
// every thread that carries the sound to the server takes it: each that
// wakes at the pace of the stream's buffers or the server's cycles, the one
// that renders the samples among them (SDL's audio thread, or PipeWire's
// data thread), and PipeWire's own loop where SDL's driver hands it the
// buffers.
void ExpectTheSoundThreadsRealTime(const Take& take) {
  int carrying = 0;
  for (const auto& [thread, wakes] : take.thread_wakes) {
    std::cout << "  thread " << thread.name << ": " << wakes << " wake-ups in 0.5 s"
              << (thread.real_time ? ", real-time" : "") << "\n";
    if (wakes >= 20) {
      ++carrying;
      EXPECT_TRUE(thread.real_time) << "thread " << thread.name;
    }
    // The thread that opens the device asks whether real-time scheduling
    // is within reach by taking it, and gives it back. PipeWire's data
    // thread, which it starts, takes its name.
    if (thread.name == "tgp-sound" && wakes < 20) {
      EXPECT_FALSE(thread.real_time) << "the thread that opens the device kept real-time";
    }
  }
  EXPECT_GE(carrying, 1) << "no thread woke at the pace of the sound";
}

// Where fewer than seven chirps were found: two that the recording ran
// together (a cycle of the quiet between them lost, which leaves it under
// what is bridged), or one broken up. Whether the first such sound came
// where the machine stalled (noted in the take).
bool ChirpsMissedInAStall(const Take& take) {
  const std::vector<Sound> bridged = square_wave::Bridged(take.sounds, kGapBridgedMs);
  for (std::size_t i = 1; i < bridged.size(); ++i) {
    const double ms = bridged[i].length_ms();
    if (ms < 20 || (ms > 100 && ms < 200)) continue;  // a click, or a chirp
    return take.HeldUpAt(static_cast<double>(bridged[i].first),
                         static_cast<double>(bridged[i].last),
                         "a sound of " + std::to_string(ms) + " ms among the chirps");
  }
  return false;
}

// Whether a chirp with a gap, or with a tone stretched by a wait that
// overslept by more than the program makes up for, came where the machine
// stalled (noted in the take).
bool ChirpFaultInAStall(const Take& take, const Sound& chirp, const square_wave::Run& run,
                        const std::string& which) {
  if (!run.gap_free && take.HeldUpAt(run.gap_at, run.gap_at, "a gap in " + which)) return true;
  const bool lengths_kept =
      std::all_of(run.lengths_ms.begin(), run.lengths_ms.end(),
                  [](double ms) { return ms >= 35 - 0.5 && ms <= 35 + kLateWaitLoadedMs; });
  return !lengths_kept &&
         take.HeldUpAt(static_cast<double>(chirp.first), static_cast<double>(chirp.last),
                       "a tone of " + which + " not 35 ms");
}

// What the run's chirps came to, beside what was checked of them.
void PrintChirpFigures(const Take& take, const std::vector<square_wave::Run>& runs) {
  double shortest_ms = 1e9;
  double longest_ms = 0;
  for (const square_wave::Run& run : runs) {
    for (const double ms : run.lengths_ms) {
      shortest_ms = std::min(shortest_ms, ms);
      longest_ms = std::max(longest_ms, ms);
    }
  }
  std::cout << "  chirp tones " << shortest_ms << " to " << longest_ms << " ms\n";
  std::cout << "  the recording fell behind the sink's clock by "
            << take.recorder->FallenBehindMs() << " ms\n";
  if (take.underruns) {
    std::cout << "  the program's stream ran dry at the server " << *take.underruns
              << " times\n";
  }
}

// Each letter's chirp of the first handle is 7000, 5000, 3000 and 1000 Hz
// for 35 ms each, with no gap and no tone cut or stretched by a late
// buffer.
void ExpectTheFirstHandleChirpsWhole(const Take& take) {
  std::vector<Sound> chirps = Chirps(take.sounds);
  if (chirps.size() < 7 && ChirpsMissedInAStall(take)) return;
  ASSERT_GE(chirps.size(), 7U) << "the seven letters of the first handle";
  chirps.resize(7);
  const std::vector<double> pitches = TimerPitches({7000, 5000, 3000, 1000});
  std::vector<square_wave::Run> runs;
  for (const Sound& chirp : chirps) {
    runs.push_back(square_wave::MeasureRun(take.samples, chirp, pitches));
    if (ChirpFaultInAStall(take, chirp, runs.back(), "chirp " + std::to_string(runs.size()))) {
      return;
    }
  }
  for (std::size_t c = 0; c < chirps.size(); ++c) {
    const square_wave::Run& run = runs[c];
    EXPECT_TRUE(run.gap_free) << "chirp " << c + 1 << ": gap at sample "
                              << run.gap_at - static_cast<double>(chirps[c].first)
                              << UnderrunNear(take, run.gap_at);
    ASSERT_EQ(run.lengths_ms.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_GE(run.lengths_ms[i], 35 - 0.5) << "chirp " << c + 1 << " tone " << i + 1;
      EXPECT_LE(run.lengths_ms[i], 35 + kLateWaitLoadedMs)
          << "chirp " << c + 1 << " tone " << i + 1;
    }
  }
  PrintChirpFigures(take, runs);
}

void ExpectTheFirstHandleUnderLoad(const Take& take) {
  ExpectTheSoundThreadsRealTime(take);
  ExpectTheFirstHandleChirpsWhole(take);
}

const SoundCase kSoundCases[] = {
    // The server running with nothing playing, the program just started:
    // the four tones of the intro, 600 ms each at the timer's pitches, with
    // no gap, as one sound of 2400 ms.
    {.name = "IntroTonesFromAColdStart", .script = DoNothing, .check = ExpectIntro},
    {.name = "OneClickPerCode", .script = TypeALetterThenAnArrow, .check = ExpectOneClickPerCode},
    // The key that quits clicks like any other, and the click sounds in full
    // before the process ends.
    {.name = "QuitClickSoundsBeforeTheExit", .script = TypeTheQuit, .check = ExpectTheQuitClick},
    // Seconds after the last click, waiting for a key, the process rests;
    // the next click wakes the device and keeps its length and pitch.
    {.name = "ClickAfterARest",
     .script = RestThenTypeALetter,
     .check = ExpectRestThenTheLetterClick},
    // While the companion runs, the program waits for it alone: its sound
    // device rests as at a menu, and the first click after it is whole.
    {.name = "RestWhileTheCompanionRuns",
     .script = RestWhileTheCompanionWaits,
     .check = ExpectRestThenTheClickAfterTheCompanion,
     .options = PtyOptions{.companion_script = "read line\n"}},
    // The credits' first member on a machine busy as a developer's desktop
    // is, every core with a spinner and a compiler of its own, beside
    // another sound server playing and a disk being flushed: the threads
    // that carry the sound keep real-time scheduling, and the chirps are
    // whole.
    {.name = "CreditsChirpsWithEveryCoreBusy",
     .script = PlayTheFirstHandleUnderLoad,
     .check = ExpectTheFirstHandleUnderLoad,
     .user_real_time_kit = true},
};

INSTANTIATE_TEST_SUITE_P(, SoundOnServer,
                         ::testing::Combine(::testing::ValuesIn(kSetups),
                                            ::testing::ValuesIn(kSoundCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// The credits on PipeWire's own stream: between two handles the stream
// rests, so that no thread of the program wakes at the pace of the sound,
// and it is playing again by the next handle, whose first chirp sounds
// whole.
TEST(OwnStreamInTheCredits, RestsBetweenHandlesAndPlaysTheNextWhole) {
  constexpr std::size_t kFirstHandle = 7;    // "Brak Oxu"
  constexpr std::size_t kSecondHandle = 13;  // "Morvane Tuskel"
  constexpr std::size_t kQuietSamples = 480;  // 10 ms
  TakeAndCheck(
      [] {
        return RunOn(kSetups[1], [](Driver& tgp) {
          tgp.Key("\r");  // the info panel
          SleepMs(600);
          tgp.Key("\x1bOB");  // down to " CREDITS "
          SleepMs(400);
          tgp.Key("\r");
          tgp.WaitForRecording(
              [](const std::vector<std::int16_t>& samples, const std::vector<Sound>& sounds) {
                const std::vector<Sound> chirps = Chirps(sounds);
                return chirps.size() >= kFirstHandle &&
                       samples.size() > chirps[kFirstHandle - 1].last + kQuietSamples;
              });
          // The stream rests a second after the last chirp, through the
          // 2,400 ms pause that ends 3 s after it.
          SleepMs(1400);
          tgp.CountThreadWakes();
          // Read at the second handle's checkpoint, after its last letter.
          tgp.WaitForRecording([](const std::vector<std::int16_t>&, const std::vector<Sound>& sounds) {
            return Chirps(sounds).size() > kFirstHandle;
          });
          tgp.Key("\x1b");
          tgp.WaitForRecording(
              [](const std::vector<std::int16_t>& samples, const std::vector<Sound>& sounds) {
                const std::vector<Sound> chirps = Chirps(sounds);
                return chirps.size() >= kFirstHandle + kSecondHandle &&
                       samples.size() >
                           chirps[kFirstHandle + kSecondHandle - 1].last + kQuietSamples;
              });
          // The Esc is taken alone before the quit follows it.
          SleepMs(1000);
        });
      },
      [](const Take& take) {
        for (const auto& [thread, wakes] : take.thread_wakes) {
          std::cout << "  thread " << thread.name << ": " << wakes << " wake-ups in 0.5 s\n";
          EXPECT_LT(wakes, 20) << "thread " << thread.name << " woke at the pace of the sound";
        }
        const std::vector<Sound> chirps = Chirps(take.sounds);
        ASSERT_GE(chirps.size(), kFirstHandle + 1) << "the second handle's first chirp";
        const Sound& first = chirps[kFirstHandle];
        const square_wave::Run run =
            square_wave::MeasureRun(take.samples, first, TimerPitches({7000, 5000, 3000, 1000}));
        if (!run.gap_free && take.HeldUpAt(run.gap_at, run.gap_at, "a gap in the chirp")) return;
        EXPECT_TRUE(run.gap_free) << "gap at sample " << run.gap_at - static_cast<double>(first.first);
        ASSERT_EQ(run.lengths_ms.size(), 4U);
        for (std::size_t i = 0; i < 4; ++i) {
          EXPECT_GE(run.lengths_ms[i], 35 - 0.5) << "tone " << i + 1;
          EXPECT_LE(run.lengths_ms[i], 35 + kLateWaitLoadedMs) << "tone " << i + 1;
        }
        EXPECT_GE(chirps.size(), kFirstHandle + kSecondHandle) << "the second handle's chirps";
      });
}

// The intro from a cold start on the drivers that reach a server some other
// way: ALSA through its PulseAudio plugin, on either server, whose device
// asks further ahead than a stream of the server's own, which the clock
// learns only after the intro's first tone has started; PipeWire without
// pipewire-pulse, where SDL's own choice would be ALSA, which has no device
// there, and the program plays through its own stream; PulseAudio
// beside a PipeWire with no sink, which the program passes over; and
// PulseAudio named by PULSE_SERVER beside a PipeWire that would play, which
// the user's word passes over.
const Setup kIntroSetups[] = {
    {"PulseAudioAlsa", ServerKind::kPulseAudio, "alsa"},
    {"PipeWireAlsa", ServerKind::kPipeWire, "alsa"},
    {"PipeWireWithoutPulse", ServerKind::kPipeWireWithoutPulse, nullptr},
    {"PulseAudioBesideSinklessPipeWire", ServerKind::kPulseAudio, nullptr, false, true},
    {"PulseAudioNamedBesidePipeWire", ServerKind::kPulseAudio, nullptr, false, false, true},
};

class IntroOnEveryDriver : public ::testing::TestWithParam<Setup> {};

TEST_P(IntroOnEveryDriver, TonesExactFromAColdStart) {
  TakeAndCheck([] { return RunOn(GetParam(), [](Driver&) {}); },
               [](const Take& take) {
                 ExpectIntro(take);
                 if (take.beside_sounds) {
                   EXPECT_EQ(*take.beside_sounds, 0U)
                       << "sounds reached the PipeWire beside the server PULSE_SERVER names";
                 }
                 if (!GetParam().beside_sinkless_pipewire || take.sounds.empty()) return;
                 // Where PipeWire has no sink the program plays through
                 // PulseAudio as soon as it would anywhere else, about 300 ms
                 // after it is started on every row here: a stream waiting
                 // for a link put the intro's start at 550 ms.
                 const double onset_ms = (take.recorder->SampleTimeNs(take.sounds[0].first) -
                                          static_cast<double>(take.started_ns)) /
                                         1e6;
                 std::cout << "  the intro's first sample " << onset_ms
                           << " ms after the program started\n";
                 EXPECT_LT(onset_ms, 450);
               });
}

INSTANTIATE_TEST_SUITE_P(, IntroOnEveryDriver, ::testing::ValuesIn(kIntroSetups), RowName());

// A driver the user names is the only one tried: ALSA, with no device on
// PipeWire without pipewire-pulse, leaves the program silent and quiet
// although SDL's pipewire driver would play there.
TEST(DriverTheUserSets, IsObeyedEvenWhereItCannotPlay) {
  const SoundServer server(ServerKind::kPipeWireWithoutPulse);
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Export();
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  const Take take = RunProgram(&server, [](Driver& tgp) {
    tgp.Key("M");
    SleepMs(400);
  });
  ASSERT_TRUE(take.exit.has_value()) << "still running";
  EXPECT_EQ(take.exit->status, 1);
  EXPECT_EQ(take.stderr_text, "");
  EXPECT_TRUE(take.sounds.empty()) << take.sounds.size() << " sounds reached the sink";
}

// Every other way the sound can go rests too: ALSA (here through the test's
// server, so that the click after the rest can be heard), SDL's disk driver,
// and no sound at all, with nothing printed from the sound libraries.
struct RestCase {
  const char* name;
  const char* driver;  // SDL_AUDIODRIVER; null: left unset
  bool server;         // a server to play to and record
};

void PrintTo(const RestCase& c, std::ostream* out) { *out << c.name; }

class RestOnAnyDriver : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestOnAnyDriver, WakesAtMostOnceASecondAndClicksAfter) {
  const RestCase& c = GetParam();
  const SoundServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  if (c.server) {
    server.Export();
  } else {
    // A runtime folder with no server in it, as on a machine without sound.
    setenv("XDG_RUNTIME_DIR", (server.RuntimeDir() + "/none").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + server.RuntimeDir() + "/none/native").c_str(), 1);
  }
  if (c.driver != nullptr) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  const Take take = RunProgram(c.server ? &server : nullptr, RestThenTypeALetter);
  ASSERT_TRUE(take.exit.has_value()) << "still running";
  EXPECT_EQ(take.exit->status, 1);
  EXPECT_EQ(take.stderr_text, "");
  ASSERT_TRUE(take.rest_wakeups.has_value());
  EXPECT_LE(*take.rest_wakeups, 5) << "wake-ups in 5 s at rest";
  std::cout << "  wake-ups at rest: " << *take.rest_wakeups << " in 5 s\n";
  if (c.server) {
    ASSERT_EQ(take.key_ns.size(), 1U);
    const std::vector<Sound> clicks = take.AfterKey(0);
    ASSERT_GE(clicks.size(), 1U);
    ExpectClicks(take, clicks[0], 1, 0, kRestedOnsetLimitMs);
  }
}

// ALSA reaches the server through its PulseAudio plugin, which keeps a
// queue of its own, and opening ALSA again takes longer than a stream of
// the server's own (about 30 ms from key to sink here, twice that in the
// sanitizer build).
const RestCase kRestCases[] = {
    {"Alsa", "alsa", true},
    {"DiskDriver", "disk", false},
    {"NoSoundAtAll", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(, RestOnAnyDriver, ::testing::ValuesIn(kRestCases), RowName());

}  // namespace
