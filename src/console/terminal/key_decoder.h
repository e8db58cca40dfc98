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

class KeyDecoder {
 public:
  // Feeds bytes in the order read. Completed codes are appended to `codes`
  // in typing order; Ctrl+C (byte 3) is not a code but sets `ctrl_break`.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& codes,
            bool& ctrl_break);
  // True while bytes of an unfinished key are held (an Esc that may start a
  // sequence, a sequence, a partial UTF-8 character).
  bool Pending() const;
  // No byte followed within kEscTimeoutMs: a held lone Esc becomes 27, and
  // whatever else is held is resolved or dropped.
  void Timeout(std::vector<std::uint8_t>& codes);
  // How many bytes are held now. Bounded: the rest of a sequence too long to
  // hold is skipped rather than stored.
  std::size_t HeldBytes() const { return held_.size(); }

 private:
  void Decode(bool timed_out, std::vector<std::uint8_t>& codes, bool& ctrl_break);

  std::vector<std::uint8_t> held_;
  // Inside an overlong sequence: its bytes are swallowed up to its final one.
  bool skipping_ = false;
};
