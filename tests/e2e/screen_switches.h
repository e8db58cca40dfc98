#pragma once
// What the bytes a program wrote show last, in xterm's strings: the
// alternate screen or the user's, the cursor shown or hidden.

#include <cstddef>
#include <string>

inline bool OnTheAlternateScreen(const std::string& output) {
  const std::size_t on = output.rfind("\x1b[?1049h");
  const std::size_t off = output.rfind("\x1b[?1049l");
  return on != std::string::npos && (off == std::string::npos || on > off);
}

// Switched to the user's screen since `from`, and with the cursor shown.
inline bool OnTheUsersScreenWithItsCursor(const std::string& output, std::size_t from) {
  const std::size_t off = output.rfind("\x1b[?1049l");
  const std::size_t on = output.rfind("\x1b[?1049h");
  const std::size_t shown = output.rfind("\x1b[?25h");
  const std::size_t hidden = output.rfind("\x1b[?25l");
  return off != std::string::npos && off >= from && (on == std::string::npos || off > on) &&
         shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}
