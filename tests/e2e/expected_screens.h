#pragma once
// The program's screens as a user sees them in the terminal, cell by cell:
// the parts that several tests wait for.

#include <vector>

#include "cell_expectations.h"

// The title screen's boxes, banner, texts, hint line and footers, without the
// menu's row.
std::vector<CellsAt> TitleScreenCells();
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
