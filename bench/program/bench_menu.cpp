// The menus: bytes of the first title screen, CPU while a menu waits, and the
// time from a key's bytes to the screen that answers it.
//
//   bench_menu [path/to/tgp] [--moves N] [--escapes N]

#include <span>
#include <thread>
#include <vector>

#include "figure_table.h"
#include "pty_session.h"
#include "walkthrough.h"

namespace {

constexpr double kIdleWindowMs = 5000;
constexpr int kIdleWindows = 3;
constexpr double kEscTimeoutMs = 25;

// A key that moves a menu's highlight forward: an arrow ('A' to 'D', sent as
// its escape sequence, two codes) or a letter (one code).
struct HighlightKey {
  const char* label;
  char arrow;
  char letter;
};

constexpr HighlightKey kMainMenuKeys[] = {{"main menu, Right arrow", 'C', 0},
                                          {"main menu, \"M\"", 0, 'M'}};
constexpr HighlightKey kInfoMenuKeys[] = {{"info menu, Down arrow", 'B', 0},
                                          {"info menu, \"P\"", 0, 'P'}};

// Types each key `moves` times, each time waiting for the update that
// lights the next item, and adds its rows. The highlight starts on item 1
// and, with `moves` a multiple of 3, ends there.
void MoveHighlight(PtySession& session, std::span<const HighlightKey> keys,
                   const std::string_view (&item_words)[3], int moves, FigureTable& latency,
                   FigureTable& output) {
  for (const HighlightKey& key : keys) {
    const std::string bytes = key.arrow ? session.Arrow(key.arrow) : std::string(1, key.letter);
    const int codes = key.arrow ? 2 : 1;
    std::vector<double> latency_ms, beyond_clicks_ms, update_bytes;
    for (int move = 1; move <= moves; ++move) {
      std::size_t from = session.ChunkCount();
      Clock::time_point sent = session.Send(bytes);
      std::size_t lit = WaitFor(session, item_words[move % 3], from, 1000, "the moved highlight");
      session.WaitQuiet(60, 1000);
      OutputLog log = session.Snapshot();
      latency_ms.push_back(MsBetween(sent, log.chunks()[lit].time));
      beyond_clicks_ms.push_back(latency_ms.back() - codes * kClickMs);
      update_bytes.push_back(double(log.BytesFrom(from)));
    }
    const std::string label = key.label;
    latency.Add(label + ": bytes to lit item", latency_ms, 2, "ms", "-");
    latency.Add(label + (codes == 1 ? ": beyond its click" : ": beyond its two clicks"),
                beyond_clicks_ms, 2, "ms", "< 5 ms");
    output.Add(label + ": bytes of the update", update_bytes, 0, "B", "-");
  }
}

// CPU and output while the main menu waits for a key.
void MeasureIdleCpu(PtySession& session, FigureTable& cpu) {
  std::vector<double> cpu_per_s, idle_bytes;
  std::vector<ThreadCpu> threads_before = session.ThreadCpuSeconds();
  for (int window = 0; window < kIdleWindows; ++window) {
    std::size_t from = session.ChunkCount();
    double cpu_before_s = session.CpuSeconds();
    Clock::time_point begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kIdleWindowMs));
    double cpu_after_s = session.CpuSeconds();
    cpu_per_s.push_back((cpu_after_s - cpu_before_s) / (MsBetween(begin, Clock::now()) / 1000));
    idle_bytes.push_back(double(session.Snapshot().BytesFrom(from)));
  }
  cpu.Add("CPU seconds per wall second", cpu_per_s, 6, "", "0");
  cpu.Add("bytes written meanwhile", idle_bytes, 0, "B", "0");
  cpu.Note("CPU read from the program's process CPU clock (all its threads), in ns");
  cpu.Note("by thread over all windows: " +
           ThreadCpuSpent(threads_before, session.ThreadCpuSeconds()));
}

// A lone Esc in the info menu, `escapes` times, Enter on the title screen's
// first item bringing the panel back each time.
void MeasureLoneEsc(PtySession& session, int escapes, FigureTable& latency) {
  std::vector<double> to_first_byte_ms, to_title_text_ms;
  for (int escape = 0; escape < escapes; ++escape) {
    std::size_t from = session.ChunkCount();
    Clock::time_point sent = session.Send("\x1b");
    std::size_t title_chunk = WaitFor(session, kTitleWord, from, 2000, "the title screen");
    session.WaitQuiet(100, 2000);
    OutputLog log = session.Snapshot();
    to_first_byte_ms.push_back(MsBetween(sent, log.chunks()[from].time));
    to_title_text_ms.push_back(MsBetween(sent, log.chunks()[title_chunk].time));
    OpenInfoPanel(session);
  }
  latency.Add("lone Esc in the info menu: to the first byte after it", to_first_byte_ms, 2, "ms",
              "< 40 ms");
  latency.Add("lone Esc in the info menu: to the title text", to_title_text_ms, 2, "ms",
              "< 40 ms");
  latency.Note("the Esc figures include the " + std::to_string(int(kEscTimeoutMs)) +
               " ms that tell a lone Esc from an escape sequence and its 5 ms click");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int moves = IntOption(argc, argv, "--moves", 12);
  const int escapes = IntOption(argc, argv, "--escapes", 10);

  FigureTable output("Output written to the terminal");
  FigureTable cpu("CPU while the main menu waits for a key (" +
                  std::to_string(kIdleWindows) + " windows of 5 s)");
  FigureTable latency("Key latency, from writing the key's bytes to the answering output");

  PtySession session({program, {}});
  try {
    std::size_t title = ReachTitle(session);
    {
      OutputLog log = session.Snapshot();
      auto bursts = SplitIntoBursts(log, 0, log.chunks().size(), kBurstGapMs);
      std::size_t intro = *log.FindText(kIntroWord, 0);
      output.Add("start-up and the intro's frame", {double(BurstHolding(bursts, intro)->bytes)},
                 0, "B", "-");
      output.Add("first title screen and main menu", {double(BurstHolding(bursts, title)->bytes)},
                 0, "B", "-");
    }

    MeasureIdleCpu(session, cpu);
    MoveHighlight(session, kMainMenuKeys, kMainMenuWords, moves, latency, output);
    if (moves % 3 == 0) {
      OpenInfoPanel(session);
      MoveHighlight(session, kInfoMenuKeys, kInfoMenuWords, moves, latency, output);
      MeasureLoneEsc(session, escapes, latency);
    } else {
      latency.Note("--moves is not a multiple of 3: the info menu was left out");
    }
    latency.Note("\"bytes to lit item\": up to the output chunk that completes the newly lit "
                 "item's text; arrows are sent in one write, in the cursor-key mode the "
                 "program set");
  } catch (const Stalled& stall) {
    latency.Note("run stopped: " + std::string(stall.what()));
  }
  session.Send("-");
  session.WaitExit(3000);

  output.Print();
  cpu.Print();
  latency.Print();
}
