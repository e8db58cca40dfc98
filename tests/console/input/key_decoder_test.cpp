#include "console/input/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/terminal_bytes.h"

namespace {

using Codes = std::vector<std::uint8_t>;

struct Row {
  const char* name;
  std::string bytes;
  Codes codes;
  bool ctrl_break = false;
};

// The openers of the strings a terminal sends beside DCS and OSC, the
// 8-bit terminator, and text full of the quit key "-" and the letters that
// move a menu's highlight.
const std::string kApc = "\x1b_";
const std::string kPm = "\x1b^";
const std::string kSos = "\x1bX";
const std::string kSt8 = "\x9c";
const std::string kKeysInText = "-KMHP-";

struct Decoded {
  Codes codes;
  bool ctrl_break = false;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

void PrintTo(const Decoded& decoded, std::ostream* out) {
  *out << "codes {";
  for (std::uint8_t code : decoded.codes) *out << ' ' << int(code);
  *out << " }" << (decoded.ctrl_break ? " with Ctrl-Break" : "");
}

// Feeds the pieces in order, then lets the Esc timeout pass.
Decoded Decode(const std::vector<std::span<const std::uint8_t>>& pieces) {
  KeyDecoder decoder;
  Decoded out;
  for (auto piece : pieces) decoder.Feed(piece, out.codes, out.ctrl_break);
  decoder.Timeout(out.codes);
  EXPECT_FALSE(decoder.Pending()) << "nothing is held after the timeout";
  return out;
}

Decoded Whole(const std::string& bytes) { return Decode({AsBytes(bytes)}); }

Decoded ByteByByte(const std::string& bytes) {
  std::vector<std::span<const std::uint8_t>> pieces;
  for (std::size_t i = 0; i < bytes.size(); ++i) pieces.push_back(AsBytes(bytes, i, 1));
  return Decode(pieces);
}

Decoded SplitAt(const std::string& bytes, std::size_t at) {
  return Decode({AsBytes(bytes, 0, at), AsBytes(bytes, at)});
}

Codes Ext(std::uint8_t scan) { return {0, scan}; }

Codes Cat(std::initializer_list<Codes> parts) {
  Codes all;
  for (const Codes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Cursor keys, normal and application forms.
      {"CSI Up", kCsi + "A", Ext(72)},
      {"CSI Down", kCsi + "B", Ext(80)},
      {"CSI Right", kCsi + "C", Ext(77)},
      {"CSI Left", kCsi + "D", Ext(75)},
      {"SS3 Up", kSs3 + "A", Ext(72)},
      {"SS3 Down", kSs3 + "B", Ext(80)},
      {"SS3 Right", kSs3 + "C", Ext(77)},
      {"SS3 Left", kSs3 + "D", Ext(75)},
      // Home and End in their xterm, VT220/Linux and rxvt forms.
      {"Home VT220", kCsi + "1~", Ext(71)},
      {"Home xterm", kCsi + "H", Ext(71)},
      {"Home SS3", kSs3 + "H", Ext(71)},
      {"Home rxvt", kCsi + "7~", Ext(71)},
      {"End VT220", kCsi + "4~", Ext(79)},
      {"End xterm", kCsi + "F", Ext(79)},
      {"End SS3", kSs3 + "F", Ext(79)},
      {"End rxvt", kCsi + "8~", Ext(79)},
      {"PgUp", kCsi + "5~", Ext(73)},
      {"PgDn", kCsi + "6~", Ext(81)},
      {"Insert", kCsi + "2~", Ext(82)},
      {"Delete", kCsi + "3~", Ext(83)},
      // Function keys.
      {"F1-F4 SS3", kSs3 + "P" + kSs3 + "Q" + kSs3 + "R" + kSs3 + "S",
       Cat({Ext(59), Ext(60), Ext(61), Ext(62)})},
      {"F1-F4 rxvt", kCsi + "11~" + kCsi + "12~" + kCsi + "13~" + kCsi + "14~",
       Cat({Ext(59), Ext(60), Ext(61), Ext(62)})},
      {"F1-F5 Linux console",
       kCsi + "[A" + kCsi + "[B" + kCsi + "[C" + kCsi + "[D" + kCsi + "[E",
       Cat({Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)})},
      {"F5-F10", kCsi + "15~" + kCsi + "17~" + kCsi + "18~" + kCsi + "19~" + kCsi + "20~" +
                     kCsi + "21~",
       Cat({Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68)})},
      // Modified keys give the plain key.
      {"Ctrl+Up xterm", kCsi + "1;5A", Ext(72)},
      {"Shift+Home xterm", kCsi + "1;2H", Ext(71)},
      {"Ctrl+PgUp xterm", kCsi + "5;5~", Ext(73)},
      {"Ctrl+F1 xterm", kCsi + "1;5P", Ext(59)},
      {"Ctrl+Left old xterm", kSs3 + "5D", Ext(75)},
      {"Shift+Up rxvt", kCsi + "a", Ext(72)},
      {"Ctrl+Down rxvt", kSs3 + "b", Ext(80)},
      {"Ctrl+PgDn rxvt", kCsi + "6^", Ext(81)},
      {"Shift+Insert rxvt", kCsi + "2$", Ext(82)},
      {"Ctrl+Shift+Delete rxvt", kCsi + "3@", Ext(83)},
      // Keypad in application mode gives its characters.
      {"keypad Enter", kSs3 + "M", {13}},
      {"keypad minus", kSs3 + "m", {'-'}},
      {"keypad digits", kSs3 + "p" + kSs3 + "y", {'0', '9'}},
      // Alt+letter in either case.
      {"Alt+letters qwerty row",
       kEsc + "q" + kEsc + "w" + kEsc + "e" + kEsc + "r" + kEsc + "t" + kEsc + "y" + kEsc + "u" +
           kEsc + "i" + kEsc + "o" + kEsc + "p",
       Cat({Ext(16), Ext(17), Ext(18), Ext(19), Ext(20), Ext(21), Ext(22), Ext(23), Ext(24),
            Ext(25)})},
      {"Alt+letters home row",
       kEsc + "a" + kEsc + "s" + kEsc + "d" + kEsc + "f" + kEsc + "g" + kEsc + "h" + kEsc + "j" +
           kEsc + "k" + kEsc + "l",
       Cat({Ext(30), Ext(31), Ext(32), Ext(33), Ext(34), Ext(35), Ext(36), Ext(37), Ext(38)})},
      {"Alt+letters bottom row",
       kEsc + "z" + kEsc + "x" + kEsc + "c" + kEsc + "v" + kEsc + "b" + kEsc + "n" + kEsc + "m",
       Cat({Ext(44), Ext(45), Ext(46), Ext(47), Ext(48), Ext(49), Ext(50)})},
      {"Alt+capital letters", kEsc + "Q" + kEsc + "X" + kEsc + "M", Cat({Ext(16), Ext(45), Ext(50)})},
      {"Alt+Shift+O is Esc O then silence", kSs3, Ext(24)},
      {"Alt+digit has no code", kEsc + "1" + "x", {'x'}},
      {"Alt+non-ASCII character has no code", kEsc + "\xc3\xa9" + "x", {'x'}},
      // Single bytes.
      {"lone Esc", kEsc, {27}},
      {"Enter", "\r", {13}},
      {"Ctrl+J", "\n", {10}},
      {"Tab", "\t", {9}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as Ctrl+H", "\x08", {8}},
      {"Ctrl+A, Ctrl+P, Ctrl+Z", "\x01\x10\x1a", {1, 16, 26}},
      {"Ctrl+C is Ctrl-Break, not a code", "a\x03" "b", {'a', 'b'}, true},
      {"NUL and Ctrl+backslash..underscore dropped", std::string("\0\x1c\x1d\x1e\x1f", 5), {}},
      {"printable ASCII", " Az09-~", {' ', 'A', 'z', '0', '9', '-', '~'}},
      {"keys keep typing order", "a" + kCsi + "A" + "b" + kEsc + "x" + "c",
       Cat({{'a'}, Ext(72), {'b'}, Ext(45), {'c'}})},
      // UTF-8 characters of the upper half.
      {"e acute", "\xc3\xa9", {130}},
      // What a stock xterm sends for Alt+Q where Alt sets the eighth bit: a
      // character, not the quit key (the program asks for Esc q instead).
      {"n tilde", "\xc3\xb1", {164}},
      {"full block", "\xe2\x96\x88", {219}},
      {"light shade", "\xe2\x96\x91", {176}},
      {"horizontal line", "\xe2\x94\x80", {196}},
      {"no-break space", "\xc2\xa0", {255}},
      {"sharp s", "\xc3\x9f", {225}},
      {"Greek beta for 225", "\xce\xb2", {225}},
      // Glyphs of the lower half never become codes.
      {"left arrow glyph is not Esc", "\xe2\x86\x90", {}},
      {"right arrow glyph is not Ctrl+Z", "\xe2\x86\x92", {}},
      {"smiley glyph", "\xe2\x98\xba", {}},
      {"house glyph is not Backspace", "\xe2\x8c\x82", {}},
      {"character outside the code page", "\xe2\x82\xac" "\xf0\x9f\x98\x80" "x", {'x'}},
      // Invalid UTF-8 is dropped, and what follows it survives.
      {"lone continuation byte", "\x80" "a", {'a'}},
      {"overlong two-byte slash", "\xc0\xaf" "a", {'a'}},
      {"overlong three-byte", "\xe0\x80\x80" "a", {'a'}},
      {"surrogate", "\xed\xa0\x80" "a", {'a'}},
      {"past U+10FFFF", "\xf4\x90\x80\x80" "a", {'a'}},
      {"bytes never in UTF-8", "\xf5\xfe\xff" "a", {'a'}},
      {"truncated character then a letter", "\xc3" "a", {'a'}},
      {"truncated character then a key", "\xe2\x96" + kCsi + "A", Ext(72)},
      {"truncated character at the end", "\xe2\x96", {}},
      // Unknown sequences are swallowed whole.
      {"Shift+Tab", kCsi + "Z" + "x", {'x'}},
      {"F11 and F12", kCsi + "23~" + kCsi + "24~" + "x", {'x'}},
      {"unknown number", kCsi + "99~" + "x", {'x'}},
      {"unknown Linux form", kCsi + "[Z" + "x", {'x'}},
      {"unknown SS3 form", kSs3 + "E" + "x", {'x'}},
      {"device attributes report", kCsi + "?1;2c" + "x", {'x'}},
      {"SGR mouse report", kCsi + "<0;10;5M" + kCsi + "<0;10;5m" + "x", {'x'}},
      {"old mouse report", kCsi + "M !!" + "x", {'x'}},
      {"bracketed paste", kCsi + "200~" + "hi" + kCsi + "201~", {'h', 'i'}},
      {"unfinished CSI at the end", kCsi + "1;5", {}},
      {"Esc [ at the end", kCsi, {}},
      {"overlong parameters", kCsi + std::string(100, '1') + "A" + "z", {'z'}},
      {"overlong parameters at the end", kCsi + std::string(100, ';'), {}},
      {"overlong parameters cut by Enter", kCsi + std::string(100, '5') + "\r" + "z", {13, 'z'}},
      // Esc followed by Esc or another control byte: the Esc is Esc.
      {"Esc Esc", kEsc + kEsc, {27, 27}},
      {"Esc Esc Esc", kEsc + kEsc + kEsc, {27, 27, 27}},
      {"Esc then Up", kEsc + kCsi + "A", Cat({{27}, Ext(72)})},
      {"Esc then Enter", kEsc + "\r", {27, 13}},
      {"Esc then Backspace", kEsc + "\x7f", {27, 8}},
      {"Esc then an invalid byte", kEsc + "\xff", {27}},
      {"Esc then Ctrl+C", kEsc + "\x03", {27}, true},
      {"Ctrl+C inside a sequence", kCsi + "1;\x03" + "A", {'A'}, true},
      {"Enter cuts a sequence short", kCsi + "1\r", {13}},
      {"Esc O then Enter is Alt+O, Enter", kSs3 + "\r", Cat({Ext(24), {13}})},
      {"Esc starts anew inside a character", "\xe2" + kEsc + "x", Ext(45)},
      // Strings the terminal sends are swallowed whole, and the key after
      // them comes through.
      {"DCS status reply", kDcs + "1$r0;" + kKeysInText + "m" + kSt + "x", {'x'}},
      {"DCS capability reply", kDcs + "1+r6B75=" + kKeysInText + kSt + kCsi + "B", Ext(80)},
      {"DCS ended by BEL", kDcs + "q" + kKeysInText + kBel + "x", {'x'}},
      {"OSC colour reply ended by BEL", kOsc + "11;rgb:0000/" + kKeysInText + kBel + "x", {'x'}},
      {"OSC title report ended by ST", kOsc + "l" + kKeysInText + " title" + kSt + "x", {'x'}},
      {"APC graphics reply", kApc + "Gi=1;" + kKeysInText + kSt + "x", {'x'}},
      {"PM", kPm + kKeysInText + kSt + "x", {'x'}},
      {"SOS", kSos + kKeysInText + kSt + "x", {'x'}},
      {"8-bit DCS", "\x90" "1$r" + kKeysInText + kSt8 + "x", {'x'}},
      {"8-bit OSC", "\x9d" "0;" + kKeysInText + kSt8 + "x", {'x'}},
      {"8-bit APC", "\x9f" "G" + kKeysInText + kSt8 + "x", {'x'}},
      {"8-bit PM", "\x9e" + kKeysInText + kSt8 + "x", {'x'}},
      {"8-bit SOS", "\x98" + kKeysInText + kSt8 + "x", {'x'}},
      {"8-bit OSC ended by BEL", "\x9d" "0;" + kKeysInText + kBel + "x", {'x'}},
      {"8-bit opener, 7-bit ST", "\x90" + kKeysInText + kSt + "x", {'x'}},
      {"7-bit opener, 8-bit ST", kOsc + "0;" + kKeysInText + kSt8 + "x", {'x'}},
      {"C1 controls in UTF-8", "\xc2\x9d" "0;" + kKeysInText + "\xc2\x9c" "x", {'x'}},
      {"strings back to back", kDcs + "1$r-" + kSt + kOsc + "0;K" + kBel + kApc + "M" + kSt + "x",
       {'x'}},
      {"keys before and after", "M" + kOsc + "0;" + kKeysInText + kBel + "K", {'M', 'K'}},
      {"title in UTF-8 with a 0x9c byte in its characters",
       kOsc + "l\xe2\x9c\x94" + kKeysInText + "\xc5\x9c" + kSt + "x", {'x'}},
      {"controls in a string are text", kOsc + "0;\r\n\t\x10\x7f" + kKeysInText + kBel + "x",
       {'x'}},
      {"Ctrl+C in a string is Ctrl-Break, and the string goes on",
       kOsc + "0;-\x03K" + kBel + "x", {'x'}, true},
      // CAN and SUB cut a string short; typed alone they are Ctrl+X and Ctrl+Z.
      {"CAN ends a string", kOsc + "0;" + kKeysInText + "\x18" "x", {'x'}},
      {"SUB ends a string", kDcs + "1$r" + kKeysInText + "\x1a" "x", {'x'}},
      {"Ctrl+X and Ctrl+Z outside a string", "\x18\x1a", {24, 26}},
      // An Esc that does not begin ST cuts the string short and is a key.
      {"a key's sequence cuts a string short", kOsc + "0;" + kKeysInText + kCsi + "A", Ext(72)},
      {"Alt+letter cuts a string short", kApc + kKeysInText + kEsc + "q", Ext(16)},
      {"Esc Esc cuts a string short, and both are Esc", kOsc + "0;-" + kEsc + kEsc, {27, 27}},
      {"a new string cuts a string short", kOsc + "0;-" + kDcs + "K" + kSt + "x", {'x'}},
      // Esc and an opener with no text after it is what the user typed.
      {"Alt+P and Alt+X alone", kEsc + "P", Ext(25)},
      {"Alt+X alone", kSos, Ext(45)},
      {"Alt+X then Enter", kSos + "\r", Cat({Ext(45), {13}})},
      {"Alt+P then Up", kDcs + kCsi + "A", Cat({Ext(25), Ext(72)})},
      {"Alt+] and Alt+_ have no code", kOsc + kApc + kPm, {}},
      {"Alt+] then Enter", kOsc + "\r", {13}},
      {"a string's Esc at the very end is not Esc", kOsc + "0;-K" + kEsc, {}},
      // C1 bytes are openers only where no character claims them.
      {"box drawing characters with C1 values in their bytes",
       "\xe2\x95\x90\xe2\x95\x9d\xe2\x94\x98\xe2\x95\x9e\xe2\x95\x9f", {205, 188, 217, 198, 199}},
      {"the same characters in a string", "\x9d" "2;\xe2\x95\x90\xe2\x95\x9d-K" + kSt8 + "x",
       {'x'}},
      {"a broken character keeps its C1 bytes", "\xe0\x9d\x80" "K" "\xc0\x9f" "M", {'K', 'M'}},
      {"a lone 8-bit ST is dropped", kSt8 + "x", {'x'}},
      {"Esc before a C1 opener is Esc", kEsc + "\x9d" "0;-K" + kBel + "x", {27, 'x'}},
      // Keys named by their character and modifiers: xterm's modifyOtherKeys
      // (ESC [ 27 ; m ; c ~) and the ESC [ c ; m u form give what the same
      // keys give as plain bytes. m - 1: 1 Shift, 2 Alt, 4 Ctrl.
      {"Ctrl+C in modifyOtherKeys form", kCsi + "27;5;99~", {}, true},
      {"Ctrl+C in CSI u form", kCsi + "99;5u", {}, true},
      {"Ctrl+Shift+C in both forms", kCsi + "27;6;67~" + "x" + kCsi + "99;6u", {'x'}, true},
      {"Ctrl+C with Caps and Num Lock", kCsi + "99;69u" + kCsi + "99;133u", {}, true},
      {"Ctrl+C as a press event", kCsi + "99;5:1u", {}, true},
      {"a key let go is no key", kCsi + "99;5:3u" + kCsi + "45;1:3u" + "x", {'x'}},
      {"a repeated key is a key", kCsi + "107;1:2u", {'k'}},
      {"Ctrl+P in both forms", kCsi + "27;5;112~" + kCsi + "112;5u", {16, 16}},
      {"Ctrl+A and Ctrl+Z", kCsi + "27;5;97~" + kCsi + "122;5u", {1, 26}},
      {"Ctrl+Shift+P", kCsi + "27;6;80~" + kCsi + "112;6u", {16, 16}},
      {"Ctrl+[ is Esc", kCsi + "91;5u", {27}},
      {"Ctrl with a digit, @ or backslash has no code",
       kCsi + "27;5;49~" + kCsi + "64;5u" + kCsi + "92;5u" + "x", {'x'}},
      {"Alt+Q and Alt+X in both forms",
       kCsi + "27;3;113~" + kCsi + "113;3u" + kCsi + "27;3;120~" + kCsi + "120;3u",
       Cat({Ext(16), Ext(16), Ext(45), Ext(45)})},
      {"Alt+Shift+Q and Alt+Shift+X", kCsi + "27;4;81~" + kCsi + "120;4u", Cat({Ext(16), Ext(45)})},
      {"Alt with a digit or a sign has no code", kCsi + "27;3;49~" + kCsi + "45;3u" + "x", {'x'}},
      {"plain letters and minus with modifier 1",
       kCsi + "27;1;75~" + kCsi + "107;1u" + kCsi + "45;1u" + kCsi + "77u", {'K', 'k', '-', 'M'}},
      {"Shift letters", kCsi + "27;2;72~" + kCsi + "112;2u", {'H', 'P'}},
      {"Caps Lock letters", kCsi + "107;65u" + kCsi + "107;66u", {'K', 'k'}},
      {"Shift with a symbol: the shifted one where the form gives it",
       kCsi + "27;2;95~" + kCsi + "45:95;2u" + kCsi + "45;2u" + "x", {'_', '_', 'x'}},
      {"Esc, Enter, Tab and Backspace by their characters",
       kCsi + "27u" + kCsi + "13u" + kCsi + "9;1u" + kCsi + "127u" + kCsi + "27;1;13~",
       {27, 13, 9, 8, 13}},
      {"Shift+Esc and Ctrl+Enter have no code", kCsi + "27;2u" + kCsi + "13;5u" + "x", {'x'}},
      {"a character of the upper half", kCsi + "233u" + kCsi + "27;1;9608~", {130, 219}},
      {"a glyph of the lower half is no code", kCsi + "8592u" + kCsi + "9786u" + "x", {'x'}},
      {"Meta, Super and Hyper combinations are dropped",
       kCsi + "27;9;113~" + kCsi + "120;9u" + kCsi + "99;13u" + kCsi + "45;17u" + kCsi + "45;33u" +
           "x",
       {'x'}},
      {"Ctrl+Alt combinations are dropped", kCsi + "27;7;99~" + kCsi + "113;7u" + "x", {'x'}},
      {"keys outside the code page are dropped",
       kCsi + "57399u" + kCsi + "1114111u" + kCsi + "99999999999;5u" + "x", {'x'}},
      {"the keyboard flags report is no key", kCsi + "?1u" + kCsi + "?15u" + "x", {'x'}},
      {"modifyOtherKeys with too few or too many fields",
       kCsi + "27;5~" + kCsi + "27;5;99;1~" + kCsi + "99;5;99;1u" + kCsi + "u" + "x", {'x'}},
  };
  return rows;
}

TEST(KeyDecoder, TableFedWholeByteByByteAndSplit) {
  for (const Row& row : Rows()) {
    const Decoded expected{row.codes, row.ctrl_break};
    SCOPED_TRACE(std::string(row.name) + ": bytes " + Hex(row.bytes));
    EXPECT_EQ(Whole(row.bytes), expected) << "fed whole";
    EXPECT_EQ(ByteByByte(row.bytes), expected) << "fed byte by byte";
    for (std::size_t at = 1; at < row.bytes.size(); ++at) {
      EXPECT_EQ(SplitAt(row.bytes, at), expected) << "split before byte " << at;
    }
  }
}

// Only the timeout tells a lone Esc from the start of a sequence; until then
// the decoder waits and says so.
TEST(KeyDecoder, EscWaitsForTheTimeout) {
  KeyDecoder decoder;
  Codes codes;
  bool ctrl_break = false;
  decoder.Feed(AsBytes(kEsc), codes, ctrl_break);
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(decoder.Pending());

  // The second Esc settles the first one; it waits in its turn.
  decoder.Feed(AsBytes(kEsc), codes, ctrl_break);
  EXPECT_EQ(codes, Codes{27});
  EXPECT_TRUE(decoder.Pending());

  decoder.Timeout(codes);
  EXPECT_EQ(codes, (Codes{27, 27}));
  EXPECT_FALSE(decoder.Pending());
  EXPECT_FALSE(ctrl_break);
}

// A key typed after the timeout is a key of its own, even if it looks like
// the rest of a sequence.
TEST(KeyDecoder, BytesAfterTheTimeoutStartAfresh) {
  KeyDecoder decoder;
  Codes codes;
  bool ctrl_break = false;
  decoder.Feed(AsBytes(kEsc), codes, ctrl_break);
  decoder.Timeout(codes);
  decoder.Feed(AsBytes("[A"), codes, ctrl_break);
  EXPECT_EQ(codes, (Codes{27, '[', 'A'}));
  EXPECT_FALSE(decoder.Pending());

  // A sequence cut by the timeout is dropped, and its tail is plain keys.
  codes.clear();
  decoder.Feed(AsBytes(kCsi + "1;"), codes, ctrl_break);
  decoder.Timeout(codes);
  decoder.Feed(AsBytes("5A"), codes, ctrl_break);
  EXPECT_EQ(codes, (Codes{'5', 'A'}));
}

TEST(KeyDecoder, CompletedKeysAreNotHeldBack) {
  KeyDecoder decoder;
  Codes codes;
  bool ctrl_break = false;
  decoder.Feed(AsBytes(kCsi + "A" + "\xc3\xa9" + "q"), codes, ctrl_break);
  EXPECT_EQ(codes, (Codes{0, 72, 130, 'q'})) << "no timeout needed";
  EXPECT_FALSE(decoder.Pending());
}

// A string is swallowed however its bytes are split, as long as they keep
// coming; a pause ends it as it ends any unfinished key.
TEST(KeyDecoder, AStringSpansFeedsUntilItsTerminatorOrAPause) {
  KeyDecoder decoder;
  Codes codes;
  bool ctrl_break = false;
  decoder.Feed(AsBytes(kOsc + "11;rgb:-K"), codes, ctrl_break);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.HeldBytes(), 0u) << "a string's text is not held";
  decoder.Feed(AsBytes("MH/P-" + kEsc), codes, ctrl_break);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed(AsBytes("\\x"), codes, ctrl_break);
  EXPECT_EQ(codes, Codes{'x'});
  EXPECT_FALSE(decoder.Pending());

  // Cut by a pause: what comes after it is keys.
  codes.clear();
  decoder.Feed(AsBytes(kOsc + "0;ti"), codes, ctrl_break);
  decoder.Timeout(codes);
  EXPECT_TRUE(codes.empty());
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(AsBytes("K-"), codes, ctrl_break);
  EXPECT_EQ(codes, (Codes{'K', '-'}));
  EXPECT_FALSE(ctrl_break);
}

// A string whose end never comes is swallowed up to the bound and no
// further: what follows is keys again. Nothing is held meanwhile.
TEST(KeyDecoder, AStringIsSwallowedUpToTheBoundOnly) {
  const std::string text(kMaxStringBytes, '-');
  for (const std::string& opener : {kDcs, kOsc, kApc, kPm, kSos, std::string("\x90"),
                                    std::string("\x98"), std::string("\x9d"), std::string("\x9e"),
                                    std::string("\x9f"), std::string("\xc2\x9d")}) {
    struct Case {
      std::string bytes;
      Codes codes;
    };
    const Case cases[] = {
        {opener + text + kSt + "x", {'x'}},  // the whole bound is text
        {opener + text + kBel + "x", {'x'}},
        {opener + text + "KM", {'K', 'M'}},  // past it, keys
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("opener " + Hex(opener) + "then " +
                   Hex(c.bytes.substr(opener.size() + text.size())));
      const Decoded expected{c.codes, false};
      EXPECT_EQ(Whole(c.bytes), expected) << "fed whole";
      EXPECT_EQ(ByteByByte(c.bytes), expected) << "fed byte by byte";
      const std::size_t end_of_text = opener.size() + text.size();
      for (std::size_t at : {opener.size(), end_of_text - 1, end_of_text, end_of_text + 1}) {
        EXPECT_EQ(SplitAt(c.bytes, at), expected) << "split before byte " << at;
      }
    }
    KeyDecoder decoder;
    Codes codes;
    bool ctrl_break = false;
    decoder.Feed(AsBytes(opener + "-"), codes, ctrl_break);
    for (std::size_t i = 1; i < text.size(); ++i) {
      decoder.Feed(AsBytes("-"), codes, ctrl_break);
      ASSERT_EQ(decoder.HeldBytes(), 0u) << "after " << i << " bytes of text";
      ASSERT_TRUE(decoder.Pending());
    }
    EXPECT_TRUE(codes.empty());
  }
}

TEST(KeyDecoder, HoldsNoMoreThanABoundedNumberOfBytes) {
  KeyDecoder decoder;
  Codes codes;
  bool ctrl_break = false;
  decoder.Feed(AsBytes(kCsi), codes, ctrl_break);
  for (int i = 0; i < 100000; ++i) {
    decoder.Feed(AsBytes(";"), codes, ctrl_break);
    ASSERT_LE(decoder.HeldBytes(), 32u) << "after " << i << " parameter bytes";
  }
  EXPECT_TRUE(decoder.Pending()) << "still inside the sequence";
  decoder.Feed(AsBytes("Ax"), codes, ctrl_break);
  EXPECT_EQ(codes, Codes{'x'});
}

}  // namespace
