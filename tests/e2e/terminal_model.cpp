/*
 * Runs terminal output through a byte-by-byte state machine and keeps only the differences from a
 * terminal's power-on state. Feed gathers a control sequence's parameters in sequence_ and passes
 * the final byte to Csi, which updates the modes and attributes; the keypad flag is handled in
 * Feed itself. The parser's state lives in members, so a sequence may be split between two calls
 * of Feed. LeftChanged turns whatever is still recorded into text.
 */
#include "terminal_model.h"

#include <sstream>
#include <vector>

namespace {

constexpr char kEsc = '\x1b';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';
constexpr char kBel = '\x07';

// Power-on state of the private modes whose default is set.
bool SetAtPowerOn(int mode) {
  return mode == 7 /* autowrap */ || mode == 25 /* cursor visible */;
}

// Splits parameters at ';' or ':', with an empty field read as 0, so "1;;4" gives 1, 0, 4. The
// result always has at least one entry: an empty string gives a single 0, which is what makes a
// bare ESC [ m act as a full reset in Csi.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  numbers.push_back(any ? value : 0);
  return numbers;
}

}  // namespace

void TerminalModel::Feed(std::string_view bytes) {
  for (char c : bytes) {
    // Abandons the sequence without acting on it. What sequence_ has gathered may stay behind,
    // because the next escape clears it.
    if ((c == kCan || c == kSub) && state_ != State::kGround) {
      state_ = State::kGround;
      continue;
    }
    switch (state_) {
      case State::kGround:
        if (c == kEsc) state_ = State::kEscape;
        break;
      case State::kEscape:
        // Cleared here and not after use, so each control sequence starts empty however the one
        // before it ended.
        sequence_.clear();
        if (c == '[') {
          state_ = State::kCsi;
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          state_ = State::kString;
        } else if (c >= 0x20 && c <= 0x2f) {
          state_ = State::kEscapeIntermediate;
        } else if (c == kEsc) {
          state_ = State::kEscape;
        } else {
          if (c == '=') keypad_application_ = true;
          if (c == '>') keypad_application_ = false;
          if (c == 'c') *this = TerminalModel();  // RIS
          state_ = State::kGround;
        }
        break;
      case State::kEscapeIntermediate:
        if (c < 0x20 || c > 0x2f) state_ = State::kGround;
        break;
      case State::kCsi:
        if (c >= 0x40 && c <= 0x7e) {
          Csi(c);
          state_ = State::kGround;
        } else if (c == kEsc) {
          state_ = State::kEscape;
        } else {
          sequence_ += c;
        }
        break;
      case State::kString:
        if (c == kBel) state_ = State::kGround;  // OSC's own end
        if (c == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        // ST (ESC \) ends it; any other escape ends it as well, and begins.
        state_ = c == '\\' ? State::kGround : State::kString;
        break;
    }
  }
}

void TerminalModel::Csi(char final_byte) {
  const bool private_mode = sequence_.starts_with('?');
  if (private_mode && (final_byte == 'h' || final_byte == 'l') &&
      sequence_.find('$') == std::string::npos) {
    for (int mode : Numbers(std::string_view(sequence_).substr(1))) {
      const bool set = final_byte == 'h';
      // Only departures from power-on are stored: "?25l" records mode 25 as false, and a later
      // "?25h" erases the entry instead of storing true. An empty map therefore means that no mode
      // is changed.
      if (set == SetAtPowerOn(mode)) {
        modes_.erase(mode);
      } else {
        modes_[mode] = set;
      }
    }
  } else if (final_byte == 'm' && sequence_.find_first_of("?<=>$ ") == std::string::npos) {
    // The excluded characters mark other sequences that share the final byte 'm', such as ESC [ ?
    // 4 m, which must not be read as attributes.
    const std::vector<int> numbers = Numbers(sequence_);
    for (std::size_t at = 0; at < numbers.size(); ++at) {
      const int n = numbers[at];
      if (n == 0) {
        attributes_.clear();
      } else if (n == 38 || n == 48 || n == 58) {
        attributes_.insert(n / 10 * 10);  // a colour of 256 or RGB
        // Steps over the colour's own arguments, so that the 5 in "38;5;1" is not taken for blink,
        // nor the 1 for bold. The loop's own increment then passes the last of them.
        at += at + 1 < numbers.size() && numbers[at + 1] == 2 ? 4 : 2;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        attributes_.insert(30);
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        attributes_.insert(40);
      } else if (n == 39 || n == 49 || n == 59) {
        // 39, 49 and 59 restore the default colour and so remove 30, 40 and 50.
        attributes_.erase(n - 9);
      } else if (n == 22) {
        attributes_.erase(1);
        attributes_.erase(2);
      } else if (n >= 23 && n <= 29) {
        // Each of these switches off the attribute 20 below it: 24 removes 4, underline.
        attributes_.erase(n - 20);
      } else if (n >= 1 && n <= 9) {
        attributes_.insert(n);
      }
    }
  } else if (final_byte == 'p' && sequence_ == "!") {
    *this = TerminalModel();  // DECSTR, near enough
  }
}

std::string TerminalModel::LeftChanged() const {
  std::vector<std::string> items;
  if (state_ != State::kGround) items.push_back("cut in the middle of a sequence");
  // These modes are reset at power-on, so an entry in modes_ can only mean that they are set.
  for (int mode : {1049, 1047, 47}) {
    if (modes_.contains(mode)) items.push_back("alternate screen (mode " + std::to_string(mode) + ")");
  }
  if (modes_.contains(2026)) items.push_back("inside a synchronized update");
  if (keypad_application_) items.push_back("keypad in application mode");
  for (const auto& [mode, set] : modes_) {
    if (mode == 1049 || mode == 1047 || mode == 47 || mode == 2026) continue;
    items.push_back("mode " + std::to_string(mode) + (set ? " set" : " reset"));
  }
  if (!attributes_.empty()) items.push_back("attributes left on");
  std::ostringstream text;
  for (std::size_t at = 0; at < items.size(); ++at) text << (at > 0 ? "; " : "") << items[at];
  return text.str();
}
