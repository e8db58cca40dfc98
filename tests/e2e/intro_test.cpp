// The intro: " an ", the block-letter logo and "presentation" on black, for
// the 2.4 s of its tones, then the title screen.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/core/cp437_codes.h"
#include "expected_screens.h"
#include "tmux_session.h"

namespace {

using namespace cp437;

constexpr int kIntro_ms = 2400;

// The logo on rows 10 to 14: in each of the three letter boxes (columns 26-32,
// 37-43, 48-54) every row holds strokes of light-gray blanks, each with a
// white right half block just before it and a dark-gray left half block just
// after it, all on black; nothing else is drawn there.
std::string MismatchOfLogo(const TerminalScreen& screen) {
  static constexpr int kBoxFirstColumns[3] = {26, 37, 48};
  for (int row = 10; row <= 14; ++row) {
    int strokes_in_box[3] = {0, 0, 0};
    for (int column = 25; column <= 55; ++column) {
      const TerminalCell& cell = screen.At(column, row);
      const bool stroke = cell.code == ' ' && cell.bg == 7;
      const bool light_edge = cell.code == kRightHalfBlock && cell.fg == 15 && cell.bg == 0;
      const bool dark_edge = cell.code == kLeftHalfBlock && cell.fg == 8 && cell.bg == 0;
      const bool black = cell.code == ' ' && (cell.bg == 0 || cell.bg == kDefaultColour);
      const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column);
      if (!stroke && !light_edge && !dark_edge && !black) {
        return where + ": not part of the logo\n" + screen.RowPicture(row);
      }
      if (!stroke) continue;
      const TerminalCell& before = screen.At(column - 1, row);
      const TerminalCell& after = screen.At(column + 1, row);
      const bool starts = !(before.code == ' ' && before.bg == 7);
      const bool ends = !(after.code == ' ' && after.bg == 7);
      if (starts && before.code != kRightHalfBlock) {
        return where + ": stroke without its light edge\n" + screen.RowPicture(row);
      }
      if (ends && after.code != kLeftHalfBlock) {
        return where + ": stroke without its dark edge\n" + screen.RowPicture(row);
      }
      int box = -1;
      for (int b = 0; b < 3; ++b) {
        if (column >= kBoxFirstColumns[b] && column <= kBoxFirstColumns[b] + 6) box = b;
      }
      if (box < 0) return where + ": stroke outside the letter boxes\n" + screen.RowPicture(row);
      if (starts) ++strokes_in_box[box];
    }
    for (int b = 0; b < 3; ++b) {
      if (strokes_in_box[b] == 0) {
        return "row " + std::to_string(row) + ": letter " + std::to_string(b + 1) +
               " has no stroke\n" + screen.RowPicture(row);
      }
    }
  }
  return {};
}

TEST(Intro, ShowsTheLogoBetweenItsWordsThenTheTitle) {
  const auto started = std::chrono::steady_clock::now();
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) {
    const std::string words = FirstMismatch(
        screen, {Text(8, 38, " an ", 8, 0), Text(16, 34, "presentation", 8, 0)});
    return words.empty() ? MismatchOfLogo(screen) : words;
  }));
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
  EXPECT_GE(elapsed_ms, kIntro_ms) << "the title came before the intro's tones had ended";
}

TEST(Intro, KeysTypedDuringItReachTheFirstMenu) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells({Text(16, 34, "presentation", 8, 0)}));
  tgp.SendKeys({"Right", "Right"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(3)));
}

}  // namespace
