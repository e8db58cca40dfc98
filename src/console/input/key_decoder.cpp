#include "console/input/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "console/core/cp437.h"
#include "console/input/key_table.h"

// The tokenizer finds each token's shape; here each gets its key from the
// tables, or none. A string's pieces and the tokens of an awaited answer are
// what the terminal says, never keys; Ctrl+C is noted wherever it comes.

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kDel = 0x7F;
constexpr std::uint8_t kBackspace = 8;
// Keeps absurd parameters from overflowing; no key number comes near it,
// nor any character that code page 437 has (all below U+2600).
constexpr int kNumberCap = 10000;

constexpr bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
constexpr bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The key a token comes to: up to two codes, or Ctrl-Break, or nothing.
struct Key {
  std::array<std::uint8_t, 2> codes{};
  std::size_t code_count = 0;
  bool ctrl_break = false;
};

constexpr Key None() { return {}; }
constexpr Key Plain(std::uint8_t code) { return {{code, 0}, 1, false}; }
constexpr Key Extended(std::uint8_t scan) { return {{0, scan}, 2, false}; }
constexpr Key ExtendedOrNone(std::optional<std::uint8_t> scan) {
  return scan ? Extended(*scan) : None();
}
constexpr Key Break() { return {{}, 0, true}; }

Key AltLetter(std::uint8_t letter) {
  return Extended(key_table::kLetterScan[(letter & ~0x20) - 'A']);  // either case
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
Key FromNamedKey(int character, int shifted, int modifier) {
  const int mask = std::max(modifier, 1) - 1;
  if ((mask & ~kKnownBits) != 0 || character <= 0 || character >= kNumberCap) {
    return None();
  }
  const bool shift = (mask & kShiftBit) != 0;
  const bool alt = (mask & kAltBit) != 0;
  const bool ctrl = (mask & kCtrlBit) != 0;
  const bool letter = character < 0x80 && IsLetter(static_cast<std::uint8_t>(character));
  if (ctrl && alt) return None();
  if (ctrl) {
    // The control byte of a letter or of @ [ \ ] ^ _, decoded as that byte
    // would be: Ctrl+C is Ctrl-Break, Ctrl+[ is Esc.
    if (!letter && (character < '@' || character > '_')) return None();
    const auto byte = static_cast<std::uint8_t>(character & 0x1F);
    if (byte == kCtrlC) return Break();
    if (byte == kEsc || (byte >= 1 && byte <= 26)) return Plain(byte);
    return None();
  }
  if (alt) {
    return letter ? AltLetter(static_cast<std::uint8_t>(character)) : None();
  }
  if (auto code = key_table::Find(key_table::kNamedByCharacter, character)) {
    return shift ? None() : Plain(*code);
  }
  int ch = character;
  const bool caps_lock = (mask & kCapsLockBit) != 0;
  if (letter && (shift || caps_lock)) {
    ch = shift != caps_lock ? (ch & ~0x20) : (ch | 0x20);
  } else if (shift) {
    ch = shifted;
  }
  if (ch >= 0x20 && ch < kDel) return Plain(static_cast<std::uint8_t>(ch));
  // Only the upper half, as for a character typed as text.
  const int code = ch >= 0x80 && ch < kNumberCap ? UnicodeToCp437(static_cast<char32_t>(ch)) : -1;
  return code >= 128 ? Plain(static_cast<std::uint8_t>(code)) : None();
}

// xterm's modifyOtherKeys form ESC [ 27 ; m ; c ~, whose character has
// Shift applied, and the form ESC [ c : shifted ; m : event u (kitty's, and
// xterm's with formatOtherKeys), whose character is the key's own.
Key FromNamedKeyForm(Bytes parameters, std::uint8_t final) {
  const std::optional<Fields> fields = ReadFields(parameters);
  if (!fields || fields->count > Fields::kKept) return None();
  const auto& part = fields->part;
  if (final == '~') {
    if (fields->count != 3) return None();
    return FromNamedKey(part[2][0], part[2][0], part[1][0]);
  }
  if (part[1][1] == kReleaseEvent) return None();
  return FromNamedKey(part[0][0], part[0][1], part[1][0]);
}

Key FromCsi(Bytes parameters, std::uint8_t final) {
  const std::optional<int> number = FirstNumber(parameters);
  if (!number) return None();
  if (final == 'u' || (final == '~' && *number == kOtherKeysNumber)) {
    return FromNamedKeyForm(parameters, final);
  }
  // ~ is the VT220 form; rxvt ends the same numbers in ^ $ @ for Ctrl, Shift
  // and both.
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    return ExtendedOrNone(key_table::Find(key_table::kNumbered, *number));
  }
  return ExtendedOrNone(key_table::Find(key_table::kLettered, final));
}

// Pre: the token is an SS3 sequence: the cursor keys and the keypad in
// their application forms.
Key FromSs3(Bytes parameters, std::uint8_t final) {
  if (!FirstNumber(parameters)) return None();
  if (auto scan = key_table::Find(key_table::kLettered, final)) return Extended(*scan);
  if (auto code = key_table::Find(key_table::kKeypad, final)) return Plain(*code);
  return None();
}

Key FromByte(std::uint8_t byte) {
  if (byte == kCtrlC) return Break();
  if (byte == kDel) return Plain(kBackspace);  // what most terminals send for it
  // Ctrl+A..Ctrl+Z, which include Ctrl+H (8), Tab (9), LF (10) and CR (13).
  if (byte >= 1 && byte <= 26) return Plain(byte);
  if (byte >= 0x20 && byte < kDel) return Plain(byte);
  return None();  // NUL and Ctrl+\ ] ^ _ have no code here
}

Key FromToken(const InputToken& token) {
  // Ctrl+C is the user's wherever it comes, in a string or an answer too.
  if (token.kind == TokenKind::kByte && token.final == kCtrlC) return Break();
  if (token.answer) return None();
  switch (token.kind) {
    case TokenKind::kByte:
      return FromByte(token.final);
    case TokenKind::kCharacter: {
      // Only the upper half: the glyphs of 1..31 and 127 share their codes
      // with control keys, and a pasted arrow must not become Esc or a quit
      // key.
      const int code = UnicodeToCp437(token.character);
      return code >= 128 ? Plain(static_cast<std::uint8_t>(code)) : None();
    }
    case TokenKind::kEsc:
      return Plain(kEsc);
    case TokenKind::kEscWith:
      // Alt with a letter; with a digit or a sign it has no code.
      return IsLetter(token.final) ? AltLetter(token.final) : None();
    case TokenKind::kCsi:
      return FromCsi(token.Parameters(), token.final);
    case TokenKind::kSs3:
      return FromSs3(token.Parameters(), token.final);
    case TokenKind::kLinuxFunction:
      return ExtendedOrNone(key_table::Find(key_table::kLinuxFunction, token.final));
    case TokenKind::kEscCharacter:  // Alt with a non-ASCII character: no code
    case TokenKind::kDropped:
    case TokenKind::kStringOpen:
    case TokenKind::kStringText:
    case TokenKind::kStringEnd:
      break;
  }
  return None();
}

}  // namespace

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& codes,
                      bool& ctrl_break) {
  tokenizer_.Feed(bytes, tokens_);
  Decode(codes, ctrl_break);
}

bool KeyDecoder::Pending() const { return tokenizer_.Pending(); }

void KeyDecoder::Timeout(std::vector<std::uint8_t>& codes) {
  tokenizer_.Timeout(tokens_);
  // Ctrl+C is a token the moment it arrives and is never among the held bytes.
  bool no_break = false;
  Decode(codes, no_break);
}

void KeyDecoder::Continue(const InputTokenizer& tokenizer, std::vector<std::uint8_t>& codes) {
  Timeout(codes);
  tokenizer_ = tokenizer;
  tokenizer_.SetHeldBound(kMaxKeySequenceBytes);
}

void KeyDecoder::Decode(std::vector<std::uint8_t>& codes, bool& ctrl_break) {
  for (const InputToken& token : tokens_) {
    const Key key = FromToken(token);
    codes.insert(codes.end(), key.codes.begin(),
                 key.codes.begin() + static_cast<std::ptrdiff_t>(key.code_count));
    if (key.ctrl_break) ctrl_break = true;
  }
  tokens_.clear();
}
