// "   QEN SOLVE   ": the companion program runs on the terminal and the title
// screen comes back after it; without the companion it comes back at once,
// and whatever a companion does to the terminal, the program takes it back.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

constexpr const char* kCompanionHeading = "VORTELANDRIX II  -  HINTS";

TEST(Launcher, RunsTheCompanionAndReturnsToAFreshTitleAfterAKey) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});

  // The companion's page in the program's yellow, on the black screen it
  // was handed.
  ASSERT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    if (!screen.Contains(kCompanionHeading)) return "no companion page";
    for (int row = 1; row <= TerminalScreen::kRows; ++row) {
      if (screen.RowText(row).find(kCompanionHeading) == std::string::npos) continue;
      for (int column = 1; column <= TerminalScreen::kColumns; ++column) {
        const TerminalCell& cell = screen.At(column, row);
        if (cell.code != ' ' && (cell.fg != 14 || cell.bg != 0)) {
          return "heading not yellow on black\n" + screen.RowPicture(row);
        }
      }
    }
    return {};
  }));
  EXPECT_FALSE(tgp.Capture().Contains("Q u o r v a l i n d e s k"));  // the title is gone

  tgp.SendKeys({"x"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_FALSE(tgp.Capture().Contains(kCompanionHeading));
  EXPECT_TRUE(tgp.Running());
}

TEST(Launcher, WithoutTheCompanionReturnsToTheTitleAtOnce) {
  TmuxSession tgp(SessionOptions{.companion = Companion::kMissing});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  // A fresh title screen lights its first item again.
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.Running());
  // And the menu works as before.
  tgp.SendKeys({"Left"});
  EXPECT_TRUE(tgp.WaitForCells(MainMenuCells(3)));
}

// A companion that prints plain text, with no colours of its own, prints it
// in the colours it was handed, as on DOS: yellow on black.
TEST(Launcher, APlainCompanionPrintsInYellowOnBlack) {
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript,
                                 .companion_script = "echo plain words; read -r line\n"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  EXPECT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) -> std::string {
    for (int row = 1; row <= TerminalScreen::kRows; ++row) {
      const std::size_t at = screen.RowText(row).find("plain words");
      if (at == std::string::npos) continue;
      const TerminalCell& cell = screen.At(static_cast<int>(at) + 1, row);
      if (cell.fg != 14 || cell.bg != 0) return "not yellow on black\n" + screen.RowPicture(row);
      return {};
    }
    return "no plain words";
  }));
  tgp.SendKeys({"Enter"});
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
}


// The keyboard buffer is the terminal's, shared as on DOS: the keys typed
// after the Enter that starts the companion are the companion's to read,
// however fast they follow it; those typed before it are the menu's, in
// order; and what the companion leaves unread comes back to the menu.
constexpr const char* kReadsOneKey =
    // Up to 2 s for a key, shown; then any key ends it.
    "stty -icanon -echo min 0 time 20\n"
    "key=$(dd bs=1 count=1 2>/dev/null)\n"
    "printf 'companion read [%s]' \"$key\"\n"
    "stty min 1 time 0\n"
    "dd bs=1 count=1 >/dev/null 2>&1\n";

struct KeysCase {
  const char* name;
  const char* script;
  bool during_intro;           // typed while the intro plays, before any menu reads
  std::string_view typed;      // in one burst
  const char* companion_read;  // what the companion shows, if it reads
  int lit_after;               // the main menu's item once the title is back
};

void PrintTo(const KeysCase& c, std::ostream* out) { *out << c.name; }

class CompanionKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(CompanionKeysTest, KeysAfterTheEnterAreTheCompanionsToRead) {
  const KeysCase& c = GetParam();
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript, .companion_script = c.script});
  if (c.during_intro) {
    ASSERT_TRUE(tgp.WaitForText("presentation"));
  } else {
    ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  }
  tgp.SendBytes(std::vector<unsigned char>(c.typed.begin(), c.typed.end()));
  if (c.companion_read != nullptr) {
    ASSERT_TRUE(tgp.WaitForText(c.companion_read));
    tgp.SendKeys({"q"});
  }
  ASSERT_TRUE(tgp.WaitFor([&](const TerminalScreen&) {
    return tgp.CompanionScriptRan() ? std::string() : "the companion has not run";
  }));
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(c.lit_after)));
  // One move more shows that no other key reached the menu meanwhile.
  tgp.SendKeys({"M"});
  EXPECT_TRUE(tgp.WaitForCells(MainMenuCells(c.lit_after % 3 + 1)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, CompanionKeysTest,
    ::testing::Values(
        KeysCase{"RightEnterAndALetter", kReadsOneKey, false, "\x1b[C\rx", "companion read [x]", 1},
        KeysCase{"RightEnterAndAMove", kReadsOneKey, false, "\x1b[C\rM", "companion read [M]", 1},
        // The menu takes its moves one by one, then the Enter, and leaves
        // the rest where it was typed.
        KeysCase{"MovesBeforeTheEnterAreTheMenus", kReadsOneKey, false, "MMK\rM",
                 "companion read [M]", 1},
        KeysCase{"TypedDuringTheIntro", kReadsOneKey, true, "\x1b[C\rM", "companion read [M]", 1},
        KeysCase{"UnreadByTheCompanionTheyComeBack", "exit 0\n", false, "\x1b[C\rM", nullptr, 2}),
    RowName());

struct CompanionCase {
  const char* name;
  Companion companion;
  const char* script;
};

void PrintTo(const CompanionCase& c, std::ostream* out) { *out << c.name; }

class BadCompanionTest : public ::testing::TestWithParam<CompanionCase> {};

TEST_P(BadCompanionTest, TheTitleComesBackWithTheTerminalInTheProgramsModes) {
  const CompanionCase& c = GetParam();
  TmuxSession tgp(SessionOptions{.companion = c.companion, .companion_script = c.script});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Right"});
  ASSERT_TRUE(tgp.WaitForCells(MainMenuCells(2)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_EQ(tgp.CompanionScriptRan(), c.companion == Companion::kScript);
  // Keys arrive one by one again, as before the child: the menu moves.
  tgp.SendKeys({"Left"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(3)));

  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(
    Companions, BadCompanionTest,
    ::testing::Values(
        CompanionCase{"Directory", Companion::kDirectory, ""},
        CompanionCase{"NotExecutable", Companion::kNotExecutable, ""},
        CompanionCase{"Crashes", Companion::kScript, "kill -SEGV $$\n"},
        CompanionCase{"Killed", Companion::kScript, "kill -KILL $$\n"},
        CompanionCase{"FailsAtOnce", Companion::kScript, "exit 3\n"},
        CompanionCase{"LeavesRawModeOddColoursNoCursor", Companion::kScript,
                      "stty raw -echo -icrnl\n"
                      "printf '\\033[5;1;41;93mleft behind\\033[?25l\\033[?1h\\033='\n"},
        CompanionCase{"WritesPastTheScreen", Companion::kScript,
                      "i=0\n"
                      "while [ $i -lt 60 ]; do\n"
                      "  printf '%0120d\\n' $i\n"
                      "  i=$((i + 1))\n"
                      "done\n"}),
    RowName());

}  // namespace
