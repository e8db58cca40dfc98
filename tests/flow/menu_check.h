#pragma once
// The two menus as a person checks them on screen: each item's text and
// marker, the highlighted one in yellow with its own marker colour, the
// others in dark gray.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "console/core/cp437_codes.h"
#include "console/core/screen_model.h"
#include "support/screen_check.h"

struct ShownItem {
  std::string_view text;
  int text_column, text_row;
  int marker_column, marker_row;
  int lit_marker_fg;
};

using ShownMenu = std::array<ShownItem, 3>;

inline constexpr ShownMenu kMainMenu{{
    {"   ABOUT QEN   ", 13, 15, 11, 15, 10},
    {"   QEN SOLVE   ", 33, 15, 31, 15, 10},
    {"  QUIT TO DOS  ", 53, 15, 51, 15, 12},
}};

inline constexpr ShownMenu kInfoMenu{{
    {" READ INFO ", 13, 11, 9, 11, 10},
    {" CREDITS ", 14, 13, 9, 13, 10},
    {"  ABORT ", 14, 15, 9, 15, 12},
}};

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
