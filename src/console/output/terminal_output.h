#pragma once
// The screen model drawn on a real terminal through curses. Curses only
// draws here: it never reads a key, and the terminal's settings are set by the
// device around it. Curses writes into a buffer of the program's, and every
// byte for the terminal (curses' and the program's own) goes out through
// one writer, in the order made: each update in one write.

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/screen_model.h"
#include "console/terminal/terminal_changes.h"
#include "console/output/terminal_choice.h"
#include "console/output/terminal_colours.h"
#include "console/output/terminal_glyphs.h"
#include "console/input/terminal_queries.h"
#include "console/output/terminfo.h"

// `text` broken into lines of at most `width_columns`, at blanks where it can be:
// the notice of a terminal too small still names the size it needs.
std::vector<std::string> WrappedAt(std::string_view text, int width_columns);

struct OutputSettings;

class TerminalOutput {
 public:
  // Starts curses for standard output, noting in `changes` each change it
  // makes to the display and how it is undone on each way out. On failure
  // returns nothing and sets `error` to one line saying why the terminal
  // cannot be used.
  // `answers` are what the terminal said of itself, asked before.
  static std::unique_ptr<TerminalOutput> Start(const TerminalChoice& choice,
                                               const TerminalAnswers& answers,
                                               TerminalChanges& changes, std::string& error);

  // One update that writes the cells that differ from what was shown last,
  // then places the terminal's cursor on the model's cursor.
  void Present(const ScreenModel& model);
  void Bell();
  // The terminal's size may have changed: shows the notice when it is too
  // small, else repaints everything. Draws at once.
  void Relayout();
  // At the start: as Relayout where the terminal is too small, else draws
  // nothing until the first update, which paints everything.
  void StartLayout();
  // Wraps each update from now on in the begin and end of synchronized
  // output (DEC private mode 2026), for a terminal known to have it: it
  // then paints the update in one go. Off at the start.
  // What ends a cut in the bytes (see TerminalWriter::EndCutsWith) follows
  // it. Set at the start by what the terminal said of itself.
  void UseSynchronizedUpdates(bool on);

  // Sets the settings of standard output for the program. Where standard
  // output is a terminal of its own (not standard input's), they are set
  // there again after a child or a stop, and the settings found go back on
  // each way out.
  void SetProgramSettings(const termios& settings);

  GlyphSet Glyphs() const { return glyph_set_; }
  // The errno of the first failed write to the terminal, 0 when none failed.
  int WriteError() const;
  // A signal came while the terminal had not yet taken everything written
  // to it (it may have stopped draining): the caller acts on the signals,
  // then continues the writes, until none is unfinished.
  bool WritesUnfinished() const;
  void ContinueWrites();
  // The program is to end at its next key read or screen write (Ctrl-Break
  // is noted): from now on each write to the terminal gives up after a
  // bound, as on the way out, so that a terminal that has stopped draining
  // cannot hold that end up.
  void BoundWrites();

 private:
  TerminalOutput() = default;
  struct CellLook {
    wchar_t ch;
    std::uint32_t extra;  // curses attributes the glyph needs: the line-drawing set
  };
  // Takes the terminal's size; notes whether the screen fits.
  void FitToTerminal();
  void Paint(int row, int first_column, int last_column);
  void PlaceCursor();
  // Sends the update; `lower_right_painted`: it may have written the
  // terminal's lower right cell; `whole_screen`: it repaints everything
  // from a cleared screen, in place of the updates not yet begun.
  void Flush(bool lower_right_painted, bool whole_screen);

  PairScheme scheme_ = PairScheme::kUnusable;
  GlyphSet glyph_set_ = GlyphSet::kLineDrawing;
  std::array<CellLook, 256> looks_{};
  ScreenModel shown_;
  bool painted_once_ = false;
  bool too_small_ = false;
  bool has_alternate_screen_ = false;
  bool synchronized_ = false;
  std::shared_ptr<OutputSettings> output_settings_;
};
