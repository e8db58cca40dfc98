/*
 * Prints a notice to standard error and exits with status 2, so the caller never receives a
 * device.
 */
#include "console/terminal_device.h"

#include <cstdio>
#include <cstdlib>

std::unique_ptr<Device> OpenTerminalDevice() {
  std::fputs("tgp: the terminal device is not built yet\n", stderr);
  std::exit(2);
}
