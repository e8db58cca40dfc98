#pragma once
// Turns the bytes a terminal sends for keys into DOS key codes: extended keys
// as 0 and their scan code, the rest as one code. Pure: it is fed bytes and
// told when the Esc timeout has passed, and never reads anything itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How long a lone Esc waits for a following byte before it counts as Esc.
constexpr int kEscTimeoutMs = 25;

// The most text of one string the terminal sends (a reply in DCS, OSC, APC,
// PM or SOS form) that is swallowed: many times the longest reply a terminal
// gives to a query (a colour, a title, a capability, a setting). The bytes
// past it are read as keys again, so that a string whose end never comes
// cannot keep the keys from the program while bytes keep arriving; a pause
// of kEscTimeoutMs ends a string too.
constexpr std::size_t kMaxStringBytes = 4096;

class KeyDecoder {
 public:
  // Feeds bytes in the order read. Completed codes are appended to `codes`
  // in typing order; Ctrl+C (byte 3, or the same key in a form that names
  // its character and modifiers) is not a code but sets `ctrl_break`.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& codes,
            bool& ctrl_break);
  // True while bytes of an unfinished key are held (an Esc that may start a
  // sequence, a sequence, a partial UTF-8 character) or a string is arriving.
  bool Pending() const;
  // No byte followed within kEscTimeoutMs: a held lone Esc becomes 27, a
  // string ends, and whatever else is held is resolved or dropped.
  void Timeout(std::vector<std::uint8_t>& codes);
  // How many bytes are held now. Bounded: the rest of a sequence too long to
  // hold is skipped rather than stored, and a string is never stored.
  std::size_t HeldBytes() const { return held_.size(); }

 private:
  // A string the terminal is sending: where its text stands, for finding its
  // end.
  struct ControlString {
    bool open = false;
    std::size_t text_bytes = 0;
    // Continuation bytes still due for a UTF-8 character of the text: such a
    // byte is text even when it has the value of the 8-bit terminator.
    int utf8_followers = 0;
    bool after_esc = false;  // an Esc that may begin the terminator Esc backslash
    bool after_c2 = false;   // a 0xC2 that may begin U+009C, the terminator in UTF-8
  };

  void Take(std::uint8_t byte, std::vector<std::uint8_t>& codes, bool& ctrl_break);
  void TakeInString(std::uint8_t byte, std::vector<std::uint8_t>& codes, bool& ctrl_break);
  void Decode(bool timed_out, std::vector<std::uint8_t>& codes, bool& ctrl_break);

  std::vector<std::uint8_t> held_;
  // Inside an overlong sequence: its bytes are swallowed up to its final one.
  bool skipping_ = false;
  ControlString string_;
};
