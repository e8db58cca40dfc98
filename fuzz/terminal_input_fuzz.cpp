// Fuzzes the reading of terminal input: the tokenizer and the key decoder
// on it with arbitrary bytes, timeouts and awaited answers, and with strings
// of any text. Each checks the promises the rest of the program relies on.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "console/input/input_tokenizer.h"
#include "console/input/key_decoder.h"
#include "fuzz_check.h"

namespace {

// A little above what the decoder holds at most: a sequence that long is
// skipped, not stored.
constexpr std::size_t kHeldBound = 40;

// The scan codes the decoder may send after a 0, stated here apart from its
// tables: cursor and editing keys, F1..F10 and Alt+letter.
bool IsScanCode(std::uint8_t scan) {
  constexpr std::uint8_t kEditing[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  if (std::ranges::find(kEditing, scan) != std::end(kEditing)) return true;
  return (scan >= 59 && scan <= 68) || (scan >= 16 && scan <= 25) ||
         (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
}

// Ctrl+A..Ctrl+Z but Ctrl+C, Esc, printable ASCII and the upper half.
bool IsSingleCode(std::uint8_t code) {
  return (code >= 1 && code <= 26 && code != 3) || code == 27 || (code >= 32 && code <= 126) ||
         code >= 128;
}

// The codes one call appended: whole keys only, each from the set above.
void CheckCodes(const std::vector<std::uint8_t>& codes, std::size_t from) {
  for (std::size_t i = from; i < codes.size(); ++i) {
    if (codes[i] == 0) {
      Require(i + 1 < codes.size(), "a 0 comes with its scan code in the same call");
      Require(IsScanCode(codes[++i]), "scan codes are from the documented set");
    } else {
      Require(IsSingleCode(codes[i]), "codes are from the documented set");
    }
  }
}

struct Decoding {
  KeyDecoder decoder;
  std::vector<std::uint8_t> codes;
  bool ctrl_break = false;

  void Feed(std::span<const std::uint8_t> bytes) {
    const std::size_t from = codes.size();
    decoder.Feed(bytes, codes, ctrl_break);
    CheckCodes(codes, from);
    Require(decoder.HeldBytes() <= kHeldBound, "the decoder holds a bounded number of bytes");
    Require(decoder.Pending() || decoder.HeldBytes() == 0, "held bytes mean a pending key");
  }
  void Timeout() {
    const std::size_t from = codes.size();
    decoder.Timeout(codes);
    CheckCodes(codes, from);
    Require(!decoder.Pending(), "nothing is pending after the timeout");
  }
};

// Whether the bytes hold Ctrl+C named by its character (99 or 67) in a
// sequence ESC [ ... u or ESC [ ... ~, the only other way to Ctrl-Break.
// Looser than the decoder, which also reads the modifiers.
bool HoldsNamedCtrlC(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t start = 0; start + 1 < bytes.size(); ++start) {
    if (bytes[start] != 0x1b || bytes[start + 1] != '[') continue;
    bool names_c = false;
    long number = 0;
    for (std::size_t i = start + 2; i < bytes.size(); ++i) {
      const std::uint8_t byte = bytes[i];
      if (byte >= '0' && byte <= '9') {
        number = std::min(number * 10 + (byte - '0'), 100000L);
        continue;
      }
      names_c = names_c || number == 99 || number == 67;
      number = 0;
      if (byte == ';' || byte == ':') continue;
      if ((byte == 'u' || byte == '~') && names_c) return true;
      break;
    }
  }
  return false;
}

// The input as pieces, each fed whole to one decoder and a byte at a time to
// another, and each perhaps followed by the Esc timeout.
void FuzzDecoder(FuzzedDataProvider& data) {
  Decoding whole, single;
  std::vector<std::uint8_t> all;
  bool saw_ctrl_c = false;
  while (data.remaining_bytes() > 0) {
    const auto length = data.ConsumeIntegralInRange<std::size_t>(0, 64);
    const bool timeout = data.ConsumeBool();
    const std::vector<std::uint8_t> bytes = data.ConsumeBytes<std::uint8_t>(length);
    whole.Feed(bytes);
    for (std::uint8_t byte : bytes) single.Feed({&byte, 1});
    if (timeout) {
      whole.Timeout();
      single.Timeout();
    }
    saw_ctrl_c = saw_ctrl_c || std::ranges::find(bytes, 3) != bytes.end();
    all.insert(all.end(), bytes.begin(), bytes.end());
    if (saw_ctrl_c) Require(whole.ctrl_break, "Ctrl+C is noted the moment it arrives");
    Require(!whole.ctrl_break || saw_ctrl_c || HoldsNamedCtrlC(all), "only Ctrl+C is Ctrl-Break");
    Require(whole.codes == single.codes, "keys fed in pieces decode as fed whole");
    Require(single.ctrl_break == whole.ctrl_break, "Ctrl+C is noted however the bytes come");
    Require(whole.decoder.Pending() == single.decoder.Pending(), "pieces leave the same state");
  }
}

// Tokens compared as the program reads them: a string's text may come in
// other pieces, and is compared whole.
struct Tokens {
  InputTokenizer tokenizer;
  std::vector<InputToken> tokens;
  std::size_t bound;

  explicit Tokens(std::size_t held_bound) : tokenizer(held_bound), bound(held_bound) {}

  void Feed(std::span<const std::uint8_t> bytes) {
    const std::size_t from = tokens.size();
    tokenizer.Feed(bytes, tokens);
    Require(tokenizer.HeldBytes() <= bound, "the tokenizer holds at most its bound");
    for (std::size_t i = from; i < tokens.size(); ++i) {
      const InputToken& token = tokens[i];
      const bool string_piece = token.kind == TokenKind::kStringText ||
                                token.kind == TokenKind::kStringEnd;
      Require(string_piece || !token.bytes.empty(), "a token outside a string has its bytes");
      Require(token.kind != TokenKind::kStringText || token.bytes.size() <= kMaxStringBytes,
              "a string's text is bounded");
    }
    Merge(from);
  }
  void Timeout() {
    const bool awaited = tokenizer.AwaitingEnd();
    const std::size_t from = tokens.size();
    tokenizer.Timeout(tokens);
    Require(awaited || !tokenizer.Pending(), "nothing is pending after the timeout");
    Require(!awaited || tokens.size() == from, "the timeout leaves an awaited answer alone");
    Merge(from);
  }
  void Merge(std::size_t from) {
    std::size_t at = from > 0 ? from - 1 : 0;
    while (at + 1 < tokens.size()) {
      InputToken& left = tokens[at];
      const InputToken& right = tokens[at + 1];
      if (left.kind == TokenKind::kStringText && right.kind == TokenKind::kStringText &&
          left.answer == right.answer) {
        left.bytes.insert(left.bytes.end(), right.bytes.begin(), right.bytes.end());
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1);
      } else {
        ++at;
      }
    }
  }
};

bool SameTokens(const std::vector<InputToken>& a, const std::vector<InputToken>& b) {
  return std::ranges::equal(a, b, [](const InputToken& x, const InputToken& y) {
    return x.kind == y.kind && x.bytes == y.bytes && x.final == y.final &&
           x.character == y.character && x.terminated == y.terminated && x.answer == y.answer;
  });
}

// The input as pieces, fed whole to one tokenizer and a byte at a time to
// another, each piece perhaps followed by the timeout, by awaiting the end
// of what is under way or by expecting answers.
void FuzzTokenizer(FuzzedDataProvider& data) {
  const std::size_t bound = data.ConsumeBool() ? kMaxKeySequenceBytes : 512;
  Tokens whole(bound), single(bound);
  while (data.remaining_bytes() > 0) {
    const auto length = data.ConsumeIntegralInRange<std::size_t>(0, 64);
    const int after = data.ConsumeIntegralInRange(0, 3);
    const std::vector<std::uint8_t> bytes = data.ConsumeBytes<std::uint8_t>(length);
    whole.Feed(bytes);
    for (std::uint8_t byte : bytes) single.Feed({&byte, 1});
    if (after == 1) {
      whole.Timeout();
      single.Timeout();
    } else if (after == 2) {
      whole.tokenizer.AwaitEnd();
      single.tokenizer.AwaitEnd();
      Require(whole.tokenizer.AwaitingEnd() == whole.tokenizer.Pending(),
              "only what is under way is awaited");
    } else if (after == 3) {
      whole.tokenizer.ExpectAnswers(true);
      single.tokenizer.ExpectAnswers(true);
    }
    Require(SameTokens(whole.tokens, single.tokens), "bytes fed in pieces give the same tokens");
    Require(whole.tokenizer.Pending() == single.tokenizer.Pending() &&
                whole.tokenizer.AwaitingEnd() == single.tokenizer.AwaitingEnd() &&
                whole.tokenizer.ExpectingAnswers() == single.tokenizer.ExpectingAnswers(),
            "pieces leave the same state");
  }
}

// A string the terminal sends, with any text up to the bound: none of it is
// a key, however it is split, and the key after it comes through.
void FuzzString(FuzzedDataProvider& data) {
  static constexpr std::string_view kOpeners[] = {
      "\x1bP", "\x1bX", "\x1b]", "\x1b^", "\x1b_", "\x90", "\x98", "\x9d", "\x9e", "\x9f",
      "\xc2\x90", "\xc2\x9d"};
  static constexpr std::string_view kEnds[] = {"\x1b\\", "\x07", "\x9c",
                                               "\xc2\x9c", "\x18", "\x1a"};
  const std::string_view opener =
      kOpeners[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kOpeners) - 1)];
  const std::string_view end =
      kEnds[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kEnds) - 1)];
  const auto split_at = data.ConsumeIntegral<std::size_t>();
  std::vector<std::uint8_t> bytes(opener.begin(), opener.end());
  // After Esc and its letter, text starts with a printable byte; with a
  // control there the pair would be a key the user typed.
  if (opener[0] == 0x1b) bytes.push_back('1');
  // One byte short of the bound, for the '.' that may come before the end.
  const std::size_t room = kMaxStringBytes - 1 - (bytes.size() - opener.size());
  std::vector<std::uint8_t> text = data.ConsumeBytes<std::uint8_t>(room);
  for (std::uint8_t& byte : text) {
    // Bytes that end a string (or, Ctrl+C, are noted in it) become text.
    if (byte == 0x1b || byte == 0x07 || byte == 0x9c || byte == 0x18 || byte == 0x1a || byte == 3) {
      byte = 'K';
    }
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  // The one-byte terminator after a lead byte would be its continuation.
  if (end == "\x9c") bytes.push_back('.');
  bytes.insert(bytes.end(), end.begin(), end.end());
  bytes.push_back('x');

  Decoding whole, single, split;
  whole.Feed(bytes);
  for (std::uint8_t byte : bytes) single.Feed({&byte, 1});
  const std::size_t at = split_at % (bytes.size() + 1);
  split.Feed(std::span(bytes).first(at));
  split.Feed(std::span(bytes).subspan(at));
  for (const Decoding* decoding : {&whole, &single, &split}) {
    Require(decoding->codes == std::vector<std::uint8_t>{'x'},
            "a string is swallowed whole and the key after it comes through");
    Require(!decoding->ctrl_break && !decoding->decoder.Pending(),
            "a string leaves nothing behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0:
      FuzzDecoder(data);
      break;
    case 1:
      FuzzTokenizer(data);
      break;
    default:
      FuzzString(data);
      break;
  }
  return 0;
}
