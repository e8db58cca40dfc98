#pragma once
// What a terminal is left with by the bytes it received, in the states a
// program may leave changed: the alternate screen, the keypad's and the
// cursor keys' application modes, every private mode set or reset
// (DECSET/DECRST), a synchronized update still open, attributes left on,
// and a control sequence or string cut short. Enough of a VT parser for
// that (its states as in DEC's, CAN and SUB ending a sequence), and no
// screen.

#include <map>
#include <set>
#include <string>
#include <string_view>

class TerminalModel {
 public:
  void Feed(std::string_view bytes);

  // What is left changed from a terminal's power-on state, one item after
  // another ("alternate screen; mode 1036 set; ..."); empty when nothing is.
  std::string LeftChanged() const;

 private:
  enum class State { kGround, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape };
  void Csi(char final_byte);

  State state_ = State::kGround;
  std::string sequence_;  // parameters and intermediates of the one in progress
  bool keypad_application_ = false;
  // The SGR attributes on: 1 to 9 by their number, a foreground colour as
  // 30, a background as 40, an underline colour as 50.
  std::set<int> attributes_;
  // DEC private modes changed from their power-on state, by number: their
  // state now.
  std::map<int, bool> modes_;
};
