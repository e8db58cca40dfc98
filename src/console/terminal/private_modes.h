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

// The user's modes back, for a child, a stop and every way out: what a child
// may have left undone first, then (where the terminal keeps them) the saved
// values. Comes after the cursor-normal string, so that the blink the user
// had is the one that stays.
std::string UserModes(bool xterm_modes);
