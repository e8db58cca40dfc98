#include <cstring>
#include <string>

#include "console/process/signal_safety.h"
#include "console/terminal/terminal_device_impl.h"

// A write that failed ends the program: a hang-up as a hang-up, anything
// else with the reason on standard error.
void TerminalDevice::CheckWrites() {
  const int error = output_->WriteError();
  if (error == 0) return;
  if (HangUpArrived()) LeaveAfterHangUp();
  Leave(kExitFailure, {},
        std::string("tgp: cannot write to the terminal: ") + std::strerror(error) + "\n");
}
