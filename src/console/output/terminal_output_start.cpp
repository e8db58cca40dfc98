#include "console/output/terminal_output.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "console/output/private_modes.h"
#include "console/output/terminal_output_changes.h"
#include "console/output/terminal_stream.h"
#include "console/output/terminal_type.h"
#include "console/output/terminfo.h"
#include "console/terminal/write_deadline.h"

namespace {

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

  output->has_alternate_screen_ = HasTerminfoString("smcup") && HasTerminfoString("rmcup");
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
  NoteDisplayChanges(changes, answers, colours, output->has_alternate_screen_);
  output->UseSynchronizedUpdates(HasSynchronizedOutput(answers));
  return output;
}
