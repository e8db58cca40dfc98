#pragma once
// Splits the bytes a terminal sends into tokens: a byte, a character, Esc
// alone or with a key, a CSI or SS3 sequence, and the pieces of a string
// (DCS, OSC, APC, PM, SOS). It tells what the terminal says (answers,
// reports, strings) from what a key sends by shape alone, in one place; the
// key decoder and the reader of the start's answers each give the tokens
// their meaning. Pure: it is fed bytes and told when the Esc timeout has
// passed, and never reads anything itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How long a lone Esc waits for a following byte before it counts as Esc.
constexpr int kEscTimeoutMs = 25;

// The most text of one string the terminal sends (a reply in DCS, OSC, APC,
// PM or SOS form) that is swallowed: many times the longest reply a terminal
// gives to a query (a colour, a title, a capability, a setting). The bytes
// past it are tokens again, so that a string whose end never comes cannot
// keep the keys from the program while bytes keep arriving.
constexpr std::size_t kMaxStringBytes = 4096;

// Longer than any key a terminal sends (modified keys and mouse reports stay
// under 20 bytes). The rest of a longer sequence is skipped, not held.
constexpr std::size_t kMaxKeySequenceBytes = 32;

enum class TokenKind {
  kByte,           // one byte below 0x80 other than Esc: a control or printable
  kCharacter,      // a UTF-8 character of U+0080 or above
  kEsc,            // Esc alone: the timeout passed or a byte that cannot follow it came
  kEscWith,        // Esc and one printable byte that begins no sequence (Alt with a key)
  kEscCharacter,   // Esc and a UTF-8 character of U+0080 or above
  kCsi,            // ESC [ parameters and intermediates, final
  kSs3,            // ESC O parameters, final
  kLinuxFunction,  // ESC [ [ and a letter
  kDropped,        // bytes that make nothing: invalid UTF-8, a cut sequence, a mouse report
  kStringOpen,     // a string begins; `final` names its kind as the letter after Esc
  kStringText,     // text of the open string
  kStringEnd,      // the string has ended: `terminated` by its terminator, else cut short
};

struct InputToken {
  TokenKind kind = TokenKind::kDropped;
  // The bytes as they came; for kStringText the text, for kStringEnd the
  // terminator (none when cut short by a pause, the bound or another Esc).
  std::vector<std::uint8_t> bytes;
  // kByte: the byte. kEscWith: the byte after Esc. kCsi, kSs3 and
  // kLinuxFunction: the final byte. kStringOpen: P, X, ], ^ or _.
  std::uint8_t final = 0;
  char32_t character = 0;  // kCharacter, kEscCharacter
  bool terminated = false;  // kStringEnd
  // Part of an answer whose end was awaited (see AwaitEnd): the terminal's,
  // never a key.
  bool answer = false;

  // kCsi and kSs3: what lies between the introducer and the final byte.
  std::span<const std::uint8_t> Parameters() const;
};

class InputTokenizer {
 public:
  // `max_held` bounds the bytes of one sequence that are held: the rest of a
  // longer one is skipped up to its final byte, and makes no token.
  explicit InputTokenizer(std::size_t max_held = kMaxKeySequenceBytes) : max_held_(max_held) {}

  // Feeds bytes in the order read; completed tokens are appended in order.
  // A string's text comes as kStringText tokens as it arrives: it is never
  // stored.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<InputToken>& tokens);
  // True while bytes of an unfinished token are held (an Esc that may start
  // a sequence, a sequence, a partial UTF-8 character), a sequence too long
  // to hold is being skipped, or a string is open.
  bool Pending() const { return !held_.empty() || skipping_ || string_.open; }
  // No byte followed within kEscTimeoutMs: a held lone Esc is kEsc, what
  // else is held is resolved or dropped, and an open string ends. What is
  // held of an awaited answer is left as it is.
  void Timeout(std::vector<InputToken>& tokens);
  // What is pending now is the start of an answer from the terminal: no
  // timeout ends it, only its own end, a byte that cannot continue it, or
  // the bound of its kind. Its tokens are marked `answer`.
  void AwaitEnd() { awaiting_ = Pending(); }
  bool AwaitingEnd() const { return awaiting_; }
  // Answers are still to come (a round of questions ended before its last
  // answer): from here on, each that begins is awaited to its end as soon
  // as its shape shows it is no key, a report's private marker after CSI or
  // a string's first text. The primary device attributes' answer, which
  // ends every round, ends this.
  void ExpectAnswers(bool expecting) { expecting_answers_ = expecting; }
  bool ExpectingAnswers() const { return expecting_answers_; }
  // Bounds the bytes held from the next byte on, for a tokenizer that goes
  // on from another's state.
  void SetHeldBound(std::size_t max_held) { max_held_ = max_held; }
  // How many bytes are held now: at most `max_held`, and never a string's.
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

  void Take(std::uint8_t byte, std::vector<InputToken>& tokens);
  void TakeInString(std::uint8_t byte, std::vector<InputToken>& tokens);
  void EndString(std::vector<std::uint8_t> terminator, bool terminated,
                 std::vector<InputToken>& tokens);
  void Resolve(bool timed_out, std::vector<InputToken>& tokens);
  void Emit(InputToken token, std::vector<InputToken>& tokens) const;

  std::size_t max_held_;
  std::vector<std::uint8_t> held_;
  // Inside an overlong sequence: its bytes are swallowed up to its final one.
  bool skipping_ = false;
  ControlString string_;
  bool awaiting_ = false;
  bool expecting_answers_ = false;
};
