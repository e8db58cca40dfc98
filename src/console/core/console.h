#pragma once
// The console operations every other layer calls. Each blocks until done.
// Positions, colours and codes are checked here: a value outside 0..255 is a
// run-time error that ends the program.

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/core/device.h"
#include "console/core/screen_model.h"

void MoveCursor(int column, int row);
void SetForeground(int colour);
void SetBackground(int colour);
void ClearScreen();
void PutChar(int code);
// Texts are code page 437 bytes, written one code after the other.
void PutText(std::string_view text);
void EndLine();
void WaitMs(int duration_ms);
void ToneOn(int freq_hz);
void ToneOff();
bool KeyWaiting();
std::uint8_t NextKey();
// The program's interrupt handling and the system's, exchanged; in pairs
// around RunChild.
void SwapHandlers();
void RunChild(std::string_view path, std::string_view args);
[[noreturn]] void ExitProgram(int code);

// Start-up: installs the device for the rest of the run (or of a test) and
// resets the screen model.
void InstallDevice(std::unique_ptr<Device> device);
Device& CurrentDevice();
const ScreenModel& Screen();
