#pragma once
// A whole expected screen, written down the way a cell table reads: every
// cell starts blank on one background, then runs, texts and glyphs are laid
// over it in the order given. Matches() checks all 80x25 cells and, on a
// failure, names the first differing cells and pictures their rows.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "console/core/screen_model.h"
#include "support/screen_check.h"

class ExpectedScreen {
 public:
  // Blanks on `background`; their foreground does not show, so any is fine.
  explicit ExpectedScreen(int background) {
    for (auto& row : cells_) row.fill({32, kAny, background});
  }

  // What `screen` shows, with the foreground of its blanks left open: a
  // blank looks the same in every foreground.
  static ExpectedScreen LooksLike(const ScreenModel& screen) {
    ExpectedScreen expected(0);
    for (int row = 1; row <= kScreenRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& cell = screen.At(column, row);
        expected.Glyph(column, row, cell.code, cell.code == 32 ? kAny : cell.Foreground(),
                       cell.Background());
      }
    return expected;
  }

  void Text(int row, int first_column, std::string_view text, int fg, int bg) {
    for (std::size_t i = 0; i < text.size(); ++i)
      Glyph(first_column + static_cast<int>(i), row, static_cast<unsigned char>(text[i]), fg, bg);
  }
  void Run(int row, int first_column, int last_column, int glyph, int fg, int bg) {
    for (int column = first_column; column <= last_column; ++column)
      Glyph(column, row, glyph, fg, bg);
  }
  void Glyph(int column, int row, int glyph, int fg, int bg) {
    cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1)) = {
        glyph, fg, bg};
  }

  ::testing::AssertionResult Matches(const ScreenModel& screen) const {
    std::string report;
    std::set<int> rows;
    int differences = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Want& want = cells_[row - 1][column - 1];
        const Cell& cell = screen.At(column, row);
        bool ok = cell.code == want.code && (want.fg == kAny || cell.Foreground() == want.fg) &&
                  (want.bg == kAny || cell.Background() == want.bg);
        if (ok) continue;
        if (++differences <= 12) {
          char line[120];
          std::snprintf(line, sizeof line,
                        "cell (%d, %d) holds %d fg %d bg %d, wanted %d fg %d bg %d\n", column, row,
                        cell.code, cell.Foreground(), cell.Background(), want.code, want.fg,
                        want.bg);
          report += line;
          rows.insert(row);
        }
      }
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << differences << " cells differ\n" << report;
    for (int row : rows) failure << Picture(screen, row, row);
    return failure;
  }

 private:
  struct Want {
    int code, fg, bg;
  };
  std::array<std::array<Want, kScreenColumns>, kScreenRows> cells_{};
};
