// What a terminal puts on the input besides plain keys, typed into the real
// program: strings (replies to a companion's queries that come after it has
// ended, title reports, graphics replies), whose text is full of the quit
// key and the letters that move a menu's highlight, at a menu, at the
// release sheet's prompt and during the credits, where none of it may act
// and the key after it must; and Ctrl and Alt keys named by their character
// and modifiers, which end the program as the same keys do as plain bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "-" quits from either menu; K and M move the main menu's highlight, H and
// P the info menu's.
const std::string kKeysInText = "-KMHP-";

const std::vector<std::string> kSevenBitStrings = {
    "\x1bP1$r0;" + kKeysInText + "m\x1b\\",              // DCS: a setting's report
    "\x1bP1+r6B75=" + kKeysInText + "\x1b\\",            // DCS: a capability's value
    "\x1b]11;rgb:0000/" + kKeysInText + "/0000\x07",     // OSC: a colour, ended by BEL
    "\x1b]l" + kKeysInText + " title\x1b\\",             // OSC: the title, ended by ST
    "\x1b_Gi=1;" + kKeysInText + "\x1b\\",               // APC: a graphics reply
    "\x1b^" + kKeysInText + "\x1b\\",                    // PM
    "\x1bX" + kKeysInText + "\x1b\\",                    // SOS
};

const std::vector<std::string> kEightBitStrings = {
    "\x90" "1$r" + kKeysInText + "\x9c",                 // DCS
    "\x9d" "11;" + kKeysInText + "\x07",                 // OSC ended by BEL
    "\x9f" "G" + kKeysInText + "\x9c",                   // APC
    "\x9e" + kKeysInText + "\x9c",                       // PM
    "\x98" + kKeysInText + "\x9c",                       // SOS
    "\xc2\x9d" "l" + kKeysInText + "\xc2\x9c",           // OSC in UTF-8
};

enum class Place { kTitle, kInfoPanel, kPrompt, kCredits };

void GoTo(TmuxSession& tgp, Place place) {
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  if (place == Place::kTitle) return;
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  if (place == Place::kPrompt) {
    tgp.SendKeys({"Enter"});
    ASSERT_TRUE(tgp.WaitForCells({Text(22, 27, " Press Any Key to Proceed ", 14, 0)}));
  } else if (place == Place::kCredits) {
    tgp.SendKeys({"Down", "Enter"});
    // The opening card, shown until the first checkpoint reads a key.
    ASSERT_TRUE(tgp.WaitForCells({Text(12, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7)}));
  }
}

std::vector<CellsAt> SheetWith(const std::vector<CellsAt>& prompt) {
  std::vector<CellsAt> cells = ReleaseSheetCells();
  cells.insert(cells.end(), prompt.begin(), prompt.end());
  return cells;
}

// The screen as it stood, a while after the strings have been read. A
// quit or a move would have changed it by then; on a slow machine this may
// pass too early, which the key after the strings makes up for.
::testing::AssertionResult StillShows(const TmuxSession& tgp, const std::vector<CellsAt>& cells) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!tgp.Running()) return ::testing::AssertionFailure() << "the program has ended";
  const TerminalScreen screen = tgp.Capture();
  const std::string mismatch = FirstMismatch(screen, cells);
  if (mismatch.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatch << "\nThe screen:\n" << screen.Picture();
}

struct StringsAt {
  const char* name;
  Place place;
  const std::vector<std::string>* strings;
};

void PrintTo(const StringsAt& row, std::ostream* out) { *out << row.name; }

class TerminalStringsTest : public ::testing::TestWithParam<StringsAt> {};

TEST_P(TerminalStringsTest, NothingInThemActsAndTheKeyAfterThemDoes) {
  const StringsAt& row = GetParam();
  TmuxSession tgp;
  GoTo(tgp, row.place);
  if (HasFatalFailure()) return;
  // Each string as a terminal writes it, then all of them in one piece.
  std::string all;
  for (const std::string& text : *row.strings) {
    tgp.SendBytes(AsBytes(text));
    all += text;
  }
  tgp.SendBytes(AsBytes(all));

  // Every key reader takes the codes in order, so the screen after the one
  // real key shows that no code came from the strings: one would have quit,
  // moved the highlight, or ended the prompt or used up a checkpoint.
  switch (row.place) {
    case Place::kTitle:
      EXPECT_TRUE(StillShows(tgp, TitleWithMenu(1)));
      tgp.SendKeys({"Right"});
      EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(2)));
      break;
    case Place::kInfoPanel:
      EXPECT_TRUE(StillShows(tgp, InfoPanelWithMenu(1)));
      tgp.SendKeys({"Down"});
      EXPECT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(2)));
      break;
    case Place::kPrompt:
      // The prompt looks for a key after each time its text is hidden: it
      // blinks on only while none is waiting.
      for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptHidden())));
        ASSERT_TRUE(tgp.WaitForCells(SheetWith(PromptShown())));
      }
      // The prompt takes the arrow's 0, the info menu its 80.
      tgp.SendKeys({"Down"});
      EXPECT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(2)));
      break;
    case Place::kCredits:
      // Esc is the first code a checkpoint finds: the credits end there and
      // the panel comes back long before the sequence would have played
      // through, with nothing left in the queue for its menu.
      tgp.SendKeys({"Escape"});
      EXPECT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
      EXPECT_TRUE(StillShows(tgp, InfoPanelWithMenu(1)));
      tgp.SendKeys({"Down"});
      EXPECT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(2)));
      break;
  }
  EXPECT_TRUE(tgp.Running());
}

INSTANTIATE_TEST_SUITE_P(
    WhereKeysAreRead, TerminalStringsTest,
    ::testing::Values(StringsAt{"SevenBitAtTheMainMenu", Place::kTitle, &kSevenBitStrings},
                      StringsAt{"EightBitAtTheMainMenu", Place::kTitle, &kEightBitStrings},
                      StringsAt{"SevenBitAtTheInfoMenu", Place::kInfoPanel, &kSevenBitStrings},
                      StringsAt{"EightBitAtTheInfoMenu", Place::kInfoPanel, &kEightBitStrings},
                      StringsAt{"SevenBitAtThePrompt", Place::kPrompt, &kSevenBitStrings},
                      StringsAt{"EightBitAtThePrompt", Place::kPrompt, &kEightBitStrings},
                      StringsAt{"SevenBitInTheCredits", Place::kCredits, &kSevenBitStrings},
                      StringsAt{"EightBitInTheCredits", Place::kCredits, &kEightBitStrings}),
    RowName());

struct NamedKey {
  const char* name;
  Place place;
  std::string bytes;
  int exit_code;
  const char* left_on_screen;  // at the start of the row after the user's line
};

void PrintTo(const NamedKey& row, std::ostream* out) { *out << row.name; }

class NamedKeyTest : public ::testing::TestWithParam<NamedKey> {};

// As a terminal sends them once a companion has left xterm's modifyOtherKeys
// or a keyboard protocol on.
TEST_P(NamedKeyTest, EndsTheProgramAsThePlainKeyDoes) {
  const NamedKey& row = GetParam();
  TmuxSession tgp;
  GoTo(tgp, row.place);
  if (HasFatalFailure()) return;
  tgp.SendBytes(AsBytes(row.bytes));
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << "still running\n" << tgp.Capture().Picture();
  EXPECT_EQ(*exit_code, row.exit_code);
  EXPECT_TRUE(tgp.WaitFor([&](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) != 0) return "the user's screen is not back";
    if (screen.RowText(2).find(row.left_on_screen) != 0) {
      return std::string("row 2 does not start with \"") + row.left_on_screen + "\"";
    }
    return {};
  }));
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

constexpr const char* kNotice = "Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.";

INSTANTIATE_TEST_SUITE_P(
    ModifiedKeyForms, NamedKeyTest,
    ::testing::Values(
        NamedKey{"CtrlCModifyOtherKeys", Place::kTitle, "\x1b[27;5;99~", 255, "^C"},
        NamedKey{"CtrlCCsiU", Place::kTitle, "\x1b[99;5u", 255, "^C"},
        NamedKey{"CtrlShiftCCsiUInTheCredits", Place::kCredits, "\x1b[99;6u", 255, "^C"},
        NamedKey{"CtrlPModifyOtherKeys", Place::kTitle, "\x1b[27;5;112~", 1, kNotice},
        NamedKey{"AltQModifyOtherKeys", Place::kInfoPanel, "\x1b[27;3;113~", 1, kNotice},
        NamedKey{"AltXCsiU", Place::kTitle, "\x1b[120;3u", 1, kNotice},
        NamedKey{"EscCsiU", Place::kTitle, "\x1b[27u", 1, kNotice}),
    RowName());

}  // namespace
