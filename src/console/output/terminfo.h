#pragma once
// The colours of the terminal that terminfo has been set up for: how its
// pairs are laid out and which colour number stands for each DOS colour.
// Shared by the program and its companion, so that both draw a colour alike.

#include <string>
#include <string_view>

#include "console/output/terminal_colours.h"

// The current terminal's string capability `name`; empty when it has none.
std::string TerminfoString(const char* name);
// Whether the current terminal has the string capability `name`.
bool HasTerminfoString(const char* name);
// A terminfo string as raw bytes for write(): its padding ("$<5>") removed,
// since only tputs knows how to turn padding into delays.
std::string WithoutPadding(std::string_view terminfo_string);
// The capability `name` as bytes for write(); empty when it has none.
std::string TerminfoBytes(const char* name);
// That string with `value` as its one parameter (setaf, setab); empty when
// the terminal has no such string.
std::string TerminfoWithParameter(const char* name, int value);

// Pre: the current terminal is set up. The terminal's own strings that make
// DOS colour `fg` on `bg` the current colours, as the program draws them
// with `colours`: bright foregrounds in bold where only 8 colours are
// shown. Empty where the type lacks the strings.
std::string ColourBytes(const TerminalColours& colours, int fg, int bg);

// Pre: setupterm (or newterm) has set up the current terminal. `colours`
// and `pairs` are its counts (curses' COLORS and COLOR_PAIRS, or terminfo's).
TerminalColours ColoursOfTerminal(PaletteChoice choice, int colours, int pairs);
