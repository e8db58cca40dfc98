// A terminal at the end of a slow line (a pseudo-terminal whose far end
// the test reads at 960 or 4,000 bytes a second, as a 9600-baud line or a
// slow link drains): every way out puts the terminal back, however much of
// the program's screens the line still held, and a resize storm behind a
// slow write leaves the terminal the latest screen, not each outdated one.
// What counts is what the terminal is left with, read by a terminal model
// from every byte it received; the times allowed are only there so that a
// program that hangs fails rather than holds the run up.

#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>

#include "cell_expectations.h"
#include "expected_screens.h"
#include "pty_program.h"
#include "scratch_files.h"
#include "support/test_names.h"
#include "support/waits.h"
#include "terminal_model.h"
#include "tmux_session.h"
#include "wall_clock.h"

namespace {

// Far beyond what any way out takes on these lines (the line's own buffer,
// some 4 KB after the drop, then the put-back: under 10 s at 960 B/s),
// with room for a loaded machine.
constexpr int kEnd_ms = 60000;
// The terminal has had every byte once nothing more has come for this long.
constexpr int kQuiet_ms = 2000;
// Well over what the way back may wait for a terminal that takes nothing
// (a second without a byte taken, for each write that meets it), with room
// for a loaded machine; one that waited for the terminal would still be
// there.
constexpr int kStalledEnd_ms = 15000;

bool WaitUntilBlockedInWrite(PtyProgram& tgp) {
  return WaitUntil([&] { return tgp.BlockedInSyscall() == SYS_write; }, kScreenTimeout_ms,
                   std::chrono::milliseconds(5));
}

// Everything the terminal will get: read until the line has been quiet.
std::string AllReceived(PtyProgram& tgp) {
  const Clock::time_point since = Clock::now();
  // Quiet counts from here too: a terminal that took nothing for a while
  // before has only just been asked for its bytes.
  while ((tgp.MsSinceOutput() < kQuiet_ms || MsSince(since) < kQuiet_ms) &&
         MsSince(since) < kEnd_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return tgp.Output();
}

std::string LeftChanged(std::string_view received) {
  TerminalModel terminal;
  terminal.Feed(received);
  return terminal.LeftChanged();
}

// The program as a terminal of the xterm family that answers its questions
// sees it: the modes it may change reported, synchronized updates among
// them, so that it sets Alt as an Esc prefix and wraps each update.
PtyOptions AnsweringTerminal() { return PtyOptions{.answers_questions = true}; }

// A terminal that has stopped taking bytes (a stalled emulator).
constexpr int kTakesNothing = -1;

// At the main menu, the line slows to `rate` (or stops), and keys keep the program
// drawing until its write waits for the line: an update is being written.
::testing::AssertionResult WritingOnASlowLine(PtyProgram& tgp, int rate) {
  if (!tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) {
    return ::testing::AssertionFailure() << "no main menu";
  }
  const std::string start = tgp.Output();
  if (start.find("\x1b[?2026h") == std::string::npos) {
    return ::testing::AssertionFailure() << "no synchronized updates: the questions not answered?";
  }
  if (rate == kTakesNothing) {
    tgp.PauseTerminal(true);
  } else {
    tgp.SetDrainRate(rate);
  }
  // Each key redraws two menu items: far more than the line holds.
  tgp.Send(std::string(1000, 'M'));
  if (!WaitUntilBlockedInWrite(tgp)) {
    return ::testing::AssertionFailure() << "not waiting in write()";
  }
  return ::testing::AssertionSuccess();
}

struct SlowEnd {
  const char* name;
  int rate;          // bytes a second the terminal takes, or kTakesNothing
  int signal;        // sent from outside; 0: Ctrl+C typed
  int status;
  int ended_by_signal;
};

void PrintTo(const SlowEnd& c, std::ostream* out) { *out << c.name; }

class SlowLineEndTest : public ::testing::TestWithParam<SlowEnd> {};

TEST_P(SlowLineEndTest, TheTerminalGetsItsWayBack) {
  const SlowEnd& c = GetParam();
  PtyProgram tgp(AnsweringTerminal());
  ASSERT_TRUE(WritingOnASlowLine(tgp, c.rate));
  if (c.signal == 0) {
    tgp.Send("\x03");
  } else {
    kill(tgp.Pid(), c.signal);
  }
  const Clock::time_point sent = Clock::now();
  const auto ended = tgp.WaitForExit(kEnd_ms);
  ASSERT_TRUE(ended.has_value()) << "still running";
  if (c.rate == kTakesNothing) {
    // Not held up by the terminal: the drop leaves room on the line for
    // the way back, which the terminal gets once it takes bytes again.
    EXPECT_LT(MsSince(sent), kStalledEnd_ms);
    tgp.PauseTerminal(false);
  }
  EXPECT_EQ(ended->status, c.status);
  EXPECT_EQ(ended->signal, c.ended_by_signal);
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
  const std::string received = AllReceived(tgp);
  EXPECT_EQ(LeftChanged(received), "")
      << received.size() << " B received; the last bytes: " << ::testing::PrintToString(received.substr(received.size() - 200));
}

INSTANTIATE_TEST_SUITE_P(
    WhileAnUpdateIsWritten, SlowLineEndTest,
    ::testing::Values(SlowEnd{"Sigterm960", 960, SIGTERM, 128 + SIGTERM, 0},
                      SlowEnd{"Sigterm4000", 4000, SIGTERM, 128 + SIGTERM, 0},
                      // Sent: the terminal is still there.
                      SlowEnd{"Sighup960", 960, SIGHUP, 128 + SIGHUP, 0},
                      // The crash undo, from within the signal.
                      SlowEnd{"Sigsegv4000", 4000, SIGSEGV, 128 + SIGSEGV, SIGSEGV},
                      // Ctrl-Break: the program ends at its next screen write.
                      SlowEnd{"CtrlC960", 960, 0, 255, 0},
                      SlowEnd{"SigtermTakingNothing", kTakesNothing, SIGTERM, 128 + SIGTERM, 0},
                      SlowEnd{"CtrlCTakingNothing", kTakesNothing, 0, 255, 0}),
    RowName());

}  // namespace

namespace {

// The bytes a terminal received, in a file of their own for as long as
// this lives.
class ReplayFile {
 public:
  explicit ReplayFile(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tgp-replay-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = pattern;
    WriteFile(path_, bytes);
  }
  ~ReplayFile() { std::filesystem::remove(path_); }
  ReplayFile(const ReplayFile&) = delete;
  ReplayFile& operator=(const ReplayFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::size_t Repaints(std::string_view bytes) {
  std::size_t count = 0;
  // Each repaint of the whole screen clears it first (xterm's clear).
  for (std::size_t at = bytes.find("\x1b[2J"); at != std::string_view::npos;
       at = bytes.find("\x1b[2J", at + 1)) {
    ++count;
  }
  return count;
}

// Resizes far faster than the line carries a repaint (some 4.7 KB, over a
// second at 4,000 B/s): each one replaces the repaint still waiting, so
// that the quit key acts once the line has carried what it held and one
// repaint more, rather than one repaint for every resize.
TEST(SlowLineResizes, EachRepaintReplacesTheOneNotBegun) {
  constexpr int kResizes = 60;
  PtyProgram tgp(AnsweringTerminal());
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
  tgp.SetDrainRate(4000);
  const std::size_t before = tgp.Output().size();
  for (int resize = 1; resize <= kResizes; ++resize) {
    if (resize % 2 == 1) {
      tgp.Resize(81, 26);
    } else {
      tgp.Resize(80, 25);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  // Once the line has carried it all, the terminal shows the latest screen,
  // whole and in its colours: a terminal emulator (tmux) fed every byte
  // received shows the title screen.
  const std::string shown = AllReceived(tgp);
  {
    const ReplayFile replayed(shown);
    TmuxSession terminal(SessionOptions{.replay = replayed.Path()});
    EXPECT_TRUE(terminal.WaitFor(
        [](const TerminalScreen& screen) { return FirstMismatch(screen, TitleWithMenu(1)); }));
  }
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kEnd_ms);
  ASSERT_TRUE(ended.has_value()) << "still running";
  EXPECT_EQ(ended->status, 1);
  const std::string received = AllReceived(tgp);
  // What the line holds (a few repaints' worth), the repaint in progress
  // and the latest: far fewer than one for each resize.
  EXPECT_LT(Repaints(std::string_view(received).substr(before)), kResizes / 3);
  EXPECT_EQ(LeftChanged(received), "");
  EXPECT_TRUE(SameModes(tgp.Modes(), tgp.ModesBefore()));
}

}  // namespace

namespace {

// Ctrl+Z under bash while an update is being written to a slow line: the
// job stops once the terminal is the user's again, so that bash's report
// and prompt come on a terminal left as it was found, however much of the
// program's screens the line held; fg brings the program's screen back.
TEST(SlowLineStop, TheShellGetsTheTerminalAsItWasAndFgRepaints) {
  PtyOptions options = AnsweringTerminal();
  options.leader = PtyLeader::kBash;
  PtyProgram tgp(options);
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms));
  tgp.SetDrainRate(960);
  // Keys one at a time, each redrawing two menu items, until the line is
  // full: Ctrl+Z then waits behind a key or two, and the write.
  ASSERT_TRUE(WaitUntil([&] {
    if (tgp.BlockedInSyscall() == SYS_write) return true;
    tgp.Send("M");
    SleepMs(20);
    return false;
  })) << "not waiting in write()";
  const std::size_t before_stop = tgp.Output().size();
  tgp.Send("\x1a");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string after = tgp.Output().substr(before_stop);
        const std::size_t stopped = after.find("Stopped");
        return stopped != std::string::npos && after.find("$ ", stopped) != std::string::npos;
      },
      kEnd_ms))
      << "bash did not get its prompt back";
  EXPECT_EQ(PtyProgram::StateOf(tgp.Pid()), 'T');
  const std::string at_the_prompt = tgp.Output();
  const std::size_t report = at_the_prompt.find("Stopped", before_stop);
  EXPECT_EQ(LeftChanged(at_the_prompt.substr(0, report)), "")
      << "the terminal as bash got it back";

  tgp.SetDrainRate(0);
  const std::size_t before_fg = tgp.Output().size();
  tgp.Send("fg\r");
  ASSERT_TRUE(WaitUntil(
      [&] { return tgp.Output().find("(C) 1993 QEN", before_fg) != std::string::npos; }, kEnd_ms))
      << "not repainted";
  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kEnd_ms);
  ASSERT_TRUE(ended.has_value()) << "still running";
  EXPECT_EQ(ended->status, 1);
}

}  // namespace
