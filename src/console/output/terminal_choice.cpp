/*
 * Settles the palette and terminal type from the environment, stopping at the first refusal. The
 * type's terminfo entry is loaded only to be checked and is freed before returning, so the result
 * holds its own copies.
 */
#include "console/output/terminal_choice.h"

#include <curses.h>
#include <term.h>

#include <unistd.h>

#include <cstdlib>

#include "console/output/terminfo.h"

std::optional<TerminalChoice> ChooseTerminal(std::string& error) {
  const char* palette_value = std::getenv(kPaletteVariable);
  const std::optional<PaletteChoice> palette = PaletteChoiceOf(palette_value);
  if (!palette) {
    error = PaletteRefusal(palette_value);
    return std::nullopt;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set, so the terminal type is unknown";
    return std::nullopt;
  }
  int status = 0;
  // Given a status pointer, setupterm returns an error instead of printing a message and exiting.
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    error = std::string("unknown terminal type \"") + term + "\"";
    return std::nullopt;
  }
  const TerminalChoice choice{
      .palette = *palette,
      .term = term,
      .colours = tigetnum("colors"),
  };
  if (!HasTerminfoString("cup")) {
    error = std::string("the terminal type \"") + term + "\" cannot move the cursor";
  } else if (ChoosePairScheme(choice.colours, tigetnum("pairs")) == PairScheme::kUnusable) {
    // 8 colours with 63 pairs end here, with 64 they pass; an absent number is negative and is
    // refused too.
    error = std::string("the terminal type \"") + term + "\" has too few colours";
  }
  // Refusals above fall through to here, so the entry is freed either way.
  del_curterm(cur_term);
  cur_term = nullptr;
  // `error` doubles as the flag, so it must be empty on entry: old text would refuse a usable
  // terminal.
  if (!error.empty()) return std::nullopt;
  return choice;
}
