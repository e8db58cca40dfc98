#pragma once
// Each change the output makes to the display, noted in the terminal's
// record of changes with how it is undone on each way out and made again on
// the way back. Private to the output: its start notes them in this order.

#include <termios.h>

#include <memory>
#include <optional>

#include "console/terminal/terminal_changes.h"
#include "console/output/terminal_colours.h"
#include "console/input/terminal_queries.h"

// Standard output's settings, where it is a terminal of its own rather than
// standard input's: curses, on a terminal, set them back and forth itself.
struct OutputSettings {
  bool own_terminal = false;
  termios found{};
  std::optional<termios> program;
};

// Noted before every other change, so that it is undone after them: what
// they queue reaches the terminal before the settings go back and the
// farewell is written. Writes nothing in a crash: what is queued then is
// left.
void NoteOutputPath(TerminalChanges& changes, const std::shared_ptr<OutputSettings>& settings);

// The cursor's blink as the user had it, noted before curses shows its
// cursor: its cursor-normal string may turn the blink off. Put back last on
// every way out, after the cursor-normal string and the cursor's style, so
// that the user's blink is the one that stays.
void NoteUsersBlink(TerminalChanges& changes, const TerminalAnswers& answers);

// The user's cursor style, put back after curses' own bytes on every way
// out (endwin's cursor-normal string, the companion's and a stop's): that
// string may set the cursor's blink, and kitty takes the blink as part of
// the style, so that its style is then a blinking one. Noted before curses'
// screen, so that it is undone after it, and after the user's blink, which
// comes after it. DOS's style is made again on the way back by a change of
// its own, once curses' screen is back. Only where the user's style can
// come back (see CursorStyleBack).
void NoteUsersCursorStyle(TerminalChanges& changes, const TerminalAnswers& answers);

// Once curses has started: curses' own screen, the cursor's style, the
// program's Alt, what a child may leave, and the drop of what the terminal
// has not taken, in that order. `alternate`: the type has an alternate
// screen; `colours`: how the program draws a colour on it.
void NoteDisplayChanges(TerminalChanges& changes, const TerminalAnswers& answers,
                        const TerminalColours& colours, bool alternate);
