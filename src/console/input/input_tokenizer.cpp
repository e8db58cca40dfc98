#include "console/input/input_tokenizer.h"

#include <array>
#include <utility>

// The tokenizer holds the bytes of the token it has not finished and looks
// at them afresh after every byte, so bytes fed in pieces give exactly the
// tokens of the same bytes fed whole. One rule settles what cannot continue:
// a byte that cannot be the next byte of the held token ends it there. What
// was held is then taken as if the Esc timeout had passed (a lone Esc is
// kEsc, Esc O is Esc with O, an unfinished sequence or character is
// dropped) and the byte starts anew. So Esc Esc is Esc and then a fresh Esc,
// and Ctrl+C is never swallowed.
//
// A string (DCS, OSC, APC, PM, SOS: replies, reports) is not held but passed
// on as text up to its terminator. Esc and the opener's letter with nothing
// after it is Esc with that key (Esc P and Esc X are what Alt+P and Alt+X
// send); a terminal sends the string's text right after the opener.

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kBel = 0x07;
// Cancel and Substitute: each cuts a string short, and is part of it.
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
// The string terminator as one byte (ST), and the same control in UTF-8.
constexpr std::uint8_t kSt = 0x9C;
constexpr std::uint8_t kC1InUtf8Lead = 0xC2;
constexpr std::uint8_t kDel = 0x7F;

constexpr bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == kDel; }
constexpr bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
// The finals of Esc that open a string: DCS, SOS, OSC, PM, APC.
constexpr bool OpensStringAfterEsc(std::uint8_t byte) {
  return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}
// The same five as C1 controls, one byte or one UTF-8 character.
constexpr bool IsC1StringOpener(char32_t ch) {
  return ch == 0x90 || ch == 0x98 || ch == 0x9D || ch == 0x9E || ch == 0x9F;
}
// A C1 opener's letter after Esc: 0x90 is Esc P, 0x9D is Esc ].
constexpr std::uint8_t EscFormOf(char32_t c1) { return static_cast<std::uint8_t>(c1 - 0x40); }
constexpr bool IsContinuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }
// How many continuation bytes a UTF-8 lead byte claims, by its form alone;
// 0 for a byte that leads nothing.
constexpr int Utf8FollowersOf(std::uint8_t byte) {
  if (byte >= 0xC0 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF7) return 3;
  return 0;
}

// What the bytes at the front of the held ones come to.
struct Step {
  bool complete = false;   // false: the token is unfinished, more bytes may follow
  std::size_t length = 0;  // bytes taken from the front
  TokenKind kind = TokenKind::kDropped;
  std::uint8_t final = 0;
  char32_t character = 0;
};

constexpr Step NeedMore() { return {}; }
constexpr Step Made(TokenKind kind, std::size_t length, std::uint8_t final = 0,
                    char32_t character = 0) {
  return {true, length, kind, final, character};
}
constexpr Step Dropped(std::size_t length) { return Made(TokenKind::kDropped, length); }
constexpr Step OpensString(std::size_t length, std::uint8_t kind) {
  return Made(TokenKind::kStringOpen, length, kind);
}

Step Parse(Bytes held, bool timed_out);

// The byte at `end` cannot continue the token begun before it: the bytes
// before it are taken as the timeout would take them, and it starts anew.
Step EndedAt(Bytes held, std::size_t end) { return Parse(held.first(end), true); }

// An unfinished token: wait for more, or after the timeout drop it whole.
Step Unfinished(Bytes held, bool timed_out) {
  return timed_out ? Dropped(held.size()) : NeedMore();
}

struct Utf8 {
  enum Kind { kUnfinished, kBadLead, kBadFollower, kInvalid, kCharacter } kind;
  std::size_t length;  // of the character, or of the bytes before a bad one
  char32_t ch;
};

// Reads one UTF-8 character at held[start]. A lead byte claims as many
// continuation bytes as its form says, and a character that is overlong, a
// surrogate or past U+10FFFF is refused whole once they have come: so no
// byte of a character, valid or not, starts anew as a C1 control.
Utf8 ReadUtf8(Bytes held, std::size_t start) {
  const std::uint8_t lead = held[start];
  const int followers = Utf8FollowersOf(lead);
  if (followers == 0) return {Utf8::kBadLead, 1, 0};
  constexpr std::array<char32_t, 4> kLowest = {0, 0x80, 0x800, 0x10000};
  char32_t ch = lead & (0x3F >> followers);
  for (int i = 1; i <= followers; ++i) {
    const std::size_t at = start + static_cast<std::size_t>(i);
    if (at >= held.size()) return {Utf8::kUnfinished, static_cast<std::size_t>(i), 0};
    if (!IsContinuation(held[at])) return {Utf8::kBadFollower, static_cast<std::size_t>(i), 0};
    ch = (ch << 6) | (held[at] & 0x3F);
  }
  const std::size_t length = static_cast<std::size_t>(followers) + 1;
  if (ch < kLowest[followers] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) {
    return {Utf8::kInvalid, length, 0};
  }
  return {Utf8::kCharacter, length, ch};
}

// Pre: held starts with ESC [ [ (the Linux console's F1..F5).
Step ParseLinuxFunction(Bytes held, bool timed_out) {
  if (held.size() == 3) return Unfinished(held, timed_out);
  const std::uint8_t last = held[3];
  if (IsControl(last) || last >= 0x80) return EndedAt(held, 3);
  return Made(TokenKind::kLinuxFunction, 4, last);
}

// Pre: held starts with ESC [ M: a mouse report in its oldest form, three
// bytes of button and position, each 32 or more. The program never asks for
// mouse reports; this only keeps a stray one from turning into keys.
Step ParseX10Mouse(Bytes held, bool timed_out) {
  constexpr std::size_t kReportLength = 6;
  for (std::size_t i = 3; i < held.size() && i < kReportLength; ++i) {
    if (held[i] < 0x20) return EndedAt(held, i);
  }
  if (held.size() >= kReportLength) return Dropped(kReportLength);
  return Unfinished(held, timed_out);
}

// Pre: held starts with ESC [.
Step ParseCsi(Bytes held, bool timed_out) {
  if (held.size() > 2 && held[2] == '[') return ParseLinuxFunction(held, timed_out);
  if (held.size() > 2 && held[2] == 'M') return ParseX10Mouse(held, timed_out);
  bool only_digits = true;
  for (std::size_t i = 2; i < held.size(); ++i) {
    const std::uint8_t byte = held[i];
    // rxvt's Shift forms end in $, which is otherwise an intermediate byte.
    if ((byte == '$' && only_digits && i > 2) || IsFinal(byte)) {
      return Made(TokenKind::kCsi, i + 1, byte);
    }
    if (!IsParameter(byte) && !IsIntermediate(byte)) return EndedAt(held, i);
    only_digits = only_digits && IsDigit(byte);
  }
  return Unfinished(held, timed_out);
}

// Pre: held starts with ESC O. Alone after the timeout it is Esc with O.
Step ParseSs3(Bytes held, bool timed_out) {
  if (held.size() == 2) return timed_out ? Made(TokenKind::kEscWith, 2, 'O') : NeedMore();
  for (std::size_t i = 2; i < held.size(); ++i) {
    const std::uint8_t byte = held[i];
    if (IsControl(byte) || byte >= 0x80) return EndedAt(held, i);
    if (IsParameter(byte)) continue;
    return Made(TokenKind::kSs3, i + 1, byte);
  }
  return Unfinished(held, timed_out);
}

// Pre: held is Esc and the final of a string opener. Alone it is Esc with
// that key, and so it is when a control byte comes next: a string's text
// starts with a printable byte (a reply's parameters, a title), never with
// a control.
Step ParseStringOpener(Bytes held, bool timed_out) {
  if (held.size() == 2) return timed_out ? Made(TokenKind::kEscWith, 2, held[1]) : NeedMore();
  if (IsControl(held[2])) return EndedAt(held, 2);
  return OpensString(2, held[1]);
}

// Pre: held[0] is Esc.
Step ParseEscape(Bytes held, bool timed_out) {
  if (held.size() == 1) return timed_out ? Made(TokenKind::kEsc, 1) : NeedMore();
  const std::uint8_t next = held[1];
  if (next == '[') return ParseCsi(held, timed_out);
  if (next == 'O') return ParseSs3(held, timed_out);
  if (IsControl(next)) return EndedAt(held, 1);
  if (OpensStringAfterEsc(next)) return ParseStringOpener(held, timed_out);
  if (next < 0x80) return Made(TokenKind::kEscWith, 2, next);
  const Utf8 read = ReadUtf8(held, 1);
  switch (read.kind) {
    case Utf8::kUnfinished:
      return Unfinished(held, timed_out);
    case Utf8::kBadLead:
      return EndedAt(held, 1);
    case Utf8::kBadFollower:
      return EndedAt(held, 1 + read.length);
    case Utf8::kInvalid:
      return Dropped(1 + read.length);
    case Utf8::kCharacter:
      break;
  }
  // An Esc before a C1 control is an Esc of its own, as before any byte
  // that cannot follow it.
  if (IsC1StringOpener(read.ch)) return EndedAt(held, 1);
  return Made(TokenKind::kEscCharacter, 1 + read.length, 0, read.ch);
}

// Pre: held[0] is 0x80 or more. A C1 control comes as one byte, which can
// never begin a UTF-8 character, or in UTF-8 as 0xC2 and the byte: either
// way no text is mistaken for one.
Step ParseCharacter(Bytes held, bool timed_out) {
  const Utf8 read = ReadUtf8(held, 0);
  switch (read.kind) {
    case Utf8::kUnfinished:
      return Unfinished(held, timed_out);
    case Utf8::kBadLead:
      return IsC1StringOpener(held[0]) ? OpensString(1, EscFormOf(held[0])) : Dropped(1);
    case Utf8::kBadFollower:
      return EndedAt(held, read.length);
    case Utf8::kInvalid:
      return Dropped(read.length);
    case Utf8::kCharacter:
      break;
  }
  if (IsC1StringOpener(read.ch)) return OpensString(read.length, EscFormOf(read.ch));
  return Made(TokenKind::kCharacter, read.length, 0, read.ch);
}

Step Parse(Bytes held, bool timed_out) {
  const std::uint8_t first = held[0];
  if (first == kEsc) return ParseEscape(held, timed_out);
  if (first < 0x80) return Made(TokenKind::kByte, 1, first);
  return ParseCharacter(held, timed_out);
}

}  // namespace

std::span<const std::uint8_t> InputToken::Parameters() const {
  if ((kind != TokenKind::kCsi && kind != TokenKind::kSs3) || bytes.size() < 3) return {};
  return std::span<const std::uint8_t>(bytes).subspan(2, bytes.size() - 3);
}

void InputTokenizer::Feed(std::span<const std::uint8_t> bytes, std::vector<InputToken>& tokens) {
  for (std::uint8_t byte : bytes) Take(byte, tokens);
}

void InputTokenizer::Emit(InputToken token, std::vector<InputToken>& tokens) const {
  token.answer = awaiting_;
  // A string's text in one token as far as it comes in one piece.
  if (token.kind == TokenKind::kStringText && !tokens.empty() &&
      tokens.back().kind == TokenKind::kStringText && tokens.back().answer == token.answer) {
    tokens.back().bytes.insert(tokens.back().bytes.end(), token.bytes.begin(), token.bytes.end());
    return;
  }
  tokens.push_back(std::move(token));
}

void InputTokenizer::Take(std::uint8_t byte, std::vector<InputToken>& tokens) {
  if (string_.open) {
    TakeInString(byte, tokens);
    return;
  }
  if (skipping_) {
    if (IsParameter(byte) || IsIntermediate(byte)) return;
    skipping_ = false;
    const bool final = IsFinal(byte);
    if (final) Emit({.kind = TokenKind::kDropped, .bytes = {byte}}, tokens);
    awaiting_ = false;
    if (final) return;  // the end of the skipped sequence
  }
  held_.push_back(byte);
  // A private marker after CSI: a report, which no key sends.
  if (expecting_answers_ && held_.size() == 3 && held_[0] == kEsc && held_[1] == '[' &&
      byte >= '<' && byte <= '?') {
    awaiting_ = true;
  }
  Resolve(false, tokens);
}

void InputTokenizer::EndString(std::vector<std::uint8_t> terminator, bool terminated,
                               std::vector<InputToken>& tokens) {
  string_ = {};
  Emit({.kind = TokenKind::kStringEnd, .bytes = std::move(terminator), .terminated = terminated},
       tokens);
  awaiting_ = false;
}

// A string ends at its terminator: Esc backslash, 0x9C, U+009C, or BEL,
// which ends an OSC and is taken as the end of any kind. CAN and SUB cut it
// short, and so does an Esc that begins anything but the terminator: that
// Esc starts anew, as in a terminal's own parser. Ctrl+C is a token of its
// own here as everywhere, and the string goes on.
void InputTokenizer::TakeInString(std::uint8_t byte, std::vector<InputToken>& tokens) {
  ControlString& text = string_;
  if (byte == kCtrlC) {
    Emit({.kind = TokenKind::kByte, .bytes = {byte}, .final = byte}, tokens);
    return;
  }
  if (text.after_esc) {
    if (byte == '\\') {
      EndString({kEsc, byte}, true, tokens);
      return;
    }
    EndString({}, false, tokens);
    Take(kEsc, tokens);
    Take(byte, tokens);
    return;
  }
  // A 0xC2 is given as text once the byte after it shows that it does not
  // begin the terminator.
  const bool after_c2 = std::exchange(text.after_c2, false);
  if (after_c2 && byte != kSt) {
    Emit({.kind = TokenKind::kStringText, .bytes = {kC1InUtf8Lead}}, tokens);
  }
  if (byte == kEsc) {
    text.after_esc = true;
    return;
  }
  if (byte == kCan || byte == kSub) {
    EndString({byte}, false, tokens);
    return;
  }
  if (byte == kSt && after_c2) {
    EndString({kC1InUtf8Lead, byte}, true, tokens);
    return;
  }
  if (byte == kBel || (byte == kSt && text.utf8_followers == 0)) {
    EndString({byte}, true, tokens);
    return;
  }
  if (++text.text_bytes > kMaxStringBytes) {
    EndString({}, false, tokens);
    Take(byte, tokens);
    return;
  }
  if (IsContinuation(byte) && text.utf8_followers > 0) {
    --text.utf8_followers;
  } else {
    text.utf8_followers = Utf8FollowersOf(byte);
    text.after_c2 = byte == kC1InUtf8Lead;
    if (text.after_c2) return;
  }
  Emit({.kind = TokenKind::kStringText, .bytes = {byte}}, tokens);
}

void InputTokenizer::Timeout(std::vector<InputToken>& tokens) {
  // An answer begun goes on however long its end takes.
  if (awaiting_) return;
  skipping_ = false;
  // A terminal sends a string in one burst; after a pause, bytes are keys.
  if (string_.open) EndString({}, false, tokens);
  Resolve(true, tokens);
}

void InputTokenizer::Resolve(bool timed_out, std::vector<InputToken>& tokens) {
  while (!held_.empty()) {
    const Step step = Parse(held_, timed_out);
    if (!step.complete) {
      if (held_.size() >= max_held_) {
        held_.clear();
        skipping_ = true;
      }
      return;
    }
    const auto end = held_.begin() + static_cast<std::ptrdiff_t>(step.length);
    // A string's text: what no key sends.
    if (step.kind == TokenKind::kStringOpen && expecting_answers_) awaiting_ = true;
    // The device attributes' answer: the round's last.
    if (step.kind == TokenKind::kCsi && step.final == 'c' && step.length > 3 && held_[2] == '?') {
      expecting_answers_ = false;
    }
    Emit({.kind = step.kind,
          .bytes = std::vector<std::uint8_t>(held_.begin(), end),
          .final = step.final,
          .character = step.character},
         tokens);
    held_.erase(held_.begin(), end);
    if (step.kind == TokenKind::kStringOpen) {
      // What was held after the opener is the string's first text.
      std::vector<std::uint8_t> text;
      text.swap(held_);
      string_ = {.open = true};
      for (std::uint8_t byte : text) Take(byte, tokens);
      return;
    }
    // The awaited answer has ended with the bytes of this token, or been cut
    // short: what follows is taken afresh.
    awaiting_ = false;
  }
}
