/*
 * Builds lists of expected screen cells, each entry giving a place, what stands there and its two
 * colours, for tests to compare with a screen. The fixed screens are written out as literal
 * tables, while the menus are computed from the item tables in the header, so that one function
 * serves whichever item is lit. Functions that return a whole screen join a fixed part and a menu
 * part. This works because the fixed tables leave out the cells that the menus claim, so a joined
 * list never asks for two things in one cell. Nothing is kept between calls.
 */
#include "expected_screens.h"

#include <string>

#include "console/core/cp437_codes.h"

namespace {

using namespace cp437;

// `more` must not be the same vector as `to`, because `insert` does not allow a range taken from
// the vector it grows. The callers here pass a temporary. An empty `more` changes nothing.
void Append(std::vector<CellsAt>& to, const std::vector<CellsAt>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Gives two entries an item, text then marker, for the unlit items as well as the lit one. A list
// for `lit` 2 therefore also demands that items 1 and 3 are dark gray, so a screen with two items
// highlighted does not match it.
std::vector<CellsAt> MenuCells(const ShownMenu& items, int lit) {
  std::vector<CellsAt> cells;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ShownItem& item = items[i];
    // `lit` counts from 1 and `i` from 0: with `lit` 2, the item at index 1 is the lit one. A
    // `lit` outside 1 to 3 raises no error and gives a menu with no item highlighted.
    const bool is_lit = lit == static_cast<int>(i) + 1;
    cells.push_back(Text(item.text_row, item.text_column, item.text, is_lit ? 14 : 8, 0));
    // The marker's background stays light gray whether lit or not, unlike the text's black one.
    // Only the foreground changes: in both menus it goes from 8 to 10 for the first two items and
    // to 12 for the last.
    cells.push_back(Glyph(item.marker_row, item.marker_column, kSmallSquare,
                          is_lit ? item.lit_marker_fg : 8, 7));
  }
  return cells;
}

}  // namespace

// Row 15 is listed in pieces around the menu. Columns 11, 31 and 51 are left to the markers, and
// 13 to 27, 33 to 47 and 53 to 67 to the item texts. Moving or widening an item of kMainMenu means
// changing these pieces too, or the two lists claim the same cell.
std::vector<CellsAt> TitleScreenCells() {
  // Arguments run row, column, then content, foreground and background, with a count before the
  // character in Repeat. Neighbouring entries have to meet: on row 6 the blocks take columns 3 and
  // 4, the corner 5, the 69 line cells 6 to 74, the right corner 75 and the last block 76. An
  // entry has one colour pair, so the banner's white initials stand apart from the letters after
  // them: 29 characters from column 10 end at 38, and the E follows at 39. Boxes are white at the
  // top and left, dark gray at the right and bottom.
  return {
      // The banner box on its band of light-gray blocks.
      Repeat(6, 3, 2, kFullBlock, 7, 7), Glyph(6, 5, kTopLeftCorner, 15, 7),
      Repeat(6, 6, 69, kHorizontalLine, 15, 7), Glyph(6, 75, kTopRightCorner, 8, 7),
      Glyph(6, 76, kFullBlock, 7, 7),
      Repeat(7, 3, 2, kFullBlock, 7, 7), Glyph(7, 5, kVerticalLine, 15, 7),
      Text(7, 6, "   ", 8, 7), Glyph(7, 9, 'Q', 15, 7),
      Text(7, 10, " u o r v a l i n d e s k     ", 8, 7), Glyph(7, 39, 'E', 15, 7),
      Text(7, 40, " m b r e l o n     ", 8, 7), Glyph(7, 59, 'N', 15, 7),
      Text(7, 60, " e s t v a r   ", 8, 7), Glyph(7, 75, kVerticalLine, 8, 7),
      Glyph(7, 76, kFullBlock, 7, 7),
      Repeat(8, 3, 2, kFullBlock, 7, 7), Glyph(8, 5, kBottomLeftCorner, 15, 7),
      Repeat(8, 6, 69, kHorizontalLine, 8, 7), Glyph(8, 75, kBottomRightCorner, 8, 7),
      Glyph(8, 76, kFullBlock, 7, 7),
      // The game's title box.
      Glyph(9, 15, kTopLeftCorner, 15, 7), Repeat(9, 16, 49, kHorizontalLine, 15, 7),
      Glyph(9, 65, kTopRightCorner, 8, 7),
      Glyph(10, 15, kVerticalLine, 15, 7), Text(10, 32, " VORTELANDRIX II ", 15, 7),
      Glyph(10, 65, kVerticalLine, 8, 7),
      Glyph(11, 15, kVerticalLine, 15, 7), Text(11, 30, " Hints/SaveGame v1.0", 0, 7),
      Glyph(11, 65, kVerticalLine, 8, 7),
      Repeat(12, 7, 8, kFullBlock, 7, 7), Glyph(12, 15, kBottomLeftCorner, 15, 7),
      Repeat(12, 16, 49, kHorizontalLine, 8, 7), Glyph(12, 65, kBottomRightCorner, 8, 7),
      Repeat(12, 66, 8, kFullBlock, 7, 7),
      // The menu box between two columns of blocks on each side.
      Repeat(13, 7, 2, kFullBlock, 7, 7), Glyph(13, 9, kTopLeftCorner, 15, 7),
      Repeat(13, 10, 61, kHorizontalLine, 15, 7), Glyph(13, 71, kTopRightCorner, 8, 7),
      Repeat(13, 72, 2, kFullBlock, 7, 7),
      Repeat(14, 7, 2, kFullBlock, 7, 7), Glyph(14, 9, kVerticalLine, 15, 7),
      Repeat(14, 10, 61, kFullBlock, 7, 7), Glyph(14, 71, kVerticalLine, 8, 7),
      Repeat(14, 72, 2, kFullBlock, 7, 7),
      Repeat(15, 7, 2, kFullBlock, 7, 7), Glyph(15, 9, kVerticalLine, 15, 7),
      Glyph(15, 10, kFullBlock, 7, 7), Glyph(15, 12, kFullBlock, 7, 7),
      Repeat(15, 28, 3, kFullBlock, 7, 7), Glyph(15, 32, kFullBlock, 7, 7),
      Repeat(15, 48, 3, kFullBlock, 7, 7), Glyph(15, 52, kFullBlock, 7, 7),
      Repeat(15, 68, 3, kFullBlock, 7, 7), Glyph(15, 71, kVerticalLine, 8, 7),
      Repeat(15, 72, 2, kFullBlock, 7, 7),
      Repeat(16, 7, 2, kFullBlock, 7, 7), Glyph(16, 9, kVerticalLine, 15, 7),
      Repeat(16, 10, 61, kFullBlock, 7, 7), Glyph(16, 71, kVerticalLine, 8, 7),
      Repeat(16, 72, 2, kFullBlock, 7, 7),
      Repeat(17, 7, 2, kFullBlock, 7, 7), Glyph(17, 9, kBottomLeftCorner, 15, 7),
      Repeat(17, 10, 61, kHorizontalLine, 8, 7), Glyph(17, 71, kBottomRightCorner, 8, 7),
      Repeat(17, 72, 2, kFullBlock, 7, 7),
      // The hint line between blocks, its arrows in white.
      Repeat(18, 7, 15, kFullBlock, 7, 7), Text(18, 22, "Use ", 8, 7),
      Glyph(18, 26, kLeftPointer, 15, 7), Glyph(18, 27, kHorizontalLine, 15, 7),
      Text(18, 28, " or ", 8, 7), Glyph(18, 32, kHorizontalLine, 15, 7),
      Glyph(18, 33, kRightPointer, 15, 7), Text(18, 34, " Keys to Highlight Option", 8, 7),
      Repeat(18, 59, 15, kFullBlock, 7, 7),
      // The footers.
      Text(24, 3, "TGP v2.0", 8, 7), Text(24, 67, "(C) 1993 QEN", 8, 7),
  };
}

// Do not join this with MainMenuCells: both claim the same cells with different contents, so no
// screen could match the result.
std::vector<CellsAt> TitleScreenUnderMenuCells() {
  std::vector<CellsAt> cells;
  for (const ShownItem& item : kMainMenu) {
    cells.push_back(Glyph(item.marker_row, item.marker_column, kFullBlock, 7, 7));
    // The blank field is as wide as the item's text, 15 cells for each main menu item, so it
    // follows the table when a text changes. `size()` counts bytes, which equals cells as long as
    // the texts are plain ASCII.
    cells.push_back(Repeat(item.text_row, item.text_column, static_cast<int>(item.text.size()),
                           ' ', 15, 7));
  }
  return cells;
}

std::vector<CellsAt> MainMenuCells(int lit) { return MenuCells(kMainMenu, lit); }

// The order of the two parts does not matter, as they share no cell. For a moved highlight
// MainMenuCells alone is enough; this list also shows that the rest of the screen is intact.
std::vector<CellsAt> TitleWithMenu(int lit) {
  std::vector<CellsAt> cells = TitleScreenCells();
  Append(cells, MainMenuCells(lit));
  return cells;
}

// Only some of the slab is listed: rows 9, 11 and 12 have no entry here, so a difference there
// goes unnoticed. The menu's cells lie at columns 9 to 25 of rows 11, 13 and 15, where this table
// claims nothing.
std::vector<CellsAt> InfoPanelCells() {
  return {
      // The upper frame with the banner.
      Glyph(4, 5, kTopLeftCorner, 7, 0), Repeat(4, 6, 69, kHorizontalLine, 7, 0),
      Glyph(4, 75, kTopRightCorner, 8, 0),
      Glyph(5, 5, kVerticalLine, 7, 0), Glyph(5, 8, ' ', 7, 0), Glyph(5, 9, 'Q', 15, 0),
      Text(5, 10, " u o r v a l i n d e s k     ", 7, 0), Glyph(5, 39, 'E', 15, 0),
      Text(5, 40, " m b r e l o n     ", 7, 0), Glyph(5, 59, 'N', 15, 0),
      Text(5, 60, " e s t v a r ", 7, 0), Glyph(5, 75, kVerticalLine, 8, 0),
      Glyph(6, 5, kBottomLeftCorner, 7, 0), Repeat(6, 6, 69, kHorizontalLine, 8, 0),
      Glyph(6, 75, kBottomRightCorner, 8, 0),
      // The lower frame's top, a row of the slab, and its bottom.
      Glyph(7, 5, kTopLeftCorner, 7, 0), Repeat(7, 6, 69, kHorizontalLine, 7, 0),
      Glyph(7, 75, kTopRightCorner, 8, 0),
      Glyph(8, 5, kVerticalLine, 7, 0), Glyph(8, 6, kRightHalfBlock, 15, 0),
      Repeat(8, 7, 23, kFullBlock, 7, 0),
      Glyph(8, 30, kTopLeftCorner, 15, 7), Repeat(8, 31, 39, kHorizontalLine, 15, 7),
      Glyph(8, 70, kTopRightCorner, 8, 7),
      Repeat(8, 71, 3, kFullBlock, 7, 0), Glyph(8, 74, kLeftHalfBlock, 8, 0),
      Glyph(8, 75, kVerticalLine, 8, 0),
      Glyph(19, 5, kBottomLeftCorner, 7, 0), Repeat(19, 6, 69, kHorizontalLine, 8, 0),
      Glyph(19, 75, kBottomRightCorner, 8, 0),
      // The two boxes and their lines.
      Glyph(10, 30, kVerticalLine, 15, 7), Repeat(10, 31, 3, kFullBlock, 7, 0),
      Text(10, 34, " Tovamerial Gant Plosquere v2.0 ", 8, 7), Repeat(10, 66, 4, kFullBlock, 7, 0),
      Glyph(10, 70, kVerticalLine, 8, 7),
      Text(13, 34, "              1993              ", 8, 7),
      Text(14, 34, " Quorvalindesk Embrelon Nestvar ", 8, 7),
      Glyph(15, 30, kBottomLeftCorner, 15, 7), Repeat(15, 31, 39, kHorizontalLine, 8, 7),
      Glyph(15, 70, kBottomRightCorner, 8, 7),
      Glyph(16, 30, kTopLeftCorner, 15, 7), Repeat(16, 31, 39, kHorizontalLine, 15, 7),
      Glyph(16, 70, kTopRightCorner, 8, 7),
      Text(17, 34, "    Written by Morvane Tuskel   ", 8, 7),
      Glyph(18, 30, kBottomLeftCorner, 15, 7), Repeat(18, 31, 39, kHorizontalLine, 8, 7),
      Glyph(18, 70, kBottomRightCorner, 8, 7),
      // The hint line with its two arrows.
      Text(20, 22, "Use ", 8, 0), Glyph(20, 26, kUpArrow, 7, 0), Text(20, 27, " or ", 8, 0),
      Glyph(20, 31, kDownArrow, 7, 0), Text(20, 32, " Keys to Highlight Option", 8, 0),
  };
}

// The bars fill what each text leaves free of columns 11 to 25. On row 11 the text takes 13 to 23,
// leaving 11 to 12 and 24 to 25; on row 15 it takes 14 to 21, leaving 11 to 13 and 22 to 25. The
// widths are written by hand, so a change to a text or column in kInfoMenu needs new bars here.
std::vector<CellsAt> InfoMenuCells(int lit) {
  std::vector<CellsAt> cells = MenuCells(kInfoMenu, lit);
  // The black bars under the items.
  Append(cells, {Repeat(11, 11, 2, kFullBlock, 0, 0), Repeat(11, 24, 2, kFullBlock, 0, 0),
                 Repeat(13, 11, 3, kFullBlock, 0, 0), Repeat(13, 23, 3, kFullBlock, 0, 0),
                 Repeat(15, 11, 3, kFullBlock, 0, 0), Repeat(15, 22, 4, kFullBlock, 0, 0)});
  return cells;
}

std::vector<CellsAt> InfoPanelWithMenu(int lit) {
  std::vector<CellsAt> cells = InfoPanelCells();
  Append(cells, InfoMenuCells(lit));
  return cells;
}

// The prompt's frame is included but the cells inside it are not, so this list holds whether the
// prompt is shown or hidden. The field and notes frames are pinned by their corners alone. Spaces
// inside the strings are expected cells too, so trimming a text checks less of the screen.
std::vector<CellsAt> ReleaseSheetCells() {
  return {
      // The banner in its frame.
      Glyph(4, 5, kTopLeftCorner, 7, 0), Repeat(4, 6, 69, kHorizontalLine, 7, 0),
      Glyph(4, 75, kTopRightCorner, 8, 0),
      Glyph(5, 5, kVerticalLine, 7, 0), Glyph(5, 9, 'Q', 15, 0),
      Text(5, 10, " u o r v a l i n d e s k     ", 7, 0), Glyph(5, 39, 'E', 15, 0),
      Text(5, 40, " m b r e l o n     ", 7, 0), Glyph(5, 59, 'N', 15, 0),
      Text(5, 60, " e s t v a r ", 7, 0), Glyph(5, 75, kVerticalLine, 8, 0),
      Glyph(6, 5, kBottomLeftCorner, 7, 0), Repeat(6, 6, 69, kHorizontalLine, 8, 0),
      Glyph(6, 75, kBottomRightCorner, 8, 0),
      // The captions between their squares.
      Glyph(7, 29, kSmallSquare, 7, 0), Text(7, 30, " Release Information ", 7, 0),
      Glyph(7, 51, kSmallSquare, 7, 0),
      Glyph(14, 32, kSmallSquare, 7, 0), Text(14, 33, " Release Notes ", 7, 0),
      Glyph(14, 48, kSmallSquare, 7, 0),
      // The two field frames and their fields.
      Glyph(8, 5, kTopLeftCorner, 7, 0), Glyph(8, 39, kTopRightCorner, 8, 0),
      Glyph(13, 5, kBottomLeftCorner, 7, 0),
      Glyph(13, 39, kBottomRightCorner, 8, 0), Glyph(8, 41, kTopLeftCorner, 7, 0),
      Glyph(8, 75, kTopRightCorner, 8, 0),
      Glyph(13, 41, kBottomLeftCorner, 7, 0), Glyph(13, 75, kBottomRightCorner, 8, 0),
      Text(9, 6, "    Game", 8, 0), Glyph(9, 15, kLeftHalfBlock, 8, 0),
      Text(9, 16, " Vortelandrix 2 ", 7, 0),
      Text(10, 6, " Release", 8, 0), Glyph(10, 15, kLeftHalfBlock, 8, 0),
      Text(10, 16, " Hints/SaveGame ", 7, 0),
      Text(11, 6, "    Type", 8, 0), Glyph(11, 15, kLeftHalfBlock, 8, 0),
      Text(11, 16, " Action/RPG ", 7, 0),
      Text(12, 6, "  Rating", 8, 0), Glyph(12, 15, kLeftHalfBlock, 8, 0),
      Text(12, 16, " 10 - Outstanding!     ", 7, 0),
      Text(9, 43, " Solved By", 8, 0), Glyph(9, 54, kLeftHalfBlock, 8, 0),
      Text(9, 55, " Brak Oxu ", 7, 0),
      Text(10, 43, "  Released", 8, 0), Glyph(10, 54, kLeftHalfBlock, 8, 0),
      Text(10, 55, " 11/27/92 ", 7, 0),
      Text(11, 43, "Disply/Snd", 8, 0), Glyph(11, 54, kLeftHalfBlock, 8, 0),
      Text(11, 55, " MCGA 256/SB ", 7, 0),
      Text(12, 43, "Difficulty", 8, 0), Glyph(12, 54, kLeftHalfBlock, 8, 0),
      Text(12, 55, " 8 - Difficult ", 7, 0),
      // The notes in their frame.
      Glyph(15, 5, kTopLeftCorner, 7, 0), Glyph(15, 75, kTopRightCorner, 8, 0),
      Glyph(20, 5, kBottomLeftCorner, 7, 0),
      Glyph(20, 75, kBottomRightCorner, 8, 0),
      Text(16, 6, "    Well this is one of the best games of the year. The SB music is ", 8, 0),
      Text(17, 6, "  awsome, and the role playing aspects of this game are challenging.", 8, 0),
      Text(18, 6, "  We have included a SaveGame along with the Hint File, so you can", 8, 0),
      Text(19, 6, "  skip directly to the endding. Enjoy.   ", 8, 0),
      // The prompt's frame.
      Glyph(21, 25, kTopLeftCorner, 7, 0), Repeat(21, 26, 28, kHorizontalLine, 7, 0),
      Glyph(21, 54, kTopRightCorner, 8, 0),
      Glyph(22, 25, kVerticalLine, 7, 0), Glyph(22, 54, kVerticalLine, 8, 0),
      Glyph(23, 25, kBottomLeftCorner, 7, 0), Repeat(23, 26, 28, kHorizontalLine, 8, 0),
      Glyph(23, 54, kBottomRightCorner, 8, 0),
  };
}

// The text's 26 characters take columns 27 to 52, inside the frame's sides at 25 and 54.
std::vector<CellsAt> PromptShown() {
  return {Text(22, 27, " Press Any Key to Proceed ", 14, 0)};
}

std::vector<CellsAt> PromptHidden() {
  // The 26 blanks cover exactly the text in PromptShown; with fewer, leftover letters at its end
  // would go unnoticed. A blank shows no foreground, so only its black background matters.
  return {Text(22, 27, std::string(26, ' '), kAnyColour, 0)};
}
