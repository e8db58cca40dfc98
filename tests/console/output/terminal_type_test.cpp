/*
 * Checks the choice of terminfo entry as a pure table: each row gives the environment, the palette
 * choice and the terminal's own answers, and names the entry that CursesTypeFor must return. The
 * answers are built once and shared by the rows, and a lambda tells the function which entries
 * exist. No terminal is asked anything here.
 */
#include "console/output/terminal_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Which entry curses draws with, from TERM, its colours, COLORTERM, the
// palette and what the terminal said of itself.
TEST(CursesType, FullerEntriesWhereTheTerminalShowsItCanDoMore) {
  // A fixed list, so that the results do not depend on which entries the machine running the test
  // has.
  const std::set<std::string> installed = {
      "xterm",  "xterm-256color",  "xterm-direct",  "tmux-256color",   "tmux-direct",
      "mlterm", "mlterm-256color", "mlterm-direct", "screen-256color", "linux",
      "xterm-kitty", "kitty-direct"};
  const auto known = [&](const std::string& name) { return installed.contains(name); };
  TerminalAnswers xterm;
  xterm.version = "XTerm(379)";
  // Differs from the one above only in the number: with the same environment and the VGA palette,
  // 379 leads to xterm-direct and 320 only to xterm-256color.
  TerminalAnswers old_xterm;
  old_xterm.version = "XTerm(320)";
  TerminalAnswers answers_256;  // XTGETTCAP: colors=256
  answers_256.colours = 256;
  TerminalAnswers mlterm;  // DA2 alone; mlterm answers no XTGETTCAP name
  mlterm.model = 24;
  mlterm.model_version = 279;
  TerminalAnswers vte;
  vte.model = 65;
  vte.model_version = 7000;
  TerminalAnswers tmux;
  tmux.version = "tmux 3.3a";
  // This terminal did answer, yet its rows expect the same entry as silence does: an answer alone
  // is not enough for a -direct entry.
  TerminalAnswers qterminal;
  qterminal.model = 0;
  qterminal.model_version = 115;
  const TerminalAnswers none;
  constexpr auto kVga = PaletteChoice::kVga;
  constexpr auto kTheme = PaletteChoice::kTerminal;
  struct Row {
    const char* term;
    int colours;
    const char* colorterm;
    PaletteChoice palette;
    // Points at one of the local objects above, which outlive the table, so many rows can share
    // the same answers.
    const TerminalAnswers* answers;
    const char* type;
  };
  // Rows that differ in one input show what that input decides. With COLORTERM=truecolor and the
  // vte answers, the VGA palette gives xterm-direct, but the terminal's own palette stays at
  // xterm-256color. For mlterm, an answer of 256 colours leads to mlterm-256color, while the model
  // number leads to mlterm-direct. COLORTERM without answers is enough for xterm-kitty but not for
  // xterm-256color. A type that is already direct, with 1 << 24 = 16777216 colours, is kept.
  const Row rows[] = {
      {"xterm-256color", 256, "truecolor", kVga, &vte, "xterm-direct"},
      {"xterm-256color", 256, "24bit", kVga, &vte, "xterm-direct"},
      {"xterm-256color", 256, "truecolor", kVga, &xterm, "xterm-direct"},
      {"xterm-256color", 256, "", kVga, &none, "xterm-256color"},
      {"xterm-256color", 256, "truecolor", kTheme, &vte, "xterm-256color"},
      // A terminal not known to parse the colons of xterm-direct's RGB:
      // qterminal, or one that said nothing.
      {"xterm-256color", 256, "truecolor", kVga, &qterminal, "xterm-256color"},
      {"xterm-256color", 256, "truecolor", kVga, &none, "xterm-256color"},
      {"tmux-256color", 256, "truecolor", kVga, &tmux, "tmux-direct"},
      {"tmux-256color", 256, "truecolor", kVga, &none, "tmux-256color"},
      {"screen-256color", 256, "truecolor", kVga, &tmux, "screen-256color"},  // no such entry
      {"xterm", 8, "", kVga, &xterm, "xterm-direct"},
      {"xterm", 8, "", kTheme, &xterm, "xterm-256color"},
      {"xterm", 8, "", kVga, &old_xterm, "xterm-256color"},
      {"xterm", 8, "truecolor", kVga, &none, "xterm"},  // the environment alone
      {"mlterm", 8, "", kVga, &answers_256, "mlterm-256color"},
      {"mlterm", 8, "", kVga, &mlterm, "mlterm-direct"},
      {"mlterm", 8, "", kTheme, &mlterm, "mlterm-256color"},
      {"mlterm-256color", 256, "truecolor", kVga, &mlterm, "mlterm-direct"},
      {"mlterm", 8, "", kVga, &none, "mlterm"},
      {"linux", 8, "", kVga, &none, "linux"},
      {"xterm-kitty", 256, "truecolor", kVga, &none, "kitty-direct"},
      {"xterm-direct", 1 << 24, "truecolor", kVga, &xterm, "xterm-direct"},
  };
  for (const Row& row : rows) {
    // The inner braces hold what is known before the terminal is asked; its answers go in
    // separately, and the lookup comes last.
    EXPECT_EQ(CursesTypeFor({row.term, row.colours, row.colorterm, row.palette}, *row.answers,
                            known),
              row.type)
        << row.term << " COLORTERM=" << row.colorterm;
  }
}

}  // namespace
