#pragma once
// Which terminfo entry curses draws with: TERM's own, or a fuller one of
// the same terminal where the terminal shows it can do more than TERM says.
// A stock xterm runs as TERM=xterm, with 8 colours in terminfo, although it
// shows 256 and RGB; VTE, konsole, kitty and others say COLORTERM=truecolor
// on a 256-colour type.

#include <functional>
#include <string>
#include <string_view>

#include "console/output/terminal_colours.h"
#include "console/input/terminal_queries.h"

struct TypeFacts {
  std::string_view term;      // TERM
  int colours;                // its terminfo colors
  std::string_view colorterm; // COLORTERM, empty when unset
  PaletteChoice palette;
};

// The entry to draw with. `known` says whether terminfo has an entry of
// that name. The theme's palette (TGP_PALETTE=terminal) never takes RGB,
// which would leave the theme behind.
std::string CursesTypeFor(const TypeFacts& facts, const TerminalAnswers& answers,
                          const std::function<bool(const std::string&)>& known);
