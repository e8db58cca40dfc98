// A sound server that stops answering, or goes away and comes back. Each
// test starts a PulseAudio server of its own, stops it with SIGSTOP and
// continues it with SIGCONT by its process id (or kills it and starts a new
// one on the same socket), and runs the program on a pseudo-terminal with
// SDL's PulseAudio driver.
//
// PipeWire, where the program plays through a stream of its own, is killed
// and started again in the same way, each of its processes.
//
// A stopped server takes the connection but never answers it, so whatever
// waits for it waits until the server runs again. The program must go on
// meanwhile: every reaction here is bounded by kReactMs, far beyond what a
// busy machine adds to a working reaction, and far short of for ever.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_program.h"
#include "sound_server.h"
#include "square_wave.h"
#include "stall_watch.h"
#include "support/test_names.h"
#include "support/waits.h"

namespace {

constexpr int kReactMs = 5000;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kTimeoutMs = 15000;  // for what the case sets up
const char kQuit[] = "-";
const char kCtrlC[] = "\x03";

// The state letter of /proc/<pid>/stat: 'T' once stopped.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t after_name = stat.rfind(')');
  return after_name != std::string::npos && after_name + 2 < stat.size() ? stat[after_name + 2]
                                                                          : '?';
}

// The server stopped while this lives, and continued after it, however the
// test ends. After a Restart the server's pid is the new one, which runs:
// continuing it changes nothing.
class ServerStopped {
 public:
  explicit ServerStopped(const SoundServer& server) : server_(server) {
    if (server_.Pid() <= 0) return;
    kill(server_.Pid(), SIGSTOP);
    WaitUntil([&] { return ProcessState(server_.Pid()) == 'T'; }, 1000,
              std::chrono::milliseconds(2));
  }
  // Never kill(-1): without a server there is nothing to continue.
  ~ServerStopped() {
    if (server_.Pid() > 0) kill(server_.Pid(), SIGCONT);
  }
  ServerStopped(const ServerStopped&) = delete;
  ServerStopped& operator=(const ServerStopped&) = delete;

 private:
  const SoundServer& server_;
};

// What `pactl` prints for `args` on the server, or nothing when it fails.
std::string Pactl(const SoundServer& server, const std::string& args) {
  const std::string command = "pactl --server=" + server.Address() + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

// True once the program's stream has left the server: the device has
// rested and been closed, a second after the last sound.
bool WaitRested(const SoundServer& server) {
  return WaitUntil([&] { return Pactl(server, "list short sink-inputs").empty(); }, kTimeoutMs,
                   std::chrono::milliseconds(50));
}

// True once `text` shows in what the program wrote from byte `from` on.
bool WaitForOutputFrom(const PtyProgram& program, std::size_t from, std::string_view text,
                       int timeout_ms) {
  return WaitUntil(
      [&] {
        const std::string output = program.Output();
        return output.size() > from && output.find(text, from) != std::string::npos;
      },
      timeout_ms);
}

// The program at its title screen after the intro, its sound device rested
// and closed, on the server exported.
std::unique_ptr<PtyProgram> StartRested(const SoundServer& server) {
  auto program = std::make_unique<PtyProgram>();
  EXPECT_TRUE(program->WaitForOutput("ABOUT QEN", kTimeoutMs))
      << "no title screen; standard error: " << program->Stderr();
  EXPECT_TRUE(WaitRested(server)) << "the program's stream never left the server";
  return program;
}

// The first sound the sink took after `from_ns`, as soon as it is there;
// nothing after kReactMs.
std::optional<square_wave::Sound> FirstSoundAfter(const SinkRecorder& recorder, double from_ns) {
  std::optional<square_wave::Sound> first;
  WaitUntil(
      [&] {
        for (const square_wave::Sound& sound : square_wave::Sounds(recorder.Samples())) {
          if (recorder.SampleTimeNs(sound.first) > from_ns) {
            first = sound;
            return true;
          }
        }
        return false;
      },
      kReactMs, std::chrono::milliseconds(50));
  return first;
}

// How a case ends the program, and with what exit code.
struct Ending {
  const char* name;
  std::function<void(PtyProgram&)> act;
  int exit_code;
};

void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

void SendTerm(PtyProgram& tgp) { kill(tgp.Pid(), SIGTERM); }

const Ending kEndings[] = {
    // Back to the title screen, whose menu then quits.
    {"EscThenQuit",
     [](PtyProgram& tgp) {
       const std::size_t from = tgp.Output().size();
       tgp.Send("\x1b");
       EXPECT_TRUE(WaitForOutputFrom(tgp, from, "ABOUT QEN", kReactMs))
           << "Esc did not bring the title screen back";
       tgp.Send(kQuit);
     },
     1},
    {"Quit", [](PtyProgram& tgp) { tgp.Send(kQuit); }, 1},
    {"CtrlC", [](PtyProgram& tgp) { tgp.Send(kCtrlC); }, 255},
    {"Sigterm", SendTerm, 128 + SIGTERM},
};

class SoundServerStoppedAtAMenu : public ::testing::TestWithParam<Ending> {};

// The device has rested and been closed; the server stops; a key clicks,
// which opens the device again, and the program goes on at once: it draws
// the info panel, and Esc, "-", Ctrl+C and SIGTERM each do what they do.
TEST_P(SoundServerStoppedAtAMenu, KeysDrawingAndSignalsGoOn) {
  SoundServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Export();
  const std::unique_ptr<PtyProgram> tgp = StartRested(server);
  ASSERT_FALSE(HasFailure());
  const ServerStopped stopped(server);
  ASSERT_EQ(ProcessState(server.Pid()), 'T');

  const std::size_t from = tgp->Output().size();
  const std::int64_t key_ns = NowNs();
  tgp->Send("\r");  // clicks, and opens the info panel
  ASSERT_TRUE(WaitForOutputFrom(*tgp, from, " CREDITS ", kReactMs))
      << "the info panel did not show while the server was stopped";
  std::cout << "  Enter to the info panel " << static_cast<double>(NowNs() - key_ns) / 1e6
            << " ms (read every 10 ms)\n";
  const std::int64_t act_ns = NowNs();
  GetParam().act(*tgp);
  const std::optional<PtyExit> exit = tgp->WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running with the server stopped";
  std::cout << "  ended " << static_cast<double>(NowNs() - act_ns) / 1e6
            << " ms after the case's ending began (read every 10 ms)\n";
  EXPECT_EQ(exit->status, GetParam().exit_code);
  EXPECT_EQ(tgp->Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(, SoundServerStoppedAtAMenu, ::testing::ValuesIn(kEndings), RowName());

class SoundServerStoppedAtTheStart : public ::testing::TestWithParam<Ending> {};

// Started while the server does not answer: the intro shows, and Ctrl+C
// (taken when the intro's tones end) and SIGTERM end the program.
TEST_P(SoundServerStoppedAtTheStart, TheIntroShowsAndTheProgramEnds) {
  SoundServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Export();
  const ServerStopped stopped(server);
  ASSERT_EQ(ProcessState(server.Pid()), 'T');
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("presentation", kReactMs))
      << "no intro while the server was stopped";
  GetParam().act(tgp);
  const std::optional<PtyExit> exit = tgp.WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running with the server stopped";
  EXPECT_EQ(exit->status, GetParam().exit_code);
  EXPECT_EQ(tgp.Stderr(), "");
}

const Ending kStartEndings[] = {
    {"CtrlC", [](PtyProgram& tgp) { tgp.Send(kCtrlC); }, 255},
    {"Sigterm", SendTerm, 128 + SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(, SoundServerStoppedAtTheStart, ::testing::ValuesIn(kStartEndings),
                         RowName());

// How the server comes back after the click that found it stopped.
struct Comeback {
  const char* name;
  bool restarted;  // killed and started again on the same socket; else continued
  // Stopped while the device was open, a click before: its audio thread is
  // held up in the server, rather than the open.
  bool while_open;
  int stopped_ms;  // from the first click to the comeback
};

void PrintTo(const Comeback& c, std::ostream* out) { *out << c.name; }

class SoundServerBack : public ::testing::TestWithParam<Comeback> {};

// A click finds the server stopped, and is not heard, then or later. The
// server comes back; a click a second and more after the first opens the
// device again, and is heard whole.
TEST_P(SoundServerBack, ALaterClickIsHeard) {
  const Comeback& c = GetParam();
  SoundServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Export();
  auto recorder = std::make_shared<SinkRecorder>(server);
  ASSERT_TRUE(recorder->WaitStarted(kTimeoutMs)) << "the recording never started";
  std::unique_ptr<PtyProgram> tgp;
  if (c.while_open) {
    tgp = std::make_unique<PtyProgram>();
    ASSERT_TRUE(tgp->WaitForOutput("ABOUT QEN", kTimeoutMs)) << tgp->Stderr();
    tgp->Send("M");
    SleepMs(200);  // played, and well short of the rest
  } else {
    tgp = StartRested(server);
    ASSERT_FALSE(HasFailure());
  }

  std::int64_t first_ns = 0;
  {
    const ServerStopped stopped(server);
    ASSERT_EQ(ProcessState(server.Pid()), 'T');
    first_ns = NowNs();
    tgp->Send("M");
    SleepMs(c.stopped_ms);
    if (GetParam().restarted) {
      recorder.reset();
      ASSERT_TRUE(server.Restart()) << server.Log();
      recorder = std::make_shared<SinkRecorder>(server);
      ASSERT_TRUE(recorder->WaitStarted(kTimeoutMs)) << "the recording never started";
    }
  }
  // The next try comes a second after the last at the soonest.
  const std::int64_t retry_ns = first_ns + std::max(1300, c.stopped_ms + 300) * kNsPerMs;
  while (NowNs() < retry_ns) SleepMs(10);
  const std::int64_t second_ns = NowNs();
  tgp->Send("M");

  // The recording's clock is a bound from the arrival of its stretches,
  // and may run early by some milliseconds after the sink starts; nothing
  // sounds near the second key but its own click.
  const double heard_from_ns = static_cast<double>(second_ns) - 100e6;
  const std::optional<square_wave::Sound> click = FirstSoundAfter(*recorder, heard_from_ns);
  const std::vector<square_wave::Sound> sounds = square_wave::Sounds(recorder->Samples());
  tgp->Send(kQuit);
  const std::optional<PtyExit> exit = tgp->WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running";
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(tgp->Stderr(), "");

  ASSERT_TRUE(click.has_value()) << "the click after the server came back was not heard";
  EXPECT_GE(click->length_ms(), 5 - 0.1);
  EXPECT_LE(click->length_ms(), 5 + 4);
  const double onset_ms = (recorder->SampleTimeNs(click->first) - static_cast<double>(second_ns)) / 1e6;
  // Opening the device again: a new connection and stream, tens of
  // milliseconds at most.
  EXPECT_LE(onset_ms, 150);
  std::cout << "  onset after the server came back " << onset_ms << " ms\n";
  // The click sent while the server was stopped is dropped, not played
  // late once the server runs again.
  for (const square_wave::Sound& sound : sounds) {
    const double at_ns = recorder->SampleTimeNs(sound.first);
    EXPECT_FALSE(at_ns > static_cast<double>(first_ns) && at_ns < heard_from_ns)
        << "a sound " << (at_ns - static_cast<double>(first_ns)) / 1e6
        << " ms after the click that found the server stopped";
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundServerBack,
                         // Longer than any open is waited for; and, while
                         // open, than an audio thread may render nothing.
                         ::testing::Values(Comeback{"Continued", false, false, 600},
                                           Comeback{"KilledAndStartedAgain", true, false, 600},
                                           Comeback{"ContinuedAfterAStopWhileOpen", false, true,
                                                    1600}),
                         RowName());

// When PipeWire ends and is started again, in relation to the program's
// stream: a click a second before (the stream at rest by then), or just
// before (the stream still active).
struct PipeWireEnd {
  const char* name;
  int click_before_ms;
};

void PrintTo(const PipeWireEnd& c, std::ostream* out) { *out << c.name; }

class SoundServerBackOnPipeWire : public ::testing::TestWithParam<PipeWireEnd> {};

// The stream the program keeps on PipeWire between sounds died with the
// server; the next click, once the server is back, is heard whole, on a new
// stream.
TEST_P(SoundServerBackOnPipeWire, ALaterClickIsHeard) {
  SoundServer server(ServerKind::kPipeWire);
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Export();
  unsetenv("SDL_AUDIODRIVER");  // the program's own choice
  auto recorder = std::make_shared<SinkRecorder>(server);
  ASSERT_TRUE(recorder->WaitStarted(kTimeoutMs)) << "the recording never started";
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("ABOUT QEN", kTimeoutMs)) << tgp.Stderr();
  tgp.Send("M");
  SleepMs(GetParam().click_before_ms);
  recorder.reset();
  ASSERT_TRUE(server.Restart()) << server.Log();
  recorder = std::make_shared<SinkRecorder>(server);
  ASSERT_TRUE(recorder->WaitStarted(kTimeoutMs)) << "the recording never started";
  SleepMs(1500);  // past the rest of a stream that was still active
  const std::int64_t second_ns = NowNs();
  tgp.Send("M");

  const double heard_from_ns = static_cast<double>(second_ns) - 100e6;
  const std::optional<square_wave::Sound> click = FirstSoundAfter(*recorder, heard_from_ns);
  tgp.Send(kQuit);
  const std::optional<PtyExit> exit = tgp.WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running";
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(tgp.Stderr(), "");

  ASSERT_TRUE(click.has_value()) << "the click after the server came back was not heard";
  EXPECT_GE(click->length_ms(), 5 - 0.1);
  EXPECT_LE(click->length_ms(), 5 + 4);
  const double onset_ms =
      (recorder->SampleTimeNs(click->first) - static_cast<double>(second_ns)) / 1e6;
  EXPECT_LE(onset_ms, 150);
  std::cout << "  onset after the server came back " << onset_ms << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(, SoundServerBackOnPipeWire,
                         ::testing::Values(PipeWireEnd{"WhileTheStreamRests", 1600},
                                           PipeWireEnd{"WhileTheStreamIsActive", 100}),
                         RowName());

// A server that ends and comes back while the program plays.
struct Playing {
  const char* name;
  ServerKind server;
  const char* driver;  // SDL_AUDIODRIVER; null: the program's own choice
  // The server loses the start of a new client's stream: seen with
  // pipewire-pulse just after a restart, in about 1 run in 4, where the
  // program had handed the first click over whole and at the stream's pace
  // (the stream asked for each buffer one at a time, and what went missing
  // came later than the click was due, as if the stream had played before it
  // was linked to the sink).
  bool loses_a_new_streams_start = false;
};

void PrintTo(const Playing& c, std::ostream* out) { *out << c.name; }

const Playing kPlaying[] = {
    {"PulseAudio", ServerKind::kPulseAudio, "pulseaudio"},
    // Its own stream.
    {"PipeWire", ServerKind::kPipeWire, nullptr},
    // SDL's PulseAudio driver through pipewire-pulse.
    {"PipeWirePulse", ServerKind::kPipeWire, "pulseaudio", true},
};

// Starts `c`'s server, points the environment at it, with a recorder.
std::shared_ptr<SinkRecorder> ServerFor(const Playing& c, SoundServer& server) {
  if (!server.Ready()) {
    ADD_FAILURE() << server.Log();
    return nullptr;
  }
  server.Export();
  if (c.driver != nullptr) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  auto recorder = std::make_shared<SinkRecorder>(server);
  if (!recorder->WaitStarted(kTimeoutMs)) {
    ADD_FAILURE() << "the recording never started";
    return nullptr;
  }
  return recorder;
}

// The server killed and started again, each of its processes, and a new
// recording from then on.
std::shared_ptr<SinkRecorder> Restarted(SoundServer& server,
                                        std::shared_ptr<SinkRecorder> recorder) {
  recorder.reset();
  if (!server.Restart()) {
    ADD_FAILURE() << server.Log();
    return nullptr;
  }
  recorder = std::make_shared<SinkRecorder>(server);
  if (!recorder->WaitStarted(kTimeoutMs)) {
    ADD_FAILURE() << "the recording never started";
    return nullptr;
  }
  return recorder;
}

// The credits' chirps: 140 ms each (7000, 5000, 3000 and 1000 Hz for 35 ms
// each), longer than any click.
std::vector<square_wave::Sound> ChirpsIn(const std::vector<square_wave::Sound>& sounds) {
  std::vector<square_wave::Sound> chirps;
  for (const square_wave::Sound& sound : sounds) {
    if (sound.length_ms() > 100 && sound.length_ms() < 200) chirps.push_back(sound);
  }
  return chirps;
}

class SoundServerBackInTheCredits : public ::testing::TestWithParam<Playing> {};

// The server ends during the first handle's chirps and comes back: the
// credits' next chirps are heard, each whole, and nothing else is, not even
// a piece of the chirp the server ended in.
TEST_P(SoundServerBackInTheCredits, TheNextChirpsAreHeardWhole) {
  const StallWatch stalls;
  SoundServer server(GetParam().server);
  std::shared_ptr<SinkRecorder> recorder = ServerFor(GetParam(), server);
  ASSERT_NE(recorder, nullptr);
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("ABOUT QEN", kTimeoutMs)) << tgp.Stderr();
  tgp.Send("\r");  // the info panel
  SleepMs(600);
  tgp.Send("\x1bOB");  // down to " CREDITS "
  SleepMs(400);
  tgp.Send("\r");
  WaitUntil([&] { return ChirpsIn(square_wave::Sounds(recorder->Samples())).size() >= 2; },
            kTimeoutMs, std::chrono::milliseconds(50));
  ASSERT_GE(ChirpsIn(square_wave::Sounds(recorder->Samples())).size(), 2U)
      << "the credits' chirps never reached the sink";
  recorder = Restarted(server, recorder);
  ASSERT_NE(recorder, nullptr);
  const std::int64_t back_ns = NowNs();
  // A second and more for the program to find the old stream gone, and a
  // second for a try at the new server, and the credits pause between
  // their cards: three chirps are heard in 10 s.
  std::optional<double> first_heard_ms;
  std::vector<square_wave::Sound> sounds;
  WaitUntil(
      [&] {
        sounds = square_wave::Sounds(recorder->Samples());
        if (!first_heard_ms && !sounds.empty()) {
          first_heard_ms = static_cast<double>(NowNs() - back_ns) / 1e6;
        }
        return ChirpsIn(sounds).size() >= 3;
      },
      10'000, std::chrono::milliseconds(50));
  SleepMs(300);  // the last of them whole, and the quiet after it
  const std::vector<std::int16_t> samples = recorder->Samples();
  sounds = square_wave::Sounds(samples);
  const std::size_t from = tgp.Output().size();
  tgp.Send("\x1b");
  // At the next checkpoint, back to the info panel.
  const bool ended = WaitForOutputFrom(tgp, from, " CREDITS ", kTimeoutMs);
  tgp.Send(kQuit);
  const std::optional<PtyExit> exit = tgp.WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running";
  EXPECT_TRUE(ended) << "Esc did not end the credits";
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(tgp.Stderr(), "");

  ASSERT_TRUE(first_heard_ms.has_value()) << "no chirp heard in 10 s after the server came back";
  std::cout << "  first sound " << *first_heard_ms << " ms after the server was back\n";
  ASSERT_GE(ChirpsIn(sounds).size(), 3U) << "chirps heard in 10 s after the server came back";
  const std::vector<double> pitches_hz = {1193182.0 / (1193182 / 7000), 1193182.0 / (1193182 / 5000),
                                          1193182.0 / (1193182 / 3000), 1193182.0 / (1193182 / 1000)};
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const square_wave::Sound& sound = sounds[i];
    // Still playing when the recording was read, or already playing when
    // it began: a stream that came back at once (pipewire-pulse's clients
    // do) can sound before the recorder's first buffer.
    if (sound.last + 480 > samples.size() || sound.first < 480) continue;
    const square_wave::Run run = square_wave::MeasureRun(samples, sound, pitches_hz);
    bool whole = run.gap_free && run.lengths_ms.size() == 4;
    for (const double ms : run.lengths_ms) whole = whole && ms >= 35 - 0.5 && ms <= 35 + 10;
    if (whole) continue;
    const double at_ns = recorder->SampleTimeNs(sound.first);
    const std::optional<StallWatch::Stall> stall =
        stalls.LongestBetween(static_cast<std::int64_t>(at_ns - 50e6),
                              static_cast<std::int64_t>(recorder->SampleTimeNs(sound.last) + 15e6));
    if (stall) {
      GTEST_SKIP() << "sound " << i + 1 << " not a whole chirp where processor " << stall->cpu
                   << " was held for " << stall->length_ms() << " ms";
    }
    ADD_FAILURE() << "sound " << i + 1 << " after the server came back, of "
                  << sound.length_ms() << " ms, is not a whole chirp"
                  << (run.gap_free ? "" : " (a gap in it)") << "; it begins at sample "
                  << sound.first << " of the recording, tones " << ::testing::PrintToString(run.lengths_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundServerBackInTheCredits, ::testing::ValuesIn(kPlaying), RowName());

class SoundServerBackAfterATone : public ::testing::TestWithParam<Playing> {};

// The server ends in the middle of the intro's tones and comes back: the
// next sound on the new stream is the click of the key after, whole, and
// nothing plays before it (no piece of the tone that was cut off); the key
// after that clicks whole on the same stream.
TEST_P(SoundServerBackAfterATone, OnlyTheNextClickIsHeard) {
  SoundServer server(GetParam().server);
  std::shared_ptr<SinkRecorder> recorder = ServerFor(GetParam(), server);
  ASSERT_NE(recorder, nullptr);
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("presentation", kTimeoutMs)) << tgp.Stderr();
  for (int i = 0; i < kTimeoutMs / 10 && square_wave::Sounds(recorder->Samples()).empty(); ++i) {
    SleepMs(10);
  }
  SleepMs(300);  // within the intro's first tone
  recorder = Restarted(server, recorder);
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(tgp.WaitForOutput("ABOUT QEN", kTimeoutMs)) << tgp.Stderr();
  SleepMs(2500);  // past the rest, and a try at the server after that
  std::int64_t key_ns[2] = {};
  for (std::int64_t& at_ns : key_ns) {
    at_ns = NowNs();
    tgp.Send("M");
    // The second key comes while the stream is still open for the first.
    SleepMs(300);
  }
  const auto heard = [&recorder] { return square_wave::Sounds(recorder->Samples()); };
  for (int i = 0; i < kReactMs / 50 && heard().size() < 2; ++i) SleepMs(50);
  SleepMs(200);
  const std::vector<square_wave::Sound> sounds = heard();
  tgp.Send(kQuit);
  const std::optional<PtyExit> exit = tgp.WaitForExit(kReactMs);
  ASSERT_TRUE(exit.has_value()) << "still running";
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(tgp.Stderr(), "");

  ASSERT_FALSE(sounds.empty()) << "nothing heard after the server came back";
  // Each sound belongs to the last key before it.
  std::vector<square_wave::Sound> clicks[2];
  for (const square_wave::Sound& sound : sounds) {
    const double at_ns = recorder->SampleTimeNs(sound.first);
    EXPECT_GT(at_ns, static_cast<double>(key_ns[0])) << "a sound before the first key";
    clicks[at_ns >= static_cast<double>(key_ns[1]) ? 1 : 0].push_back(sound);
  }
  const bool first_may_be_lost = GetParam().loses_a_new_streams_start;
  for (std::size_t key = 0; key < 2; ++key) {
    const bool start_may_be_lost = key == 0 && first_may_be_lost;
    if (start_may_be_lost && clicks[key].empty()) continue;
    ASSERT_EQ(clicks[key].size(), 1U) << "sounds after key " << key + 1 << ": its click alone";
    const square_wave::Sound& click = clicks[key].front();
    const double onset_ms =
        (recorder->SampleTimeNs(click.first) - static_cast<double>(key_ns[key])) / 1e6;
    EXPECT_GE(click.length_ms(), start_may_be_lost ? 0 : 5 - 0.1) << "click " << key + 1;
    EXPECT_LE(click.length_ms(), 5 + 4) << "click " << key + 1;
    EXPECT_LE(onset_ms, 150) << "click " << key + 1;
    std::cout << "  click " << key + 1 << ": " << click.length_ms() << " ms, " << onset_ms
              << " ms after its key\n";
  }
}

INSTANTIATE_TEST_SUITE_P(, SoundServerBackAfterATone, ::testing::ValuesIn(kPlaying), RowName());

}  // namespace
