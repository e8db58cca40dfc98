#include "console/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "console/core/cp437.h"
#include "console/terminal/key_table.h"

// The decoder holds the bytes of the key it has not finished and looks at
// them afresh after every byte, so a key fed in pieces decodes exactly as one
// fed whole. One rule settles what cannot continue: a byte that cannot be
// the next byte of the held key ends it there. What was held is then taken
// as if the Esc timeout had passed (a lone Esc is 27, Esc O is Alt+O, an
// unfinished sequence or character is dropped) and the byte starts anew.
// So Esc Esc is 27 and then a fresh Esc, and Ctrl+C is never swallowed.
//
// A string the terminal sends (DCS, OSC, APC, PM, SOS: replies, reports) is
// not held but swallowed byte by byte up to its terminator, so no text of it
// becomes a key. Esc and the opener's letter with nothing after it is a key
// the user typed (Esc P and Esc X are Alt+P and Alt+X); a terminal sends the
// string's text right after the opener.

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
constexpr std::uint8_t kBackspace = 8;
// Longer than any key a terminal sends (modified keys and mouse reports stay
// under 20 bytes). The rest of a longer sequence is skipped, not held.
constexpr std::size_t kMaxHeldBytes = 32;
// Keeps absurd parameters from overflowing; no key number comes near it,
// nor any character that code page 437 has (all below U+2600).
constexpr int kNumberCap = 10000;

constexpr bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == kDel; }
constexpr bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
constexpr bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
// The finals of Esc that open a string: DCS, SOS, OSC, PM, APC.
constexpr bool OpensStringAfterEsc(std::uint8_t byte) {
  return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_';
}
// The same five as C1 controls, one byte or one UTF-8 character.
constexpr bool IsC1StringOpener(char32_t ch) {
  return ch == 0x90 || ch == 0x98 || ch == 0x9D || ch == 0x9E || ch == 0x9F;
}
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
  bool complete = false;  // false: the key is unfinished, more bytes may follow
  std::size_t length = 0;  // bytes taken from the front
  std::array<std::uint8_t, 2> codes{};
  std::size_t code_count = 0;
  bool ctrl_break = false;
  bool opens_string = false;  // the bytes taken open a string; its text follows
};

constexpr Step NeedMore() { return {}; }
constexpr Step Dropped(std::size_t length) { return {true, length, {}, 0, false, false}; }
constexpr Step Plain(std::size_t length, std::uint8_t code) {
  return {true, length, {code, 0}, 1, false, false};
}
constexpr Step Extended(std::size_t length, std::uint8_t scan) {
  return {true, length, {0, scan}, 2, false, false};
}
constexpr Step OpensString(std::size_t length) { return {true, length, {}, 0, false, true}; }
constexpr Step ExtendedOrDropped(std::size_t length, std::optional<std::uint8_t> scan) {
  return scan ? Extended(length, *scan) : Dropped(length);
}
constexpr Step Break(std::size_t length) { return {true, length, {}, 0, true, false}; }

Step Parse(Bytes held, bool timed_out);

// The byte at `end` cannot continue the key begun before it: the bytes before
// it are taken as the timeout would take them, and it is decoded afresh.
Step EndedAt(Bytes held, std::size_t end) { return Parse(held.first(end), true); }

// An unfinished key: wait for more, or after the timeout drop it whole.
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

Step AltLetter(std::size_t length, std::uint8_t letter) {
  return Extended(length, key_table::kLetterScan[(letter & ~0x20) - 'A']);  // either case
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

// The parameters of a key sequence, each with its ':' parts, 0 where absent;
// nothing for a private marker or an intermediate, as in FirstNumber.
struct Fields {
  static constexpr std::size_t kKept = 3;
  std::array<std::array<int, 3>, kKept> part{};
  std::size_t count = 1;
};

std::optional<Fields> ReadFields(Bytes parameters) {
  Fields fields;
  std::size_t part = 0;
  for (std::uint8_t byte : parameters) {
    if (byte >= '<' || IsIntermediate(byte)) return std::nullopt;
    if (byte == ';') {
      ++fields.count;
      part = 0;
    } else if (byte == ':') {
      ++part;
    } else if (fields.count <= Fields::kKept && part < fields.part[0].size()) {
      int& value = fields.part[fields.count - 1][part];
      value = std::min(value * 10 + (byte - '0'), kNumberCap);
    }
  }
  return fields;
}

// The modifier parameter less one, as a mask. The lock keys change only a
// letter's case; any other bit (Meta, Super, Hyper) is a key the PC keyboard
// lacks, and a combination with it is dropped like any unknown key.
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kCapsLockBit = 64, kNumLockBit = 128;
constexpr int kKnownBits = kShiftBit | kAltBit | kCtrlBit | kCapsLockBit | kNumLockBit;
// The first number of xterm's form for a key named by its character.
constexpr int kOtherKeysNumber = 27;
// The event type of a key let go, which only a program asking for it gets.
constexpr int kReleaseEvent = 3;

// A key named by its character and its modifiers, as the terminal sends it
// when a program has asked it to tell every modified key apart: what the
// same key gives when it comes as plain bytes. `shifted` is the character
// with Shift applied where the form says it, else 0: a layout's shifted
// symbols are not guessed, so Shift with "-" is never the minus key.
Step FromNamedKey(int character, int shifted, int modifier, std::size_t length) {
  const int mask = std::max(modifier, 1) - 1;
  if ((mask & ~kKnownBits) != 0 || character <= 0 || character >= kNumberCap) {
    return Dropped(length);
  }
  const bool shift = (mask & kShiftBit) != 0;
  const bool alt = (mask & kAltBit) != 0;
  const bool ctrl = (mask & kCtrlBit) != 0;
  const bool letter = character < 0x80 && IsLetter(static_cast<std::uint8_t>(character));
  if (ctrl && alt) return Dropped(length);
  if (ctrl) {
    // The control byte of a letter or of @ [ \ ] ^ _, decoded as that byte
    // would be: Ctrl+C is Ctrl-Break, Ctrl+[ is Esc.
    if (!letter && (character < '@' || character > '_')) return Dropped(length);
    const auto byte = static_cast<std::uint8_t>(character & 0x1F);
    if (byte == kCtrlC) return Break(length);
    if (byte == kEsc || (byte >= 1 && byte <= 26)) return Plain(length, byte);
    return Dropped(length);
  }
  if (alt) {
    return letter ? AltLetter(length, static_cast<std::uint8_t>(character)) : Dropped(length);
  }
  if (auto code = key_table::Find(key_table::kNamedByCharacter, character)) {
    return shift ? Dropped(length) : Plain(length, *code);
  }
  int ch = character;
  const bool caps_lock = (mask & kCapsLockBit) != 0;
  if (letter && (shift || caps_lock)) {
    ch = shift != caps_lock ? (ch & ~0x20) : (ch | 0x20);
  } else if (shift) {
    ch = shifted;
  }
  if (ch >= 0x20 && ch < kDel) return Plain(length, static_cast<std::uint8_t>(ch));
  // Only the upper half, as for a character typed as text.
  const int code = ch >= 0x80 && ch < kNumberCap ? UnicodeToCp437(static_cast<char32_t>(ch)) : -1;
  return code >= 128 ? Plain(length, static_cast<std::uint8_t>(code)) : Dropped(length);
}

// xterm's modifyOtherKeys form ESC [ 27 ; m ; c ~, whose character has
// Shift applied, and the form ESC [ c : shifted ; m : event u (kitty's, and
// xterm's with formatOtherKeys), whose character is the key's own.
Step FromNamedKeyForm(Bytes parameters, std::uint8_t final, std::size_t length) {
  const std::optional<Fields> fields = ReadFields(parameters);
  if (!fields || fields->count > Fields::kKept) return Dropped(length);
  const auto& part = fields->part;
  if (final == '~') {
    if (fields->count != 3) return Dropped(length);
    return FromNamedKey(part[2][0], part[2][0], part[1][0], length);
  }
  if (part[1][1] == kReleaseEvent) return Dropped(length);
  return FromNamedKey(part[0][0], part[0][1], part[1][0], length);
}

Step FromCsi(Bytes parameters, std::uint8_t final, std::size_t length) {
  const std::optional<int> number = FirstNumber(parameters);
  if (!number) return Dropped(length);
  if (final == 'u' || (final == '~' && *number == kOtherKeysNumber)) {
    return FromNamedKeyForm(parameters, final, length);
  }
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

// Pre: held is Esc and the final of a string opener. Alone it is Alt with
// that key, and so it is when a control byte comes next: a string's text
// starts with a printable byte (a reply's parameters, a title), never with
// a control.
Step ParseStringOpener(Bytes held, bool timed_out) {
  if (held.size() == 2) {
    if (!timed_out) return NeedMore();
    return IsLetter(held[1]) ? AltLetter(2, held[1]) : Dropped(2);
  }
  if (IsControl(held[2])) return EndedAt(held, 2);
  return OpensString(2);
}

// Pre: held[0] is Esc.
Step ParseEscape(Bytes held, bool timed_out) {
  if (held.size() == 1) return timed_out ? Plain(1, kEsc) : NeedMore();
  const std::uint8_t next = held[1];
  if (next == '[') return ParseCsi(held, timed_out);
  if (next == 'O') return ParseSs3(held, timed_out);
  if (IsControl(next)) return EndedAt(held, 1);
  if (OpensStringAfterEsc(next)) return ParseStringOpener(held, timed_out);
  if (IsLetter(next)) return AltLetter(2, next);
  if (next < 0x80) return Dropped(2);  // Alt with a digit or a sign: no code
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
  return Dropped(1 + read.length);  // Alt with a non-ASCII character: no code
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
      return IsC1StringOpener(held[0]) ? OpensString(1) : Dropped(1);
    case Utf8::kBadFollower:
      return EndedAt(held, read.length);
    case Utf8::kInvalid:
      return Dropped(read.length);
    case Utf8::kCharacter:
      break;
  }
  if (IsC1StringOpener(read.ch)) return OpensString(read.length);
  // Only the upper half: the glyphs of 1..31 and 127 share their codes with
  // control keys, and a pasted arrow must not become Esc or a quit key.
  const int code = UnicodeToCp437(read.ch);
  if (code < 128) return Dropped(read.length);
  return Plain(read.length, static_cast<std::uint8_t>(code));
}

Step ParseSingle(std::uint8_t byte) {
  if (byte == kCtrlC) return Break(1);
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
  for (std::uint8_t byte : bytes) Take(byte, codes, ctrl_break);
}

void KeyDecoder::Take(std::uint8_t byte, std::vector<std::uint8_t>& codes, bool& ctrl_break) {
  if (string_.open) {
    TakeInString(byte, codes, ctrl_break);
    return;
  }
  if (skipping_) {
    if (IsParameter(byte) || IsIntermediate(byte)) return;
    skipping_ = false;
    if (IsFinal(byte)) return;  // the end of the skipped sequence
  }
  held_.push_back(byte);
  Decode(false, codes, ctrl_break);
}

// A string ends at its terminator: Esc backslash, 0x9C, U+009C, or BEL,
// which ends an OSC and is taken as the end of any kind. CAN and SUB cut it
// short, and so does an Esc that begins anything but the terminator: that
// Esc is a key again, as in a terminal's own parser. Ctrl+C is noted here as
// everywhere.
void KeyDecoder::TakeInString(std::uint8_t byte, std::vector<std::uint8_t>& codes,
                              bool& ctrl_break) {
  ControlString& text = string_;
  if (byte == kCtrlC) {
    ctrl_break = true;
    return;
  }
  if (text.after_esc) {
    string_ = {};
    if (byte == '\\') return;
    Take(kEsc, codes, ctrl_break);
    Take(byte, codes, ctrl_break);
    return;
  }
  const bool after_c2 = std::exchange(text.after_c2, false);
  if (byte == kEsc) {
    text.after_esc = true;
    return;
  }
  const bool terminator = byte == kBel || byte == kCan || byte == kSub ||
                          (byte == kSt && (after_c2 || text.utf8_followers == 0));
  if (terminator) {
    string_ = {};
    return;
  }
  if (++text.text_bytes > kMaxStringBytes) {
    string_ = {};
    Take(byte, codes, ctrl_break);
    return;
  }
  if (IsContinuation(byte) && text.utf8_followers > 0) {
    --text.utf8_followers;
  } else {
    text.utf8_followers = Utf8FollowersOf(byte);
    text.after_c2 = byte == kC1InUtf8Lead;
  }
}

bool KeyDecoder::Pending() const { return !held_.empty() || skipping_ || string_.open; }

void KeyDecoder::Timeout(std::vector<std::uint8_t>& codes) {
  skipping_ = false;
  // A terminal sends a string in one burst; after a pause, bytes are keys.
  string_ = {};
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
    if (step.opens_string) {
      // What was held after the opener is the string's first text.
      std::vector<std::uint8_t> text;
      text.swap(held_);
      string_ = {.open = true};
      for (std::uint8_t byte : text) Take(byte, codes, ctrl_break);
      return;
    }
  }
}
