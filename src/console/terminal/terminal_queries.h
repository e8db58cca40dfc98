#pragma once
// What the program asks the terminal at the start, in one round: the state
// of each private mode it may change (DECRQM), the cursor's style (DECRQSS),
// xterm's modifyOtherKeys (XTQMODKEYS), the keyboard protocol's flags
// (CSI ? u), the colours terminfo may undersell (XTGETTCAP, XTVERSION),
// and last the primary device attributes (DA1), which every terminal
// answers: once that answer is in, every answer that will come has come,
// and a question the terminal does not know has cost no wait.
//
// The reader is pure: bytes in, answers out. Bytes that are no answer are
// the user's type-ahead and come out in order, for the key decoder.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // The round is over without DA1's answer: what is held is typed.
  void Finish(std::vector<std::uint8_t>& typed);
  const TerminalAnswers& Answers() const { return answers_; }
  bool Fenced() const { return answers_.fenced; }

 private:
  // Returns true when the held bytes are a whole answer (taken) or can be
  // nothing but the start of one (kept); false when they are typed.
  bool TakeAnswer();
  bool TakeCsi();
  bool TakeDcs();

  std::vector<std::uint8_t> held_;
  bool skipping_ = false;
  bool skipped_esc_ = false;
  TerminalAnswers answers_;
};

// Whether a terminal of type `term` is asked at all: the Linux console
// would print the parts of the questions it does not know as text, and GNU
// screen hands device control strings on to the terminal it runs in. The
// xterm family (`xterm_modes`, see UsesXtermModes) and tmux are asked.
bool TakesQuestions(std::string_view term, bool xterm_modes);

// Writes the questions to `out_fd` and reads the answers from `in_fd` until
// DA1's answer or `bound_ms`, whichever comes first. Handled signals are
// open meanwhile, and noted for the program to act on as at any wait.
TerminalAnswers AskTerminal(int in_fd, int out_fd, std::span<const int> modes, int bound_ms,
                            std::vector<std::uint8_t>& typed);
