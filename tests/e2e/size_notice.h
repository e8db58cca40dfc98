#pragma once
// The notice a terminal too small for the program shows in place of its
// screen.

#include <string>

#include "terminal_screen.h"

// What is wrong with `screen` as the notice: it starts on row 1, names the
// size needed however narrow the terminal (its wording is the program's
// own), and nothing of the program's screen shows through it.
inline std::string MismatchOfNotice(const TerminalScreen& screen) {
  if (screen.RowText(1).find_first_not_of(' ') != 0) return "no notice on row 1";
  // Its words as read across the rows it wraps over.
  std::string words;
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    const std::string text = screen.RowText(row);
    words += text.substr(0, text.find_last_not_of(' ') + 1) + ' ';
  }
  if (words.find("80 columns") == std::string::npos) return "the notice does not name 80 columns";
  if (words.find("25 rows") == std::string::npos) return "the notice does not name 25 rows";
  for (const char* drawn :
       {"Q u o r v a l i n d e s k", "presentation", "Press Any Key", "Release Notes"}) {
    if (screen.Contains(drawn)) return std::string("\"") + drawn + "\" is drawn over the notice";
  }
  return {};
}
