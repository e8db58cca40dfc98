#include "console/output/terminal_output_changes.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "console/output/private_modes.h"
#include "console/output/terminal_stream.h"
#include "console/output/terminfo.h"
#include "console/terminal/write_deadline.h"

namespace {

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

// Curses' screen: the alternate screen (or, without one, the program's
// picture on the user's), the keypad's application mode, the cursor and
// the colours. The program leaves it through curses where curses is to
// know, and with terminfo's own strings where it is not; each way out
// leaves it in its own way, and TakeCursesScreenBack enters it again.
struct CursesScreen {
  bool alternate;
  std::string sgr0_op_bytes;
  std::string cnorm_bytes;
  std::string rmkx_bytes;
  std::string screen_off_bytes;
  std::string smcup_bytes;
  // The program never changes the terminal's palette, yet curses resets
  // every colour (oc: OSC 104 on xterm and kitty) when it comes back after
  // endwin, and keeps its own copy of the type's strings, which the program
  // cannot clear: the string is dropped from what curses writes then, or it
  // would undo colours the user set.
  std::string palette_reset_bytes;
  // The child starts on a screen cleared to yellow on black, and with those
  // as its colours, as it would on DOS.
  std::string child_colours;
};

CursesScreen CursesScreenOf(const TerminalColours& colours, bool alternate) {
  constexpr int kYellow = 14;
  return CursesScreen{
      .alternate = alternate,
      .sgr0_op_bytes = TerminfoBytes("sgr0") + TerminfoBytes("op"),
      .cnorm_bytes = TerminfoBytes("cnorm"),
      .rmkx_bytes = TerminfoBytes("rmkx"),
      .screen_off_bytes = alternate ? TerminfoBytes("rmcup") : TerminfoBytes("clear"),
      .smcup_bytes = alternate ? TerminfoBytes("smcup") : std::string(),
      .palette_reset_bytes = TerminfoBytes("oc"),
      .child_colours = ColourBytes(colours, kYellow, 0),
  };
}

// The program ends: curses' own end, then the user's cursor and screen.
void LeaveCursesScreenAtEnd(const CursesScreen& screen) {
  endwin();
  EmitNow(screen.cnorm_bytes + (screen.alternate ? std::string() : screen.screen_off_bytes));
}

// The program stops: curses' own end; it comes back at the next update.
void LeaveCursesScreenAtStop(const CursesScreen&) { endwin(); }

// The child's turn: it is meant to draw on the alternate screen.
void LeaveCursesScreenToChild(const CursesScreen& screen) {
  reset_shell_mode();
  Emit("rmkx");
  EmitNow(screen.child_colours);
}

// The child has stopped, and the program with it: whatever colours, cursor
// and keypad the child had set are not the shell's; curses is in the
// shell's settings already. The child's picture stays where there is no
// alternate screen.
void LeaveCursesScreenAtChildStop(const CursesScreen& screen) {
  EmitNow(screen.sgr0_op_bytes + screen.cnorm_bytes + screen.rmkx_bytes +
          (screen.alternate ? screen.screen_off_bytes : std::string()));
}

// The stopped child is continued: a fresh alternate screen for it, as at
// its start.
void LeaveCursesScreenToChildAgain(const CursesScreen& screen) {
  EmitNow(screen.smcup_bytes + screen.rmkx_bytes);
}

void LeaveCursesScreen(const CursesScreen& screen, HandOver way) {
  switch (way) {
    case HandOver::kEnd:
      LeaveCursesScreenAtEnd(screen);
      break;
    case HandOver::kStop:
      LeaveCursesScreenAtStop(screen);
      break;
    case HandOver::kChild:
      LeaveCursesScreenToChild(screen);
      break;
    case HandOver::kChildStop:
      LeaveCursesScreenAtChildStop(screen);
      break;
    case HandOver::kChildAgain:
      LeaveCursesScreenToChildAgain(screen);
      break;
  }
}

void TakeCursesScreenBack(const CursesScreen& screen) {
  const bool after_endwin = isendwin();
  reset_prog_mode();
  if (after_endwin) {
    // Back from a stop: curses enters the alternate screen at its next
    // update, and that must come before anything below moves the cursor,
    // since entering saves the cursor's place on the user's screen, where
    // the farewell is written.
    doupdate();
    TakeCursesBytesWithout(screen.palette_reset_bytes);
  } else if (screen.alternate) {
    // A child that used curses itself may have left the alternate screen;
    // the program's screen belongs there.
    Emit("smcup");
  }
  // States a child may leave that curses neither knows of nor undoes: the
  // line-drawing set in place of ASCII, insert mode, a scroll region (and
  // with origin mode, positions counted from its top).
  Emit("enacs");
  Emit("rmacs");
  Emit("rmir");
  ResetScrollRegion();
  Emit("smkx");
  Emit("cnorm");
}

void NoteCursesScreen(TerminalChanges& changes, const CursesScreen& screen) {
  changes.Note({
      .undo = [=](HandOver way) { LeaveCursesScreen(screen, way); },
      .redo = [=] { TakeCursesScreenBack(screen); },
      .crash_bytes = screen.sgr0_op_bytes + screen.cnorm_bytes + screen.rmkx_bytes +
                     screen.screen_off_bytes,
  });
}

// The cursor as DOS shows it, where the user's comes back: after curses'
// cursor-normal string, which may set the blink (xterm's and VTE's style
// follows the last word on it). The user's style goes back by the change
// noted before curses' screen (NoteUsersCursorStyle).
void UseDosCursorStyle(TerminalChanges& changes, const TerminalAnswers& answers) {
  if (!CursorStyleBack(answers, TerminfoBytes("Se"))) return;
  const std::string dos_style = DosCursorStyle();
  EmitQueued(dos_style);
  changes.Note({
      .undo = [](HandOver) {},
      .redo = [=] { EmitQueued(dos_style); },
      .crash_bytes = {},
  });
}

// Alt as an Esc prefix, on top of the user's modes.
void UseProgramModes(TerminalChanges& changes, const TerminalAnswers& answers) {
  const std::string alt_again = ProgramModesAgain(answers);
  const std::string alt_back = ProgramModesBack(answers);
  EmitQueued(ProgramModes(answers));
  changes.Note({
      .undo = [=](HandOver) { EmitNow(alt_back); },
      .redo = [=] { EmitQueued(alt_again); },
      .crash_bytes = alt_back,
  });
}

// Not a change of the program's own, but one a child may leave on every
// way out: mouse reports and the rest, each as found. They must reach the
// terminal before the repaint that follows a child.
void NoteModesLeftByChildren(TerminalChanges& changes, const TerminalAnswers& answers) {
  const std::string left_by_children = ModesLeftByChildrenBack(answers, answers.details_asked);
  changes.Note({
      .undo = [=](HandOver) { EmitNow(left_by_children); },
      .redo = [=] { EmitQueued(left_by_children); },
      .crash_bytes = left_by_children,
  });
}

// Noted last, so that it is undone first: at the end and at a stop, what
// the terminal has not taken yet of the program's screens is dropped (on
// a slow line it would hold the way back up behind it, for a screen that
// is left anyway), and what comes next ends what the drop may have cut
// (the writer's EndCutsWith). The companion gets every byte: its screen
// is cleared by them. After a stop curses repaints the whole screen.
void NoteDropOfUnwritten(TerminalChanges& changes) {
  changes.Note({
      .undo =
          [](HandOver way) {
            if (way == HandOver::kEnd || way == HandOver::kStop) StreamWriter().DropUnwritten();
          },
      .redo = [] {},
      .crash_bytes = {},
  });
}

}  // namespace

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

void NoteUsersBlink(TerminalChanges& changes, const TerminalAnswers& answers) {
  const std::string blink_back = BlinkBack(answers);
  changes.Note({
      .undo = [=](HandOver) { EmitNow(blink_back); },
      .redo = [] {},
      .crash_bytes = blink_back,
  });
}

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

void NoteDisplayChanges(TerminalChanges& changes, const TerminalAnswers& answers,
                        const TerminalColours& colours, bool alternate) {
  NoteCursesScreen(changes, CursesScreenOf(colours, alternate));
  UseDosCursorStyle(changes, answers);
  UseProgramModes(changes, answers);
  NoteModesLeftByChildren(changes, answers);
  NoteDropOfUnwritten(changes);
}
