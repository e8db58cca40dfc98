#include "console/output/terminal_output.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/core/clock.h"
#include "console/output/terminal_diff.h"
#include "console/output/terminal_output_changes.h"
#include "console/output/terminal_stream.h"
#include "console/output/terminfo.h"
#include "console/terminal/write_deadline.h"

namespace {

constexpr std::uint8_t kFullBlock = 219;

constexpr const char* kTooSmallNotice =
    "Please enlarge the terminal to at least 80 columns and 25 rows.";

}  // namespace

std::vector<std::string> WrappedAt(std::string_view text, int width_columns) {
  std::vector<std::string> wrapped;
  if (width_columns < 1) return wrapped;
  const auto width = static_cast<std::size_t>(width_columns);
  while (!text.empty()) {
    std::size_t length = std::min(width, text.size());
    if (length < text.size()) {
      // Break after the last blank that fits; a word longer than the line
      // is cut.
      const std::size_t blank = text.substr(0, width + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) length = blank;
    }
    wrapped.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return wrapped;
}

void TerminalOutput::Paint(int row, int first_column, int last_column) {
  std::array<cchar_t, kScreenColumns> cells{};
  int count = 0;
  for (int column = first_column; column <= last_column; ++column) {
    const Cell& cell = shown_.At(column, row);
    CursesLook look = LookOf(cell.attr, scheme_);
    const CellLook* glyph = &looks_[cell.code];
    if (cell.code == kFullBlock) {
      if (const std::optional<CursesLook> blank = BlankLookForBlock(cell.attr, scheme_)) {
        look = *blank;
        glyph = &looks_[' '];
      }
    }
    attr_t attrs = static_cast<attr_t>(glyph->extra);
    if (look.bold) attrs |= A_BOLD;
    if (look.blink) attrs |= A_BLINK;
    const wchar_t text[2] = {glyph->ch, L'\0'};
    setcchar(&cells[count++], text, attrs, look.pair, nullptr);
  }
  mvadd_wchnstr(row - 1, first_column - 1, cells.data(), count);
}

void TerminalOutput::PlaceCursor() {
  move(shown_.CursorRow() - 1, shown_.CursorColumn() - 1);
}

void TerminalOutput::Flush(bool lower_right_painted, bool whole_screen) {
  // Whatever came before (a bell) goes first, outside the update.
  TakeCursesBytes();
  // A whole repaint may replace updates that never reach the terminal. It
  // clears the screen and places the cursor absolutely, and curses ends
  // each update with the attributes off, so one dropped leaves the
  // terminal no different from what curses takes it to be.
  doupdate();
  // Curses writes the terminal's lower right cell with autowrap off and
  // takes the cursor to be on that cell then; kitty holds it past the last
  // column instead, where it draws no cursor at all, and would count any
  // move curses makes from there from that place. The cursor is placed
  // anew, absolutely, where curses has put it.
  const std::string placed_again =
      lower_right_painted
          ? WithoutPadding(tiparm(TerminfoString("cup").c_str(), getcury(stdscr), getcurx(stdscr)))
          : std::string();
  QueueUpdate(synchronized_, placed_again, whole_screen);
  StreamWriter().WriteOut();
}

void TerminalOutput::UseSynchronizedUpdates(bool on) {
  synchronized_ = on;
  const std::string cut_end = EndOfCut(on, TerminfoBytes("sgr0"));
  StreamWriter().EndCutsWith(cut_end);
  TerminalChanges::EndCutsInCrash(cut_end);
}

int TerminalOutput::WriteError() const { return StreamWriter().Error(); }

bool TerminalOutput::WritesUnfinished() const { return StreamWriter().Unfinished(); }

void TerminalOutput::ContinueWrites() {
  TakeCursesBytes();
  StreamWriter().Continue();
}

void TerminalOutput::BoundWrites() { StreamWriter().BoundEachWrite(kPutBackBoundMs); }

void TerminalOutput::Present(const ScreenModel& model) {
  const std::vector<CellRun> runs = painted_once_ ? ChangedRuns(shown_, model) : WholeScreen();
  shown_ = model;
  if (too_small_) return;  // the notice stays until the terminal grows
  painted_once_ = true;
  bool lower_right_painted = false;
  for (const CellRun& run : runs) {
    Paint(run.row, run.first_column, run.last_column);
    lower_right_painted = lower_right_painted || (run.row == LINES && run.last_column == COLS);
  }
  PlaceCursor();
  wnoutrefresh(stdscr);
  Flush(lower_right_painted, /*whole_screen=*/false);
}

void TerminalOutput::SetProgramSettings(const termios& settings) {
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &settings);
  output_settings_->program = settings;
}

void TerminalOutput::Bell() {
  // Into the capture: it goes out in the write of the next update, which
  // comes before the next wait.
  beep();
}

void TerminalOutput::FitToTerminal() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
  }
  too_small_ = LINES < kScreenRows || COLS < kScreenColumns;
}

void TerminalOutput::StartLayout() {
  FitToTerminal();
  if (too_small_) {
    Relayout();
    return;
  }
  // The first update paints the whole screen, and the start's own bytes go
  // out in its write: nothing of the start shows before the first frame.
  erase();
  clearok(curscr, TRUE);
}

void TerminalOutput::Relayout() {
  FitToTerminal();
  erase();
  clearok(curscr, TRUE);
  if (too_small_) {
    const std::vector<std::string> notice = WrappedAt(kTooSmallNotice, COLS);
    for (int row = 0; row < LINES && row < static_cast<int>(notice.size()); ++row) {
      mvaddnstr(row, 0, notice[row].c_str(), COLS);
    }
    move(0, 0);
  } else {
    for (int row = 1; row <= kScreenRows; ++row) Paint(row, 1, kScreenColumns);
    PlaceCursor();
    painted_once_ = true;
  }
  wnoutrefresh(stdscr);
  // Curses repaints the whole terminal, its lower right cell too.
  Flush(/*lower_right_painted=*/true, /*whole_screen=*/true);
}
