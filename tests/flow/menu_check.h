#pragma once
// The two menus (their items as the expected screens state them) checked on
// the screen model: each item's text and marker, the highlighted one in
// yellow with its own marker colour, the others in dark gray.

#include <gtest/gtest.h>

#include "console/core/cp437_codes.h"
#include "console/core/screen_model.h"
#include "e2e/expected_screens.h"
#include "support/screen_check.h"

// The three items with item `lit` (1 to 3) highlighted.
inline ::testing::AssertionResult ShowsMenu(const ScreenModel& screen, const ShownMenu& menu,
                                            int lit) {
  for (int number = 1; number <= 3; ++number) {
    const ShownItem& item = menu[static_cast<std::size_t>(number - 1)];
    const bool is_lit = number == lit;
    auto text = TextAt(screen, item.text_row, item.text_column, item.text, is_lit ? 14 : 8, 0);
    if (!text) return text << "(item " << number << (is_lit ? ", lit)" : ", unlit)");
    auto marker = GlyphAt(screen, item.marker_column, item.marker_row, cp437::kSmallSquare,
                          is_lit ? item.lit_marker_fg : 8, 7);
    if (!marker) return marker << "(marker of item " << number << (is_lit ? ", lit)" : ", unlit)");
  }
  return ::testing::AssertionSuccess();
}
