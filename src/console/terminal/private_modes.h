#pragma once
// The terminal's private modes that curses does not look after: how Alt is
// sent, the cursor's blink, and what a child program may leave switched on
// (mouse reports, focus events, bracketed paste, reverse video, no
// autowrap). Pure byte strings; the terminal output writes them.
//
// xterm and the terminals that follow it keep a saved value of each private
// mode (XTSAVE, CSI ? Pm s) and put it back on request (XTRESTORE,
// CSI ? Pm r). There the program saves what it found at the start and puts
// exactly that back. Elsewhere it cannot know what the user had, and the
// modes a child may leave go back to the terminal's defaults.

#include <string>
#include <string_view>

// True for a terminal type whose own strings use xterm's private modes: the
// eighth-bit meta mode (?1034) or the cursor blink (?12). Those are the ones
// whose Alt may set the eighth bit instead of sending Esc, and whose
// cursor-normal string turns blinking off. Takes the type's smm, cnorm and
// cvvis strings (empty when it lacks one).
bool UsesXtermModes(std::string_view smm, std::string_view cnorm, std::string_view cvvis);

// Written before anything else: the user's values of every mode below saved.
std::string SavedModesAtStart(bool xterm_modes);

// The program's own modes on top of the user's: Alt as an Esc prefix, so
// that Alt+Q arrives as Esc q rather than as a character with the eighth bit.
std::string ProgramModes(bool xterm_modes);
// Those modes to xterm's default: a terminal that knows them but keeps no
// saved values then ends as it most likely began.
std::string ProgramModesOff(bool xterm_modes);

// What a child may leave switched, each mode to the terminal's default.
std::string ModesLeftByChildrenOff();

// The values saved at the start back, where the terminal keeps them; comes
// after the cursor-normal string and the rest, so that the modes the user
// had are the ones that stay.
std::string RestoredModes(bool xterm_modes);
