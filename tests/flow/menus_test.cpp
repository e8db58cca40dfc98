// The two option menus on the test device: the key table of both menus, a
// click for every code read, the quit codes, and what Enter and Esc lead to.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "flow/menu_check.h"
#include "flow/menus.h"
#include "screenkit/draw_state.h"
#include "support/fixture.h"
#include "support/screen_check.h"
#include "support/test_names.h"

namespace {

using Codes = std::vector<std::uint8_t>;

enum class Menu { Main, Info };

const char* MenuName(Menu menu) { return menu == Menu::Main ? "main" : "info"; }
const ShownMenu& Items(Menu menu) { return menu == Menu::Main ? kMainMenu : kInfoMenu; }

// How a run of a menu ended: it returned (with its result, for the info
// menu), it waited for a key that the script does not send, or the program
// ended.
struct Outcome {
  bool returned = false;
  bool waiting = false;
  std::optional<ProgramExit> exit;
  int result = 0;
};

Outcome RunMenu(Menu menu) {
  Outcome outcome;
  outcome.exit = RunToExit([&] {
    if (menu == Menu::Main)
      RunMainMenu();
    else
      outcome.result = RunInfoMenu();
    outcome.returned = true;
  });
  outcome.waiting = !outcome.returned && !outcome.exit;
  return outcome;
}

const std::string kNotice = "Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.";

class MenuTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    SetBackground(0);
    ClearScreen();
    // A menu starts on item 1 whatever Choice held before.
    DrawState.Choice = 2;
  }

  std::size_t CodesRead() { return Device().EventsOf(DeviceEvent::Kind::KeyRead).size(); }

  // Right after every code read: ToneOn(2000), WaitMs(5), ToneOff, and no
  // other tone or wait anywhere.
  ::testing::AssertionResult OneClickAfterEachCodeRead() {
    const auto& events = Device().Events();
    std::size_t reads = 0, clicks = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      using Kind = DeviceEvent::Kind;
      if (events[i].kind != Kind::KeyRead) continue;
      ++reads;
      bool click = i + 3 < events.size() &&
                   events[i + 1].kind == Kind::ToneOn && events[i + 1].value == 2000 &&
                   events[i + 2].kind == Kind::Wait && events[i + 2].value == 5 &&
                   events[i + 3].kind == Kind::ToneOff;
      if (!click)
        return ::testing::AssertionFailure() << "no click right after code read " << reads;
      ++clicks;
    }
    std::vector<std::string> sounds = SoundAndWaits();
    if (sounds.size() != 3 * clicks)
      return ::testing::AssertionFailure()
             << sounds.size() << " tones and waits for " << clicks << " clicks";
    return ::testing::AssertionSuccess();
  }
};

// ---- The key table ----------------------------------------------------------

struct KeyCase {
  const char* name;
  Menu menu;
  Codes codes;
  int lit;  // item highlighted when the menu waits for the next code
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

const KeyCase kKeyCases[] = {
    {"MainStartsOnItem1", Menu::Main, {}, 1},
    {"MainRightArrow", Menu::Main, {0, 77}, 2},
    {"MainRightArrowTwice", Menu::Main, {0, 77, 0, 77}, 3},
    {"MainRightArrowThriceWrapsTo1", Menu::Main, {0, 77, 0, 77, 0, 77}, 1},
    {"MainLeftArrowFrom1WrapsTo3", Menu::Main, {0, 75}, 3},
    {"MainLeftThenRight", Menu::Main, {0, 75, 0, 77}, 1},
    {"MainCapitalM", Menu::Main, {'M'}, 2},
    {"MainCapitalK", Menu::Main, {'K'}, 3},
    {"MainLowerCaseLettersDoNothing", Menu::Main, {'m', 'k', 'h', 'p'}, 1},
    {"MainUpArrowDoesNothing", Menu::Main, {0, 72}, 1},
    {"MainDownArrowDoesNothing", Menu::Main, {0, 77, 0, 80}, 2},
    {"MainCapitalHAndPDoNothing", Menu::Main, {'H', 'P'}, 1},
    {"MainCodeZeroAloneDoesNothing", Menu::Main, {0, 0}, 1},
    {"MainRAndADoNotMoveTheHighlight", Menu::Main, {'R', 'A'}, 1},
    {"InfoStartsOnItem1", Menu::Info, {}, 1},
    {"InfoDownArrow", Menu::Info, {0, 80}, 2},
    {"InfoDownArrowThriceWrapsTo1", Menu::Info, {0, 80, 0, 80, 0, 80}, 1},
    {"InfoUpArrowFrom1WrapsToAbort", Menu::Info, {0, 72}, 3},
    {"InfoDownArrowFromAbortWrapsTo1", Menu::Info, {0, 72, 0, 80}, 1},
    {"InfoCapitalP", Menu::Info, {'P'}, 2},
    {"InfoCapitalH", Menu::Info, {'H'}, 3},
    {"InfoLowerCaseLettersDoNothing", Menu::Info, {'h', 'p', 'k', 'm'}, 1},
    {"InfoLeftAndRightArrowsDoNothing", Menu::Info, {0, 75, 0, 77}, 1},
    {"InfoCapitalKAndMDoNothing", Menu::Info, {'P', 'K', 'M'}, 2},
    {"InfoRAndADoNotMoveTheHighlight", Menu::Info, {'R', 'A'}, 1},
};

class MenuKeys : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, MoveTheHighlightAsTheTableSaysWithAClickPerCode) {
  const KeyCase& c = GetParam();
  Device().AddKeys(c.codes);

  Outcome outcome = RunMenu(c.menu);

  ASSERT_TRUE(outcome.waiting) << "the " << MenuName(c.menu) << " menu did not wait for a key";
  EXPECT_EQ(CodesRead(), c.codes.size());
  EXPECT_TRUE(OneClickAfterEachCodeRead());
  EXPECT_EQ(DrawState.Choice, c.lit);
  if (!c.codes.empty()) {
    EXPECT_EQ(DrawState.LastKey, c.codes.back());
  }
  // What the display showed while the menu waited: every item redrawn, the
  // cursor parked in the corner.
  const ScreenModel& shown = Device().LastPresented();
  EXPECT_TRUE(ShowsMenu(shown, Items(c.menu), c.lit));
  EXPECT_EQ(shown.CursorColumn(), 80);
  EXPECT_EQ(shown.CursorRow(), 25);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuKeys, ::testing::ValuesIn(kKeyCases),
                         RowName());

// ---- The quit codes ---------------------------------------------------------

struct QuitCase {
  const char* name;
  Menu menu;
  Codes codes;  // the last one quits; a code after it must stay unread
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

const QuitCase kQuitCases[] = {
    {"MainCtrlP", Menu::Main, {16}},
    {"MainMinus", Menu::Main, {45}},
    {"MainAltQ", Menu::Main, {0, 16}},
    {"MainAltX", Menu::Main, {0, 45}},
    {"MainEsc", Menu::Main, {27}},
    {"MainEscOnItem2", Menu::Main, {0, 77, 27}},
    {"MainEnterOnQuitToDos", Menu::Main, {0, 77, 0, 77, 13}},
    {"MainEnterOnQuitToDosByLeft", Menu::Main, {0, 75, 13}},
    {"InfoCtrlP", Menu::Info, {16}},
    {"InfoMinus", Menu::Info, {45}},
    {"InfoAltQ", Menu::Info, {0, 16}},
    {"InfoAltXOnAbort", Menu::Info, {0, 72, 0, 45}},
};

class MenuQuits : public MenuTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(MenuQuits, EndTheProgramWithTheNoticeAndExitCode1) {
  const QuitCase& c = GetParam();
  Device().AddKeys(c.codes);
  Device().AddKeys({77});

  Outcome outcome = RunMenu(c.menu);

  ASSERT_TRUE(outcome.exit.has_value()) << "the program did not end";
  EXPECT_EQ(outcome.exit->code, 1);
  EXPECT_EQ(CodesRead(), c.codes.size());
  EXPECT_EQ(Device().KeysLeft(), 1u);
  EXPECT_TRUE(OneClickAfterEachCodeRead());
  const ScreenModel& screen = Shown();
  EXPECT_TRUE(TextAt(screen, 1, 1, kNotice, 8, 0));
  EXPECT_TRUE(RunAt(screen, 15, 1, 80, ' ', 8, 0)) << "the menu is still on screen";
  std::string farewell(outcome.exit->farewell.begin(), outcome.exit->farewell.end());
  EXPECT_EQ(farewell, kNotice + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, MenuQuits, ::testing::ValuesIn(kQuitCases),
                         RowName());

// ---- Esc and Enter ----------------------------------------------------------

class InfoMenuEsc : public MenuTest, public ::testing::WithParamInterface<Codes> {};

TEST_P(InfoMenuEsc, ReturnsChoice3AtOnceWhateverItemWasLit) {
  Codes codes = GetParam();
  const int lit = codes.size() < 2 ? 1 : codes[1] == 80 ? 2 : 3;
  codes.push_back(27);
  Device().AddKeys(codes);
  Device().AddKeys({13});

  Outcome outcome = RunMenu(Menu::Info);

  ASSERT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(DrawState.Choice, 3);
  EXPECT_EQ(Device().KeysLeft(), 1u) << "read past the Esc";
  EXPECT_TRUE(OneClickAfterEachCodeRead());
  // Nothing was redrawn after the Esc: the item lit before it still is.
  EXPECT_TRUE(ShowsMenu(Shown(), kInfoMenu, lit));
}

INSTANTIATE_TEST_SUITE_P(FromEachItem, InfoMenuEsc,
                         ::testing::Values(Codes{}, Codes{0, 80}, Codes{0, 72}));

TEST_F(MenuTest, InfoEnterOnAbortReturnsChoice3AsEscDoes) {
  Device().AddKeys({0, 72, 13});
  Device().AddKeys({'x'});
  Outcome outcome = RunMenu(Menu::Info);
  ASSERT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(Device().KeysLeft(), 1u);
  EXPECT_TRUE(OneClickAfterEachCodeRead());
  EXPECT_TRUE(ShowsMenu(Shown(), kInfoMenu, 3));
}

// The screens that Enter leads to are checked cell by cell in their own
// tests; here it is enough to see that each was reached and came back.

TEST_F(MenuTest, MainEnterOnAboutRunsTheInfoPanelAndReturnsWhenItCloses) {
  // Enter opens the panel; the panel's own menu takes the Esc and closes it.
  Device().AddKeys({13, 27});
  Outcome outcome = RunMenu(Menu::Main);
  ASSERT_TRUE(outcome.returned) << (outcome.waiting ? "waited for a key" : "ended");
  EXPECT_EQ(CodesRead(), 2u);
  // The panel is left on screen, its menu as it stood at the Esc.
  EXPECT_TRUE(ShowsMenu(Shown(), kInfoMenu, 1));
  EXPECT_EQ(DrawState.Choice, 3);
}

TEST_F(MenuTest, MainEnterOnQenSolveRunsTheCompanionOnceAndReturns) {
  Device().AddKeys({0, 77, 13});
  Outcome outcome = RunMenu(Menu::Main);
  ASSERT_TRUE(outcome.returned) << (outcome.waiting ? "waited for a key" : "ended");
  ASSERT_EQ(Device().ChildRuns().size(), 1u);
  EXPECT_EQ(Device().ChildRuns()[0].path, "HNTRUN.COM");
  EXPECT_TRUE(OneClickAfterEachCodeRead());
}

TEST_F(MenuTest, InfoEnterOnReadInfoShowsTheSheetAndReturnsChoice1) {
  // The sheet ends at its any-key prompt, which takes the 'x'.
  Device().AddKeys({13, 'x'});
  Outcome outcome = RunMenu(Menu::Info);
  ASSERT_TRUE(outcome.returned) << (outcome.waiting ? "waited for a key" : "ended");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(DrawState.Choice, 1);
  EXPECT_EQ(CodesRead(), 2u);
  EXPECT_EQ(DrawState.LastKey, 'x');
  EXPECT_FALSE(ShowsMenu(Shown(), kInfoMenu, 1)) << "the sheet was not drawn";
}

TEST_F(MenuTest, InfoEnterOnCreditsPlaysThemAndReturnsChoice2) {
  // The credits' first checkpoint takes the Esc and cuts them short.
  Device().AddKeys({0, 80, 13, 27});
  Outcome outcome = RunMenu(Menu::Info);
  ASSERT_TRUE(outcome.returned) << (outcome.waiting ? "waited for a key" : "ended");
  EXPECT_EQ(outcome.result, 2);
  EXPECT_EQ(DrawState.Choice, 2);
  EXPECT_EQ(CodesRead(), 4u);
  EXPECT_EQ(DrawState.LastKey, 27);
  EXPECT_FALSE(ShowsMenu(Shown(), kInfoMenu, 2)) << "the credits were not drawn";
}

}  // namespace
