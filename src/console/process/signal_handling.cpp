#include "console/process/signal_handling.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

namespace {

volatile sig_atomic_t noted_interrupt = 0;
volatile sig_atomic_t noted_resize = 0;
volatile sig_atomic_t noted_stop = 0;
volatile sig_atomic_t noted_resume = 0;
volatile sig_atomic_t noted_ending = 0;

// Set once, before the first change to the terminal that it undoes.
CrashUndo crash_undo = nullptr;

sigset_t wait_mask;

// The real-time signals (SIGRTMIN to SIGRTMAX, known only at run time) are
// noted as well.
constexpr std::array kNotedSignals = {
    SIGINT,  SIGQUIT, SIGTERM, SIGHUP,    SIGTSTP, SIGCONT,  SIGWINCH,  SIGCHLD,
    SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,   SIGXCPU, SIGXFSZ,  SIGVTALRM, SIGPROF,
    SIGPOLL, SIGSTKFLT, SIGPWR};
constexpr std::array kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

std::vector<int> NotedSignalNumbers() {
  std::vector<int> numbers(kNotedSignals.begin(), kNotedSignals.end());
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    numbers.push_back(signal_number);
  }
  return numbers;
}

void Note(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      noted_interrupt = 1;
      break;
    case SIGWINCH:
      noted_resize = 1;
      break;
    case SIGTSTP:
      noted_stop = 1;
      break;
    case SIGCONT:
      noted_resume = 1;
      break;
    case SIGCHLD:
      // Wakes the wait for the child; what it means is asked of the child.
      break;
    default:
      if (noted_ending == 0) noted_ending = signal_number;
  }
}

void OnTerminalStop(int /*signal_number*/, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  if (info->si_code == SI_KERNEL) {
    // From the terminal, for a call made from the background: the kernel
    // sends it only where the group is not orphaned (elsewhere the call
    // fails), so the stop is the one its default action would make. The
    // call is made again once the process is continued.
    kill(getpid(), SIGSTOP);
  } else {
    kill(getpid(), SIGTSTP);
  }
  errno = saved_errno;
}

void OnFatal(int signal_number) {
  if (crash_undo != nullptr) crash_undo();
  // Default action once the handler returns: the process ends by the signal.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallHandler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void SetCrashUndo(CrashUndo undo) { crash_undo = undo; }

void InstallSignalHandlers() {

  const std::vector<int> noted_numbers = NotedSignalNumbers();
  sigset_t noted;
  sigemptyset(&noted);
  // Without SA_NOCLDSTOP, SIGCHLD comes also when the child stops: the
  // program stops with it.
  for (int signal_number : noted_numbers) {
    sigaddset(&noted, signal_number);
    InstallHandler(signal_number, Note, 0);
  }
  for (int signal_number : kFatalSignals) InstallHandler(signal_number, OnFatal, SA_RESETHAND);
  for (int signal_number : {SIGTTIN, SIGTTOU}) {
    struct sigaction action {};
    action.sa_sigaction = OnTerminalStop;
    sigfillset(&action.sa_mask);
    // The call the terminal stopped goes on once continued.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }

  // Threads started later (the sound system's) inherit the mask, so that a
  // signal for the process always waits for the program's own ppoll.
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &noted, &previous);
  wait_mask = previous;
  for (int signal_number : noted_numbers) sigdelset(&wait_mask, signal_number);
}

const sigset_t& WaitMask() { return wait_mask; }

NotedSignals TakeNotedSignals() {
  NotedSignals noted;
  noted.interrupt = noted_interrupt != 0;
  noted.resize = noted_resize != 0;
  noted.stop = noted_stop != 0;
  noted.resume = noted_resume != 0;
  noted.ending = noted_ending;
  for (volatile sig_atomic_t* flag :
       {&noted_interrupt, &noted_resize, &noted_stop, &noted_resume, &noted_ending}) {
    *flag = 0;
  }
  return noted;
}

bool HangUpArrived() {
  if (noted_ending == SIGHUP) return true;
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGHUP) == 1) return true;
  // Asked for nothing, poll still reports a hang-up.
  pollfd terminal{STDIN_FILENO, 0, 0};
  return poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLHUP) != 0;
}

bool ResumeWaiting() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGCONT) == 1;
}

void StopAsAJob(StopWho who) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction noting {};
  sigaction(SIGTSTP, &default_action, &noting);
  kill(who == StopWho::kProcessGroup ? 0 : getpid(), SIGTSTP);
  // Blocked everywhere until here, where the default action takes it.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &noting, nullptr);
}

void IgnoreInterrupts(bool ignore) {
  for (int signal_number : {SIGINT, SIGQUIT}) {
    InstallHandler(signal_number, ignore ? SIG_IGN : Note, 0);
  }
}

void ResetSignalsForChild() {
  // Every one, not only the program's own: dispositions ignored when the
  // program was started (a terminal multiplexer may ignore SIGTTOU) would
  // otherwise reach the child too. sigaction, unlike signal(), is safe
  // between fork and exec.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);  // fails for KILL, STOP: fine
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void EndBySignal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Raised while still blocked, it is delivered the moment it is unblocked.
  raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached for a signal whose default action ends the process.
  _exit(kSignalExitBase + signal_number);
}
