// Start-up: from exec to the intro's first frame, under three audio set-ups,
// and the program's peak memory.
//
//   bench_startup [path/to/tgp] [--runs N]

#include <filesystem>
#include <string>
#include <vector>

#include "figure_table.h"
#include "pty_session.h"
#include "walkthrough.h"

namespace {

// Driver goes into the program's environment, label only into the heading of the table.
struct AudioSetup {
  const char* label;
  const char* driver;  // SDL_AUDIODRIVER
};

constexpr AudioSetup kAudioSetups[] = {
    {"dummy audio driver", "dummy"},
    {"ALSA driver", "alsa"},
    {"unknown driver name", "no-such-driver"},
};


// What the runs of one set-up gathered. A run adds at most one value to each series, so the series
// can differ in length and each row of the table shows its own n.
struct StartupFigures {
  std::vector<double> first_byte_ms, intro_frame_ms, intro_to_title_ms, peak_memory_mib;
  std::vector<std::string> problems;
};

void MeasureOnce(const std::string& program, const AudioSetup& setup, StartupFigures& figures) {
  // PtySession applies this entry after its own defaults, so it replaces the dummy driver set
  // there.
  PtySession session({program, {{"SDL_AUDIODRIVER", setup.driver}}});
  try {
    std::size_t intro = WaitFor(session, kIntroWord, 0, 5000, "the intro");
    // The search starts one chunk after the intro's, so the title counts only in output that
    // arrived later.
    std::size_t title = WaitFor(session, kTitleWord, intro + 1, 10000, "the title screen");
    // Lets the rest of the title screen arrive, for at most 2 s, before the log is copied.
    session.WaitQuiet(100, 2000);
    OutputLog log = session.Snapshot();
    auto bursts = SplitIntoBursts(log, 0, log.chunks().size(), kBurstGapMs);
    Clock::time_point intro_frame = log.chunks()[intro].time;
    // Nothing is recorded until both waits have succeeded: a run that stalls at the title leaves
    // no timings at all, not even its first byte.
    figures.first_byte_ms.push_back(MsBetween(session.start_time(), log.chunks().front().time));
    figures.intro_frame_ms.push_back(MsBetween(session.start_time(), intro_frame));
    // The bursts cover the whole snapshot, which was taken after the title was found, so one of
    // them holds that chunk. Its start is used because the word may be completed several chunks
    // into the screen: an intro at 40 ms and a burst from 2440 ms give 2400 ms.
    figures.intro_to_title_ms.push_back(MsBetween(intro_frame, BurstHolding(bursts, title)->start));
  } catch (const Stalled& stall) {
    figures.problems.push_back(stall.what());
  }
  session.Send("-");  // a quit key of the main menu
  ExitResult result = session.WaitExit(3000);
  // Only an exit with code 1 after the quit key counts as a finished run, and only then is the
  // memory figure kept. ru_maxrss is in KiB on Linux, so 20480 becomes 20 MiB.
  if (result.exited && result.exit_code == 1) {
    figures.peak_memory_mib.push_back(static_cast<double>(result.usage.ru_maxrss) / 1024);
  } else {
    figures.problems.push_back(result.exited ? "ended with code " + std::to_string(result.exit_code)
                                             : "did not end after its quit key");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int runs = IntOption(argc, argv, "--runs", 5);
  const bool sound_card = std::filesystem::exists("/dev/snd");

  for (const AudioSetup& setup : kAudioSetups) {
    StartupFigures figures;
    for (int run = 0; run < runs; ++run) MeasureOnce(program, setup, figures);

    FigureTable table("Start-up with SDL_AUDIODRIVER=" + std::string(setup.driver) + " (" +
                      setup.label + (sound_card ? "" : ", no sound card in this machine") + ")");
    table.Add("exec to the first byte written", figures.first_byte_ms, 1, "ms", "-");
    table.Add("exec to the intro's first frame", figures.intro_frame_ms, 1, "ms", "< 50 ms");
    table.Add("intro's first frame to the first title byte", figures.intro_to_title_ms, 1, "ms",
              "2400 ms of tones");
    table.Add("peak memory (ru_maxrss)", figures.peak_memory_mib, 1, "MiB", "-");
    table.Note("timed from just before the fork that execs the program to the arrival of the "
               "output chunk that completes the word \"" + std::string(kIntroWord) + "\"");
    for (const std::string& problem : figures.problems) table.Note("run failed: " + problem);
    table.Print();
  }
}
