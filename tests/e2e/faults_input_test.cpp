// Hostile keyboard input pasted at the menus in one piece: bytes that mean
// nothing, invalid and overlong UTF-8, truncated and overlong escape
// sequences, glyphs whose code page 437 codes are control keys. None of it
// may stop the program, and every key among it counts, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "tmux_session.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Append(Bytes& to, std::string_view bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Pieces that decode to no code a menu acts on: each leaves nothing held
// behind it, so the key after it decodes as it stands.
std::vector<std::string> Junk() {
  std::vector<std::string> pieces = {
      "\x80", "\xBF", "\xFE", "\xFF", "\xC0\xAF",          // bad leads, an overlong '/'
      "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80",  // overlong forms, a surrogate
      "\xF4\x90\x80\x80",                                  // past U+10FFFF
      "\xE2\x86z",                                         // a character cut short
      "\xE2\x86\x90",  // a pasted left arrow glyph: code page 437 27, Esc
      "\xE2\x96\xBA",  // a right pointer glyph: 16, a quit code
      "\xC3\xA9",      // e acute: code 130, which no menu uses
      "\x1B[1;\x01",   // a sequence cut short by a control
      "\x1B[9\xC3\xA9",                 // ... and by a character
      "\x1B[999999999999~",             // a key number too large
      "\x1B[?1;2c",                     // a report, not a key
      "\x1B[M !!",                      // a mouse report
      "\x1B]0;title\x07",               // a title string, as a stray paste
      "\x1BOz",                         // an unknown application key
      "\x1B[[z",                        // an unknown Linux console key
      "\x1B[1;5z",                      // a modified unknown key
  };
  // An overlong sequence: more bytes than any key, then its final byte.
  std::string overlong = "\x1B[";
  for (int i = 0; i < 40; ++i) overlong += "1;";
  pieces.push_back(overlong + "~");
  return pieces;
}

// `moves` copies of `key` with junk around and between them, several
// thousand bytes in all, in a fixed random order.
Bytes KeysInJunk(char key, int moves, unsigned seed) {
  std::mt19937 random(seed);
  const std::vector<std::string> junk = Junk();
  Bytes bytes;
  for (int i = 0; i < moves; ++i) {
    for (int k = 0; k < 5; ++k) Append(bytes, junk[random() % junk.size()]);
    bytes.push_back(static_cast<unsigned char>(key));
  }
  for (const std::string& piece : junk) Append(bytes, piece);
  return bytes;
}

void ExpectTerminalRestored(TmuxSession& tgp) {
  EXPECT_TRUE(tgp.WaitFor([](const TerminalScreen& screen) {
    return screen.RowText(1).find(kUserScreenLine) == 0 ? std::string()
                                                        : "the user's screen is not back";
  }));
  EXPECT_TRUE(tgp.TerminalModes().cursor_visible);
  EXPECT_FALSE(tgp.TerminalModes().alternate_screen);
  EXPECT_EQ(tgp.SttyAfter(), tgp.SttyBefore());
}

TEST(HostileInput, EveryMoveInAPasteOfJunkCountsAndTheQueueKeepsItsOrder) {
  TmuxSession tgp(SessionOptions{.companion = Companion::kScript, .companion_script = "exit 0\n"});
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  // 100 moves right from the first item light the second, and Enter there
  // runs the companion; one move lost or doubled would open the info panel
  // or quit. The two moves after Enter wait for the title that follows it.
  Bytes paste = KeysInJunk('M', 100, 1);
  ASSERT_GT(paste.size(), 2000u);
  Append(paste, "\r");
  Append(paste, "\x1B[C\x1BOC");  // Right in its normal and application forms
  tgp.SendBytes(paste);
  // The highlight passes every item while the moves are read, so the
  // companion is waited for first, then the fresh title after it.
  ASSERT_TRUE(tgp.WaitFor([&](const TerminalScreen&) {
    return tgp.CompanionScriptRan() ? std::string() : "the companion has not run";
  }));
  EXPECT_TRUE(tgp.WaitForCells(TitleWithMenu(3)));
  tgp.SendKeys({"-"});
  EXPECT_EQ(tgp.WaitForExit(), 1);
  ExpectTerminalRestored(tgp);
}

TEST(HostileInput, InTheInfoMenuTheMovesCountAcrossJunkAndALoneEscEndsIt) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  tgp.SendKeys({"Enter"});
  ASSERT_TRUE(tgp.WaitForCells(InfoPanelWithMenu(1)));
  // 100 moves down light the second item (the credits); Up then lights the
  // first, and a last Up the third, "ABORT": Enter there goes back to the
  // title. Any other count would start the release sheet or the credits.
  Bytes paste = KeysInJunk('P', 100, 2);
  Append(paste, "\x1B[A\x1BOA\r");
  tgp.SendBytes(paste);
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  // A lone Esc as the very last byte of a paste: the title screen's quit.
  Bytes esc_last = KeysInJunk('M', 2, 3);
  esc_last.push_back(0x1B);
  tgp.SendBytes(esc_last);
  EXPECT_EQ(tgp.WaitForExit(), 1);
  ExpectTerminalRestored(tgp);
}

class RandomBytesTest : public ::testing::TestWithParam<unsigned> {};

// Whatever random keys do (quit, open a screen, run the companion), the
// program stays in one piece and Ctrl+C still ends it.
TEST_P(RandomBytesTest, NeverCrashesNorHangsAndCtrlCStillEndsIt) {
  TmuxSession tgp;
  ASSERT_TRUE(tgp.WaitForCells(TitleWithMenu(1)));
  std::mt19937 random(GetParam());
  Bytes bytes(600);
  std::generate(bytes.begin(), bytes.end(), [&] {
    unsigned char byte = 0;
    do {
      byte = static_cast<unsigned char>(random());
    } while (byte == 0x03);  // Ctrl+C comes last, on its own
    return byte;
  });
  tgp.SendBytes(bytes);
  // The program keeps reading: a last Ctrl+C is taken at the next key read
  // or screen write (within the credits, when the next letter is typed).
  tgp.SendBytes({0x03});
  const auto exit_code = tgp.WaitForExit();
  ASSERT_TRUE(exit_code.has_value()) << "hangs\n" << tgp.Capture().Picture();
  EXPECT_TRUE(*exit_code == 1 || *exit_code == 255) << "exit code " << *exit_code;
  ExpectTerminalRestored(tgp);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomBytesTest, ::testing::Values(11u, 12u, 13u));

}  // namespace
