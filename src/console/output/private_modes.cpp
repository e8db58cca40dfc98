#include "console/output/private_modes.h"

#include <array>

namespace {

struct PrivateMode {
  int number;
  bool default_on;  // what a terminal reset gives
};

// Modes a child may turn on or off and leave so: mouse reports (X10,
// normal, button-event, any-event, and the UTF-8, SGR and urxvt encodings),
// focus events, bracketed paste, reverse video, autowrap, origin mode.
constexpr auto kLeftByChildren = std::to_array<PrivateMode>({
    {9, false},
    {1000, false},
    {1002, false},
    {1003, false},
    // The SGR encoding, by far the most used, after the other two.
    {1005, false},
    {1015, false},
    {1006, false},
    {1004, false},
    {2004, false},
    {5, false},
    {7, true},
    {6, false},
});

// xterm's metaSendsEscape and altSendsEscape: Alt (or Meta) with a key sends
// Esc and the key.
constexpr std::array kAltAsEscPrefix = {1036, 1039};
constexpr int kCursorBlink = 12;
constexpr int kSynchronizedOutput = 2026;
constexpr int kDosCursorStyle = 3;  // DECSCUSR: blinking underline

std::string Set(int number, bool on) {
  return "\x1b[?" + std::to_string(number) + (on ? 'h' : 'l');
}

// The terminal's answer for a mode it can change; nothing otherwise.
const ModeAnswer* Changeable(const TerminalAnswers& found, int number) {
  const auto answer = found.modes.find(number);
  if (answer == found.modes.end() || answer->second.permanent) return nullptr;
  return &answer->second;
}

}  // namespace

std::vector<int> AskedModes() {
  std::vector<int> modes(kAltAsEscPrefix.begin(), kAltAsEscPrefix.end());
  modes.push_back(kCursorBlink);
  for (const PrivateMode& mode : kLeftByChildren) modes.push_back(mode.number);
  modes.push_back(kSynchronizedOutput);
  return modes;
}

std::string ProgramModes(const TerminalAnswers& found) {
  std::string bytes;
  for (int number : kAltAsEscPrefix) {
    const ModeAnswer* answer = Changeable(found, number);
    if (answer != nullptr && !answer->set) bytes += Set(number, true);
  }
  return bytes;
}

std::string ProgramModesAgain(const TerminalAnswers& found) {
  std::string bytes;
  for (int number : kAltAsEscPrefix) {
    if (Changeable(found, number) != nullptr) bytes += Set(number, true);
  }
  return bytes;
}

std::string ProgramModesBack(const TerminalAnswers& found) {
  std::string bytes;
  for (int number : kAltAsEscPrefix) {
    const ModeAnswer* answer = Changeable(found, number);
    if (answer != nullptr) bytes += Set(number, answer->set);
  }
  return bytes;
}

std::string BlinkBack(const TerminalAnswers& found) {
  const ModeAnswer* answer = Changeable(found, kCursorBlink);
  return answer == nullptr ? std::string() : Set(kCursorBlink, answer->set);
}

std::string ModesLeftByChildrenBack(const TerminalAnswers& found, bool extended_keys) {
  // One mode a sequence: a terminal that takes only the first of a list
  // still gets every one. Those to be off go first: xterm keeps one mouse
  // mode of 9, 1000, 1002 and 1003, and one encoding of 1005, 1015 and
  // 1006, and turning any of a group off turns the group off, so the one
  // found on must come after.
  std::string off;
  std::string on;
  for (const PrivateMode& mode : kLeftByChildren) {
    const auto answer = found.modes.find(mode.number);
    if (answer != found.modes.end() && answer->second.permanent) continue;
    const bool set = answer == found.modes.end() ? mode.default_on : answer->second.set;
    (set ? on : off) += Set(mode.number, set);
  }
  std::string bytes = off + on;
  if (extended_keys) {
    // modifyOtherKeys as found, else off; the keyboard protocol's flags as
    // found, where the terminal has the protocol at all.
    bytes += "\x1b[>4;" + std::to_string(found.modify_other_keys.value_or(0)) + "m";
    if (found.keyboard_flags) bytes += "\x1b[=" + std::to_string(*found.keyboard_flags) + ";1u";
  }
  return bytes;
}

bool HasSynchronizedOutput(const TerminalAnswers& found) {
  return Changeable(found, kSynchronizedOutput) != nullptr;
}

std::string DosCursorStyle() { return "\x1b[" + std::to_string(kDosCursorStyle) + " q"; }

std::optional<std::string> CursorStyleBack(const TerminalAnswers& found,
                                           std::string_view type_reset) {
  if (found.cursor_style) return "\x1b[" + std::to_string(*found.cursor_style) + " q";
  const TerminalKind kind = KindOf(found);
  if (kind != TerminalKind::kTmux && kind != TerminalKind::kScreen) return std::nullopt;
  if (!type_reset.empty()) return std::string(type_reset);
  return "\x1b[0 q";
}
