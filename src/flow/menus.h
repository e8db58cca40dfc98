#pragma once
// The two option menus: the main menu on the title screen and the info menu
// on the info panel.

#include <array>
#include <string_view>

void RunMainMenu();  // returns once the chosen action has finished
int RunInfoMenu();   // returns Choice

// Each item has a small square beside it, its marker.
struct MenuItem {
  std::string_view text;
  int text_column, text_row;
  int marker_column, marker_row;
  int lit_marker_color;
};

using MenuItems = std::array<MenuItem, 3>;

// Also the info panel's: it draws them unlit, and the menu's first pass
// lights one.
inline constexpr MenuItems kInfoMenuItems{{
    {" READ INFO ", 13, 11, 9, 11, 10},
    {" CREDITS ", 14, 13, 9, 13, 10},
    {"  ABORT ", 14, 15, 9, 15, 12},
}};
