// " CREDITS ": the credits sequence, cut short with Esc at its first
// checkpoint, right after the first handle is typed, and played through.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/core/cp437_codes.h"
#include "expected_screens.h"
#include "pty_program.h"
#include "syscall_trace.h"
#include "tmux_session.h"

namespace {

using namespace cp437;

// The waits before the first checkpoint: the opening card's 4,500 ms and
// 175 ms for each of the seven letters of the first handle.
constexpr int kFirstCheckpoint_ms = 5725;
// The second checkpoint, which Esc must not have to wait for.
constexpr int kSecondCheckpoint_ms = 13150;
// All the waits of the sequence played through.
constexpr int kWholeSequence_ms = 72575;

// From the title screen to the info panel with " CREDITS " lit.
void OpenPanelAtCredits(TmuxSession& tgp) {
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(2)));
}

// A word typed into the name box: one letter every second column, the wipe's
// light-gray blocks left between them.
std::vector<CellsAt> Handle(int row, int first_column, std::string_view word, int fg) {
  std::vector<CellsAt> cells;
  for (std::size_t k = 0; k < word.size(); ++k) {
    const int column = first_column + 2 * static_cast<int>(k);
    cells.push_back(Glyph(row, column, static_cast<unsigned char>(word[k]), fg, 7));
    if (k + 1 < word.size()) cells.push_back(Glyph(row, column + 1, kFullBlock, 7, 7));
  }
  return cells;
}

std::vector<CellsAt> Joined(std::vector<std::vector<CellsAt>> parts) {
  std::vector<CellsAt> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TEST(Credits, EscEndsThemAtTheFirstCheckpoint) {
  TmuxSession tgp;
  OpenPanelAtCredits(tgp);
  const auto started = std::chrono::steady_clock::now();
  tgp.SendKeys({"Enter"});

  // The opening card: the group's name and slogan in a bevelled box on gray.
  ASSERT_TRUE(tgp.WaitForCells({
      Glyph(10, 15, kTopLeftCorner, 15, 7), Glyph(10, 65, kTopRightCorner, 8, 7),
      Text(12, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7),
      Text(14, 25, "   A Commitment to Excellence  ", 8, 7),
      Text(15, 25, "           Since 1992  ", 8, 7),
      Text(24, 3, "TGP v2.0", 8, 7), Text(24, 67, "(C) 1993 QEN", 8, 7),
  }));
  // Esc waits in the queue until the first checkpoint reads it.
  tgp.SendKeys({"Escape"});

  // The first member: its markers black, its annotations, its handle being
  // typed into the name box under "MEMBERS".
  ASSERT_TRUE(tgp.WaitForCells({
      Text(9, 37, "MEMBERS", 0, 7), Glyph(12, 32, 'B', 0, 7),
      Glyph(16, 24, kSmallSquare, 0, 7), Glyph(18, 24, kSmallSquare, 0, 7),
      Glyph(20, 24, kSmallSquare, 0, 7), Glyph(17, 24, kSmallSquare, 8, 7),
      Glyph(19, 24, kSmallSquare, 8, 7),
      Text(16, 25, " Senior Member ", 8, 7), Text(16, 40, "- Founder ", 8, 7),
      Text(18, 25, " Solver ", 8, 7), Text(18, 33, "- Head of Dept ", 8, 7),
  }));

  // Then the info panel again, with its first item lit.
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  const long elapsed_ms = MillisecondsSince(started);
  EXPECT_GE(elapsed_ms, kFirstCheckpoint_ms);
  EXPECT_LT(elapsed_ms, kSecondCheckpoint_ms);
  EXPECT_TRUE(tgp.Running());
}

// The one run that waits out the whole sequence: nothing reaches the closing
// card sooner, as a checkpoint drops every code but Esc, and Esc ends the
// credits before the card.
TEST(Credits, PlayThroughToTheClosingCardAndBackToThePanel) {
  TmuxSession tgp;
  OpenPanelAtCredits(tgp);
  const auto started = std::chrono::steady_clock::now();
  tgp.SendKeys({"Enter"});

  // The second member at its pause: the handle in black, its three role
  // markers light green, its two annotations.
  ASSERT_TRUE(tgp.WaitForCells(
      Joined({
          Handle(12, 26, "Morvane", 0), {Repeat(12, 39, 4, kFullBlock, 7, 7)},
          Handle(12, 43, "Tuskel", 0),
          {Glyph(16, 24, kSmallSquare, 10, 7), Glyph(17, 24, kSmallSquare, 10, 7),
           Glyph(18, 24, kSmallSquare, 10, 7), Glyph(19, 24, kSmallSquare, 8, 7),
           Glyph(20, 24, kSmallSquare, 8, 7),
           Text(16, 40, "- Founder ", 8, 7), Text(17, 38, "- Head of Dept ", 8, 7)},
      }),
      kWholeSequence_ms));

  // The closing card on a bare light-gray screen.
  ASSERT_TRUE(tgp.WaitFor(
      [](const TerminalScreen& screen) -> std::string {
        const std::string cells = FirstMismatch(
            screen, {
                        Glyph(9, 15, kTopLeftCorner, 15, 7),
                        Repeat(9, 16, 49, kHorizontalLine, 15, 7),
                        Glyph(9, 65, kTopRightCorner, 8, 7), Glyph(13, 15, kVerticalLine, 15, 7),
                        Glyph(13, 65, kVerticalLine, 8, 7), Glyph(17, 15, kBottomLeftCorner, 15, 7),
                        Repeat(17, 16, 49, kHorizontalLine, 8, 7),
                        Glyph(17, 65, kBottomRightCorner, 8, 7),
                        Text(11, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7),
                        Text(13, 25, "             7.R.V  ", 8, 7),
                        Text(14, 25, "         QEN World HQ ", 8, 7),
                        Text(15, 25, "        (", 8, 7),
                    });
        if (!cells.empty()) return cells;
        // The number's digits are the program's own; its form is fixed.
        const std::string number = "(nnn) nnn-nnnn";
        for (std::size_t k = 0; k < number.size(); ++k) {
          const TerminalCell& cell = screen.At(33 + static_cast<int>(k), 15);
          const bool digit = cell.code >= '0' && cell.code <= '9';
          const bool matches = number[k] == 'n' ? digit : cell.code == number[k];
          if (!matches || cell.fg != 8 || cell.bg != 7) {
            return "the telephone number is not (nnn) nnn-nnnn in 8 on 7\n" +
                   screen.RowPicture(15);
          }
        }
        if (screen.Contains("TGP v2.0") || screen.Contains("MEMBERS")) {
          return "the closing card is not on a cleared screen";
        }
        return {};
      },
      kWholeSequence_ms));

  // After its last 3 s the info panel comes back with its first item lit.
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  EXPECT_GE(MillisecondsSince(started), kWholeSequence_ms);
  EXPECT_TRUE(tgp.Running());
}

// The offset just past the `count`th occurrence of `text` from `from` in
// what the program wrote, or npos.
std::size_t PastOccurrence(const std::string& output, std::string_view text, std::size_t from,
                           int count) {
  std::size_t at = from;
  for (int k = 0; k < count; ++k) {
    at = output.find(text, at);
    if (at == std::string::npos) return at;
    at += text.size();
  }
  return at;
}

// Esc typed while the second member's handle is being typed waits in the
// terminal's queue for a second or more. At the checkpoint after the handle
// the credits end as soon as it is read: the program goes from the read of
// the Esc to writing the info panel without waiting, where a lone Esc typed
// just then would hold the look for the Esc timeout. Seen in the program's
// own system calls, so that no load can make it pass or fail.
TEST(Credits, AnEscTypedEarlyEndsThemAtTheCheckpointWithoutAWait) {
  PtyProgram tgp;
  ASSERT_TRUE(tgp.WaitForOutput("(C) 1993 QEN", kScreenTimeout_ms)) << tgp.Output();
  tgp.Send("\r");
  ASSERT_TRUE(tgp.WaitForOutput("Written by Morvane Tuskel", kScreenTimeout_ms));
  const std::size_t before_credits = tgp.Output().size();
  tgp.Send("P\r");  // the second item, the credits
  // The second member's annotations come just before its handle is typed.
  const auto second_member = [&] {
    return PastOccurrence(tgp.Output(), "Head of Dept", before_credits, 2) != std::string::npos;
  };
  const auto seen = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWholeSequence_ms);
  while (!second_member() && std::chrono::steady_clock::now() < seen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(second_member()) << "the second member never came";

  SyscallTrace trace(tgp.Pid());
  ASSERT_TRUE(trace.Attached()) << "cannot trace the program";
  // A second into the handle's 2.3 s; a slow machine only makes the Esc
  // wait longer before the checkpoint.
  const auto typed_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  trace.FollowUntil([&] { return std::chrono::steady_clock::now() >= typed_at; },
                    kScreenTimeout_ms);
  const std::size_t calls_before_esc = trace.Calls().size();
  const std::size_t before_esc = tgp.Output().size();
  tgp.Send("\x1b");
  // Until the panel is out and the program waits at it for a key, so that
  // the write that showed it has been seen to its end.
  const bool panel = trace.FollowUntil(
      [&] {
        return tgp.Output().find("Written by Morvane Tuskel", before_esc) != std::string::npos &&
               trace.Calls().back().kind == TracedCall::Kind::kWait;
      },
      kScreenTimeout_ms);
  trace.Detach();
  ASSERT_TRUE(panel) << "the credits did not end";

  // From the read that took the Esc to the next write, which shows the
  // panel, no wait.
  const std::vector<TracedCall>& calls = trace.Calls();
  std::size_t read_at = calls.size();
  for (std::size_t i = calls_before_esc; i < calls.size(); ++i) {
    if (calls[i].kind == TracedCall::Kind::kRead && calls[i].result > 0) {
      read_at = i;
      break;
    }
  }
  ASSERT_LT(read_at, calls.size()) << "the Esc was not read";
  std::string between;
  bool written = false;
  for (std::size_t i = read_at + 1; i < calls.size() && !written; ++i) {
    switch (calls[i].kind) {
      case TracedCall::Kind::kWait:
        between += "wait; ";
        break;
      case TracedCall::Kind::kRead:
        between += "read " + std::to_string(calls[i].result) + "; ";
        break;
      case TracedCall::Kind::kWrite:
        written = calls[i].fd == STDOUT_FILENO;
        break;
    }
  }
  EXPECT_TRUE(written) << "nothing written after the Esc was read";
  EXPECT_EQ(between, "") << "the look at the checkpoint waited after reading the Esc";

  tgp.Send("-");
  const auto ended = tgp.WaitForExit(kScreenTimeout_ms);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, 1);
}

}  // namespace
