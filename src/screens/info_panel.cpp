#include <array>
#include <string_view>

#include "console/console.h"
#include "flow/menus.h"
#include "screenkit/draw_state.h"
#include "screenkit/primitives.h"
#include "screens/screens.h"

namespace {

auto& S = DrawState;

constexpr std::string_view kBanner =
    " Q u o r v a l i n d e s k     E m b r e l o n     N e s t v a r ";
static_assert(kBanner.size() == 65);

struct PlacedText {
  int column, row;
  std::string_view text;
};

// The lines inside the two bevelled boxes, 32 columns each (34 to 65).
constexpr std::array<PlacedText, 4> kBoxLines{{
    {34, 10, " Tovamerial Gant Plosquere v2.0 "},
    {34, 13, "              1993              "},
    {34, 14, " Quorvalindesk Embrelon Nestvar "},
    {34, 17, "    Written by Morvane Tuskel   "},
}};

// The info menu's items, drawn unlit here; the menu's first pass lights one.
constexpr std::array<PlacedText, 3> kItems{{
    {13, 11, " READ INFO "},
    {14, 13, " CREDITS "},
    {14, 15, "  ABORT "},
}};
constexpr std::array<int, 3> kMarkerRows{11, 13, 15};
constexpr int kMarkerColumn = 9, kMarker = 254;

constexpr std::string_view kHint = "Use   or   Keys to Highlight Option";

struct PlacedGlyph {
  int column, row, glyph;
};
// The banner's initials, written again in white over the banner.
constexpr std::array<PlacedGlyph, 3> kInitials{{{9, 5, 'Q'}, {39, 5, 'E'}, {59, 5, 'N'}}};
// An up and a down arrow in the middle of the hint's two three-blank gaps.
constexpr std::array<PlacedGlyph, 2> kHintArrows{{{26, 20, 24}, {31, 20, 25}}};

constexpr int kPanelTop = 8, kPanelBottom = 18;

void Frame(int column, int row, int width, int height) {
  S.PenX = static_cast<std::int16_t>(column);
  S.PenY = static_cast<std::int16_t>(row);
  S.BoxWidth = static_cast<std::int16_t>(width);
  S.BoxHeight = static_cast<std::int16_t>(height);
  DrawFrame();
}

void BevelBox(int column, int row, int width, int height) {
  S.PenX = static_cast<std::int16_t>(column);
  S.PenY = static_cast<std::int16_t>(row);
  S.BoxWidth = static_cast<std::int16_t>(width);
  S.BoxHeight = static_cast<std::int16_t>(height);
  DrawBevelBox();
}

void BlockRun(int column, int row, int count) {
  S.PenX = static_cast<std::int16_t>(column);
  S.PenY = static_cast<std::int16_t>(row);
  S.FillCount = static_cast<std::int16_t>(count);
  S.FillChar = 219;
  DrawRun();
}

void Text(const PlacedText& placed) {
  MoveCursor(placed.column, placed.row);
  PutText(placed.text);
  EndLine();
}

void Glyph(const PlacedGlyph& placed) {
  MoveCursor(placed.column, placed.row);
  PutChar(placed.glyph);
  EndLine();
}

void PanelColumn(int column, int glyph) {
  for (int row = kPanelTop; row <= kPanelBottom; ++row) Glyph({column, row, glyph});
}

void DrawInfoPanel() {
  // Set on every drawing: the credits change both and may be cut short, and
  // they draw their first boxes in the two colours stored here.
  S.LightColor = 15;
  S.ShadeColor = 8;
  SetBackground(0);
  ClearScreen();

  Frame(5, 4, 70, 2);
  Frame(5, 7, 70, 12);
  SetForeground(7);
  Text({8, 5, kBanner});
  SetForeground(15);
  for (const PlacedGlyph& initial : kInitials) Glyph(initial);

  SetForeground(7);
  for (int row = kPanelTop; row <= kPanelBottom; ++row) BlockRun(7, row, 67);
  SetForeground(15);
  PanelColumn(6, 222);
  SetForeground(8);
  PanelColumn(74, 221);
  SetForeground(0);
  for (int row : kMarkerRows) BlockRun(11, row, 15);

  BevelBox(30, 8, 40, 7);
  BevelBox(30, 16, 40, 2);
  SetForeground(8);
  for (const PlacedText& line : kBoxLines) Text(line);
  for (int row : kMarkerRows) Glyph({kMarkerColumn, row, kMarker});

  SetBackground(0);
  for (const PlacedText& item : kItems) Text(item);
  Text({22, 20, kHint});
  SetForeground(7);
  for (const PlacedGlyph& arrow : kHintArrows) Glyph(arrow);
}

}  // namespace

// The panel is drawn anew after the release sheet and the credits, which
// leave their own screens behind, and the menu starts again on its first item.
void ShowInfoPanel() {
  for (;;) {
    DrawInfoPanel();
    RunInfoMenu();
    if (S.Choice == 3) return;
  }
}
