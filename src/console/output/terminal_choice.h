#pragma once
// The terminal type and palette the program draws with, chosen from TERM
// and TGP_PALETTE before anything is written, so that a refusal leaves the
// terminal untouched.

#include <optional>
#include <string>

#include "console/output/terminal_colours.h"

struct TerminalChoice {
  PaletteChoice palette;
  std::string term;   // TERM
  int colours;        // its terminfo colors
};

// The refusals of the start: a bad TGP_PALETTE, TERM unset or unknown, or a
// type without cursor addressing or colours. Sets `error` to one line.
std::optional<TerminalChoice> ChooseTerminal(std::string& error);
