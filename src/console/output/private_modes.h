#pragma once
// The terminal's private modes that curses does not look after: how Alt is
// sent, the cursor's blink and style, and what a child program may leave
// switched (mouse reports, focus events, bracketed paste, reverse video, no
// autowrap, origin mode, xterm's modifyOtherKeys, the keyboard protocol's
// flags). Pure byte strings; the terminal output writes them.
//
// The program asks the terminal for each mode's state at the start (see
// terminal_queries.h) and puts back exactly what it found. A mode the
// program changes for itself is changed only where the terminal said how it
// was, at the start only where it was not already as wanted, and after a
// child, which may have switched it, wherever the terminal said; the others
// it leaves alone. A mode a child may leave goes back as found, or to the
// terminal's default where the terminal did not say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/input/terminal_queries.h"

// The private modes whose states the program asks for.
std::vector<int> AskedModes();

// The program's own modes on top of the user's: Alt as an Esc prefix, so
// that Alt+Q arrives as Esc q rather than as a character with the eighth
// bit, where the terminal said it was off.
std::string ProgramModes(const TerminalAnswers& found);
// The same when the program takes the terminal back: a child may have
// switched them either way, so each one the terminal reported goes on.
std::string ProgramModesAgain(const TerminalAnswers& found);
// Those modes as they were found, each one the terminal reported: whatever
// a child left, the user's Alt is the one that stays.
std::string ProgramModesBack(const TerminalAnswers& found);

// The cursor's blink as found: curses' cursor-normal string may change it.
// Empty when the terminal did not say.
std::string BlinkBack(const TerminalAnswers& found);

// What a child may leave switched, each as found or to its default. The
// keyboard's extended reports (modifyOtherKeys, the keyboard protocol) go
// back too where `extended_keys`: on the types that take such sequences.
std::string ModesLeftByChildrenBack(const TerminalAnswers& found, bool extended_keys);

// Whether the terminal paints an update wrapped in mode 2026 at once.
bool HasSynchronizedOutput(const TerminalAnswers& found);

// The cursor as DOS's text mode has it: a blinking underline (DECSCUSR 3).
std::string DosCursorStyle();
// The user's cursor style back, where the program may give the cursor
// DOS's: as the terminal reported it; under a multiplexer that keeps each
// window's style and passes a change on (tmux, GNU screen), by the type's
// reset string `type_reset` (terminfo's Se), else the default, as the
// multiplexer itself gives it back at its end. Nothing where the terminal
// can neither report its style nor take it back: the cursor stays as the
// user has it.
std::optional<std::string> CursorStyleBack(const TerminalAnswers& found,
                                           std::string_view type_reset);
