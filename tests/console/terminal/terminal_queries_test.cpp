#include "console/terminal/terminal_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct Read {
  TerminalAnswers answers;
  std::string typed;
};

// Feeds `input` in pieces of `piece` bytes, as the terminal may hand them.
Read ReadAnswers(std::string_view input, std::size_t piece, bool finish = false) {
  AnswerReader reader;
  std::vector<std::uint8_t> typed;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::vector<std::uint8_t> bytes = BytesOf(input.substr(at, piece));
    reader.Feed(bytes, typed);
  }
  if (finish) reader.Finish(typed);
  return {reader.Answers(), std::string(typed.begin(), typed.end())};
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

// Without the fence the round ends at its bound: a key begun stays a key,
// and a long string that is no answer is dropped, not typed.
TEST(TerminalAnswers, AnUnfinishedRoundGivesItsKeysBack) {
  const Read esc = ReadAnswers("a\x1b", 1, true);
  EXPECT_FALSE(esc.answers.fenced);
  EXPECT_EQ(esc.typed, "a\x1b");
  const Read long_string = ReadAnswers("\x1bP" + std::string(600, 'M') + "-", 7, true);
  EXPECT_EQ(long_string.typed.find('M'), std::string::npos);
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
