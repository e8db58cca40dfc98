// Program entry: arguments are ignored.

#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "console/terminal_device.h"
#include "flow/program.h"

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("tgp: needs a terminal\n", stderr);
    return 2;
  }
  InstallDevice(OpenTerminalDevice());
  RunProgram();
}
