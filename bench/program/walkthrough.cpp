/*
 * Moves a session from screen to screen by waiting for each screen's word, then for the output to
 * settle.
 */
#include "walkthrough.h"

#include <string>

std::size_t WaitFor(PtySession& session, std::string_view word, std::size_t from_chunk,
                    double timeout_ms, const char* what) {
  std::optional<std::size_t> chunk = session.WaitForText(word, from_chunk, timeout_ms);
  if (!chunk) throw Stalled(std::string(what) + " did not appear");
  return *chunk;
}

std::size_t ReachTitle(PtySession& session) {
  std::size_t intro = WaitFor(session, kIntroWord, 0, 5000, "the intro");
  // With the intro word in chunk 4, the search starts at chunk 5.
  std::size_t title = WaitFor(session, kTitleWord, intro + 1, 10000, "the title screen");
  session.WaitQuiet(300, 3000);
  return title;
}

std::size_t OpenInfoPanel(PtySession& session) {
  // Counted before Enter goes out, so a fast reply still falls inside the searched range.
  std::size_t from = session.ChunkCount();
  session.Send("\r");
  std::size_t panel = WaitFor(session, kPanelWord, from, 3000, "the info panel");
  session.WaitQuiet(300, 3000);
  return panel;
}
