// The terminal output on a real pseudo-terminal with curses: each update is
// whole in what reaches the terminal, wrapped in synchronized output when
// asked; a bell goes out ahead of the update that follows it; an update with
// nothing to change writes nothing. And with standard output on a terminal
// of its own, that terminal's settings go back and forth as curses used to
// set them on its own descriptor.
//
// Each case runs in a child process, since curses and the output are one per
// process.

#include "console/output/terminal_output.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "child_report.h"
#include "console/process/signal_handling.h"
#include "console/input/terminal_input.h"

namespace {

constexpr std::string_view kBegin = "\x1b[?2026h";
constexpr std::string_view kEnd = "\x1b[?2026l";

// "nothing", or how the bytes are laid out: a bell ahead, the update
// wrapped in synchronized output or plain, and whether `word` is in it.
std::string Shape(std::string_view bytes, std::string_view word) {
  if (bytes.empty()) return "nothing";
  std::string shape;
  if (bytes.front() == '\a') {
    shape = "bell, then ";
    bytes.remove_prefix(1);
  }
  const bool wrapped = bytes.starts_with(kBegin) && bytes.ends_with(kEnd);
  std::string_view inside = bytes;
  if (wrapped) inside = bytes.substr(kBegin.size(), bytes.size() - kBegin.size() - kEnd.size());
  if (inside.find("\x1b[?2026") != std::string_view::npos) return shape + "stray 2026 mode";
  shape += wrapped ? "wrapped" : "plain";
  if (!word.empty()) shape += inside.find(word) != std::string_view::npos ? " with " : " without ";
  return shape + std::string(word);
}

void PutWord(ScreenModel& model, int column, int row, std::string_view word) {
  model.MoveCursor(column, row);
  for (char code : word) model.PutChar(static_cast<std::uint8_t>(code));
}

std::unique_ptr<TerminalOutput> StartedOutput(TerminalChanges& changes) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
  InstallSignalHandlers();
  changes.NoteFoundSettings();
  changes.MakeBlocking();
  std::string error;
  const std::optional<TerminalChoice> choice = ChooseTerminal(error);
  if (!choice) return nullptr;
  std::unique_ptr<TerminalOutput> output =
      TerminalOutput::Start(*choice, TerminalAnswers{}, changes, error);
  if (output) output->SetProgramSettings(RawSettingsOf(changes.FoundSettings()));
  return output;
}

class UpdatesTest : public ::testing::TestWithParam<bool> {};

TEST_P(UpdatesTest, EachIsWholeAndAnEmptyOneWritesNothing) {
  const bool synchronized = GetParam();
  const std::string report = ReportFromChild([&](int master_fd) -> std::string {
    TerminalChanges changes;
    std::unique_ptr<TerminalOutput> output = StartedOutput(changes);
    if (!output) return "no output";
    output->UseSynchronizedUpdates(synchronized);
    // What the start wrote, which goes out with the first update.
    MasterBytesWhile(master_fd, [&] { output->Relayout(); });
    // Words without a letter twice, which curses could send as a repeat.
    ScreenModel model;
    model.Reset();
    std::string line = "relayout: " + Shape(MasterBytesWhile(master_fd, [&] { output->Relayout(); }), "");
    PutWord(model, 10, 5, "QUIRK");
    line += "; update: " + Shape(MasterBytesWhile(master_fd, [&] { output->Present(model); }), "QUIRK");
    PutWord(model, 30, 20, "ZEBRA");
    line += "; bell and update: " + Shape(MasterBytesWhile(master_fd, [&] {
                                            output->Bell();
                                            output->Present(model);
                                          }),
                                          "ZEBRA");
    line += "; no change: " + Shape(MasterBytesWhile(master_fd, [&] { output->Present(model); }), "");
    return line;
  });
  const std::string form = synchronized ? "wrapped" : "plain";
  EXPECT_EQ(report, "relayout: " + form + "; update: " + form + " with QUIRK" +
                        "; bell and update: bell, then " + form + " with ZEBRA" +
                        "; no change: nothing");
}

INSTANTIATE_TEST_SUITE_P(SynchronizedOrNot, UpdatesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Synchronized" : "Plain");
                         });

bool Echoes(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  return (settings.c_lflag & ECHO) != 0;
}

// Standard output on a second terminal, as `tgp >/dev/pts/N` gives it.
TEST(OwnOutputTerminal, HasItsSettingsBackOnEachWayOutAndTheProgramsAfter) {
  const std::string report = ReportFromChild([](int) -> std::string {
    int master_fd = -1, slave_fd = -1;
    if (openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr) != 0) return "no second pty";
    dup2(slave_fd, STDOUT_FILENO);
    // Drained all along, so that no write waits for it.
    std::thread drain([master_fd] {
      char buffer[4096];
      while (read(master_fd, buffer, sizeof buffer) > 0) {
      }
    });
    drain.detach();
    TerminalChanges changes;
    std::unique_ptr<TerminalOutput> output = StartedOutput(changes);
    if (!output) return "no output";
    std::string line = Echoes(STDOUT_FILENO) ? "echoes" : "raw";
    for (const auto& [name, way] : {std::pair{"stop", HandOver::kStop},
                                    std::pair{"child", HandOver::kChild}}) {
      changes.PutBack(way);
      line += std::string("; ") + name + ": " + (Echoes(STDOUT_FILENO) ? "echoes" : "raw");
      changes.TakeBack();
      line += std::string(", back: ") + (Echoes(STDOUT_FILENO) ? "echoes" : "raw");
    }
    changes.PutBack(HandOver::kEnd);
    line += std::string("; end: ") + (Echoes(STDOUT_FILENO) ? "echoes" : "raw");
    return line;
  });
  EXPECT_EQ(report, "raw; stop: echoes, back: raw; child: echoes, back: raw; end: echoes");
}

}  // namespace
