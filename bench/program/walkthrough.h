#pragma once
// The steps that take the program to the screen a benchmark measures, and the
// words by which each screen is recognised in the output. Each word is
// written in one piece, without repeated letters that a terminal library
// could compress into a repeat sequence.

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "pty_session.h"

constexpr std::string_view kIntroWord = "presentation";
constexpr std::string_view kTitleWord = "VORTELANDRIX";
constexpr std::string_view kPanelWord = "Tovamerial";
constexpr std::string_view kClosingCardWord = "World";  // "QEN World HQ"

// The words of the menu items, by item: what the update that lights an item
// must contain.
constexpr std::string_view kMainMenuWords[3] = {"ABOUT", "SOLVE", "QUIT"};
constexpr std::string_view kInfoMenuWords[3] = {"READ", "CREDITS", "ABORT"};

// Every click of a menu key lasts this long.
constexpr double kClickMs = 5;
// Pauses between two output bursts are at least this long; the shortest
// wait the program makes between two updates is 5 ms, the longest draw far
// shorter than this.
constexpr double kBurstGapMs = 3;

// A screen that did not come in time.
class Stalled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::size_t WaitFor(PtySession& session, std::string_view word, std::size_t from_chunk,
                    double timeout_ms, const char* what);

// Waits through the intro to the first title screen and main menu; returns
// the chunk that completes the title text.
std::size_t ReachTitle(PtySession& session);
// Enter on the first main-menu item; returns when the info panel is drawn
// and the output has settled.
std::size_t OpenInfoPanel(PtySession& session);
