#pragma once
// The screen model drawn on a real terminal through curses. Curses only
// draws here: it never reads a key, and the terminal's modes are set by the
// device around it.

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/screen_model.h"
#include "console/terminal/terminal_colours.h"
#include "console/terminal/terminal_glyphs.h"

// A terminfo string as raw bytes for write(): its padding ("$<5>") removed,
// since only tputs knows how to turn padding into delays.
std::string WithoutPadding(std::string_view terminfo_string);

// `text` broken into lines of at most `width_columns`, at blanks where it can be:
// the notice of a terminal too small still names the size it needs.
std::vector<std::string> WrappedAt(std::string_view text, int width_columns);

class TerminalOutput {
 public:
  // Starts curses on standard output. On failure returns nothing and sets
  // `error` to one line saying why the terminal cannot be used.
  static std::unique_ptr<TerminalOutput> Start(std::string& error);
  ~TerminalOutput();

  // One update that writes the cells that differ from what was shown last,
  // then places the terminal's cursor on the model's cursor.
  void Present(const ScreenModel& model);
  void Bell();
  // The terminal's size may have changed: shows the notice when it is too
  // small, else repaints everything. Draws at once.
  void Relayout();

  // Gives the terminal to a child program in its normal modes and the
  // user's private modes, without leaving the alternate screen that the
  // child is meant to draw on.
  void HandToChild();
  // Leaves curses for a stop (SIGTSTP): the user's modes and screen back.
  void Suspend();
  // The child has stopped and the program stops with it: the user's screen
  // and modes back, as for a stop. ResumeChild gives the terminal to the
  // child again as HandToChild did, on a fresh alternate screen.
  void SuspendChild();
  void ResumeChild();
  // Back in the program's own modes after a child or a stop, with what a
  // child may have left undone; repaints all.
  void TakeBack();
  // At the end: the terminal as it was found, the user's screen back (or,
  // where there is no alternate screen, cleared). Writes nothing else.
  void Finish();

  // Sets the terminal's modes for the program and tells curses that these
  // are the modes to come back to after a child or a stop.
  void SetProgramModes(const termios& modes);

  GlyphSet Glyphs() const { return glyph_set_; }
  // The errno of the last failed write to the terminal, 0 when none failed.
  int WriteError() const { return write_error_; }
  // What the fatal-signal handler writes to undo curses' settings.
  std::string EmergencyReset() const;

 private:
  // Colours, cursor, keypad and private modes as the user had them, and the
  // user's screen back: off the alternate screen, or, where there is none,
  // cleared when `clear_without_alternate`.
  std::string UserScreenBytes(bool clear_without_alternate) const;
  TerminalOutput() = default;
  struct CellLook {
    wchar_t ch;
    std::uint32_t extra;  // curses attributes the glyph needs: the line-drawing set
  };
  void Paint(int row, int first_column, int last_column);
  void PlaceCursor();
  void Flush();
  void Emit(const char* capability);
  // The whole terminal as the scroll region again.
  void ResetScrollRegion();

  PairScheme scheme_ = PairScheme::kUnusable;
  GlyphSet glyph_set_ = GlyphSet::kLineDrawing;
  std::array<CellLook, 256> looks_{};
  ScreenModel shown_;
  bool painted_once_ = false;
  bool too_small_ = false;
  bool has_alternate_screen_ = false;
  bool xterm_modes_ = false;  // see UsesXtermModes
  bool finished_ = false;
  int write_error_ = 0;
};
