#pragma once
// The device for a real terminal: curses for the screen, our own decoder for
// the key bytes, the speaker through the sound system, POSIX for the rest.

#include <memory>

#include "console/core/device.h"

// Takes over the terminal on standard input and output. Fails with one line
// on standard error and exit code 2 when the terminal cannot be used.
std::unique_ptr<Device> OpenTerminalDevice();
