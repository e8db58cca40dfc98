#include "console/terminal/terminal_output.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal/terminal_diff.h"
#include "console/terminal/private_modes.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/terminfo.h"

namespace {

constexpr std::uint8_t kFullBlock = 219;

constexpr const char* kTooSmallNotice =
    "Please enlarge the terminal to at least 80 columns and 25 rows.";

// Bytes through standard output's buffer, where putp writes too, and out at
// once: curses' own updates do not go through that buffer.
void EmitNow(const std::string& bytes) {
  std::fputs(bytes.c_str(), stdout);
  std::fflush(stdout);
}

bool Has(const char* name) { return !TerminfoString(name).empty(); }

// A capability through curses' own output, which keeps its padding.
void Emit(const char* name) {
  const std::string value = TerminfoString(name);
  if (!value.empty()) putp(value.c_str());
}

// The whole terminal as the scroll region again.
void ResetScrollRegion() {
  const std::string csr = TerminfoString("csr");
  winsize size{};
  if (csr.empty() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return;
  putp(tiparm(csr.c_str(), 0, size.ws_row - 1));
}

bool IsWriteFailure(int error) {
  return error == EIO || error == EBADF || error == ENXIO || error == EPIPE ||
         error == ENOSPC || error == ENODEV || error == EFBIG;
}

// The cursor's blink as the user had it, noted before curses shows its
// cursor: its cursor-normal string may turn the blink off. Put back last on
// every way out, after the cursor-normal string and the cursor's style, so
// that the user's blink is the one that stays.
void NoteUsersBlink(TerminalChanges& changes, const TerminalAnswers& answers) {
  const std::string blink_back = BlinkBack(answers);
  changes.Note({
      .undo = [=](HandOver) { EmitNow(blink_back); },
      .redo = [] {},
      .crash_bytes = blink_back,
  });
}

// Whether terminfo knows a type of that name.
bool KnownType(const std::string& name) {
  int status = 0;
  TERMINAL* const previous = cur_term;
  if (setupterm(name.c_str(), STDOUT_FILENO, &status) != OK) return false;
  del_curterm(cur_term);
  set_curterm(previous);
  return true;
}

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
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    error = std::string("unknown terminal type \"") + term + "\"";
    return std::nullopt;
  }
  const TerminalChoice choice{
      .palette = *palette,
      .term = term,
      .colours = tigetnum("colors"),
      .xterm_modes =
          UsesXtermModes(TerminfoBytes("smm"), TerminfoBytes("cnorm"), TerminfoBytes("cvvis")),
  };
  if (!Has("cup")) {
    error = std::string("the terminal type \"") + term + "\" cannot move the cursor";
  } else if (ChoosePairScheme(choice.colours, tigetnum("pairs")) == PairScheme::kUnusable) {
    error = std::string("the terminal type \"") + term + "\" has too few colours";
  }
  del_curterm(cur_term);
  cur_term = nullptr;
  if (!error.empty()) return std::nullopt;
  return choice;
}

std::unique_ptr<TerminalOutput> TerminalOutput::Start(const TerminalChoice& choice,
                                                      const TerminalAnswers& answers,
                                                      TerminalChanges& changes,
                                                      std::string& error) {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string curses_type = CursesTypeFor(
      {choice.term, choice.colours, colorterm == nullptr ? "" : colorterm, choice.palette},
      answers, KnownType);
  // Curses writes to standard output and takes its settings from it; it is
  // given standard input only because newterm wants one.
  if (newterm(curses_type.c_str(), stdout, stdin) == nullptr) {
    error = "cannot start curses on terminal type \"" + curses_type + "\"";
    return nullptr;
  }
  // The program never changes the terminal's palette, so curses is not to
  // reset it (OSC 104 on xterm) when it comes back after a stop: that would
  // undo colours the user set.
  orig_colors = nullptr;
  std::unique_ptr<TerminalOutput> output(new TerminalOutput());
  NoteUsersBlink(changes, answers);
  if (start_color() != OK) {
    endwin();
    error = "the terminal refuses colours";
    return nullptr;
  }
  const TerminalColours colours = ColoursOfTerminal(choice.palette, COLORS, COLOR_PAIRS);
  output->scheme_ = colours.scheme;
  // The extended call: on a direct-colour terminal a colour number is an RGB
  // value, too large for init_pair's shorts.
  for (const PairDefinition& definition : PairsOf(colours.scheme, colours.palette)) {
    init_extended_pair(definition.pair, definition.fg, definition.bg);
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // Curses would look for typed keys on standard input in the middle of an
  // update and put the rest off; the keys are the program's to read.
  typeahead(-1);
  keypad(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(1);

  output->has_alternate_screen_ = Has("smcup") && Has("rmcup");
  const char* codeset = nl_langinfo(CODESET);
  output->glyph_set_ =
      std::strcmp(codeset, "UTF-8") == 0 ? GlyphSet::kUnicode : GlyphSet::kLineDrawing;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    Glyph glyph = GlyphFor(byte, output->glyph_set_);
    // A glyph the locale cannot show in one column falls back like LANG=C.
    if (glyph.kind == Glyph::Kind::kUnicode &&
        wcwidth(static_cast<wchar_t>(glyph.ch)) != 1) {
      glyph = {Glyph::Kind::kAscii, static_cast<char32_t>(AsciiLookAlike(byte))};
    }
    CellLook& look = output->looks_[code];
    if (glyph.kind == Glyph::Kind::kAcs) {
      const chtype acs = NCURSES_ACS(static_cast<unsigned char>(glyph.ch));
      look = {static_cast<wchar_t>(acs & A_CHARTEXT), static_cast<std::uint32_t>(acs & A_ALTCHARSET)};
    } else {
      look = {static_cast<wchar_t>(glyph.ch), A_NORMAL};
    }
  }
  output->NoteChanges(changes, choice, answers);
  return output;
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

void TerminalOutput::Flush() {
  // Curses drops a failed write silently but leaves its errno behind.
  errno = 0;
  doupdate();
  if (write_error_ == 0 && IsWriteFailure(errno)) write_error_ = errno;
}

void TerminalOutput::Present(const ScreenModel& model) {
  const std::vector<CellRun> runs = painted_once_ ? ChangedRuns(shown_, model) : WholeScreen();
  shown_ = model;
  if (too_small_) return;  // the notice stays until the terminal grows
  painted_once_ = true;
  for (const CellRun& run : runs) Paint(run.row, run.first_column, run.last_column);
  PlaceCursor();
  wnoutrefresh(stdscr);
  Flush();
}

void TerminalOutput::SetProgramSettings(const termios& settings) {
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &settings);
  def_prog_mode();
}

void TerminalOutput::Bell() {
  beep();
}

void TerminalOutput::Relayout() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
  }
  too_small_ = LINES < kScreenRows || COLS < kScreenColumns;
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
  Flush();
}

void TerminalOutput::NoteChanges(TerminalChanges& changes, const TerminalChoice& choice,
                                 const TerminalAnswers& answers) {
  // Curses' screen: the alternate screen (or, without one, the program's
  // picture on the user's), the keypad's application mode, the cursor and
  // the colours. The program leaves it through curses where curses is to
  // know, and with terminfo's own strings where it is not.
  const std::string sgr0_op_bytes = TerminfoBytes("sgr0") + TerminfoBytes("op");
  const std::string cnorm_bytes = TerminfoBytes("cnorm");
  const std::string rmkx_bytes = TerminfoBytes("rmkx");
  const std::string screen_off_bytes =
      has_alternate_screen_ ? TerminfoBytes("rmcup") : TerminfoBytes("clear");
  const std::string smcup_bytes = has_alternate_screen_ ? TerminfoBytes("smcup") : std::string();
  const bool alternate = has_alternate_screen_;
  changes.Note({
      .undo =
          [=](HandOver way) {
            switch (way) {
              case HandOver::kEnd:
                endwin();
                EmitNow(cnorm_bytes + (alternate ? std::string() : screen_off_bytes));
                break;
              case HandOver::kStop:
                endwin();
                break;
              case HandOver::kChild:
                // The child is meant to draw on the alternate screen.
                reset_shell_mode();
                Emit("rmkx");
                break;
              case HandOver::kChildStop:
                // Whatever colours, cursor and keypad the child had set are
                // not the shell's; curses is in the shell's settings
                // already. The child's picture stays where there is no
                // alternate screen.
                EmitNow(sgr0_op_bytes + cnorm_bytes + rmkx_bytes +
                        (alternate ? screen_off_bytes : std::string()));
                break;
              case HandOver::kChildAgain:
                // A fresh alternate screen for the child, as at its start.
                EmitNow(smcup_bytes + rmkx_bytes);
                break;
            }
          },
      .redo =
          [=] {
            const bool after_endwin = isendwin();
            reset_prog_mode();
            // A child that used curses itself may have left the alternate
            // screen; the program's screen belongs there. After endwin
            // curses re-enters it itself.
            if (!after_endwin && alternate) Emit("smcup");
            // States a child may leave that curses neither knows of nor
            // undoes: the line-drawing set in place of ASCII, insert mode, a
            // scroll region (and with origin mode, positions counted from
            // its top).
            Emit("enacs");
            Emit("rmacs");
            Emit("rmir");
            ResetScrollRegion();
            Emit("smkx");
            Emit("cnorm");
            std::fflush(stdout);
          },
      .crash_bytes = sgr0_op_bytes + cnorm_bytes + rmkx_bytes + screen_off_bytes,
  });

  // The cursor as DOS shows it, where the type can shape it.
  if (!TerminfoString("Ss").empty() || choice.xterm_modes) {
    const std::string dos_style = DosCursorStyle();
    const std::string style_back = CursorStyleBack(answers, TerminfoBytes("Se"));
    EmitNow(dos_style);
    changes.Note({
        .undo = [=](HandOver) { EmitNow(style_back); },
        .redo = [=] { EmitNow(dos_style); },
        .crash_bytes = style_back,
    });
  }

  // Alt as an Esc prefix, on top of the user's modes.
  const std::string alt_again = ProgramModesAgain(answers);
  const std::string alt_back = ProgramModesBack(answers);
  EmitNow(ProgramModes(answers));
  changes.Note({
      .undo = [=](HandOver) { EmitNow(alt_back); },
      .redo = [=] { EmitNow(alt_again); },
      .crash_bytes = alt_back,
  });

  // Not a change of the program's own, but one a child may leave on every
  // way out: mouse reports and the rest, each as found. They must reach the
  // terminal before the repaint that follows a child.
  const std::string left_by_children =
      ModesLeftByChildrenBack(answers, TakesQuestions(choice.term, choice.xterm_modes));
  changes.Note({
      .undo = [=](HandOver) { EmitNow(left_by_children); },
      .redo = [=] { EmitNow(left_by_children); },
      .crash_bytes = left_by_children,
  });
}
