#include "console/terminal/private_modes.h"

#include <array>

namespace {

struct PrivateMode {
  int number;
  bool default_on;  // what a terminal reset gives
};

// Modes a child may turn on or off and leave so: mouse reports (X10,
// normal, button-event, any-event, and the UTF-8, SGR and urxvt encodings),
// focus events, bracketed paste, reverse video, autowrap.
constexpr auto kLeftByChildren = std::to_array<PrivateMode>({
    {9, false},
    {1000, false},
    {1002, false},
    {1003, false},
    // xterm keeps one encoding of the three: the SGR one, by far the most
    // used, is put back last, so that turning the others off cannot undo it.
    {1005, false},
    {1015, false},
    {1006, false},
    {1004, false},
    {2004, false},
    {5, false},
    {7, true},
});

// xterm's metaSendsEscape and altSendsEscape: Alt (or Meta) with a key sends
// Esc and the key.
constexpr std::array kAltAsEscPrefix = {1036, 1039};
constexpr int kCursorBlink = 12;

std::string ModeList() {
  std::string list;
  auto add = [&](int number) {
    if (!list.empty()) list += ';';
    list += std::to_string(number);
  };
  for (int number : kAltAsEscPrefix) add(number);
  add(kCursorBlink);
  for (const PrivateMode& mode : kLeftByChildren) add(mode.number);
  return list;
}

std::string Set(int number, bool on) {
  return "\x1b[?" + std::to_string(number) + (on ? 'h' : 'l');
}

}  // namespace

bool UsesXtermModes(std::string_view smm, std::string_view cnorm, std::string_view cvvis) {
  return smm.find("[?1034") != std::string_view::npos ||
         cnorm.find("[?12") != std::string_view::npos ||
         cvvis.find("[?12") != std::string_view::npos;
}

std::string SavedModesAtStart(bool xterm_modes) {
  return xterm_modes ? "\x1b[?" + ModeList() + "s" : std::string();
}

std::string ProgramModes(bool xterm_modes) {
  std::string bytes;
  if (xterm_modes) {
    for (int number : kAltAsEscPrefix) bytes += Set(number, true);
  }
  return bytes;
}

std::string ProgramModesOff(bool xterm_modes) {
  std::string bytes;
  if (xterm_modes) {
    for (int number : kAltAsEscPrefix) bytes += Set(number, false);
  }
  return bytes;
}

std::string ModesLeftByChildrenOff() {
  // One mode a sequence: a terminal that takes only the first of a list
  // still gets every one.
  std::string bytes;
  for (const PrivateMode& mode : kLeftByChildren) bytes += Set(mode.number, mode.default_on);
  return bytes;
}

std::string RestoredModes(bool xterm_modes) {
  return xterm_modes ? "\x1b[?" + ModeList() + "r" : std::string();
}
