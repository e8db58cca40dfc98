#include <array>
#include <string_view>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
// A circle by design: the panel runs the info menu, whose items it draws unlit.
#include "flow/menus.h"
#include "screenkit/draw_state.h"
#include "screenkit/placing.h"
#include "screenkit/primitives.h"
#include "screens/group_banner.h"
#include "screens/screens.h"

namespace {

auto& S = DrawState;

// The lines inside the two bevelled boxes, 32 columns each (34 to 65).
constexpr std::array<PlacedText, 4> kBoxLines{{
    {34, 10, " Tovamerial Gant Plosquere v2.0 "},
    {34, 13, "              1993              "},
    {34, 14, " Quorvalindesk Embrelon Nestvar "},
    {34, 17, "    Written by Morvane Tuskel   "},
}};

constexpr std::string_view kHint = "Use   or   Keys to Highlight Option";

// An up and a down arrow in the middle of the hint's two three-blank gaps.
constexpr std::array<PlacedGlyph, 2> kHintArrows{
    {{26, 20, cp437::kUpArrow}, {31, 20, cp437::kDownArrow}}};

constexpr int kPanelTop = 8, kPanelBottom = 18;

void PanelColumn(int column, int glyph) {
  for (int row = kPanelTop; row <= kPanelBottom; ++row) PutGlyphAt({column, row, glyph});
}

void DrawInfoPanel() {
  // Set on every drawing: the credits change both and may be cut short, and
  // they draw their first boxes in the two colours stored here.
  S.LightColor = 15;
  S.ShadeColor = 8;
  SetBackground(0);
  ClearScreen();

  FrameAt(5, 4, 70, 2);
  FrameAt(5, 7, 70, 12);
  DrawGroupBanner(5, 7);

  SetForeground(7);
  for (int row = kPanelTop; row <= kPanelBottom; ++row) BlockRunAt(7, row, 67);
  SetForeground(15);
  PanelColumn(6, cp437::kRightHalfBlock);
  SetForeground(8);
  PanelColumn(74, cp437::kLeftHalfBlock);
  SetForeground(0);
  // Black runs for the items' texts to stand on.
  for (const MenuItem& item : kInfoMenuItems) BlockRunAt(11, item.marker_row, 15);

  BevelBoxAt(30, 8, 40, 7);
  BevelBoxAt(30, 16, 40, 2);
  SetForeground(8);
  for (const PlacedText& line : kBoxLines) PutTextAt(line);
  for (const MenuItem& item : kInfoMenuItems)
    PutGlyphAt({item.marker_column, item.marker_row, cp437::kSmallSquare});

  SetBackground(0);
  for (const MenuItem& item : kInfoMenuItems)
    PutTextAt({item.text_column, item.text_row, item.text});
  PutTextAt({22, 20, kHint});
  SetForeground(7);
  for (const PlacedGlyph& arrow : kHintArrows) PutGlyphAt(arrow);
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
