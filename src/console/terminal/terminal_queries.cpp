/*
 * Sends the terminal one string of questions and sorts what comes back into answers and
 * type-ahead. The asking loop hands each chunk it reads to the reader, which splits it into
 * tokens; a control sequence or device control string that matches a known answer fills the shared
 * answers record, and key bytes are passed on in order. The loop ends at the device attributes
 * answer, the time limit or a failed read. On each of these ways out the reader is finished, so
 * that the key decoder can resume from its tokenizer.
 */
#include "console/terminal/terminal_queries.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "console/core/clock.h"
#include "console/process/signal_safety.h"
#include "console/terminal/write_once.h"

namespace {

// terminfo names as XTGETTCAP takes and gives them: hexadecimal ASCII.
constexpr std::string_view kColoursHex = "636f6c6f7273";  // colors
constexpr std::string_view kRgbHex = "524742";            // RGB

// The whole text must be one number that fits an int: "256" gives 256, while "", "25x" and an
// overflowing value give nothing, so a malformed answer counts as absent.
std::optional<int> NumberOf(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parameters of a CSI answer split at ';'.
std::vector<std::string_view> Fields(std::string_view parameters) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = parameters.find(';', start);
    // At the last field `end` is npos, and substr cuts the oversized length to what is left. "4;2"
    // gives "4" and "2"; empty text gives one empty field, so the result is never empty.
    fields.push_back(parameters.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// Two digits make one byte: "323536" becomes "256". An odd last digit is ignored.
std::string HexDecoded(std::string_view hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int value = 0;
    std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    text += static_cast<char>(value);
  }
  return text;
}

// Setting bit 0x20 folds the letters A-F onto a-f and leaves the digits as they are, which is
// enough for hexadecimal: a terminal may answer in either case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x | 0x20) == (y | 0x20);
  });
}

}  // namespace

bool TakesQuestions(std::string_view term, bool xterm_modes) {
  return xterm_modes || term.starts_with("tmux");
}

std::string StartupQuestions(std::span<const int> modes) {
  std::string questions;
  for (int mode : modes) questions += "\x1b[?" + std::to_string(mode) + "$p";
  questions += "\x1bP$q q\x1b\\";                                     // DECRQSS: cursor style
  questions += "\x1b[?4m";                                             // XTQMODKEYS
  questions += "\x1b[?u";                                              // keyboard flags
  questions += "\x1bP+q" + std::string(kColoursHex) + ";" + std::string(kRgbHex) + "\x1b\\";
  questions += "\x1b[>0q";                                             // XTVERSION
  questions += "\x1b[c";                                               // DA1, the fence
  return questions;
}

void AnswerReader::Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& typed) {
  // A token cut off at the end of `bytes` stays in the tokenizer, so an answer may be spread over
  // several reads.
  tokenizer_.Feed(bytes, tokens_);
  for (const InputToken& token : tokens_) Take(token, typed);
  tokens_.clear();
}

InputTokenizer AnswerReader::Finish() {
  if (!answers_.fenced) {
    tokenizer_.AwaitEnd();
    tokenizer_.ExpectAnswers(true);
  }
  return tokenizer_;
}

void AnswerReader::Take(const InputToken& token, std::vector<std::uint8_t>& typed) {
  switch (token.kind) {
    case TokenKind::kCsi:
      if (TakeCsi(token)) return;
      break;
    case TokenKind::kStringOpen:
      // Only a device control string (ESC P) can hold an answer; the text of other strings is
      // skipped.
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
      // A string that broke off before its terminator is not read as an answer.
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
    answers_.fenced = true;
  } else if (body.starts_with('?') && body.ends_with('$') && final == 'y') {
    // Drops the leading '?' and the trailing '$': "?25;1$" leaves "25;1", mode 25 in state 1.
    const std::vector<std::string_view> fields = Fields(body.substr(1, body.size() - 2));
    const std::optional<int> mode = fields.size() == 2 ? NumberOf(fields[0]) : std::nullopt;
    const std::optional<int> state = fields.size() == 2 ? NumberOf(fields[1]) : std::nullopt;
    // 1 set, 2 reset, 3 and 4 the same for good; 0 a mode it does not know.
    if (mode && state && *state >= 1 && *state <= 4) {
      // State 3 is stored as set and permanent, 4 as reset and permanent, 2 as reset but
      // changeable.
      answers_.modes[*mode] = {*state == 1 || *state == 3, *state >= 3};
    }
  } else if (body.starts_with('>') && final == 'm') {
    const std::vector<std::string_view> fields = Fields(body.substr(1));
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
    // Five characters surround the number: "1$r2 q" is six long, so one is taken, "2".
    answers_.cursor_style = NumberOf(body.substr(3, body.size() - 5));
  } else if (body.starts_with("1+r")) {
    for (std::string_view entry : Fields(body.substr(3))) {
      const std::size_t equals = entry.find('=');
      const std::string_view name = entry.substr(0, equals);
      const std::string value =
          equals == std::string_view::npos ? std::string() : HexDecoded(entry.substr(equals + 1));
      // "636F6C6F7273=323536" stores 256 here. For RGB below, the name alone is enough, with or
      // without a value.
      if (EqualsIgnoringCase(name, kColoursHex)) answers_.colours = NumberOf(value);
      if (EqualsIgnoringCase(name, kRgbHex)) answers_.rgb = true;
    }
  } else if (body.starts_with(">|")) {
    answers_.version = std::string(body.substr(2));
  }
}

TerminalAnswers AskTerminal(int in_fd, int out_fd, std::span<const int> modes, int bound_ms,
                            std::vector<std::uint8_t>& typed, InputTokenizer& under_way) {
  AnswerReader reader;
  WriteOnce(out_fd, StartupQuestions(modes));
  // One deadline covers the whole round, so steady typing cannot prolong it.
  const std::int64_t deadline_ns = DeadlineAfterMs(MonotonicNowNs(), bound_ms);
  while (!reader.Fenced()) {
    const std::int64_t left_ns = RemainingNs(MonotonicNowNs(), deadline_ns);
    if (left_ns == 0) break;
    pollfd ready{in_fd, POLLIN, 0};
    const timespec timeout = ToTimespec(left_ns);
    const int count = ppoll(&ready, 1, &timeout, &WaitMask());
    // After a signal the loop works out the time left afresh and waits only for that.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || (ready.revents & POLLIN) == 0) break;
    std::uint8_t buffer[256];
    const ssize_t got = read(in_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    // The whole chunk is fed even when the fence is in the middle of it, so keys that follow the
    // fence still reach `typed`.
    reader.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), typed);
  }
  under_way = reader.Finish();
  return reader.Answers();
}
