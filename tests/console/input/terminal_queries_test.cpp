#include "console/input/terminal_queries.h"

#include <gtest/gtest.h>

#include "console/input/key_decoder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct Read {
  TerminalAnswers answers;
  std::string typed;
  InputTokenizer under_way;
};

// Feeds `input` in pieces of `piece` bytes, as the terminal may hand them.
Read ReadAnswers(std::string_view input, std::size_t piece, bool finish = false) {
  AnswerReader reader;
  std::vector<std::uint8_t> typed;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::vector<std::uint8_t> bytes = BytesOf(input.substr(at, piece));
    reader.Feed(bytes, typed);
  }
  InputTokenizer under_way;
  if (finish) under_way = reader.Finish();
  return {reader.Answers(), std::string(typed.begin(), typed.end()), under_way};
}

// The answers of real terminals to the start's questions, as they came.
constexpr std::string_view kXterm379 =
    "\x1b[?1036;2$y\x1b[?12;2$y\x1b[?2026;0$y\x1b[?1000;2$y\x1b[?6;2$y\x1b[?7;1$y"
    "\x1bP1$r2 q\x1b\\\x1b[>4;0m\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
constexpr std::string_view kVte070 =
    "\x1b[?1036;1$y\x1b[?12;4$y\x1b[?2026;4$y\x1b[?1000;2$y\x1bP1$r0 q\x1b\\\x1b[?65;1;9c";
constexpr std::string_view kTmux33 = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";

TEST(TerminalAnswers, RealTerminalsInAnyPieces) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{256}}) {
    const Read xterm = ReadAnswers(kXterm379, piece);
    EXPECT_TRUE(xterm.answers.fenced);
    EXPECT_EQ(xterm.typed, "") << piece;
    EXPECT_FALSE(xterm.answers.modes.at(1036).set);
    EXPECT_FALSE(xterm.answers.modes.at(1036).permanent);
    EXPECT_TRUE(xterm.answers.modes.at(7).set);
    EXPECT_EQ(xterm.answers.modes.count(2026), 0u) << "0: a mode it does not know";
    EXPECT_EQ(xterm.answers.cursor_style, 2);
    EXPECT_EQ(xterm.answers.modify_other_keys, 0);
    EXPECT_EQ(xterm.answers.version, "XTerm(379)");

    const Read vte = ReadAnswers(kVte070, piece);
    EXPECT_TRUE(vte.answers.fenced);
    EXPECT_TRUE(vte.answers.modes.at(1036).set);
    EXPECT_TRUE(vte.answers.modes.at(2026).permanent);
    EXPECT_EQ(vte.answers.cursor_style, 0);
    EXPECT_FALSE(vte.answers.modify_other_keys);

    const Read tmux = ReadAnswers(kTmux33, piece);
    EXPECT_TRUE(tmux.answers.fenced);
    EXPECT_TRUE(tmux.answers.modes.empty());
    EXPECT_EQ(tmux.answers.version, "tmux 3.3a");
  }
}

// Keys typed while the answers come are the user's, in order; anything that
// is no answer of ours is a key.
TEST(TerminalAnswers, TypedKeysComeThroughInOrder) {
  struct Row {
    std::string_view input;
    std::string_view typed;
  };
  const Row rows[] = {
      {"x\x1b[?1036;2$yM-\x1b[?1;2c", "xM-"},
      {"\x1b[D\x1b[?1;2c", "\x1b[D"},                 // an arrow
      {"\x1b\x1b[?1;2c", "\x1b"},                     // Esc, then the answer
      {"\x1bq\x1b[?1;2c", "\x1bq"},                   // Alt+Q
      {"\x1b[1;5A\x1b[?12;1$y\x1b[?1;2c", "\x1b[1;5A"},  // Ctrl+Up
      {"\x03\x1b[?1;2c", "\x03"},                     // Ctrl+C
  };
  for (const Row& row : rows) {
    const Read read = ReadAnswers(row.input, 1);
    EXPECT_EQ(read.typed, row.typed) << testing::PrintToString(std::string(row.input));
    EXPECT_TRUE(read.answers.fenced);
  }
}

TEST(TerminalAnswers, ColoursFromTerminfoAsTheTerminalHasIt) {
  const Read read =
      ReadAnswers("\x1bP1+r636f6c6f7273=323536;524742=38\x1b\\\x1b[?62c", 5);
  EXPECT_EQ(read.answers.colours, 256);
  EXPECT_TRUE(read.answers.rgb);
  const Read unknown = ReadAnswers("\x1bP0+r636f6c6f7273\x1b\\\x1b[?62c", 5);
  EXPECT_FALSE(unknown.answers.colours);
  EXPECT_FALSE(unknown.answers.rgb);
  EXPECT_EQ(unknown.typed, "");
}

// Without the fence the round ends at its bound: what is under way then is
// an answer begun, for the key decoder to swallow to its end; a long string
// that is no answer is dropped, not typed.
TEST(TerminalAnswers, AnUnfinishedRoundHandsOnTheAnswerUnderWay) {
  const Read esc = ReadAnswers("a\x1b", 1, true);
  EXPECT_FALSE(esc.answers.fenced);
  EXPECT_EQ(esc.typed, "a");
  EXPECT_TRUE(esc.under_way.AwaitingEnd());
  const Read long_string = ReadAnswers("\x1bP" + std::string(600, 'M') + "-", 7, true);
  EXPECT_EQ(long_string.typed.find('M'), std::string::npos);
  EXPECT_TRUE(long_string.under_way.AwaitingEnd());
  // After the fence nothing of ours is to come: an Esc then is a key.
  const Read fenced = ReadAnswers("\x1b[?62c\x1b", 1, true);
  EXPECT_FALSE(fenced.under_way.AwaitingEnd());
  EXPECT_TRUE(fenced.under_way.Pending());
}

// The keys a decoder gives for what comes after the round, when it goes on
// from the round's reader: `late` after pauses, then a typed "-".
std::vector<std::uint8_t> KeysAfterTheRound(const Read& round, std::string_view late,
                                           std::size_t piece) {
  KeyDecoder decoder;
  std::vector<std::uint8_t> codes;
  bool ctrl_break = false;
  const std::vector<std::uint8_t> typed = BytesOf(round.typed);
  decoder.Feed(typed, codes, ctrl_break);
  decoder.Continue(round.under_way, codes);
  for (int pause = 0; pause < 3; ++pause) decoder.Timeout(codes);
  for (std::size_t at = 0; at < late.size(); at += piece) {
    decoder.Feed(BytesOf(late.substr(at, piece)), codes, ctrl_break);
  }
  decoder.Timeout(codes);
  decoder.Feed(BytesOf("-"), codes, ctrl_break);
  EXPECT_FALSE(ctrl_break);
  return codes;
}

// The round ends at any point of the answers; the rest comes long after,
// whole or a byte at a time. No byte of any answer is a key: only the "-"
// typed after them is.
TEST(TerminalAnswers, AnAnswerSplitAtTheEndOfTheRoundIsSwallowedToItsEnd) {
  for (std::string_view answers : {kXterm379, kVte070, kTmux33,
                                   std::string_view("\x1bP>|WezTerm 20230712-072601-f4abf8fd"
                                                    "\x1b\\\x1b[?65;4;6;18;22c")}) {
    for (std::size_t at = 1; at < answers.size(); ++at) {
      SCOPED_TRACE(testing::PrintToString(std::string(answers.substr(0, at))) + " | " +
                   testing::PrintToString(std::string(answers.substr(at))));
      const Read round = ReadAnswers(answers.substr(0, at), 1, true);
      EXPECT_EQ(round.typed, "");
      for (std::size_t piece : {std::size_t{1}, answers.size()}) {
        EXPECT_EQ(KeysAfterTheRound(round, answers.substr(at), piece),
                  std::vector<std::uint8_t>{'-'})
            << "in pieces of " << piece;
      }
    }
  }
}

// The round ends between two answers, or in one; the answers after it come
// late and split again, at any point past their first two bytes, with a
// pause there. No byte of them is a key.
TEST(TerminalAnswers, AnswersBegunAfterTheRoundAreSwallowedToTheirEnds) {
  constexpr std::string_view answers = kXterm379;
  // Where each answer after the first begins.
  std::vector<std::size_t> starts;
  for (std::size_t at = 1; at < answers.size(); ++at) {
    if (answers[at] == '\x1b' && answers[at - 1] != '\x1b' &&
        (at + 1 >= answers.size() || answers[at + 1] != '\\')) {
      starts.push_back(at);
    }
  }
  ASSERT_EQ(starts.size(), 9u);
  for (std::size_t round_end : {starts[0], starts[3], starts[5] + 4}) {
    const Read round = ReadAnswers(answers.substr(0, round_end), 1, true);
    for (std::size_t start : starts) {
      if (start <= round_end) continue;
      for (std::size_t split = start + 3; split < answers.size(); ++split) {
        if (std::find(starts.begin(), starts.end(), split - 1) != starts.end() ||
            std::find(starts.begin(), starts.end(), split - 2) != starts.end()) {
          continue;  // within the first two bytes of the next answer
        }
        const std::string_view late = answers.substr(round_end, split - round_end);
        SCOPED_TRACE(testing::PrintToString(std::string(late)) + " | " +
                     testing::PrintToString(std::string(answers.substr(split))));
        KeyDecoder decoder;
        std::vector<std::uint8_t> codes;
        bool ctrl_break = false;
        decoder.Continue(round.under_way, codes);
        decoder.Feed(BytesOf(late), codes, ctrl_break);
        decoder.Timeout(codes);
        decoder.Feed(BytesOf(answers.substr(split)), codes, ctrl_break);
        decoder.Timeout(codes);
        decoder.Feed(BytesOf("-"), codes, ctrl_break);
        EXPECT_EQ(codes, std::vector<std::uint8_t>{'-'});
      }
    }
  }
}

// What the user typed in the round stays a key, before the answer under way
// and after it.
TEST(TerminalAnswers, KeysAroundAnAnswerUnderWayStayKeys) {
  const Read round = ReadAnswers("M\x1b[?1036;2$yK\x1bP>|XTe", 1, true);
  EXPECT_EQ(round.typed, "MK");
  EXPECT_EQ(KeysAfterTheRound(round, "rm(379)-\x1b\\H\x1b[?1;2c", 1),
            (std::vector<std::uint8_t>{'M', 'K', 'H', '-'}));
}

// The first round holds nothing that a terminal following ECMA-48's
// grammar could print: no intermediate byte, no device control string.
TEST(TerminalQuestions, TheFirstRoundAsksOnlyWhoAndWhatLevel) {
  const std::string questions = IdentityQuestions();
  EXPECT_EQ(questions, "\x1b[>0q\x1b[>c\x1b[c");
  EXPECT_EQ(questions.find('$'), std::string::npos);
  EXPECT_EQ(questions.find("\x1bP"), std::string::npos);
}

TEST(TerminalQuestions, TheSecondRoundEndsWithTheFence) {
  const std::vector<int> modes = {1036, 2026};
  const std::string questions = DetailQuestions(modes);
  EXPECT_EQ(questions.find("\x1b[?1036$p"), 0u);
  EXPECT_NE(questions.find("\x1b[?2026$p"), std::string::npos);
  EXPECT_NE(questions.find("\x1bP$q q\x1b\\"), std::string::npos);
  EXPECT_NE(questions.find("\x1bP+q636f6c6f7273;524742\x1b\\"), std::string::npos);
  EXPECT_TRUE(questions.ends_with("\x1b[c"));
}

// Each terminal's answers to the first round, as they came, and whether it
// is then asked the second: qterminal prints DECRQM's final byte and the
// text of a DCS, GNU screen hands a DCS's text on to the terminal outside
// it, which prints it.
TEST(TerminalQuestions, TheSecondRoundOnlyWhereTheFirstSaysItParsesIt) {
  struct Row {
    const char* name;
    std::string_view answers;
    TerminalKind kind;
    bool details;
  };
  const Row rows[] = {
      {"xterm 379",
       "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       TerminalKind::kXterm, true},
      {"VTE 0.70", "\x1b[>65;7006;1c\x1b[?65;1;9c", TerminalKind::kVte, true},
      {"kitty 0.26", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c",
       TerminalKind::kKitty, true},
      {"mlterm 3.9", "\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c", TerminalKind::kMlterm,
       true},
      {"tmux 3.3", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", TerminalKind::kTmux, true},
      {"qterminal 1.2", "\x1b[>0;115;0c\x1b[?1;2c", TerminalKind::kKonsole, false},
      {"GNU screen 4.9", "\x1b[>83;40900;0c\x1b[?1;2c", TerminalKind::kScreen, false},
      {"GNU screen saying more", "\x1b[>83;40900;0c\x1b[?62;1c", TerminalKind::kScreen, false},
      {"rxvt-unicode", "\x1b[>85;95;0c\x1b[?1;2c", TerminalKind::kUnknown, false},
      {"a VT220", "\x1b[?62;1;2;6;8c", TerminalKind::kUnknown, true},
      {"a VT102", "\x1b[?6c", TerminalKind::kUnknown, false},
      {"no answer", "", TerminalKind::kUnknown, false},
  };
  for (const Row& row : rows) {
    const Read read = ReadAnswers(row.answers, 4, true);
    EXPECT_EQ(read.typed, "") << row.name;
    EXPECT_EQ(KindOf(read.answers), row.kind) << row.name;
    EXPECT_EQ(ParsesDetailQuestions(read.answers), row.details) << row.name;
  }
}

// The fence of the first round does not end the second: each round waits
// for its own DA1 answer, and a DA2 answer is no fence.
TEST(TerminalQuestions, EachRoundHasItsOwnFence) {
  AnswerReader reader;
  std::vector<std::uint8_t> typed;
  reader.Feed(BytesOf("\x1b[>24;279;0c"), typed);
  EXPECT_FALSE(reader.Fenced());
  reader.Feed(BytesOf("\x1b[?63;1c"), typed);
  EXPECT_TRUE(reader.Fenced());
  EXPECT_EQ(reader.Answers().level, 63);
  reader.NextRound();
  EXPECT_FALSE(reader.Fenced());
  reader.Feed(BytesOf("\x1b[?1036;2$yk"), typed);
  EXPECT_FALSE(reader.Fenced());
  reader.Feed(BytesOf("\x1b[?63;1c"), typed);
  EXPECT_TRUE(reader.Fenced());
  EXPECT_EQ(reader.Answers().model, 24);
  EXPECT_EQ(reader.Answers().modes.count(1036), 1u);
  EXPECT_EQ(std::string(typed.begin(), typed.end()), "k");
}

TEST(TerminalQuestions, TheLinuxConsoleIsNotAsked) {
  EXPECT_FALSE(TakesQuestions("linux"));
  EXPECT_FALSE(TakesQuestions("linux-16color"));
  for (const char* term :
       {"xterm", "xterm-256color", "screen", "tmux-256color", "rxvt", "mlterm"}) {
    EXPECT_TRUE(TakesQuestions(term)) << term;
  }
}

}  // namespace
