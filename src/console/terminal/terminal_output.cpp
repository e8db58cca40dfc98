#include "console/terminal/terminal_output.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

#include "console/core/clock.h"
#include "console/terminal/terminal_diff.h"
#include "console/terminal/terminal_stream.h"
#include "console/terminal/private_modes.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/terminfo.h"
#include "console/terminal/write_deadline.h"

namespace {

constexpr std::uint8_t kFullBlock = 219;

constexpr const char* kTooSmallNotice =
    "Please enlarge the terminal to at least 80 columns and 25 rows.";

bool Has(const char* name) { return !TerminfoString(name).empty(); }

// A capability, padding and all, to go out with the next write.
void Emit(const char* name) {
  const std::string value = TerminfoString(name);
  if (!value.empty()) EmitTerminfo(value.c_str());
}

// The whole terminal as the scroll region again.
void ResetScrollRegion() {
  const std::string csr = TerminfoString("csr");
  winsize size{};
  if (csr.empty() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return;
  EmitTerminfo(tiparm(csr.c_str(), 0, size.ws_row - 1));
}

// Curses looks for the terminal's size on the descriptor it writes to, which
// is no terminal now, and then in LINES and COLUMNS. They hold the
// terminal's own size while curses starts, so that the scroll region it sets
// first is the whole terminal; afterwards they are as they were.
class SizeForCurses {
 public:
  SizeForCurses() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
      return;
    }
    Set("LINES", size.ws_row);
    Set("COLUMNS", size.ws_col);
  }
  ~SizeForCurses() {
    for (const Saved& saved : saved_) {
      if (saved.value) {
        setenv(saved.name, saved.value->c_str(), 1);
      } else {
        unsetenv(saved.name);
      }
    }
  }
  SizeForCurses(const SizeForCurses&) = delete;
  SizeForCurses& operator=(const SizeForCurses&) = delete;

 private:
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  void Set(const char* name, int value) {
    const char* before = std::getenv(name);
    saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    setenv(name, std::to_string(value).c_str(), 1);
  }
  std::vector<Saved> saved_;
};

bool SameTerminal(int fd_a, int fd_b) {
  struct stat a {};
  struct stat b {};
  return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && S_ISCHR(a.st_mode) &&
         S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

// Standard output's settings, where it is a terminal of its own rather than
// standard input's: curses, on a terminal, set them back and forth itself.
struct OutputSettings {
  bool own_terminal = false;
  termios found{};
  std::optional<termios> program;
};

namespace {

// Noted before every other change, so that it is undone after them: what
// they queue reaches the terminal before the settings go back and the
// farewell is written. Writes nothing in a crash: what is queued then is
// left.
void NoteOutputPath(TerminalChanges& changes, const std::shared_ptr<OutputSettings>& settings) {
  changes.Note({
      .undo =
          [settings](HandOver way) {
            TakeCursesBytes();
            StreamWriter().WriteOut();
            // The companion's settings stay for its turn.
            if (settings->own_terminal && way != HandOver::kChildAgain) {
              ProgressBound own = ProgressBound::FromNow(kPutBackBoundMs);
              ProgressBound* bound = ActivePutBackBound();
              SetSettingsWithin(STDOUT_FILENO, settings->found, bound != nullptr ? *bound : own);
            }
          },
      .redo =
          [settings] {
            if (settings->own_terminal && settings->program) {
              tcsetattr(STDOUT_FILENO, TCSADRAIN, &*settings->program);
            }
          },
      .crash_bytes = {},
  });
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

// The user's cursor style, put back after curses' own bytes on every way
// out (endwin's cursor-normal string, the companion's and a stop's): that
// string may set the cursor's blink, and kitty takes the blink as part of
// the style, so that its style is then a blinking one. Noted before curses'
// screen, so that it is undone after it, and after the user's blink, which
// comes after it. DOS's style is made again on the way back by a change of
// its own, once curses' screen is back. Only where the user's style can
// come back (see CursorStyleBack).
void NoteUsersCursorStyle(TerminalChanges& changes, const TerminalAnswers& answers) {
  const std::optional<std::string> back = CursorStyleBack(answers, TerminfoBytes("Se"));
  if (!back) return;
  const std::string style_back = *back;
  changes.Note({
      .undo = [=](HandOver) { EmitNow(style_back); },
      .redo = [] {},
      .crash_bytes = style_back,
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
  // Curses writes into a capture, from which each update goes to standard
  // output in one write; it is given standard input only because newterm
  // wants one.
  if (!StartCursesCapture()) {
    error = "cannot make a buffer for the screen";
    return nullptr;
  }
  PrepareWriteDeadlines();
  SCREEN* screen = nullptr;
  {
    const SizeForCurses size_for_curses;
    screen = newterm(curses_type.c_str(), CursesFile(), stdin);
  }
  if (screen == nullptr) {
    error = "cannot start curses on terminal type \"" + curses_type + "\"";
    return nullptr;
  }
  std::unique_ptr<TerminalOutput> output(new TerminalOutput());
  output->output_settings_ = std::make_shared<OutputSettings>();
  if (!SameTerminal(STDIN_FILENO, STDOUT_FILENO) &&
      tcgetattr(STDOUT_FILENO, &output->output_settings_->found) == 0) {
    output->output_settings_->own_terminal = true;
  }
  NoteOutputPath(changes, output->output_settings_);
  NoteUsersBlink(changes, answers);
  NoteUsersCursorStyle(changes, answers);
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
  output->NoteChanges(changes, answers, colours);
  output->UseSynchronizedUpdates(HasSynchronizedOutput(answers));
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

void TerminalOutput::NoteChanges(TerminalChanges& changes, const TerminalAnswers& answers,
                                 const TerminalColours& colours) {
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
  // The program never changes the terminal's palette, yet curses resets
  // every colour (oc: OSC 104 on xterm and kitty) when it comes back after
  // endwin, and keeps its own copy of the type's strings, which the program
  // cannot clear: the string is dropped from what curses writes then, or it
  // would undo colours the user set.
  const std::string palette_reset_bytes = TerminfoBytes("oc");
  const bool alternate = has_alternate_screen_;
  // The child starts on a screen cleared to yellow on black, and with those
  // as its colours, as it would on DOS.
  constexpr int kYellow = 14;
  const std::string child_colours = ColourBytes(colours, kYellow, 0);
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
                EmitNow(child_colours);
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
            if (after_endwin) {
              // Back from a stop: curses enters the alternate screen at its
              // next update, and that must come before anything below
              // moves the cursor, since entering saves the cursor's place
              // on the user's screen, where the farewell is written.
              doupdate();
              TakeCursesBytesWithout(palette_reset_bytes);
            } else if (alternate) {
              // A child that used curses itself may have left the alternate
              // screen; the program's screen belongs there.
              Emit("smcup");
            }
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
          },
      .crash_bytes = sgr0_op_bytes + cnorm_bytes + rmkx_bytes + screen_off_bytes,
  });

  // The cursor as DOS shows it, where the user's comes back: after curses'
  // cursor-normal string, which may set the blink (xterm's and VTE's style
  // follows the last word on it). The user's style goes back by the change
  // noted before curses' screen.
  if (CursorStyleBack(answers, TerminfoBytes("Se"))) {
    const std::string dos_style = DosCursorStyle();
    EmitQueued(dos_style);
    changes.Note({
        .undo = [](HandOver) {},
        .redo = [=] { EmitQueued(dos_style); },
        .crash_bytes = {},
    });
  }

  // Alt as an Esc prefix, on top of the user's modes.
  const std::string alt_again = ProgramModesAgain(answers);
  const std::string alt_back = ProgramModesBack(answers);
  EmitQueued(ProgramModes(answers));
  changes.Note({
      .undo = [=](HandOver) { EmitNow(alt_back); },
      .redo = [=] { EmitQueued(alt_again); },
      .crash_bytes = alt_back,
  });

  // Not a change of the program's own, but one a child may leave on every
  // way out: mouse reports and the rest, each as found. They must reach the
  // terminal before the repaint that follows a child.
  const std::string left_by_children =
      ModesLeftByChildrenBack(answers, answers.details_asked);
  changes.Note({
      .undo = [=](HandOver) { EmitNow(left_by_children); },
      .redo = [=] { EmitQueued(left_by_children); },
      .crash_bytes = left_by_children,
  });

  // Noted last, so that it is undone first: at the end and at a stop, what
  // the terminal has not taken yet of the program's screens is dropped (on
  // a slow line it would hold the way back up behind it, for a screen that
  // is left anyway), and what comes next ends what the drop may have cut
  // (the writer's EndCutsWith). The companion gets every byte: its screen
  // is cleared by them. After a stop curses repaints the whole screen.
  changes.Note({
      .undo =
          [](HandOver way) {
            if (way == HandOver::kEnd || way == HandOver::kStop) StreamWriter().DropUnwritten();
          },
      .redo = [] {},
      .crash_bytes = {},
  });
}
