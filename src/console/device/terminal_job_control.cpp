#include <csignal>

#include "console/process/process_group.h"
#include "console/process/signal_handling.h"
#include "console/device/terminal_device_impl.h"

void TakeResume() {
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGCONT);
  const timespec no_wait{};
  sigtimedwait(&resume, nullptr, &no_wait);
}

// SIGTSTP from outside (or SIGTTIN or SIGTTOU sent to it), or the user's
// suspend key typed: the terminal goes back to the user while the program
// is stopped, and is taken back when it continues. An order from outside
// stops the program as the signal's default action would stop it, itself
// alone. The suspend key stops the whole job, as the terminal's own key
// does, but only once the terminal is handed back: a script that runs the
// program stops with it, and its shell reports the job stopped and gives
// its prompt on the user's screen. Where no job-control shell could
// continue the program (its process group orphaned), neither is made, as
// the kernel drops the signal there for a process that has not caught it.
void TerminalDevice::StopForJobControl(StopWho who) {
  if (ProcessGroupIsOrphaned()) return;
  const int tone_hz = tone_hz_;
  if (speaker_) speaker_->ToneOff();
  changes_.PutBack(HandOver::kStop);
  const std::int64_t stopped_ns = MonotonicNowNs();
  // A stop sent to the whole job from outside (kill -TSTP -<group>) stops a
  // script that runs the program at once, and its shell takes the terminal
  // back while it is being put back. The terminal then stops the program
  // at its next call from the background (SIGTTOU) until the shell
  // continues the job; by then the stop is over, and another would be for
  // good.
  if (!ResumeWaiting()) StopAsAJob(who);
  paused_ns_ += MonotonicNowNs() - stopped_ns;
  TakeResume();
  TakeTerminalBack();
  tone_hz_ = tone_hz;
  if (tone_hz_ != 0 && speaker_) speaker_->ToneOn(tone_hz_);
}

void TerminalDevice::TakeTerminalBack() {
  // Others have read the terminal's queue meanwhile.
  input_.ForgetQueued();
  changes_.TakeBack();
  output_->Relayout();
  CheckWrites();
}
