#pragma once
// The program's screens as a user sees them, cell by cell: the parts that
// several tests wait for in the terminal, and that the screens' own tests
// find in the screen model.

#include <array>
#include <string_view>
#include <vector>

#include "cell_expectations.h"

// An option menu's item: its text and its marker. The lit item's text is
// yellow and its marker in the item's own colour; the others are dark gray.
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

// The title screen's boxes, banner, texts, hint line and footers, without the
// cells that the menu draws over.
std::vector<CellsAt> TitleScreenCells();
// What the title screen itself leaves where the menu goes: blank item
// fields, and blocks where the markers stand. With TitleScreenCells, every
// cell that the title screen draws.
std::vector<CellsAt> TitleScreenUnderMenuCells();
// The main menu's three items and markers on row 15, with `lit` (1 to 3)
// highlighted.
std::vector<CellsAt> MainMenuCells(int lit);
// Both together: the title screen waiting in its menu.
std::vector<CellsAt> TitleWithMenu(int lit);

// The info panel's frames, banner, boxes and hint line, without the menu.
std::vector<CellsAt> InfoPanelCells();
// The info menu's three items, bars and markers, with `lit` highlighted.
std::vector<CellsAt> InfoMenuCells(int lit);
std::vector<CellsAt> InfoPanelWithMenu(int lit);

// The release information sheet without its prompt line.
std::vector<CellsAt> ReleaseSheetCells();
// The prompt's line with its text shown, and hidden.
std::vector<CellsAt> PromptShown();
std::vector<CellsAt> PromptHidden();
