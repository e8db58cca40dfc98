#include <csignal>
#include <string>

#include "console/process/signal_handling.h"
#include "console/device/terminal_device_impl.h"

void TerminalDevice::ExitProgram(int code, std::span<const std::uint8_t> farewell) {
  // The click of the key that quits sounds before the notice shows.
  if (speaker_) speaker_->PlayOut();
  Leave(code, farewell, "");
}

void TerminalDevice::Fail(std::string_view message) {
  Leave(kExitFailure, {}, "tgp: " + std::string(message) + "\n");
}

// Every way out but a hang-up: speaker silent, the terminal as it was
// found, then the farewell codes again on the user's own screen and the
// error line on standard error.
void TerminalDevice::Leave(int code, std::span<const std::uint8_t> farewell,
                           std::string_view error_line) {
  if (speaker_) speaker_->Stop();
  changes_.PutBack(HandOver::kEnd, TextForUserScreen(farewell, output_->Glyphs()), error_line);
  _exit(code);
}

// A signal that ends the process (all but a hang-up): the terminal as for
// every way out, then the shell sees 128 + its number. SIGTERM and
// SIGQUIT, the usual ways to end the program from outside, end it with
// that exit code, quietly. Any other was not meant for the program: it
// ends by that signal itself, as a program that had not caught it would,
// and the shell says which it was.
void TerminalDevice::LeaveBySignal(int signal_number) {
  if (speaker_) speaker_->Stop();
  changes_.PutBack(HandOver::kEnd);
  if (signal_number == SIGTERM || signal_number == SIGQUIT) {
    _exit(kSignalExitBase + signal_number);
  }
  EndBySignal(signal_number);
}

// The terminal may be gone: restore what can be restored, with one try at
// each write, as after a crash, and end with 128 + SIGHUP.
void TerminalDevice::LeaveAfterHangUp() {
  if (speaker_) speaker_->Stop();
  TerminalChanges::UndoForCrash();
  _exit(kSignalExitBase + SIGHUP);
}
