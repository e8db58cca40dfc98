// Program entry: arguments are ignored.

#include "console/core/console.h"
#include "console/process/standard_streams.h"
#include "console/device/terminal_device.h"
#include "flow/program.h"

int main() {
  // Before anything is opened: closed standard descriptors become /dev/null
  // (standard output too, which then is no terminal and is refused).
  OpenClosedStandardStreams();
  InstallDevice(OpenTerminalDevice());
  RunProgram();
}
