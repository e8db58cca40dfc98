#pragma once
// What the program asks the terminal at the start, in two rounds, each
// ended by the primary device attributes (DA1), which every terminal
// answers: once that answer is in, every answer of the round that will come
// has come, and a question the terminal does not know has cost no wait.
//
// The first round asks only what any terminal that follows ECMA-48's
// grammar for control sequences passes over in silence: who it is (DA2,
// XTVERSION) and its level (DA1). The second round, with the questions that
// a simpler terminal prints as text (a DECRQM's intermediate `$`, the
// device control strings of DECRQSS and XTGETTCAP), goes only to a
// terminal that has said it parses them: a VT220 level or above in DA1, or
// an identity known to. Both rounds come before the alternate screen, so
// no question is ever asked of a terminal that has not said it will parse
// it, and nothing of one is ever shown.
//
// The reader is pure: bytes in, answers out. It splits them with the same
// tokenizer as the key decoder; the bytes of tokens that are no answer are
// the user's type-ahead and come out in order, for the key decoder, and
// strings that are no answer of ours are dropped.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/input/input_tokenizer.h"

// A private mode as the terminal reported it.
struct ModeAnswer {
  bool set;
  bool permanent;  // the terminal will not change it
};

// Every question the program asks: what it sends, the form of the answer,
// and the terminals known to mishandle it.
struct Question {
  std::string_view name;
  std::string_view bytes;  // DECRQM's: the part before the mode number
  std::string_view answer;
  std::string_view mishandled_by;
};

// First round.
inline constexpr Question kAskVersion{
    "XTVERSION", "\x1b[>0q", "DCS > | text ST (\"XTerm(379)\", \"tmux 3.3a\", \"kitty(0.26.5)\")",
    "none known to print it; VTE 0.70, qterminal 1.2, mlterm 3.9 and GNU screen 4.9 do "
    "not answer"};
inline constexpr Question kAskSecondaryAttributes{
    "DA2", "\x1b[>c", "CSI > Pp ; Pv ; Pc c: the model and its version",
    "none known to print it"};
inline constexpr Question kAskPrimaryAttributes{
    "DA1", "\x1b[c", "CSI ? Pl ; ... c: the level (1 VT100, 6 VT102, 62 to 65 VT220 to VT525)",
    "none: every terminal answers; the fence of each round"};
// Second round: only where ParsesDetailQuestions.
inline constexpr Question kAskMode{
    "DECRQM", "\x1b[?", "CSI ? Pm ; Ps $ y (Ps 1 set, 2 reset, 3 and 4 for good, 0 unknown)",
    "qterminal 1.2 prints the final p of each; tmux 3.3 does not answer"};
inline constexpr std::string_view kAskModeEnd = "$p";
inline constexpr Question kAskCursorStyle{
    "DECRQSS SP q", "\x1bP$q q\x1b\\", "DCS 1 $ r Ps SP q ST (Ps: DECSCUSR's parameter)",
    "qterminal 1.2 prints \"$q q\"; GNU screen 4.9 hands a DCS's text on to its terminal, "
    "which prints it; tmux 3.3 does not answer"};
inline constexpr Question kAskModifyOtherKeys{
    "XTQMODKEYS", "\x1b[?4m", "CSI > 4 ; Pv m",
    "none known to print it (qterminal 1.2 passes over it)"};
inline constexpr Question kAskKeyboardFlags{
    "kitty keyboard protocol", "\x1b[?u", "CSI ? flags u",
    "none known to print it (qterminal 1.2 passes over it)"};
inline constexpr Question kAskColours{
    "XTGETTCAP colors;RGB", "\x1bP+q636f6c6f7273;524742\x1b\\",
    "DCS 1 + r name = hex value ; ... ST, or DCS 0 + r ST for a name it does not know",
    "qterminal 1.2 prints \"+q636f6c6f7273;524742\"; GNU screen 4.9 as for DECRQSS; mlterm "
    "3.9 answers DCS 0 + r"};

// The terminals the program tells apart by their answers.
enum class TerminalKind {
  kUnknown,
  kXterm,
  kVte,      // GNOME Terminal, xfce4-terminal
  kKitty,
  kMlterm,
  kKonsole,  // konsole and qterminal (QTermWidget) give one DA2 answer
  kTmux,
  kScreen,   // GNU screen
};

struct TerminalAnswers {
  // DECRPM: mode number to its state. A mode the terminal does not know, or
  // did not answer for, is absent.
  std::map<int, ModeAnswer> modes;
  std::optional<int> cursor_style;       // DECSCUSR's parameter
  std::optional<int> modify_other_keys;  // xterm's modifyOtherKeys value
  std::optional<int> keyboard_flags;     // the keyboard protocol's flags
  std::optional<int> colours;            // terminfo's colors, as the terminal has it
  bool rgb = false;                      // terminfo's RGB, as the terminal has it
  std::string version;                   // XTVERSION's text, "XTerm(379)"
  int level = 0;                         // DA1's first parameter; 0: no answer
  std::optional<int> model;              // DA2's first parameter
  int model_version = 0;                 // DA2's second
  bool details_asked = false;            // the second round was asked
  bool fenced = false;                   // DA1's answer came
};

// Who the terminal is, by its XTVERSION text or its DA2 model.
TerminalKind KindOf(const TerminalAnswers& answers);

// Whether the second round may be asked of a terminal that gave the first
// round's `answers`: it said a VT220 level or above, or it is one known to
// parse those questions. Never GNU screen, which hands a device control
// string's text on to the terminal outside it.
bool ParsesDetailQuestions(const TerminalAnswers& answers);

// The first round: XTVERSION, DA2 and DA1, as one string for one write.
std::string IdentityQuestions();
// The second round: DECRQM for each of `modes`, the cursor's style,
// modifyOtherKeys, the keyboard flags and the colours, and DA1 last.
std::string DetailQuestions(std::span<const int> modes);

class AnswerReader {
 public:
  // Takes bytes from the terminal; appends those that are no answer (keys
  // typed meanwhile) to `typed`, in order.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& typed);
  // The round is over. Returns the tokenizer with what it holds of the
  // token under way, for the key decoder to go on with. Before DA1's answer
  // that is the start of an answer, however little of it has come, and the
  // key decoder awaits its end; the answers still to come are expected, and
  // each awaited to its end once begun. After DA1's answer nothing of ours
  // is to come.
  InputTokenizer Finish();
  const TerminalAnswers& Answers() const { return answers_; }
  bool Fenced() const { return answers_.fenced; }
  // A new round begins: its own DA1 answer is its fence.
  void NextRound() { answers_.fenced = false; }

  // No answer comes near this; a longer one is no answer of ours.
  static constexpr std::size_t kLongestAnswer = 512;

 private:
  void Take(const InputToken& token, std::vector<std::uint8_t>& typed);
  // Whether the sequence is an answer, taken.
  bool TakeCsi(const InputToken& token);
  void TakeDcs(std::string_view body);

  InputTokenizer tokenizer_{kLongestAnswer};
  std::vector<InputToken> tokens_;
  // The text of the device control string under way, while it may be an
  // answer.
  std::string dcs_text_;
  bool in_dcs_ = false;
  TerminalAnswers answers_;
};

// Whether a terminal of type `term` is asked at all: not the Linux console,
// of which the program needs nothing and whose older kernels print the
// parts of a sequence they do not parse.
bool TakesQuestions(std::string_view term);

// Writes each round's questions to `out_fd` and reads the answers from
// `in_fd` until that round's DA1 answer or `bound_ms`, whichever comes
// first; the second round only where the first one's answers allow it.
// Handled signals are open meanwhile, and noted for the program to act on
// as at any wait. Keys
// typed meanwhile go to `typed`; `under_way` is the token the last round
// ended in, for the key decoder to go on with (see AnswerReader::Finish).
TerminalAnswers AskTerminal(int in_fd, int out_fd, std::span<const int> modes, int bound_ms,
                            std::vector<std::uint8_t>& typed, InputTokenizer& under_way);
