// Writes and bytes per update: how each update of the screen reaches the
// terminal, counted in the program's own system calls (followed with
// ptrace, which a reader of the terminal cannot see: it gets bytes, not the
// writes they came in). The first title screen, then menu moves, the info
// panel and moves in its menu.
//
//   bench_output [path/to/tgp] [--moves N]
//
// An update is what the program writes to its terminal between two of its
// waits for events. The tracing slows the program down, so no times here.

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "figure_table.h"
#include "pty_session.h"
#include "syscall_trace.h"
#include "walkthrough.h"

namespace {

constexpr int kStepTimeoutMs = 20000;

class TracedRun {
 public:
  TracedRun(PtySession& session, SyscallTrace& trace) : session_(session), trace_(trace) {}

  // Follows the program until `word` has appeared in output from
  // `from_chunk` on and it waits again after one more update; returns the
  // writes of the updates made meanwhile.
  std::vector<UpdateWrites> Until(std::string_view word, std::size_t from_chunk,
                                  const char* what) {
    const std::size_t before = Updates().size();
    const bool done = trace_.FollowUntil(
        [&] {
          return session_.Snapshot().FindText(word, from_chunk).has_value() &&
                 !trace_.Calls().empty() &&
                 trace_.Calls().back().kind == TracedCall::Kind::kWait &&
                 Updates().size() > before;
        },
        kStepTimeoutMs);
    if (!done) throw Stalled(std::string(what) + " did not appear");
    std::vector<UpdateWrites> all = Updates();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  std::vector<UpdateWrites> Key(std::string_view bytes, std::string_view word, const char* what) {
    const std::size_t from = session_.ChunkCount();
    session_.Send(bytes);
    return Until(word, from, what);
  }

 private:
  std::vector<UpdateWrites> Updates() const {
    return WritesBetweenWaits(trace_.Calls(), STDOUT_FILENO);
  }

  PtySession& session_;
  SyscallTrace& trace_;
};

void AddUpdates(FigureTable& table, const std::string& label,
                const std::vector<UpdateWrites>& updates) {
  std::vector<double> writes, bytes;
  for (const UpdateWrites& update : updates) {
    writes.push_back(double(update.bytes.size()));
    bytes.push_back(double(update.total_bytes));
  }
  table.Add(label + ": writes per update", writes, 0, "", "1");
  table.Add(label + ": bytes per update", bytes, 0, "B", "-");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramPath(argc, argv);
  const int moves = IntOption(argc, argv, "--moves", 12);

  FigureTable table("Writes to the terminal per update (runs: updates)");
  PtySession session({program, {}});
  SyscallTrace trace(session.pid());
  if (!trace.Attached()) {
    table.Note("cannot trace the program (ptrace refused)");
    table.Print();
    return 1;
  }
  TracedRun run(session, trace);
  try {
    // The intro's frame is drawn before the first wait, with the start-up.
    AddUpdates(table, "first title screen", run.Until(kTitleWord, 0, "the title screen"));
    std::vector<UpdateWrites> main_moves, panel, info_moves;
    for (int move = 1; move <= moves; ++move) {
      for (const UpdateWrites& update : run.Key("M", kMainMenuWords[move % 3], "a lit item")) {
        main_moves.push_back(update);
      }
    }
    AddUpdates(table, "main menu, \"M\"", main_moves);
    if (moves % 3 == 0) {
      AddUpdates(table, "info panel drawn", run.Key("\r", kPanelWord, "the info panel"));
      for (int move = 1; move <= moves; ++move) {
        for (const UpdateWrites& update : run.Key("P", kInfoMenuWords[move % 3], "a lit item")) {
          info_moves.push_back(update);
        }
      }
      AddUpdates(table, "info menu, \"P\"", info_moves);
    } else {
      table.Note("--moves is not a multiple of 3: the info panel was left out");
    }
  } catch (const Stalled& stall) {
    table.Note("run stopped: " + std::string(stall.what()));
  }
  trace.Detach();
  session.Send("-");
  session.WaitExit(3000);
  table.Note("an update: the write() calls on the terminal between two of the program's waits "
             "for events, the start-up's before the first wait left out");
  table.Print();
}
