#include "screenkit/letter_effects.h"

#include <array>
#include <string_view>

#include "console/core/console.h"
#include "screenkit/click.h"
#include "screenkit/draw_state.h"
#include "screenkit/primitives.h"

namespace {

auto& S = DrawState;

constexpr int kBlank = 32;

// Each tone starts on top of the one before; the chirp is preceded by a
// silent wait of the same length.
constexpr int kChirpStepMs = 35;
constexpr std::array<int, 4> kChirpHz{7000, 5000, 3000, 1000};

constexpr int kFlashMs = 200;

constexpr std::string_view kPromptLine = " Press Any Key to Proceed ";
constexpr std::string_view kPromptBlanks = "                          ";
static_assert(kPromptLine.size() == kPromptBlanks.size());
constexpr int kPromptShownMs = 1300;
constexpr int kPromptHiddenMs = 200;

void LetterInColour(int colour, int code) {
  MoveCursor(S.PenX, S.PenY);
  SetForeground(colour);
  PutChar(code);
  EndLine();
}

void PromptLine(int colour, std::string_view text) {
  MoveCursor(S.PenX, S.PenY);
  SetForeground(colour);
  PutText(text);
  EndLine();
}

}  // namespace

void TypeLetter() {
  LetterInColour(8, S.Glyph);
  ParkCursor();
  WaitMs(kChirpStepMs);
  for (int freq_hz : kChirpHz) {
    ToneOn(freq_hz);
    WaitMs(kChirpStepMs);
  }
  ToneOff();
  SetForeground(0);
  MoveCursor(S.PenX, S.PenY);
  PutChar(S.Glyph);
  EndLine();
}

void FlashLetter() {
  LetterInColour(8, S.Glyph);
  ParkCursor();
  WaitMs(kFlashMs);
  SetForeground(7);
  MoveCursor(S.PenX, S.PenY);
  PutChar(kBlank);
  EndLine();
}

void PromptAnyKey() {
  S.BoxHeight = 2;
  S.BoxWidth = 29;
  DrawFrame();  // on the caller's background; the prompt's own comes after
  S.PenX = static_cast<std::int16_t>(S.PenX + 2);
  S.PenY = static_cast<std::int16_t>(S.PenY + 1);
  SetBackground(0);
  // The keyboard is looked at only at the end of the hidden phase, so even a
  // key that was already waiting sees the line once, and the line is never
  // left on screen.
  do {
    PromptLine(14, kPromptLine);
    SetForeground(0);
    ParkCursor();
    WaitMs(kPromptShownMs);
    PromptLine(0, kPromptBlanks);
    ParkCursor();
    WaitMs(kPromptHiddenMs);
  } while (!KeyWaiting());
  S.LastKey = NextKey();
  Click();
}
