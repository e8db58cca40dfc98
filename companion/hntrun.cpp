// HNTRUN.COM: the hint viewer for "Vortelandrix II" that the front end runs
// from its main menu. It is handed a screen cleared to yellow on black with
// the cursor at the top-left, writes its page there in the same colours,
// waits for one key and ends with exit code 0. Without a terminal on
// standard input it prints the page and ends at once.
//
// Its colours follow the front end's palette rule (TGP_PALETTE and the
// terminal's colours), so that its yellow and black are the front end's.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <curses.h>
#include <term.h>

#include "console/output/terminfo.h"
#include "console/terminal/write_once.h"

namespace {

constexpr std::string_view kHeading = "VORTELANDRIX II  -  HINTS";

constexpr std::array<std::string_view, 12> kHints{{
    "Talk to the ferryman twice: only the second time does he mention the bell.",
    "The brass key from the lighthouse opens the cellar, not the tower.",
    "Light the three braziers in the order of the mural: red, white, green.",
    "Keep one rope until chapter 3; the dry well there has no ladder.",
    "Market days in Dunmere: the glass beads sell for twice the price.",
    "Do not fight the stone golems. Walk behind them while they turn.",
    "Read the captain's log from the last page back for the vault code.",
    "Feed the raven before sunset and it drops the missing map piece.",
    "In the swamp, step only where the reeds are bent toward you.",
    "Save before the rope bridge: it gives way on the third crossing.",
    "Hold up the mirror shard when the witch casts; her curse turns back.",
    "The gate word is carved under the sign of the Drowned Lantern inn.",
}};

constexpr std::string_view kPrompt = "Press any key to return.";

// Bold yellow on black is the brightest yellow that 8-colour terminals show;
// used as it stands where terminfo does not know the terminal.
constexpr std::string_view kYellowOnBlack = "\x1b[1;33;40m";
constexpr int kDosYellow = 14;
constexpr int kDosBlack = 0;
constexpr std::string_view kColoursReset = "\x1b[0m";

termios saved_modes{};
volatile std::sig_atomic_t modes_changed = 0;
volatile std::sig_atomic_t colours_set = 0;

void Write(std::string_view text) { WriteOnce(STDOUT_FILENO, text); }

void RestoreTerminal() {
  if (modes_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  modes_changed = 0;
  if (colours_set) Write(kColoursReset);
}

// Only async-signal-safe calls: put the terminal back, then end the way the
// signal would have ended the program.
void OnSignal(int signal_number) {
  if (modes_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  if (colours_set) {
    ssize_t ignored = write(STDOUT_FILENO, kColoursReset.data(), kColoursReset.size());
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Yellow on black as the front end draws them on this terminal: the VGA
// values where the terminal can show them, otherwise the theme's colours
// (bold brown on 8-colour terminals). A TGP_PALETTE the front end would
// refuse cannot reach here from it; run alone, the viewer takes the default.
std::string PageColours() {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return std::string(kYellowOnBlack);
  const PaletteChoice choice =
      PaletteChoiceOf(std::getenv(kPaletteVariable)).value_or(PaletteChoice::kVga);
  const TerminalColours colours =
      ColoursOfTerminal(choice, tigetnum("colors"), tigetnum("pairs"));
  const std::string bytes = ColourBytes(colours, kDosYellow, kDosBlack);
  del_curterm(cur_term);
  cur_term = nullptr;
  return bytes.empty() ? std::string(kYellowOnBlack) : bytes;
}

void ShowPage(bool on_terminal) {
  std::string_view line_end = "\n";
  if (on_terminal) {
    Write(PageColours());
    colours_set = 1;
  }
  Write(kHeading);
  Write(line_end);
  Write(line_end);
  for (std::size_t i = 0; i < kHints.size(); ++i) {
    char number[8];
    int length = std::snprintf(number, sizeof number, "%2zu. ", i + 1);
    Write(std::string_view(number, static_cast<std::size_t>(length)));
    Write(kHints[i]);
    Write(line_end);
  }
}

// One key, without echo. Ctrl+C, Ctrl+Z and Ctrl+S are keys like any other
// here (no signals, no flow control): each ends the viewer, and none can stop
// it while the front end waits for it. A key that sends several bytes (an
// arrow, a function key) sends them at once; they are read here too, so that
// none of them reaches the front end as a key of its own.
void WaitForKey() {
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
  termios raw = saved_modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  modes_changed = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;

  char byte;
  ssize_t got;
  do got = read(STDIN_FILENO, &byte, 1);
  while (got < 0 && errno == EINTR);
  constexpr int kRestOfKeyMs = 30;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (got == 1 && poll(&input, 1, kRestOfKeyMs) == 1 && (input.revents & POLLIN))
    got = read(STDIN_FILENO, &byte, 1);
}

}  // namespace

int main() {
  const bool interactive = isatty(STDIN_FILENO) == 1;
  const bool on_terminal = isatty(STDOUT_FILENO) == 1;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signal_number, &action, nullptr);

  ShowPage(on_terminal);
  if (interactive) {
    Write("\n");
    Write(kPrompt);
    WaitForKey();
  }
  RestoreTerminal();
  return 0;
}
