#include <csignal>

#include "console/process/process_group.h"
#include "console/process/signal_safety.h"
#include "console/terminal/terminal_device_impl.h"

void TakeResume() {
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGCONT);
  const timespec no_wait{};
  sigtimedwait(&resume, nullptr, &no_wait);
}

// SIGTSTP from outside (Ctrl+Z, or SIGTTIN or SIGTTOU sent to it): the
// terminal goes back to the user while the program is stopped, and is
// taken back when it continues. The program stops as the signal's default
// action would stop it, itself alone; where no job-control shell could
// continue it (its process group orphaned), not at all, as the kernel
// drops the signal there for a process that has not caught it.
void TerminalDevice::StopForJobControl() {
  if (ProcessGroupIsOrphaned()) return;
  const int tone_hz = tone_hz_;
  if (speaker_) speaker_->ToneOff();
  changes_.PutBack(HandOver::kStop);
  const std::int64_t stopped_ns = MonotonicNowNs();
  StopAsAJob(StopWho::kThisProcess);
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
