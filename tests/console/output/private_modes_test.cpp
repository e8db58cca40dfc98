#include "console/output/private_modes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_names.h"

namespace {

// What the terminal reported decides every mode: the program's own are
// changed only where reported off and changeable, and put back exactly so;
// a mode a child may leave goes back as reported, or to its default where
// the terminal said nothing.
TEST(PrivateModes, ChangesOnlyWhatTheTerminalReportedAndPutsBackWhatItFound) {
  TerminalAnswers xterm;  // stock xterm: Alt off, blink on, mouse off, autowrap on
  xterm.modes = {{1036, {false, false}}, {1039, {false, false}}, {12, {true, false}},
                 {1000, {false, false}}, {7, {true, false}}, {6, {false, false}}};
  xterm.modify_other_keys = 0;
  TerminalAnswers vte;  // Alt already on, the blink fixed, mouse on by the user
  vte.modes = {{1036, {true, false}}, {1039, {true, true}}, {12, {false, true}},
               {1000, {true, false}}};
  vte.keyboard_flags = 5;
  const TerminalAnswers silent;  // tmux, or a terminal that does not say

  EXPECT_EQ(ProgramModes(xterm), "\x1b[?1036h\x1b[?1039h");
  EXPECT_EQ(ProgramModesAgain(xterm), "\x1b[?1036h\x1b[?1039h");
  EXPECT_EQ(ProgramModesBack(xterm), "\x1b[?1036l\x1b[?1039l");
  EXPECT_EQ(BlinkBack(xterm), "\x1b[?12h");
  // Already as wanted, the mode is left alone at the start; a child may
  // switch it, so after a child it is set again, and it goes back as found.
  EXPECT_EQ(ProgramModes(vte), "");
  EXPECT_EQ(ProgramModesAgain(vte), "\x1b[?1036h");
  EXPECT_EQ(ProgramModesBack(vte), "\x1b[?1036h");
  EXPECT_EQ(BlinkBack(vte), "");
  EXPECT_EQ(ProgramModes(silent), "");
  EXPECT_EQ(ProgramModesAgain(silent), "");
  EXPECT_EQ(ProgramModesBack(silent), "");
  EXPECT_EQ(BlinkBack(silent), "");

  struct Row {
    const char* name;
    const TerminalAnswers* found;
    bool extended_keys;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Row rows[] = {
      {"xterm", &xterm, true,
       {"\x1b[?1000l", "\x1b[?7h", "\x1b[?6l", "\x1b[?2004l", "\x1b[>4;0m"},
       {"\x1b[?1000h", "u"}},
      {"vte", &vte, true, {"\x1b[?1000h", "\x1b[?6l", "\x1b[=5;1u"}, {"\x1b[?1000l"}},
      {"silent", &silent, true, {"\x1b[?1000l", "\x1b[?7h", "\x1b[?6l", "\x1b[>4;0m"}, {"u"}},
      {"the Linux console", &silent, false, {"\x1b[?1000l", "\x1b[?6l"}, {"\x1b[>", "u", "s", "r"}},
  };
  for (const Row& row : rows) {
    const std::string bytes = ModesLeftByChildrenBack(*row.found, row.extended_keys);
    for (const std::string& part : row.present) {
      EXPECT_NE(bytes.find(part), std::string::npos) << row.name << " lacks " << part.substr(1);
    }
    for (const std::string& part : row.absent) {
      EXPECT_EQ(bytes.find(part), std::string::npos) << row.name << " has " << part.substr(1);
    }
  }
  // The SGR mouse encoding is put back after the other two encodings.
  const std::string back = ModesLeftByChildrenBack(silent, false);
  EXPECT_GT(back.find("\x1b[?1006"), back.find("\x1b[?1015"));
}

TEST(PrivateModes, SynchronizedOutputOnlyWhereTheTerminalCanSwitchIt) {
  TerminalAnswers found;
  EXPECT_FALSE(HasSynchronizedOutput(found));
  found.modes[2026] = {false, true};  // VTE 0.70: known, but never set
  EXPECT_FALSE(HasSynchronizedOutput(found));
  found.modes[2026] = {false, false};
  EXPECT_TRUE(HasSynchronizedOutput(found));
}

// The DOS cursor only where the user's comes back: reported by the
// terminal, or given back by a multiplexer that keeps each window's style.
TEST(PrivateModes, TheUsersCursorStyleBack) {
  EXPECT_EQ(DosCursorStyle(), "\x1b[3 q");
  TerminalAnswers reported;  // xterm, VTE, kitty, mlterm
  reported.cursor_style = 6;
  TerminalAnswers tmux;
  tmux.version = "tmux 3.3a";
  TerminalAnswers screen;
  screen.level = 1;
  screen.model = 83;
  TerminalAnswers qterminal;
  qterminal.level = 1;
  qterminal.model = 0;
  qterminal.model_version = 115;
  const TerminalAnswers silent;
  struct Row {
    const char* name;
    const TerminalAnswers* found;
    const char* type_reset;
    std::optional<std::string> back;
  };
  const Row rows[] = {
      {"reported", &reported, "\x1b[2 q", "\x1b[6 q"},
      {"tmux, by its type's reset", &tmux, "\x1b[2 q", "\x1b[2 q"},
      {"GNU screen, as it gives it back", &screen, "", "\x1b[0 q"},
      {"qterminal: no report, no taking back", &qterminal, "\x1b[2 q", std::nullopt},
      {"no answers at all", &silent, "\x1b[2 q", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CursorStyleBack(*row.found, row.type_reset), row.back) << row.name;
  }
}

}  // namespace
