/*
 * Checks how the tokenizer cuts terminal input into keys, sequences, characters and strings,
 * wherever the input is split between feeds. The tests hand byte spans to a tokenizer, which
 * appends tokens to a vector, and Describe turns that vector into lines to compare with the
 * expected ones. The table test builds a new tokenizer for each way of splitting a row, because
 * held bytes and the awaiting state carry over from one feed to the next. The later tests keep one
 * tokenizer across several calls, since the order of Feed, Timeout, AwaitEnd and ExpectAnswers is
 * what they check.
 */
#include "console/input/input_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/terminal_bytes.h"

namespace {

// Copies by range, so a zero byte stays in the string instead of ending it.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// One token as a line a reader can check: its kind and what it carries. The
// text of a string is one line however many pieces it came in.
std::vector<std::string> Describe(const std::vector<InputToken>& tokens) {
  std::vector<std::string> lines;
  // True while the last line pushed came from a text token, so that the next piece of text joins
  // that line.
  bool in_text = false;
  for (const InputToken& token : tokens) {
    // The prefix shows in the expected lines which tokens were marked as the terminal's, so a key
    // wrongly marked fails the comparison.
    std::string line = token.answer ? "answer " : "";
    // Large enough for any 32-bit value: "U+", at most eight hex digits and the terminating zero
    // take 11 bytes.
    char code[16];
    switch (token.kind) {
      case TokenKind::kByte:
        line += "byte " + Hex(Text(token.bytes));
        break;
      case TokenKind::kCharacter:
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(token.character));
        line += std::string("character ") + code;
        break;
      case TokenKind::kEsc:
        line += "esc";
        break;
      case TokenKind::kEscWith:
        line += std::string("esc with ") + static_cast<char>(token.final);
        break;
      case TokenKind::kEscCharacter:
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(token.character));
        line += std::string("esc with ") + code;
        break;
      case TokenKind::kCsi:
        // Without parameters nothing stands between the two spaces, so a plain cursor key reads
        // "csi  A", with both of them.
        line += "csi " + Text({token.Parameters().begin(), token.Parameters().end()}) + " " +
                static_cast<char>(token.final);
        break;
      case TokenKind::kSs3:
        line += "ss3 " + Text({token.Parameters().begin(), token.Parameters().end()}) + " " +
                static_cast<char>(token.final);
        break;
      case TokenKind::kLinuxFunction:
        line += std::string("linux ") + static_cast<char>(token.final);
        break;
      case TokenKind::kDropped:
        line += "dropped " + Hex(Text(token.bytes));
        break;
      case TokenKind::kStringOpen:
        line += std::string("open ") + static_cast<char>(token.final);
        break;
      case TokenKind::kStringText:
        // How many text tokens a string yields depends on how its bytes were fed, so the pieces
        // are joined to make one expectation fit every split. The continue skips the push and
        // leaves in_text true for a third piece; a joined piece's own answer mark is not shown.
        if (in_text) {
          lines.back() += Text(token.bytes);
          continue;
        }
        line += "text " + Text(token.bytes);
        break;
      case TokenKind::kStringEnd:
        // A terminated string shows which terminator ended it, such as 07 for BEL or 1b 5c for the
        // two-byte ST; one that was broken off shows only "cut".
        line += token.terminated ? "end " + Hex(Text(token.bytes)) : std::string("cut");
        break;
    }
    in_text = token.kind == TokenKind::kStringText;
    lines.push_back(line);
  }
  return lines;
}

// Feeds the pieces in order, then lets the Esc timeout pass.
std::vector<std::string> Tokens(const std::vector<std::span<const std::uint8_t>>& pieces) {
  InputTokenizer tokenizer;
  std::vector<InputToken> tokens;
  // No timeout comes between the pieces, so an Esc fed alone is still held when the next piece
  // arrives and can become part of a sequence.
  for (auto piece : pieces) tokenizer.Feed(piece, tokens);
  tokenizer.Timeout(tokens);
  EXPECT_FALSE(tokenizer.Pending()) << "nothing is held after the timeout";
  return Describe(tokens);
}

// The tokens are those left after the closing timeout, and must be the same for every split of the
// bytes.
struct Row {
  const char* name;
  std::string bytes;
  std::vector<std::string> tokens;
};

const std::vector<Row>& Rows() {
  // Some literals are broken after a hex escape because the escape takes in all hex digits that
  // follow: "\x03b" would be the single byte 3b, not Ctrl+C and the letter b.
  static const std::vector<Row> rows = {
      // What keys send.
      {"printable and control bytes", "a-\r\x7f", {"byte 61 ", "byte 2d ", "byte 0d ", "byte 7f "}},
      {"a UTF-8 character", "\xc3\xa9", {"character U+00E9"}},
      {"lone Esc", kEsc, {"esc"}},
      {"Esc Esc", kEsc + kEsc, {"esc", "esc"}},
      {"Esc with a letter and a digit", kEsc + "q" + kEsc + "1", {"esc with q", "esc with 1"}},
      {"Esc with a character", kEsc + "\xc3\xa9", {"esc with U+00E9"}},
      {"Esc then a control", kEsc + "\r", {"esc", "byte 0d "}},
      {"cursor key", kCsi + "A", {"csi  A"}},
      {"modified key", kCsi + "1;5A", {"csi 1;5 A"}},
      {"numbered key", kCsi + "15~", {"csi 15 ~"}},
      {"rxvt's $ form", kCsi + "2$", {"csi 2 $"}},
      {"SS3 key", kSs3 + "P" + kSs3 + "5D", {"ss3  P", "ss3 5 D"}},
      {"Esc O alone", kSs3, {"esc with O"}},
      {"Linux console function key", kCsi + "[A", {"linux A"}},
      {"old mouse report", kCsi + "M !!" + "x", {"dropped 1b 5b 4d 20 21 21 ", "byte 78 "}},
      {"Esc P alone", kDcs, {"esc with P"}},
      {"Esc P then Enter", kDcs + "\r", {"esc with P", "byte 0d "}},
      // What the terminal says: answers and strings.
      {"device attributes", kCsi + "?62;22c", {"csi ?62;22 c"}},
      {"mode report", kCsi + "?1036;2$y", {"csi ?1036;2$ y"}},
      {"DCS answer", kDcs + ">|XTerm(379)-" + kSt + "x",
       {"open P", "text >|XTerm(379)-", "end 1b 5c ", "byte 78 "}},
      {"OSC ended by BEL", kOsc + "11;rgb:0/0/0" + kBel,
       {"open ]", "text 11;rgb:0/0/0", "end 07 "}},
      {"8-bit DCS and ST", "\x90" "1$r2 q\x9c", {"open P", "text 1$r2 q", "end 9c "}},
      {"C1 opener in UTF-8", "\xc2\x9d" "0;t\xc2\x9c", {"open ]", "text 0;t", "end c2 9c "}},
      {"a UTF-8 character with a 0x9c byte is text", kOsc + "l\xc5\x9c" + kSt,
       {"open ]", "text l\xc5\x9c", "end 1b 5c "}},
      {"Ctrl+C inside a string", kOsc + "0;a\x03" "b" + kBel,
       {"open ]", "text 0;a", "byte 03 ", "text b", "end 07 "}},
      {"CAN cuts a string", kOsc + "0;a\x18" "x", {"open ]", "text 0;a", "cut", "byte 78 "}},
      {"an Esc cuts a string and starts anew", kOsc + "0;a" + kCsi + "A",
       {"open ]", "text 0;a", "cut", "csi  A"}},
      {"a pause cuts a string", kOsc + "0;a", {"open ]", "text 0;a", "cut"}},
      // What makes nothing.
      {"invalid UTF-8", "\xc0\xaf" "a", {"dropped c0 af ", "byte 61 "}},
      {"truncated character", "\xe2\x96" "a", {"dropped e2 96 ", "byte 61 "}},
      {"Enter cuts a sequence", kCsi + "1\r", {"dropped 1b 5b 31 ", "byte 0d "}},
      {"a sequence cut by the pause", kCsi + "1;", {"dropped 1b 5b 31 3b "}},
      {"an overlong sequence is skipped to its final byte", kCsi + std::string(40, '1') + "Ax",
       {"dropped 41 ", "byte 78 "}},
  };
  return rows;
}

TEST(InputTokenizer, TableFedWholeByteByByteAndSplit) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.name) + ": bytes " + Hex(row.bytes));
    EXPECT_EQ(Tokens({AsBytes(row.bytes)}), row.tokens) << "fed whole";
    // The spans only view row.bytes, which lives in the static table and so outlasts them.
    std::vector<std::span<const std::uint8_t>> bytes;
    for (std::size_t i = 0; i < row.bytes.size(); ++i) bytes.push_back(AsBytes(row.bytes, i, 1));
    EXPECT_EQ(Tokens(bytes), row.tokens) << "fed byte by byte";
    // Both parts are non-empty: ESC [ A is split before byte 1 and before byte 2, and a one-byte
    // row has no split to try.
    for (std::size_t at = 1; at < row.bytes.size(); ++at) {
      EXPECT_EQ(Tokens({AsBytes(row.bytes, 0, at), AsBytes(row.bytes, at)}), row.tokens)
          << "split before byte " << at;
    }
  }
}

// The held bound is the tokenizer's own: the answers' reader holds a long
// report whole, where the key decoder would skip it.
TEST(InputTokenizer, TheHeldBoundIsChosen) {
  // 64 bytes in all: ESC [ ?, sixty digits and the final c.
  const std::string report = kCsi + "?" + std::string(60, '1') + "c";
  InputTokenizer wide(512);
  std::vector<InputToken> tokens;
  wide.Feed(AsBytes(report), tokens);
  EXPECT_EQ(Describe(tokens), std::vector<std::string>{"csi ?" + std::string(60, '1') + " c"});
  InputTokenizer narrow;
  // Feed appends, so the wide tokenizer's token must go before the vector is used again.
  tokens.clear();
  narrow.Feed(AsBytes(report), tokens);
  // Only the final byte, 63 for c, is reported for a skipped sequence; the digits before it leave
  // no trace.
  EXPECT_EQ(Describe(tokens), std::vector<std::string>{"dropped 63 "});
}

// An answer begun is awaited to its end: no pause ends it, its tokens say
// they are the terminal's, and what comes after it is taken afresh.
TEST(InputTokenizer, AnAwaitedAnswerOutlastsPauses) {
  struct Case {
    const char* name;
    std::string begun;
    std::string rest;
    std::vector<std::string> tokens;  // of the rest, after pauses
  };
  // In the last case the x fed before the wait already counts towards the bound, so only
  // kMaxStringBytes - 1 of the m's are text. The string is then cut although its end is awaited,
  // and the remaining m arrives as an ordinary byte 6d.
  const Case cases[] = {
      {"a string", kDcs + ">|XTe", "rm(379)-" + kSt + "-",
       {"answer text rm(379)-", "answer end 1b 5c ", "byte 2d "}},
      {"the opener alone", kDcs, ">|X-" + kSt + "-",
       {"answer open P", "answer text >|X-", "answer end 1b 5c ", "byte 2d "}},
      {"Esc alone", kEsc, "[?1;2c-", {"answer csi ?1;2 c", "byte 2d "}},
      {"a report", kCsi + "?64;", "1;2c-", {"answer csi ?64;1;2 c", "byte 2d "}},
      {"a report cut by a byte that cannot continue it", kCsi + "?64;", "\r-",
       {"answer dropped 1b 5b 3f 36 34 3b ", "byte 0d ", "byte 2d "}},
      {"a string cut by an Esc", kOsc + "0;", "a" + kEsc + "q",
       {"answer text a", "answer cut", "esc with q"}},
      {"a string past the bound", kDcs + "x", std::string(kMaxStringBytes, 'm') + "-",
       {"answer text " + std::string(kMaxStringBytes - 1, 'm'), "answer cut", "byte 6d ",
        "byte 2d "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputTokenizer tokenizer;
    std::vector<InputToken> tokens;
    tokenizer.Feed(AsBytes(c.begun), tokens);
    // Drops what the beginning already gave, such as a string's opener and first text, which came
    // before AwaitEnd and so without the answer mark.
    tokens.clear();
    tokenizer.AwaitEnd();
    EXPECT_TRUE(tokenizer.AwaitingEnd());
    for (std::size_t i = 0; i < c.rest.size(); ++i) {
      // A pause before each byte would normally settle a held Esc or drop an open sequence. In the
      // case cut by an Esc, it also falls between that Esc and the q, which must still come out
      // together as "esc with q".
      tokenizer.Timeout(tokens);
      tokenizer.Feed(AsBytes(c.rest, i, 1), tokens);
    }
    tokenizer.Timeout(tokens);
    EXPECT_EQ(Describe(tokens), c.tokens);
    EXPECT_FALSE(tokenizer.AwaitingEnd());
    EXPECT_FALSE(tokenizer.Pending());
  }
}

// While answers are expected, one that begins after the round is awaited to
// its end once its shape shows it is no key; the attributes' answer, the
// last, ends the expecting. Keys go on meanwhile, a lone Esc among them.
TEST(InputTokenizer, ExpectedAnswersAreAwaitedOnceBegun) {
  InputTokenizer tokenizer;
  tokenizer.ExpectAnswers(true);
  std::vector<InputToken> tokens;
  // Fed in pieces with a pause after each.
  const auto fed = [&](std::initializer_list<std::string> pieces) {
    tokens.clear();
    for (const std::string& piece : pieces) {
      tokenizer.Feed(AsBytes(piece), tokens);
      tokenizer.Timeout(tokens);
    }
    return Describe(tokens);
  };
  // Expecting alone does not hold back a lone Esc: the pause makes it a key, and x is then a byte
  // of its own rather than Alt+X.
  EXPECT_EQ(fed({kEsc, "x"}), (std::vector<std::string>{"esc", "byte 78 "}));
  // The ? after ESC [ is what keeps this sequence through the pauses, and its final y leaves the
  // expecting on.
  EXPECT_EQ(fed({kCsi + "?", "1036;", "2$y"}), std::vector<std::string>{"answer csi ?1036;2$ y"});
  EXPECT_EQ(fed({kDcs + ">", "|W-", kSt}),
            (std::vector<std::string>{"answer open P", "answer text >|W-", "answer end 1b 5c "}));
  EXPECT_EQ(fed({kCsi + "A"}), std::vector<std::string>{"csi  A"}) << "a key meanwhile";
  EXPECT_TRUE(tokenizer.ExpectingAnswers());
  EXPECT_EQ(fed({kCsi + "?6", "2c"}), std::vector<std::string>{"answer csi ?62 c"});
  EXPECT_FALSE(tokenizer.ExpectingAnswers()) << "the attributes' answer is the last";
  // The same pieces as before, now with the expecting over: the pause drops the unfinished ESC [ ?
  // 6, and the 2 and c that follow are plain bytes.
  EXPECT_EQ(fed({kCsi + "?6", "2c"}),
            (std::vector<std::string>{"dropped 1b 5b 3f 36 ", "byte 32 ", "byte 63 "}));
}

TEST(InputTokenizer, NothingPendingIsNothingAwaited) {
  InputTokenizer tokenizer;
  // Called with nothing held, this must not be remembered, or the Esc fed below would be kept
  // through its timeout and the key would never come out.
  tokenizer.AwaitEnd();
  EXPECT_FALSE(tokenizer.AwaitingEnd());
  std::vector<InputToken> tokens;
  tokenizer.Feed(AsBytes(kEsc), tokens);
  tokenizer.Timeout(tokens);
  EXPECT_EQ(Describe(tokens), std::vector<std::string>{"esc"}) << "a later Esc times out";
}

}  // namespace
