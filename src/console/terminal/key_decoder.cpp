#include "console/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "console/core/cp437.h"
#include "console/terminal/key_table.h"

// The decoder holds the bytes of the key it has not finished and looks at
// them afresh after every byte, so a key fed in pieces decodes exactly as one
// fed whole. One rule settles what cannot continue: a byte that cannot be
// the next byte of the held key ends it there. What was held is then taken
// as if the Esc timeout had passed (a lone Esc is 27, Esc O is Alt+O, an
// unfinished sequence or character is dropped) and the byte starts anew.
// So Esc Esc is 27 and then a fresh Esc, and Ctrl+C is never swallowed.

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
// Longer than any key a terminal sends (modified keys and mouse reports stay
// under 20 bytes). The rest of a longer sequence is skipped, not held.
constexpr std::size_t kMaxHeldBytes = 32;
// Keeps absurd parameters from overflowing; no key number comes near it.
constexpr int kNumberCap = 10000;

constexpr bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == kDel; }
constexpr bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
constexpr bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// What the bytes at the front of the held ones come to.
struct Step {
  bool complete = false;  // false: the key is unfinished, more bytes may follow
  std::size_t length = 0;  // bytes taken from the front
  std::array<std::uint8_t, 2> codes{};
  std::size_t code_count = 0;
  bool ctrl_break = false;
};

constexpr Step NeedMore() { return {}; }
constexpr Step Dropped(std::size_t length) { return {true, length, {}, 0, false}; }
constexpr Step Plain(std::size_t length, std::uint8_t code) {
  return {true, length, {code, 0}, 1, false};
}
constexpr Step Extended(std::size_t length, std::uint8_t scan) {
  return {true, length, {0, scan}, 2, false};
}
constexpr Step ExtendedOrDropped(std::size_t length, std::optional<std::uint8_t> scan) {
  return scan ? Extended(length, *scan) : Dropped(length);
}
constexpr Step Break() { return {true, 1, {}, 0, true}; }

Step Parse(Bytes held, bool timed_out);

// The byte at `end` cannot continue the key begun before it: the bytes before
// it are taken as the timeout would take them, and it is decoded afresh.
Step EndedAt(Bytes held, std::size_t end) { return Parse(held.first(end), true); }

// An unfinished key: wait for more, or after the timeout drop it whole.
Step Unfinished(Bytes held, bool timed_out) {
  return timed_out ? Dropped(held.size()) : NeedMore();
}

struct Utf8 {
  enum Kind { kUnfinished, kBadLead, kBadFollower, kCharacter } kind;
  std::size_t length;  // of the character, or of the bytes before a bad one
  char32_t ch;
};

// Reads one UTF-8 character at held[start]. Overlong forms, surrogates and
// values past U+10FFFF are refused at the first byte that shows them.
Utf8 ReadUtf8(Bytes held, std::size_t start) {
  const std::uint8_t lead = held[start];
  std::size_t followers = 0;
  char32_t ch = 0;
  std::uint8_t second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    followers = 1;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    followers = 2;
    ch = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // overlong
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    followers = 3;
    ch = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // overlong
    if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
  } else {
    return {Utf8::kBadLead, 1, 0};
  }
  for (std::size_t i = 1; i <= followers; ++i) {
    if (start + i >= held.size()) return {Utf8::kUnfinished, i, 0};
    const std::uint8_t byte = held[start + i];
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xBF;
    if (byte < low || byte > high) return {Utf8::kBadFollower, i, 0};
    ch = (ch << 6) | (byte & 0x3F);
  }
  return {Utf8::kCharacter, followers + 1, ch};
}

// The first parameter of a key sequence, 0 when absent; nothing when the
// bytes hold a private marker (< = > ?) or an intermediate, which belong to
// reports and never to a key.
std::optional<int> FirstNumber(Bytes parameters) {
  int number = 0;
  bool in_first = true;
  for (std::uint8_t byte : parameters) {
    if (byte >= '<' || IsIntermediate(byte)) return std::nullopt;
    if (byte == ';' || byte == ':') {
      in_first = false;
    } else if (in_first) {
      number = std::min(number * 10 + (byte - '0'), kNumberCap);
    }
  }
  return number;
}

Step FromCsi(Bytes parameters, std::uint8_t final, std::size_t length) {
  const std::optional<int> number = FirstNumber(parameters);
  if (!number) return Dropped(length);
  // ~ is the VT220 form; rxvt ends the same numbers in ^ $ @ for Ctrl, Shift
  // and both.
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    return ExtendedOrDropped(length, key_table::Find(key_table::kNumbered, *number));
  }
  return ExtendedOrDropped(length, key_table::Find(key_table::kLettered, final));
}

// Pre: held starts with ESC [ [ (the Linux console's F1..F5).
Step ParseLinuxFunction(Bytes held, bool timed_out) {
  if (held.size() == 3) return Unfinished(held, timed_out);
  const std::uint8_t last = held[3];
  if (IsControl(last) || last >= 0x80) return EndedAt(held, 3);
  return ExtendedOrDropped(4, key_table::Find(key_table::kLinuxFunction, last));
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
    if (byte == '$' && only_digits && i > 2) return FromCsi(held.subspan(2, i - 2), byte, i + 1);
    if (IsFinal(byte)) return FromCsi(held.subspan(2, i - 2), byte, i + 1);
    if (!IsParameter(byte) && !IsIntermediate(byte)) return EndedAt(held, i);
    only_digits = only_digits && IsDigit(byte);
  }
  return Unfinished(held, timed_out);
}

// Pre: held starts with ESC O. Alone after the timeout it is Alt+O.
Step ParseSs3(Bytes held, bool timed_out) {
  if (held.size() == 2) {
    return timed_out ? Extended(2, key_table::kLetterScan['O' - 'A']) : NeedMore();
  }
  for (std::size_t i = 2; i < held.size(); ++i) {
    const std::uint8_t byte = held[i];
    if (IsControl(byte) || byte >= 0x80) return EndedAt(held, i);
    if (IsParameter(byte)) continue;
    const std::size_t length = i + 1;
    if (!FirstNumber(held.subspan(2, i - 2))) return Dropped(length);
    if (auto scan = key_table::Find(key_table::kLettered, byte)) return Extended(length, *scan);
    if (auto code = key_table::Find(key_table::kKeypad, byte)) return Plain(length, *code);
    return Dropped(length);
  }
  return Unfinished(held, timed_out);
}

// Pre: held[0] is Esc.
Step ParseEscape(Bytes held, bool timed_out) {
  if (held.size() == 1) return timed_out ? Plain(1, kEsc) : NeedMore();
  const std::uint8_t next = held[1];
  if (next == '[') return ParseCsi(held, timed_out);
  if (next == 'O') return ParseSs3(held, timed_out);
  if (IsControl(next)) return EndedAt(held, 1);
  if (IsLetter(next)) {
    const int letter = (next & ~0x20) - 'A';  // either case
    return Extended(2, key_table::kLetterScan[letter]);
  }
  if (next < 0x80) return Dropped(2);  // Alt with a digit or a sign: no code
  const Utf8 read = ReadUtf8(held, 1);
  switch (read.kind) {
    case Utf8::kUnfinished:
      return Unfinished(held, timed_out);
    case Utf8::kBadLead:
      return EndedAt(held, 1);
    case Utf8::kBadFollower:
      return EndedAt(held, 1 + read.length);
    case Utf8::kCharacter:
      break;
  }
  return Dropped(1 + read.length);  // Alt with a non-ASCII character: no code
}

// Pre: held[0] is 0x80 or more.
Step ParseCharacter(Bytes held, bool timed_out) {
  const Utf8 read = ReadUtf8(held, 0);
  switch (read.kind) {
    case Utf8::kUnfinished:
      return Unfinished(held, timed_out);
    case Utf8::kBadLead:
      return Dropped(1);
    case Utf8::kBadFollower:
      return EndedAt(held, read.length);
    case Utf8::kCharacter:
      break;
  }
  // Only the upper half: the glyphs of 1..31 and 127 share their codes with
  // control keys, and a pasted arrow must not become Esc or a quit key.
  const int code = UnicodeToCp437(read.ch);
  if (code < 128) return Dropped(read.length);
  return Plain(read.length, static_cast<std::uint8_t>(code));
}

Step ParseSingle(std::uint8_t byte) {
  if (byte == kCtrlC) return Break();
  if (byte == kDel) return Plain(1, kBackspace);  // what most terminals send for it
  // Ctrl+A..Ctrl+Z, which include Ctrl+H (8), Tab (9), LF (10) and CR (13).
  if (byte >= 1 && byte <= 26) return Plain(1, byte);
  if (byte >= 0x20 && byte < kDel) return Plain(1, byte);
  return Dropped(1);  // NUL and Ctrl+\ ] ^ _ have no code here
}

Step Parse(Bytes held, bool timed_out) {
  const std::uint8_t first = held[0];
  if (first == kEsc) return ParseEscape(held, timed_out);
  if (first < 0x80) return ParseSingle(first);
  return ParseCharacter(held, timed_out);
}

}  // namespace

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& codes,
                      bool& ctrl_break) {
  for (std::uint8_t byte : bytes) {
    if (skipping_) {
      if (IsParameter(byte) || IsIntermediate(byte)) continue;
      skipping_ = false;
      if (IsFinal(byte)) continue;  // the end of the skipped sequence
    }
    held_.push_back(byte);
    Decode(false, codes, ctrl_break);
  }
}

bool KeyDecoder::Pending() const { return !held_.empty() || skipping_; }

void KeyDecoder::Timeout(std::vector<std::uint8_t>& codes) {
  skipping_ = false;
  // Ctrl+C is decoded the moment it arrives and is never among the held bytes.
  bool no_break = false;
  Decode(true, codes, no_break);
}

void KeyDecoder::Decode(bool timed_out, std::vector<std::uint8_t>& codes, bool& ctrl_break) {
  while (!held_.empty()) {
    const Step step = Parse(held_, timed_out);
    if (!step.complete) {
      if (held_.size() >= kMaxHeldBytes) {
        held_.clear();
        skipping_ = true;
      }
      return;
    }
    codes.insert(codes.end(), step.codes.begin(),
                 step.codes.begin() + static_cast<std::ptrdiff_t>(step.code_count));
    if (step.ctrl_break) ctrl_break = true;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(step.length));
  }
}
