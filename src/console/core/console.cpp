#include "console/core/console.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "console/core/clock.h"

namespace {

std::unique_ptr<Device> device;
ScreenModel screen;
// Codes written since the screen was last cleared; handed to the device at
// exit so that the notice line survives the end of the program.
std::vector<std::uint8_t> farewell;
constexpr std::size_t kFarewellLimit = 256;
bool breaking = false;

[[noreturn]] void OutOfRange(std::string_view operation, std::string_view what, long value) {
  std::string message(operation);
  message += ": ";
  message += what;
  message += ' ';
  message += std::to_string(value);
  message += " out of range";
  device->Fail(message);
  std::abort();  // Fail never returns; this tells the compiler so
}

void Check(std::string_view operation, std::string_view what, long value, long low, long high) {
  if (value < low || value > high) OutOfRange(operation, what, value);
}

void Record(std::uint8_t code) {
  if (farewell.size() < kFarewellLimit) farewell.push_back(code);
}

void WriteCode(std::uint8_t code) {
  Record(code);
  if (screen.PutChar(code)) device->Bell();
}

// Ctrl-Break is noted by the device as it happens and acted on here, at the
// next key read or console write: the queue is emptied, "^C" and a line end
// are written, and the program ends with 255.
void ActOnBreak() {
  if (breaking || !device->BreakPending()) return;
  breaking = true;
  device->DiscardKeys();
  constexpr std::uint8_t kBreakEcho[] = {'^', 'C', 13, 10};
  for (std::uint8_t code : kBreakEcho) screen.PutChar(code);
  device->Present(screen);
  device->ExitProgram(255, kBreakEcho);
}

}  // namespace

void InstallDevice(std::unique_ptr<Device> new_device) {
  device = std::move(new_device);
  screen.Reset();
  farewell.clear();
  breaking = false;
}

Device& CurrentDevice() { return *device; }
const ScreenModel& Screen() { return screen; }

void MoveCursor(int column, int row) {
  Check("MoveCursor", "column", column, 0, 255);
  Check("MoveCursor", "row", row, 0, 255);
  screen.MoveCursor(column, row);
}

void SetForeground(int colour) {
  Check("SetForeground", "colour", colour, 0, 255);
  screen.SetForeground(colour);
}

void SetBackground(int colour) {
  Check("SetBackground", "colour", colour, 0, 255);
  screen.SetBackground(colour);
}

void ClearScreen() {
  ActOnBreak();
  screen.ClearScreen();
  farewell.clear();
}

void PutChar(int code) {
  Check("PutChar", "code", code, 0, 255);
  ActOnBreak();
  WriteCode(static_cast<std::uint8_t>(code));
}

void PutText(std::string_view text) {
  ActOnBreak();
  for (char code : text) WriteCode(static_cast<std::uint8_t>(code));
}

void EndLine() {
  ActOnBreak();
  WriteCode(13);
  WriteCode(10);
}

void WaitMs(int duration_ms) {
  Check("WaitMs", "milliseconds", duration_ms, 0, 65535);
  const std::int64_t called_ns = MonotonicNowNs();
  device->Present(screen);
  device->WaitMs(duration_ms, called_ns);
}

void ToneOn(int freq_hz) {
  Check("ToneOn", "hertz", freq_hz, 0, 65535);
  if (freq_hz <= 18) return;
  device->ToneOn(freq_hz);
}

void ToneOff() { device->ToneOff(); }

bool KeyWaiting() {
  device->Present(screen);
  return device->KeyWaiting();
}

std::uint8_t NextKey() {
  ActOnBreak();
  device->Present(screen);
  int code = device->NextKey();
  // A break that arrived while this read was waiting ends the program before
  // any code is handed on.
  ActOnBreak();
  return static_cast<std::uint8_t>(code);
}

void SwapHandlers() { device->SwapHandlers(); }

void RunChild(std::string_view path, std::string_view args) {
  device->Present(screen);
  device->RunChild(path, args);
  device->Present(screen);
}

void ExitProgram(int code) {
  Check("ExitProgram", "code", code, 0, 255);
  device->Present(screen);
  device->ExitProgram(code, farewell);
  std::abort();  // ExitProgram never returns; this tells the compiler so
}
