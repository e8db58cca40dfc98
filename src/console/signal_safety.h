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
// from the instruction that raised them) cannot wait: their handler restores
// the terminal modes and writes the precomputed reset bytes, both
// async-signal-safe, and then lets the signal kill the process.

#include <signal.h>
#include <termios.h>

#include <string_view>

struct NotedSignals {
  bool interrupt = false;  // SIGINT: Ctrl-Break from outside
  bool resize = false;     // SIGWINCH
  bool stop = false;       // SIGTSTP
  bool resume = false;     // SIGCONT
  bool child = false;      // SIGCHLD
  int ending = 0;          // any other that ends the process, the first to come
};

// Installs the handlers and blocks the noted signals. Called before curses
// and the sound system start, so that neither installs its own.
void InstallSignalHandlers(const termios& saved_modes);

// What the fatal-signal handler writes to put the terminal back (attributes
// off, cursor shown, keypad and alternate screen left). At most a few hundred
// bytes are kept.
void SetEmergencyReset(std::string_view reset_bytes);

// The signal mask for ppoll: the noted signals unblocked.
const sigset_t& WaitMask();

// Returns what has arrived since the last call and forgets it.
NotedSignals TakeNotedSignals();
// Peeks at a hang-up that has arrived or is waiting to be delivered.
bool HangUpArrived();

// While the child program runs the program ignores SIGINT and SIGQUIT, as
// system() does; `ignore` false brings the handlers back.
void IgnoreInterrupts(bool ignore);

// In a freshly forked child: every disposition default, nothing blocked.
void ResetSignalsForChild();

// Ends the process by `signal_number`, with its default action, as if the
// program had never caught it; the terminal must be put back before.
[[noreturn]] void EndBySignal(int signal_number);
