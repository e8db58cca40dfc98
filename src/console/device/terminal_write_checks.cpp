#include <cstring>
#include <string>

#include "console/process/signal_handling.h"
#include "console/device/terminal_device_impl.h"

namespace {

// Set while the loop below runs: acting on a signal may draw (a resize
// repaints), and that draw's own check leaves its unfinished writes to this
// loop rather than starting one more inside it. One device per process.
bool checking_writes = false;

}  // namespace

// A write that failed ends the program: a hang-up as a hang-up, anything
// else with the reason on standard error. A write that the terminal has not
// taken yet when a signal comes is held until the signals are acted on, as
// at a wait: an ending signal ends the program here, a stop stops it, and
// then the write goes on. After Ctrl-Break it goes on only for a while:
// the program ends at its next key read or screen write.
void TerminalDevice::CheckWrites() {
  if (checking_writes) return;
  checking_writes = true;
  for (;;) {
    const int error = output_->WriteError();
    if (error != 0) {
      if (HangUpArrived()) LeaveAfterHangUp();
      Leave(kExitFailure, {},
            std::string("tgp: cannot write to the terminal: ") + std::strerror(error) + "\n");
    }
    if (!output_->WritesUnfinished()) break;
    HandleSignals();
    if (break_noted_) output_->BoundWrites();
    output_->ContinueWrites();
  }
  checking_writes = false;
}
