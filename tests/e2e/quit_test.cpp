// Every way out of the program: the exit code, the line left on the user's
// screen, and the terminal's settings as they were before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

constexpr const char* kNotice = "Thank you for using TGP v2.0 by Quorvalindesk Embrelon Nestvar.";

struct QuitPath {
  const char* name;
  // Keys by tmux's names, sent one after another from the title screen...
  std::vector<const char*> keys;
  // ...or raw bytes, as a terminal sends Alt and Ctrl combinations.
  std::vector<unsigned char> bytes;
  int exit_code;
  const char* left_on_screen;
};

void PrintTo(const QuitPath& path, std::ostream* out) { *out << path.name; }

class QuitTest : public ::testing::TestWithParam<QuitPath> {};

// The line left after the program is written in the terminal's own colours.
std::string MismatchOfFarewell(const TerminalScreen& screen, const std::string& text) {
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    const std::string line = screen.RowText(row);
    const std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    // The text is ASCII, so its byte offset is its column.
    for (std::size_t k = 0; k < text.size(); ++k) {
      const TerminalCell& cell = screen.At(static_cast<int>(at + k) + 1, row);
      if (cell.fg != kDefaultColour || cell.bg != kDefaultColour || cell.blink) {
        return "\"" + text + "\" is not in the default colours:\n" + screen.RowPicture(row);
      }
    }
    return {};
  }
  return "no row holds \"" + text + "\"";
}

TEST_P(QuitTest, EndsWithItsCodeItsLineAndTheTerminalRestored) {
  const QuitPath& path = GetParam();
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  EXPECT_TRUE(tgp.TerminalModes().alternate_screen);
  for (const char* key : path.keys) tgp.SendKeys({key});
  // A sequence arrives in one piece, as from a terminal.
  if (!path.bytes.empty()) tgp.SendBytes(path.bytes);

  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << "still running\n" << tgp.Capture().Picture();
  EXPECT_EQ(*exit_code, path.exit_code);

  // The user's own screen is back, with the line under what was there.
  EXPECT_TRUE(tgp.WaitFor([&](const TerminalScreen& screen) -> std::string {
    if (screen.RowText(1).find(kUserScreenLine) == std::string::npos) {
      return "the user's screen is not back";
    }
    if (screen.RowText(2).find(path.left_on_screen) != 0) {
      return "row 2 does not start with \"" + std::string(path.left_on_screen) + "\"";
    }
    return MismatchOfFarewell(screen, path.left_on_screen);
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
    ::testing::Values(QuitPath{"Minus", {"-"}, {}, 1, kNotice},
                      QuitPath{"Esc", {"Escape"}, {}, 1, kNotice},
                      QuitPath{"CtrlP", {}, {0x10}, 1, kNotice},
                      QuitPath{"AltQ", {}, {0x1b, 'q'}, 1, kNotice},
                      QuitPath{"AltX", {}, {0x1b, 'x'}, 1, kNotice},
                      QuitPath{"EnterOnQuitToDos", {"Left", "Enter"}, {}, 1, kNotice},
                      QuitPath{"CtrlC", {"C-c"}, {}, 255, "^C"}),
    [](const ::testing::TestParamInfo<QuitPath>& info) { return std::string(info.param.name); });

}  // namespace
