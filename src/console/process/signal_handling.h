#pragma once
// The signals the terminal device cares about. Handlers only note what
// arrived; the device acts on it where it waits. Those signals stay blocked
// except inside the device's ppoll calls, which unblock them atomically, so
// none is lost between a check and a wait.
//
// Every signal that can be caught and whose default action ends the process
// is one of them: those the program has a use for (INT, WINCH, TSTP, CONT,
// CHLD) and every other that ends it (TERM, QUIT, HUP, ALRM, USR1, USR2,
// PIPE, XCPU, XFSZ, VTALRM, PROF, POLL, STKFLT, PWR and the real-time ones),
// which the device takes as the order to put the terminal back and end by
// the same signal. A blocked SIGPIPE also means that a write to a closed
// pipe or socket fails with EPIPE, like any failed write, rather than
// ending the process in the middle of it.
//
// Fatal signals (SEGV, ABRT, BUS, FPE, ILL, and TRAP and SYS, which come
// from the instruction that raised them) cannot wait: their handler runs the
// crash undo that the terminal has set, and then lets the signal kill the
// process.
//
// SIGTTIN and SIGTTOU are caught but never blocked. The terminal sends them
// when the program reads it or changes its settings from the background,
// and the program must then stop where it is, as by their default action,
// until it is in the foreground again; blocked, the call would go through
// instead (or fail). Sent from outside (kill -TTOU), they are an order to
// stop like SIGTSTP, and become one: a SIGTSTP to the process, which waits,
// blocked, for the device's next wait.

#include <signal.h>

struct NotedSignals {
  bool interrupt = false;  // SIGINT: Ctrl-Break from outside
  bool resize = false;     // SIGWINCH
  bool stop = false;       // SIGTSTP, or SIGTTIN or SIGTTOU from outside
  bool resume = false;     // SIGCONT
  int ending = 0;          // any other that ends the process, the first to come
};

// Installs the handlers and blocks the noted signals. Called before curses
// and the sound system start, so that neither installs its own.
void InstallSignalHandlers();

// What the fatal-signal handler runs before the signal ends the process: it
// puts the terminal back as far as can be done from a signal handler, and
// must be async-signal-safe. Set before the first change it undoes.
using CrashUndo = void (*)();
void SetCrashUndo(CrashUndo undo);

// The signal mask for ppoll: the noted signals unblocked.
const sigset_t& WaitMask();

// Returns what has arrived since the last call and forgets it.
NotedSignals TakeNotedSignals();
// Peeks at a hang-up: a SIGHUP that has arrived or is waiting to be
// delivered, or standard input's terminal itself hung up. The terminal's
// state counts as well, since the SIGHUP of a hang-up goes to the session's
// leader and to the foreground group only, which the program need not be
// in: under a script that leads the session, while the companion has the
// foreground.
bool HangUpArrived();

// True when a SIGCONT is waiting, blocked: the process has been continued
// since the last wait, most often after the terminal stopped it (SIGTTOU)
// in the middle of a call.
bool ResumeWaiting();

// Stops the process as the shell's job control does: SIGTSTP to `who`,
// taken by its default action, which stops the process (and returns once it
// is continued) or, in an orphaned process group, is discarded by the
// kernel. The program's handler for SIGTSTP is back afterwards.
enum class StopWho { kThisProcess, kProcessGroup };
void StopAsAJob(StopWho who);

// While the child program runs the program ignores SIGINT and SIGQUIT, as
// system() does; `ignore` false brings the handlers back.
void IgnoreInterrupts(bool ignore);

// In a freshly forked child: every disposition default, nothing blocked.
void ResetSignalsForChild();

// The exit status of a process that a signal ended, as the shell reports
// it: this plus the signal's number.
constexpr int kSignalExitBase = 128;

// Ends the process by `signal_number`, with its default action, as if the
// program had never caught it; the terminal must be put back before.
[[noreturn]] void EndBySignal(int signal_number);
