// The credits played through: how closely the wall time follows the 72,575 ms
// of waits, the CPU they cost, and the bytes of each letter's update.
//
//   bench_credits [path/to/tgp] [--runs N] [--pulse 1] [--servers 1] [--through 0]
//
// Then, in runs of their own, Esc typed a second before the second
// checkpoint: the looks around that checkpoint, which Esc ends at once.
// With --through 0 only those.
//
// With --pulse 1 the program plays to a PulseAudio server of the
// benchmark's own, with a null sink; otherwise it runs on SDL's dummy driver.
// With --servers 1 it plays on all three in turn, SDL's dummy driver,
// PulseAudio and PipeWire (the program's own choice of driver there), and
// their CPU figures are printed side by side at the end.

#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "figure_table.h"
#include "pty_session.h"
#include "sound_server.h"
#include "walkthrough.h"

namespace {

constexpr double kCreditsWaitsMs = 72575;
// Waits spent before each checkpoint (the update in which a handle's last
// letter turns black) and before the closing card is drawn.
constexpr double kCheckpointMs[8] = {5725, 13150, 21250, 29975, 39750, 48625, 56150, 63625};
constexpr double kClosingCardMs = kCreditsWaitsMs - 3000;

struct CreditsFigures {
  std::vector<double> enter_to_credits_ms, wall_ms, ratio, ratio_without_click,
      ratio_from_first_byte, beyond_waits_ms, cpu_per_s;
  // The floor program's on the same server, and the program's over it.
  std::vector<double> floor_cpu_per_s, cpu_over_floor;
  std::vector<double> checkpoint_late_ms, closing_card_late_ms;
  std::vector<double> typing_step_beyond_ms, erasing_step_beyond_ms;
  std::vector<double> two_letter_bytes, one_letter_bytes;
  std::vector<std::string> thread_cpu;  // one line per run
  std::vector<std::string> problems;
};

// The number of letters an update shows, or 0 when it shows anything but
// letters, blanks and full blocks: the cells between a handle's letters keep
// the wipe's blocks, which a terminal library may write again rather than
// move the cursor over them.
std::size_t LettersShown(std::string_view visible) {
  constexpr std::string_view kFullBlock = "\u2588";
  std::size_t letters = 0;
  while (!visible.empty()) {
    if (visible.starts_with(kFullBlock)) {
      visible.remove_prefix(kFullBlock.size());
      continue;
    }
    char c = visible.front();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      ++letters;
    } else if (c != ' ') {
      return 0;
    }
    visible.remove_prefix(1);
  }
  return letters;
}

// One play of the credits, from the Enter that starts them to the info
// panel drawn again after them.
struct CreditsRun {
  OutputLog log;
  std::vector<Burst> bursts;  // from the Enter on
  Clock::time_point enter;
  std::size_t closing_chunk = 0;
  std::size_t panel_chunk = 0;
  double cpu_s = 0;        // used by the program from the Enter until the panel was seen
  double cpu_wall_ms = 0;  // the span of that reading
  std::string thread_cpu;
};

CreditsRun PlayOnce(PtySession& session) {
  ReachTitle(session);
  OpenInfoPanel(session);
  std::size_t from = session.ChunkCount();
  session.Send(session.Arrow('B'));
  WaitFor(session, kInfoMenuWords[1], from, 1000, "the lit \" CREDITS \" item");
  session.WaitQuiet(300, 2000);

  CreditsRun run;
  from = session.ChunkCount();
  double cpu_before_s = session.CpuSeconds();
  std::vector<ThreadCpu> threads_before = session.ThreadCpuSeconds();
  run.enter = session.Send("\r");
  run.closing_chunk = WaitFor(session, kClosingCardWord, from, kCreditsWaitsMs + 20000,
                              "the closing card");
  run.panel_chunk =
      WaitFor(session, kPanelWord, run.closing_chunk + 1, 10000, "the info panel after them");
  run.cpu_s = session.CpuSeconds() - cpu_before_s;
  run.cpu_wall_ms = MsBetween(run.enter, Clock::now());
  run.thread_cpu = ThreadCpuSpent(threads_before, session.ThreadCpuSeconds());
  session.WaitQuiet(300, 2000);

  run.log = session.Snapshot();
  run.bursts = SplitIntoBursts(run.log, from, run.log.chunks().size(), kBurstGapMs);
  return run;
}

void AddTiming(const CreditsRun& run, CreditsFigures& figures) {
  Clock::time_point credits_start = run.bursts.front().start;
  Clock::time_point panel_start = BurstHolding(run.bursts, run.panel_chunk)->start;
  double wall_ms = MsBetween(run.enter, panel_start);
  figures.enter_to_credits_ms.push_back(MsBetween(run.enter, credits_start));
  figures.wall_ms.push_back(wall_ms);
  figures.ratio.push_back(wall_ms / kCreditsWaitsMs);
  figures.ratio_without_click.push_back((wall_ms - kClickMs) / kCreditsWaitsMs);
  figures.ratio_from_first_byte.push_back(MsBetween(credits_start, panel_start) /
                                          kCreditsWaitsMs);
  figures.beyond_waits_ms.push_back(wall_ms - kClickMs - kCreditsWaitsMs);
  figures.cpu_per_s.push_back(run.cpu_s / (run.cpu_wall_ms / 1000));
  figures.thread_cpu.push_back(run.thread_cpu);
}

// How late the checkpoints' updates and the closing card came against the
// sum of the waits before them, counted from the credits' first update
// (drawn at their first wait). Each checkpoint is looked for just after the
// lateness of the one before, so that a growing lateness is followed.
void AddLateness(const CreditsRun& run, CreditsFigures& figures) {
  Clock::time_point credits_start = run.bursts.front().start;
  double late_ms = 0;
  for (double due_ms : kCheckpointMs) {
    for (const Burst& burst : run.bursts) {
      double burst_late_ms = MsBetween(credits_start, burst.start) - due_ms;
      if (burst_late_ms >= late_ms - 5 && burst_late_ms <= late_ms + 60) {
        late_ms = burst_late_ms;
        figures.checkpoint_late_ms.push_back(late_ms);
        break;
      }
    }
  }
  figures.closing_card_late_ms.push_back(
      MsBetween(credits_start, BurstHolding(run.bursts, run.closing_chunk)->start) -
      kClosingCardMs);
}

// The size of each letter's update, and the time between two of them: two
// two-letter updates in a row are one typing step apart (175 ms of waits),
// two one-letter updates in a row one erasing step (200 ms).
void AddLetterUpdates(const CreditsRun& run, CreditsFigures& figures) {
  std::size_t previous_letters = 0;
  Clock::time_point previous_start;
  for (const Burst& burst : run.bursts) {
    if (burst.first_chunk >= run.closing_chunk) break;
    std::size_t letters = LettersShown(burst.visible);
    if (letters == 2) figures.two_letter_bytes.push_back(double(burst.bytes));
    if (letters == 1) figures.one_letter_bytes.push_back(double(burst.bytes));
    double step_ms = MsBetween(previous_start, burst.start);
    if (letters == 2 && previous_letters == 2) {
      figures.typing_step_beyond_ms.push_back(step_ms - 175);
    }
    if (letters == 1 && previous_letters == 1) {
      figures.erasing_step_beyond_ms.push_back(step_ms - 200);
    }
    previous_letters = letters;
    previous_start = burst.start;
  }
}

// Where the program plays: SDL's dummy driver, or a server of the
// benchmark's own.
struct SoundSetup {
  const char* name;
  std::optional<ServerKind> server;
};

// The buffers the program asks of a server's stream while it plays on
// time, on PulseAudio and on PipeWire, which the floor program is given.
constexpr int kServerBufferSamples = 256;

// The floor program (floor_credits.cpp) playing the credits' chirps at
// their times on the same server, through SDL's driver for it (PipeWire's
// own where the program plays through its own stream): its CPU seconds per
// wall second.
double PlayFloor(const SoundSetup& setup,
                 std::vector<std::pair<std::string, std::string>> environment) {
  const std::string floor =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "floor_credits").string();
  for (auto& [name, value] : environment) {
    if (name == "SDL_AUDIODRIVER") {
      value = *setup.server == ServerKind::kPulseAudio ? "pulseaudio" : "pipewire";
    }
  }
  environment.emplace_back("FLOOR_BUFFER_SAMPLES", std::to_string(kServerBufferSamples));
  PtySession session({floor, environment});
  if (!session.WaitForText("floor ready", 0, 15000)) throw Stalled("the floor program never played");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu_before_s = session.CpuSeconds();
  const Clock::time_point enter = session.Send("\r");
  if (!session.WaitForText("floor done", 0, kCreditsWaitsMs + 20000)) {
    throw Stalled("the floor program never ended");
  }
  const double cpu_s = session.CpuSeconds() - cpu_before_s;
  const double wall_s = MsBetween(enter, Clock::now()) / 1000;
  session.WaitExit(3000);
  return cpu_s / wall_s;
}

CreditsFigures PlayOn(const SoundSetup& setup, const std::string& program, int runs) {
  CreditsFigures figures;
  for (int run = 0; run < runs; ++run) {
    std::optional<SoundServer> server;
    std::vector<std::pair<std::string, std::string>> environment;
    if (setup.server) {
      server.emplace(*setup.server);
      if (!server->Ready()) {
        figures.problems.push_back("no sound server: " + server->Log());
        break;
      }
      const std::string runtime = server->RuntimeDir();
      environment = {{"SDL_AUDIODRIVER", *setup.server == ServerKind::kPulseAudio ? "pulseaudio" : ""},
                     {"XDG_RUNTIME_DIR", runtime},
                     {"PIPEWIRE_RUNTIME_DIR", runtime},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus"},
                     {"PULSE_SERVER", server->IsPipeWire() ? "" : server->Address()},
                     {"PULSE_COOKIE", runtime + "/cookie"}};
    }
    {
      PtySession session({program, environment});
      try {
        CreditsRun played = PlayOnce(session);
        AddTiming(played, figures);
        AddLateness(played, figures);
        AddLetterUpdates(played, figures);
      } catch (const Stalled& stall) {
        figures.problems.push_back(stall.what());
      }
      session.Send("-");
      session.WaitExit(3000);
    }
    if (!setup.server || figures.cpu_per_s.size() != static_cast<std::size_t>(run + 1)) continue;
    try {
      figures.floor_cpu_per_s.push_back(PlayFloor(setup, environment));
      figures.cpu_over_floor.push_back(figures.cpu_per_s.back() / figures.floor_cpu_per_s.back());
    } catch (const Stalled& stall) {
      figures.problems.push_back(stall.what());
    }
  }
  return figures;
}

// The credits with Esc typed during the second member's handle, about a
// second before the checkpoint that reads it.
struct EarlyEscFigures {
  std::vector<double> last_letter_look_ms;  // its dark-gray look, due 175 ms
  std::vector<double> look_after_ms;        // the last letter black, before the panel: due 0
  std::vector<double> checkpoint_late_ms;   // the panel against the 13,150 ms due
  std::vector<std::string> problems;
};

void PlayEscEarly(PtySession& session, EarlyEscFigures& figures) {
  ReachTitle(session);
  OpenInfoPanel(session);
  std::size_t from = session.ChunkCount();
  session.Send(session.Arrow('B'));
  WaitFor(session, kInfoMenuWords[1], from, 1000, "the lit \" CREDITS \" item");
  session.WaitQuiet(300, 2000);
  from = session.ChunkCount();
  session.Send("\r");
  WaitFor(session, "MEMBERS", from, 10000, "the credits");
  const OutputLog started = session.Snapshot();
  const Clock::time_point credits_start = started.chunks()[from].time;
  // The second checkpoint is due 13,150 ms after the credits' first update;
  // the handle before it is typed over its last 2,275 ms.
  const Clock::time_point typed_at = credits_start + std::chrono::milliseconds(12150);
  while (Clock::now() < typed_at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  session.Send("\x1b");
  const std::size_t panel_chunk = WaitFor(session, kPanelWord, from, 5000, "the info panel");
  session.WaitQuiet(300, 2000);
  const OutputLog log = session.Snapshot();
  const std::vector<Burst> bursts = SplitIntoBursts(log, from, log.chunks().size(), kBurstGapMs);
  std::size_t p = 0;
  while (p < bursts.size() && bursts[p].last_chunk < panel_chunk) ++p;
  if (p >= bursts.size() || p < 2) {
    figures.problems.push_back("too few updates before the panel");
    return;
  }
  // The checkpoint's own update turns the last letter black and shows no
  // other; where it went out with the panel, that look did not show.
  const bool own_update = LettersShown(bursts[p - 1].visible) == 1;
  const Burst& gray = own_update ? bursts[p - 2] : bursts[p - 1];
  const Burst& panel = bursts[p];
  const Burst& after_gray = own_update ? bursts[p - 1] : panel;
  figures.last_letter_look_ms.push_back(MsBetween(gray.start, after_gray.start));
  figures.look_after_ms.push_back(own_update ? MsBetween(bursts[p - 1].start, panel.start) : 0);
  figures.checkpoint_late_ms.push_back(MsBetween(credits_start, panel.start) - kCheckpointMs[1]);
}

EarlyEscFigures EscEarly(const std::string& program, int runs) {
  EarlyEscFigures figures;
  for (int run = 0; run < runs; ++run) {
    PtySession session({program, {}});
    try {
      PlayEscEarly(session, figures);
    } catch (const Stalled& stall) {
      figures.problems.push_back(stall.what());
    }
    session.Send("-");
    session.WaitExit(3000);
  }
  return figures;
}

void PrintEscEarly(const EarlyEscFigures& figures, int runs) {
  FigureTable table("Esc typed a second before the second checkpoint (" + std::to_string(runs) +
                    " runs, SDL dummy driver)");
  table.Add("the last letter's dark-gray look", figures.last_letter_look_ms, 1, "ms", "175 ms");
  table.Add("the look after the checkpoint, before the panel", figures.look_after_ms, 1, "ms",
            "0 ms");
  table.Add("the panel's first byte against the checkpoint's 13,150 ms", figures.checkpoint_late_ms,
            1, "ms", "-");
  table.Note("a look is timed from the first byte of its update to that of the next; the "
             "checkpoint's update, which turns the last letter black, counts as a look of its "
             "own only where it went out apart from the panel's");
  for (const std::string& problem : figures.problems) table.Note("run failed: " + problem);
  table.Print();
}

void PrintTiming(const SoundSetup& setup, const CreditsFigures& figures, int runs) {
  FigureTable timing("Credits played through (" + std::to_string(runs) + " runs, " + setup.name +
                     ")");
  timing.Add("Enter byte to the credits' first byte", figures.enter_to_credits_ms, 2, "ms",
             "5 ms click");
  timing.Add("Enter byte to the info panel's first byte", figures.wall_ms, 1, "ms",
             "72,580 ms");
  timing.Add("  that / 72,575 ms", figures.ratio, 5, "", "<= 1.001");
  timing.Add("  (that - 5 ms click) / 72,575 ms", figures.ratio_without_click, 5, "", "<= 1.001");
  timing.Add("credits' first byte to the panel's / 72,575 ms", figures.ratio_from_first_byte, 5,
             "", "<= 1.001");
  timing.Add("time beyond click and waits (drawing, wake-ups)", figures.beyond_waits_ms, 1, "ms",
             "<= 72.6 ms");
  timing.Add("lateness at the eight checkpoints", figures.checkpoint_late_ms, 1, "ms", "-");
  timing.Add("lateness of the closing card", figures.closing_card_late_ms, 1, "ms", "-");
  timing.Add("typing step beyond its 175 ms of waits", figures.typing_step_beyond_ms, 2, "ms",
             "-");
  timing.Add("erasing step beyond its 200 ms of wait", figures.erasing_step_beyond_ms, 2, "ms",
             "-");
  timing.Add("CPU seconds per wall second while they play", figures.cpu_per_s, 6, "",
             setup.server ? "-" : "< 0.005");
  if (setup.server) {
    timing.Add("  the floor program's, the same chirps on the same server", figures.floor_cpu_per_s,
               6, "", "-");
    timing.Add("  the program's over the floor's", figures.cpu_over_floor, 2, "", "<= 1.5");
  }
  timing.Note("timed from the write of the Enter that starts the credits (the info menu clicks "
              "for 5 ms before it calls them) to the first output chunk of the info panel drawn "
              "after the closing card; the drawing between the waits is included, not subtracted");
  timing.Note("lateness: an update's first byte against the credits' first byte plus the waits "
              "due before it (5,725 ms ... 63,625 ms; 69,575 ms for the closing card)");
  timing.Note("CPU from the program's process CPU clock over the same span, up to the panel's "
              "text being seen");
  if (setup.server) {
    timing.Note("the floor program (floor_credits) plays the eight handles' chirps at the "
                "credits' times through SDL's driver for the same server (pipewire on "
                "PipeWire), in " + std::to_string(kServerBufferSamples) +
                "-sample buffers, its device open for each handle and closed a second after, "
                "and draws nothing; run right after the program, on the same server");
  }
  for (const std::string& spent : figures.thread_cpu) timing.Note("CPU by thread: " + spent);
  for (const std::string& problem : figures.problems) timing.Note("run failed: " + problem);
  timing.Print();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int runs = IntOption(argc, argv, "--runs", 3);
  const bool pulse = IntOption(argc, argv, "--pulse", 0) != 0;
  const bool servers = IntOption(argc, argv, "--servers", 0) != 0;
  if (IntOption(argc, argv, "--through", 1) == 0) {
    PrintEscEarly(EscEarly(program, runs), runs);
    return 0;
  }

  const SoundSetup dummy{"SDL dummy driver", std::nullopt};
  const SoundSetup pulseaudio{"PulseAudio", ServerKind::kPulseAudio};
  const SoundSetup pipewire{"PipeWire, the program's own choice (its own stream)", ServerKind::kPipeWire};
  std::vector<SoundSetup> setups;
  if (servers) {
    setups = {dummy, pulseaudio, pipewire};
  } else {
    setups = {pulse ? pulseaudio : dummy};
  }

  std::vector<CreditsFigures> all;
  for (const SoundSetup& setup : setups) {
    all.push_back(PlayOn(setup, program, runs));
    PrintTiming(setup, all.back(), runs);
  }

  FigureTable output("Output while a handle is typed and erased (" + std::string(setups[0].name) +
                     ", all runs)");
  output.Add("update showing two letters (typing)", all[0].two_letter_bytes, 0, "B", "< 40 B");
  output.Add("update showing one letter (mostly erasing)", all[0].one_letter_bytes, 0, "B",
             "< 40 B");
  output.Note("an update is a burst of output between two waits; counted are the updates whose "
              "visible text is letters, blanks and the blocks between letters only");
  output.Note("two letters: one letter turns black and the next appears in dark gray; one "
              "letter: a blank replaces a letter and the next is shown, or a first or last "
              "letter of a handle alone");
  output.Print();

  PrintEscEarly(EscEarly(program, runs), runs);

  if (setups.size() > 1) {
    FigureTable cpu("CPU seconds per wall second while the credits play, side by side (" +
                    std::to_string(runs) + " runs each)");
    for (std::size_t i = 0; i < setups.size(); ++i) {
      cpu.Add(setups[i].name, all[i].cpu_per_s, 6, "", setups[i].server ? "-" : "< 0.005");
      if (!setups[i].server) continue;
      cpu.Add("  the floor program there", all[i].floor_cpu_per_s, 6, "", "-");
      cpu.Add("  the program's over the floor's", all[i].cpu_over_floor, 2, "", "<= 1.5");
    }
    cpu.Print();
  }
}
