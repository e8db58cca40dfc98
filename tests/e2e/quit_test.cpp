// Every way out of the program, from the screens where it can be taken: the
// exit code, the line left on the user's screen, and the terminal's settings
// and modes as they were before.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "support/test_names.h"
#include "tmux_session.h"

namespace {

constexpr const char* kNotice = "Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.";

enum class Start { kIntro, kTitle, kInfoPanel, kPrompt, kCredits };

struct QuitPath {
  const char* name;
  Start start;
  // Keys by tmux's names, sent one after another...
  std::vector<const char*> keys;
  // ...or raw bytes, as a terminal sends Alt and Ctrl combinations...
  std::vector<unsigned char> bytes;
  // ...or a signal from outside.
  int signal;
  int exit_code;
  // Empty when nothing is written after the program's screen is gone.
  const char* left_on_screen;
};

// Brings the program to where the path starts.
void GoTo(TmuxSession& tgp, Start start) {
  if (start == Start::kIntro) {
    ASSERT_TRUE(tgp.WaitForCells({Text(16, 34, "presentation", 8, 0)}));
    return;
  }
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  if (start == Start::kTitle) return;
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  if (start == Start::kPrompt) {
    tgp.SendKeys({"Enter"});
    ASSERT_TRUE(tgp.WaitForCells({Text(22, 27, " Press Any Key to Proceed ", 14, 0)}));
  } else if (start == Start::kCredits) {
    tgp.SendKeys({"Down", "Enter"});
    ASSERT_TRUE(tgp.WaitForCells({Text(12, 25, " Quorvalindesk Embrelon Nestvar ", 0, 7)}));
  }
}

void PrintTo(const QuitPath& path, std::ostream* out) { *out << path.name; }

class QuitTest : public ::testing::TestWithParam<QuitPath> {};

// The line left after the program, at the start of `row`, in the terminal's
// own colours.
std::string MismatchOfFarewell(const TerminalScreen& screen, int row, const std::string& text) {
  if (screen.RowText(row).find(text) != 0) {
    return "row " + std::to_string(row) + " does not start with \"" + text + "\"";
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    const TerminalCell& cell = screen.At(static_cast<int>(k) + 1, row);
    if (cell.fg != kDefaultColour || cell.bg != kDefaultColour || cell.blink) {
      return "\"" + text + "\" is not in the default colours:\n" + screen.RowPicture(row);
    }
  }
  return {};
}

TEST_P(QuitTest, EndsWithItsCodeItsLineAndTheTerminalRestored) {
  const QuitPath& path = GetParam();
  TmuxSession tgp;
  GoTo(tgp, path.start);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  for (const char* key : path.keys) tgp.SendKeys({key});
  // A sequence arrives in one piece, as from a terminal.
  if (!path.bytes.empty()) tgp.SendBytes(path.bytes);
  if (path.signal != 0) {
    ASSERT_TRUE(tgp.SignalProgram(path.signal));
  }

  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << "still running\n" << tgp.Capture().Picture();
  EXPECT_EQ(*exit_code, path.exit_code);

  // The user's own screen is back, with the line under what was there.
  EXPECT_TRUE(tgp.WaitFor([&](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) == std::string::npos) {
      return "the user's screen is not back";
    }
    const std::string blank_row(TerminalScreen::kColumns, ' ');
    for (int row = 3; row <= TerminalScreen::kRows; ++row) {
      if (screen.RowText(row) != blank_row) return "more written, on row " + std::to_string(row);
    }
    const std::string line = path.left_on_screen;
    if (line.empty()) return screen.RowText(2) == blank_row ? std::string() : "row 2 is not blank";
    return MismatchOfFarewell(screen, 2, line);
  }));
  const TmuxSession::Modes modes = tgp.TerminalModes();
  EXPECT_FALSE(modes.alternate_screen);
  EXPECT_TRUE(modes.cursor_visible);
  EXPECT_FALSE(modes.application_cursor_keys);
  EXPECT_FALSE(modes.application_keypad);
  EXPECT_FALSE(tgp.SttyBefore().empty());
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, QuitTest,
    ::testing::Values(
        QuitPath{"Minus", Start::kTitle, {"-"}, {}, 0, 1, kNotice},
        QuitPath{"Esc", Start::kTitle, {"Escape"}, {}, 0, 1, kNotice},
        QuitPath{"CtrlP", Start::kTitle, {}, {0x10}, 0, 1, kNotice},
        QuitPath{"AltQ", Start::kTitle, {}, {0x1b, 'q'}, 0, 1, kNotice},
        QuitPath{"AltX", Start::kTitle, {}, {0x1b, 'x'}, 0, 1, kNotice},
        QuitPath{"EnterOnQuitToDos", Start::kTitle, {"Left", "Enter"}, {}, 0, 1, kNotice},
        QuitPath{"MinusInInfoPanel", Start::kInfoPanel, {"-"}, {}, 0, 1, kNotice},
        QuitPath{"AltXInInfoPanel", Start::kInfoPanel, {}, {0x1b, 'x'}, 0, 1, kNotice},
        // The prompt takes the 0 of Alt+X; the info menu, drawn again, the 45.
        QuitPath{"AltXAtThePrompt", Start::kPrompt, {}, {0x1b, 'x'}, 0, 1, kNotice},
        QuitPath{"CtrlC", Start::kTitle, {"C-c"}, {}, 0, 255, "^C"},
        QuitPath{"CtrlCInInfoPanel", Start::kInfoPanel, {"C-c"}, {}, 0, 255, "^C"},
        // Taken once the intro's tones have ended.
        QuitPath{"CtrlCInIntro", Start::kIntro, {"C-c"}, {}, 0, 255, "^C"},
        QuitPath{"CtrlCInCredits", Start::kCredits, {"C-c"}, {}, 0, 255, "^C"},
        QuitPath{"CtrlCAtThePrompt", Start::kPrompt, {"C-c"}, {}, 0, 255, "^C"},
        QuitPath{"SigintFromOutside", Start::kTitle, {}, {}, SIGINT, 255, "^C"},
        QuitPath{"Sigterm", Start::kTitle, {}, {}, SIGTERM, 128 + SIGTERM, ""},
        QuitPath{"Sigquit", Start::kTitle, {}, {}, SIGQUIT, 128 + SIGQUIT, ""},
        QuitPath{"SigtermInCredits", Start::kCredits, {}, {}, SIGTERM, 128 + SIGTERM, ""}),
    RowName());

}  // namespace
