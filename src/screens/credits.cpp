#include <array>
#include <string>
#include <string_view>

#include "console/core/console.h"
#include "console/core/cp437_codes.h"
#include "console/core/key_codes.h"
#include "screenkit/draw_state.h"
#include "screenkit/letter_effects.h"
#include "screenkit/placing.h"
#include "screenkit/primitives.h"
#include "screens/group_banner.h"
#include "screens/screens.h"

namespace {

auto& S = DrawState;

using key_codes::kEsc;
constexpr int kMarkerColumn = 24;
constexpr int kHandleRow = 12;

constexpr std::string_view kGroupLine = " Quorvalindesk Embrelon Nestvar ";

struct Placed {
  int column, row;
  int colour;
  std::string_view text;
};

// Opening card, after the footers and the logo.
constexpr std::array<Placed, 3> kOpeningTexts{{
    {25, 12, 0, kGroupLine},
    {25, 14, 8, "   A Commitment to Excellence  "},
    {25, 15, 8, "           Since 1992  "},
}};

constexpr std::array<Placed, 4> kClosingTexts{{
    {25, 11, 0, kGroupLine},
    {25, 13, 8, "             7.R.V  "},
    {25, 14, 8, "         QEN World HQ "},
    {25, 15, 8, "        (212) 555-0142"},
}};

// The role box lists one role per row, from row 16 down.
constexpr int kFirstRoleRow = 16;
constexpr std::array<std::string_view, 5> kRoles{
    "Senior Member", "Programmmer", "Solver", "Documenation", "Distribution",
};
// The lines are first drawn 30 characters wide and redrawn 28 wide; the
// narrower redraw still covers every annotation.
constexpr int kRoleWidthFirst = 30;
constexpr int kRoleWidthRedraw = 28;

struct Member {
  std::string_view handle;
  int first_column;
  // From the last letter of the first word to the first of the second (0
  // for a handle of one word); the letters of a word stand every second
  // column.
  int word_step;
  std::array<int, 3> role_rows;  // marked and blinked in this order; 0 ends the list
  std::array<PlacedText, 2> annotations;  // empty text ends the list
  int after_blink_ms;                     // 0: no extra pause
};

constexpr std::array<Member, 8> kRoster{{
    {"Brak Oxu", 32, 5, {16, 20, 18}, {{{40, 16, "- Founder "}, {33, 18, "- Head of Dept "}}}, 0},
    {"Morvane Tuskel", 26, 5, {16, 17, 18},
     {{{40, 16, "- Founder "}, {38, 17, "- Head of Dept "}}}, 0},
    {"FenDrovali", 31, 0, {16, 18, 0}, {{{33, 18, "- Senior Staff"}, {}}}, 0},
    {"Gravelin Othrandel", 22, 6, {17, 16, 0}, {}, 0},
    {"Tashvern KelRova", 24, 5, {16, 18, 0}, {}, 200},
    {"Lumo Parvesk", 29, 6, {17, 20, 0}, {}, 0},
    {"CrendoVak", 32, 0, {19, 0, 0}, {}, 0},
    {"Quillastorn", 30, 0, {20, 0, 0}, {}, 0},
}};

constexpr std::array<int, 4> kBlinkColours{8, 10, 8, 10};
constexpr int kBlinkPhaseMs = 200;

// Calls visit(column, letter) for each letter of the handle, left to right.
// The blank between two words is skipped, never written.
template <typename Visit>
constexpr void ForEachLetter(const Member& member, Visit visit) {
  int column = member.first_column;
  for (char letter : member.handle) {
    if (letter == ' ') {
      column += member.word_step - 2;
      continue;
    }
    visit(column, static_cast<std::uint8_t>(letter));
    column += 2;
  }
}

// The name box spans columns 18 to 62; its edges must survive every handle.
constexpr bool LettersInsideNameBox() {
  bool inside = true;
  for (const Member& member : kRoster)
    ForEachLetter(member, [&inside](int column, std::uint8_t) {
      if (column < 19 || column > 61) inside = false;
    });
  return inside;
}
static_assert(LettersInsideNameBox());

template <typename Visit>
void ForEachRoleRow(const Member& member, Visit visit) {
  for (int row : member.role_rows)
    if (row != 0) visit(row);
}

void Write(const Placed& placed) {
  SetForeground(placed.colour);
  PutTextAt({placed.column, placed.row, placed.text});
}

void Pause(int duration_ms) {
  ParkCursor();
  WaitMs(duration_ms);
}

// The five role lines in colour 8: the marker, then on the same row a blank,
// the role name and blanks up to `width`.
void RoleLines(int width) {
  SetForeground(8);
  int row = kFirstRoleRow;
  for (std::string_view role : kRoles) {
    std::string text = " ";
    text += role;
    text.resize(static_cast<std::size_t>(width), ' ');
    MoveCursor(kMarkerColumn, row);
    PutChar(cp437::kSmallSquare);
    PutText(text);
    EndLine();
    ++row;
  }
}

// The markers of the member's roles in whatever foreground is in effect.
void Markers(const Member& member) {
  ForEachRoleRow(member, [](int row) {
    MoveCursor(kMarkerColumn, row);
    PutChar(cp437::kSmallSquare);
    EndLine();
  });
}

void OpeningCard() {
  SetBackground(7);
  ClearScreen();
  WaitMs(200);  // on the bare light-gray screen; the cursor is not parked for it

  DrawFooters();
  DrawLogo(4, 0, 7);
  BevelBoxAt(15, 10, 50, 7);  // in the LightColor and ShadeColor handed over
  for (const Placed& placed : kOpeningTexts) Write(placed);
  Pause(3000);

  // Blocks in 7 on 7 wipe rows 10 to 19 back to the bare screen.
  SetForeground(7);
  S.PenX = 10;
  S.PenY = 10;
  S.FillCount = 70;
  S.FillChar = cp437::kFullBlock;
  CountedLoop(S.StepIndex, 1, 10, [] {
    DrawRun();
    S.PenY = static_cast<std::int16_t>(S.PenY + 1);
  });
  SetForeground(8);
  Pause(300);

  BevelBoxAt(18, 10, 44, 4);  // the name box
  S.LightColor = 8;
  S.ShadeColor = 8;
  BevelBoxAt(22, 15, 36, 6);  // the role box, dark gray all round
  RoleLines(kRoleWidthFirst);
  Write({37, 9, 0, "MEMBERS"});
  Pause(1000);
}

// Returns false when Esc was read at the checkpoint.
bool RevealMember(const Member& member) {
  Markers(member);  // black for the first member, after "MEMBERS"; no change later
  if (!member.annotations[0].text.empty()) {
    SetForeground(8);
    for (const PlacedText& note : member.annotations) {
      if (note.text.empty()) break;
      PutTextAt(note);
    }
  }

  S.PenY = kHandleRow;
  ForEachLetter(member, [](int column, std::uint8_t letter) {
    S.PenX = static_cast<std::int16_t>(column);
    S.Glyph = letter;
    TypeLetter();
  });

  // The one place the credits look at the keyboard: one code, no click.
  ParkCursor();
  if (KeyWaiting()) {
    S.LastKey = NextKey();
    if (S.LastKey == kEsc) return false;
  }

  for (std::size_t phase = 0; phase < kBlinkColours.size(); ++phase) {
    SetForeground(kBlinkColours[phase]);
    Markers(member);
    if (phase + 1 < kBlinkColours.size()) Pause(kBlinkPhaseMs);
  }
  if (member.after_blink_ms > 0) Pause(member.after_blink_ms);
  ParkAndPause();

  // The letter effects leave PenY on the handle row.
  ForEachLetter(member, [](int column, std::uint8_t letter) {
    S.PenX = static_cast<std::int16_t>(column);
    S.Glyph = letter;
    FlashLetter();
  });
  RoleLines(kRoleWidthRedraw);
  Pause(750);
  return true;
}

void ClosingCard() {
  ClearScreen();
  S.LightColor = 15;  // ShadeColor is still 8 from the role box
  BevelBoxAt(15, 9, 50, 8);
  for (const Placed& placed : kClosingTexts) Write(placed);
  Pause(3000);
}

}  // namespace

void ShowCredits() {
  OpeningCard();
  for (const Member& member : kRoster)
    if (!RevealMember(member)) return;
  ClosingCard();
}
