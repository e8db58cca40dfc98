#pragma once
// What the program asks the terminal at the start, in one round: the state
// of each private mode it may change (DECRQM), the cursor's style (DECRQSS),
// xterm's modifyOtherKeys (XTQMODKEYS), the keyboard protocol's flags
// (CSI ? u), the colours terminfo may undersell (XTGETTCAP, XTVERSION),
// and last the primary device attributes (DA1), which every terminal
// answers: once that answer is in, every answer that will come has come,
// and a question the terminal does not know has cost no wait.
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

#include "console/terminal/input_tokenizer.h"

// A private mode as the terminal reported it.
struct ModeAnswer {
  bool set;
  bool permanent;  // the terminal will not change it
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
  bool fenced = false;                   // DA1's answer came
};

// The questions, DA1 last, as one string for one write.
std::string StartupQuestions(std::span<const int> modes);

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

// Whether a terminal of type `term` is asked at all: the Linux console
// would print the parts of the questions it does not know as text, and GNU
// screen hands device control strings on to the terminal it runs in. The
// xterm family (`xterm_modes`, see UsesXtermModes) and tmux are asked.
bool TakesQuestions(std::string_view term, bool xterm_modes);

// Writes the questions to `out_fd` and reads the answers from `in_fd` until
// DA1's answer or `bound_ms`, whichever comes first. Handled signals are
// open meanwhile, and noted for the program to act on as at any wait. Keys
// typed meanwhile go to `typed`; `under_way` is the token the round ended
// in, for the key decoder to go on with (see AnswerReader::Finish).
TerminalAnswers AskTerminal(int in_fd, int out_fd, std::span<const int> modes, int bound_ms,
                            std::vector<std::uint8_t>& typed, InputTokenizer& under_way);
