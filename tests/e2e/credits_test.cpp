// " CREDITS ": the credits sequence, cut short with Esc at its first
// checkpoint, right after the first handle is typed.

#include <gtest/gtest.h>

#include <chrono>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

// The waits before the first checkpoint: the opening card's 4,500 ms and
// 175 ms for each of the seven letters of the first handle.
constexpr int kFirstCheckpoint_ms = 5725;
// The second checkpoint, which Esc must not have to wait for.
constexpr int kSecondCheckpoint_ms = 13150;

TEST(Credits, EscEndsThemAtTheFirstCheckpoint) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  tgp.SendKeys({"Down"});
  ASSERT_TRUE(tgp.WaitForCells(InfoMenuCells(2)));
  const auto started = std::chrono::steady_clock::now();
  tgp.SendKeys({"Enter"});

  // The opening card: the group's name and slogan in a bevelled box on gray.
  ASSERT_TRUE(tgp.WaitForCells({
      Glyph(10, 15, 218, 15, 7), Glyph(10, 65, 191, 8, 7),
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
      Glyph(16, 24, 254, 0, 7), Glyph(18, 24, 254, 0, 7), Glyph(20, 24, 254, 0, 7),
      Glyph(17, 24, 254, 8, 7), Glyph(19, 24, 254, 8, 7),
      Text(16, 25, " Senior Member ", 8, 7), Text(16, 40, "- Founder ", 8, 7),
      Text(18, 25, " Solver ", 8, 7), Text(18, 33, "- Head of Dept ", 8, 7),
  }));

  // Then the info panel again, with its first item lit.
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
  EXPECT_GE(elapsed_ms, kFirstCheckpoint_ms);
  EXPECT_LT(elapsed_ms, kSecondCheckpoint_ms);
  EXPECT_TRUE(tgp.Running());
}

}  // namespace
