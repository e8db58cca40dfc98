/*
 * Asks the terminal who it is and what state it is in, and keeps the answers apart from keys typed
 * meanwhile. AskTerminal drives one AnswerReader through a first round and, if KindOf and the
 * level allow it, a second. AskRound writes the questions and feeds what it reads to the reader,
 * whose tokens go through Take to TakeCsi or TakeDcs, or on to the caller as type-ahead. The
 * reader keeps its tokenizer, half-gathered string and answers across reads and rounds, so an
 * answer may arrive in pieces.
 */
#include "console/input/terminal_queries.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "console/core/clock.h"
#include "console/process/signal_handling.h"
#include "console/terminal/write_once.h"

namespace {

// terminfo names as XTGETTCAP takes and gives them: hexadecimal ASCII.
constexpr std::string_view kColoursHex = "636f6c6f7273";  // colors
constexpr std::string_view kRgbHex = "524742";            // RGB
// TakeDcs looks for these same names in the answer, so a change to the question's bytes alone must
// not compile.
static_assert(kAskColours.bytes.find(kColoursHex) != std::string_view::npos &&
              kAskColours.bytes.find(kRgbHex) != std::string_view::npos);

// The whole text must be one decimal int: empty text, "4x" and a number that overflows give
// nullopt, not a partial value.
std::optional<int> NumberOf(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parameters of a CSI answer split at ';'.
std::vector<std::string_view> Fields(std::string_view parameters) {
  // The result has at least one field, since empty text gives one empty field; callers rely on
  // this when they read fields[0] unchecked.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = parameters.find(';', start);
    // At the last field `end` is npos, and substr cuts the oversized count to what is left. After
    // a trailing ';' `start` equals the size, which substr still accepts, giving an empty field.
    fields.push_back(parameters.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Each pair of digits makes one character: "323536" becomes "256". An odd last digit is ignored,
// and a pair that does not parse adds a NUL, which NumberOf then refuses.
std::string HexDecoded(std::string_view hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int value = 0;
    std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    text += static_cast<char>(value);
  }
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Setting bit 0x20 turns ASCII capitals into small letters and leaves the digits 0 to 9 as
    // they are, so "6F" matches "6f".
    return (x | 0x20) == (y | 0x20);
  });
}

}  // namespace

// A prefix test, so variants such as "linux-16color" are left unasked too.
bool TakesQuestions(std::string_view term) { return !term.starts_with("linux"); }

TerminalKind KindOf(const TerminalAnswers& answers) {
  const std::string_view version = answers.version;
  if (version.starts_with("XTerm(")) return TerminalKind::kXterm;
  if (version.starts_with("kitty(")) return TerminalKind::kKitty;
  if (version.starts_with("tmux ")) return TerminalKind::kTmux;
  if (version.starts_with("VTE(")) return TerminalKind::kVte;
  // DA2's models, where the version says nothing: 41 is claimed by many, so
  // xterm is known by its version alone.
  switch (answers.model.value_or(-1)) {
    case 24:
      return TerminalKind::kMlterm;
    case 65:
      return TerminalKind::kVte;
    case 83:
      return TerminalKind::kScreen;
    case 84:
      return TerminalKind::kTmux;
    case 0:
      // Model 0 alone identifies no one; only together with version 115 does it count.
      if (answers.model_version == 115) return TerminalKind::kKonsole;
      break;
    default:
      break;
  }
  return TerminalKind::kUnknown;
}

bool ParsesDetailQuestions(const TerminalAnswers& answers) {
  constexpr int kVt220Level = 62;
  switch (KindOf(answers)) {
    case TerminalKind::kScreen:
      return false;
    case TerminalKind::kXterm:
    case TerminalKind::kVte:
    case TerminalKind::kKitty:
    case TerminalKind::kMlterm:
    case TerminalKind::kTmux:
      return true;
    default:
      // Konsole and unknown terminals are judged by level: 62 passes, 1 or 6 does not, nor does
      // the 0 that stands for no answer.
      return answers.level >= kVt220Level;
  }
}

std::string IdentityQuestions() {
  // DA1 must stay last: AskRound stops reading at its answer, so answers to questions after it
  // could be left unread.
  return std::string(kAskVersion.bytes) + std::string(kAskSecondaryAttributes.bytes) +
         std::string(kAskPrimaryAttributes.bytes);
}

std::string DetailQuestions(std::span<const int> modes) {
  std::string questions;
  for (int mode : modes) {
    // Mode 25, for example, is asked as ESC [ ? 25 $ p.
    questions += std::string(kAskMode.bytes) + std::to_string(mode) + std::string(kAskModeEnd);
  }
  for (const Question* question :
       {&kAskCursorStyle, &kAskModifyOtherKeys, &kAskKeyboardFlags, &kAskColours,
        &kAskPrimaryAttributes}) {
    questions += question->bytes;
  }
  return questions;
}

void AnswerReader::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& typed) {
  tokenizer_.Feed(bytes, tokens_);
  for (const InputToken& token : tokens_) Take(token, typed);
  tokens_.clear();
}

InputTokenizer AnswerReader::Finish() {
  // This tells of the latest round only, as NextRound clears it: a second round that ran out of
  // time counts as unfenced though the first was answered.
  if (!answers_.fenced) {
    tokenizer_.AwaitEnd();
    tokenizer_.ExpectAnswers(true);
  }
  return tokenizer_;
}

void AnswerReader::Take(const InputToken& token, std::vector<std::uint8_t>& typed) {
  switch (token.kind) {
    case TokenKind::kCsi:
      // A sequence that is no answer, such as an arrow key's, falls through to the type-ahead
      // below.
      if (TakeCsi(token)) return;
      break;
    case TokenKind::kStringOpen:
      // Only ESC P opens a string that may hold an answer; the text of other strings is ignored up
      // to their end.
      in_dcs_ = token.final == 'P';
      dcs_text_.clear();
      return;
    case TokenKind::kStringText:
      if (!in_dcs_) return;
      dcs_text_.append(token.bytes.begin(), token.bytes.end());
      // No answer of ours: dropped, to its end.
      if (dcs_text_.size() > kLongestAnswer) in_dcs_ = false;
      return;
    case TokenKind::kStringEnd:
      // A string that broke off without its terminator may be incomplete, so its text is not
      // taken.
      if (in_dcs_ && token.terminated) TakeDcs(dcs_text_);
      in_dcs_ = false;
      return;
    case TokenKind::kDropped:
      return;  // bytes that make no key
    default:
      break;
  }
  typed.insert(typed.end(), token.bytes.begin(), token.bytes.end());
}

bool AnswerReader::TakeCsi(const InputToken& token) {
  const std::span<const std::uint8_t> parameters = token.Parameters();
  const std::string_view body(reinterpret_cast<const char*>(parameters.data()),
                              parameters.size());
  const char final = static_cast<char>(token.final);
  if (body.starts_with('?') && final == 'c') {
    const std::vector<std::string_view> fields = Fields(body.substr(1));
    // An unreadable level becomes 0, but the answer still fences the round.
    answers_.level = NumberOf(fields[0]).value_or(0);
    answers_.fenced = true;
  } else if (body.starts_with('>') && final == 'c') {
    const std::vector<std::string_view> fields = Fields(body.substr(1));
    answers_.model = NumberOf(fields[0]);
    // ESC [ > 0 ; 115 ; 0 c gives model 0 and version 115, the pair KindOf looks for.
    if (fields.size() > 1) answers_.model_version = NumberOf(fields[1]).value_or(0);
  } else if (body.starts_with('?') && body.ends_with('$') && final == 'y') {
    // The '?' and the '$' are two distinct characters, so the size is at least 2 and the
    // subtraction cannot wrap: "?2026;2$" leaves "2026;2".
    const std::vector<std::string_view> fields = Fields(body.substr(1, body.size() - 2));
    const std::optional<int> mode = fields.size() == 2 ? NumberOf(fields[0]) : std::nullopt;
    const std::optional<int> state = fields.size() == 2 ? NumberOf(fields[1]) : std::nullopt;
    // 1 set, 2 reset, 3 and 4 the same for good; 0 a mode it does not know.
    if (mode && state && *state >= 1 && *state <= 4) {
      // State 3 is stored as set and permanent, state 4 as reset and permanent.
      answers_.modes[*mode] = {*state == 1 || *state == 3, *state >= 3};
    }
  } else if (body.starts_with('>') && final == 'm') {
    const std::vector<std::string_view> fields = Fields(body.substr(1));
    // A report about another resource, or one with a different number of fields, stores nothing
    // but is still swallowed as an answer and not passed on as typed keys.
    if (fields.size() == 2 && NumberOf(fields[0]) == 4) {
      answers_.modify_other_keys = NumberOf(fields[1]);
    }
  } else if (body.starts_with('?') && final == 'u') {
    answers_.keyboard_flags = NumberOf(body.substr(1));
  } else {
    return false;
  }
  return true;
}

// The text of a device control string, between its opener and its ST.
void AnswerReader::TakeDcs(std::string_view body) {
  if (body.starts_with("1$r") && body.ends_with(" q")) {
    // Three characters go from the front and two from the back: "1$r2 q" leaves "2".
    answers_.cursor_style = NumberOf(body.substr(3, body.size() - 5));
  } else if (body.starts_with("1+r")) {
    // "1+r636f6c6f7273=323536;524742" sets colours to 256 and rgb to true.
    for (std::string_view entry : Fields(body.substr(3))) {
      const std::size_t equals = entry.find('=');
      const std::string_view name = entry.substr(0, equals);
      const std::string value =
          equals == std::string_view::npos ? std::string() : HexDecoded(entry.substr(equals + 1));
      if (EqualsIgnoringCase(name, kColoursHex)) answers_.colours = NumberOf(value);
      // The name's presence is enough, whatever its value; colours, in contrast, stay empty
      // without a readable number.
      if (EqualsIgnoringCase(name, kRgbHex)) answers_.rgb = true;
    }
  } else if (body.starts_with(">|")) {
    answers_.version = std::string(body.substr(2));
  }
}

namespace {

// One round: `questions` out, answers in until the round's DA1 or its bound.
void AskRound(int in_fd, int out_fd, const std::string& questions, int bound_ms,
              AnswerReader& reader, std::vector<std::uint8_t>& typed) {
  // Must come before the loop: the first round's fence would otherwise end the second round before
  // anything was read.
  reader.NextRound();
  WriteOnce(out_fd, questions);
  // One deadline for the whole round, so bytes that keep trickling in, or signals, cannot prolong
  // it.
  const std::int64_t deadline_ns = DeadlineAfterMs(MonotonicNowNs(), bound_ms);
  while (!reader.Fenced()) {
    const std::int64_t left_ns = RemainingNs(MonotonicNowNs(), deadline_ns);
    if (left_ns == 0) break;
    pollfd ready{in_fd, POLLIN, 0};
    const timespec timeout = ToTimespec(left_ns);
    // WaitMask applies only during the wait. A signal that interrupts it leads back to the loop's
    // head, where the time left is worked out anew.
    const int count = ppoll(&ready, 1, &timeout, &WaitMask());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || (ready.revents & POLLIN) == 0) break;
    std::uint8_t buffer[256];
    const ssize_t got = read(in_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    // A read may reach past DA1's answer; the keys behind it are still sorted into `typed` before
    // the loop sees the fence.
    reader.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), typed);
  }
}

}  // namespace

TerminalAnswers AskTerminal(int in_fd, int out_fd, std::span<const int> modes, int bound_ms,
                            std::vector<std::uint8_t>& typed, InputTokenizer& under_way) {
  AnswerReader reader;
  // The bound holds for each round, so two rounds can take up to twice `bound_ms`.
  AskRound(in_fd, out_fd, IdentityQuestions(), bound_ms, reader, typed);
  // Decided before the second round, which clears the fence. A first round without DA1's answer
  // rules out the second, even if the version was recognised.
  const bool details = reader.Fenced() && ParsesDetailQuestions(reader.Answers());
  if (details) AskRound(in_fd, out_fd, DetailQuestions(modes), bound_ms, reader, typed);
  under_way = reader.Finish();
  TerminalAnswers answers = reader.Answers();
  answers.details_asked = details;
  return answers;
}
