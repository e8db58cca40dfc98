#pragma once
// Turns the bytes a terminal sends for keys into DOS key codes: extended keys
// as 0 and their scan code, the rest as one code. The tokenizer splits the
// bytes; the decoder gives each token its key, and none to what the terminal
// says (reports, strings). Pure: it is fed bytes and told when the Esc
// timeout has passed, and never reads anything itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "console/input/input_tokenizer.h"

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
  // string ends, and whatever else is held is resolved or dropped; only an
  // answer awaited to its end (see Continue) goes on.
  void Timeout(std::vector<std::uint8_t>& codes);
  // How many bytes are held now. Bounded: the rest of a sequence too long to
  // hold is skipped rather than stored, and a string is never stored.
  std::size_t HeldBytes() const { return tokenizer_.HeldBytes(); }
  // Goes on from where the reader of the start's answers stopped: `tokenizer`
  // holds what had come of the token under way, an answer awaited to its end
  // perhaps. What this decoder held is settled first, as the first byte of
  // that token would have settled it.
  void Continue(const InputTokenizer& tokenizer, std::vector<std::uint8_t>& codes);
  // An answer begun is awaited: no timeout ends it, and Timeout leaves it.
  bool AwaitingAnswer() const { return tokenizer_.AwaitingEnd(); }

 private:
  void Decode(std::vector<std::uint8_t>& codes, bool& ctrl_break);

  InputTokenizer tokenizer_;
  std::vector<InputToken> tokens_;
};
