#pragma once
// The one drawing record every screen and primitive works on. Callers store
// their inputs here and call; the routines leave their working values here.

#include <cstdint>

struct DrawStateRecord {
  std::int16_t FillIndex;
  std::int16_t EdgeIndex;
  std::int16_t Choice;
  std::int16_t FillChar;
  std::int16_t FillCount;
  std::int16_t PenX;
  std::int16_t PenY;
  std::int16_t EdgeRow;
  std::int16_t LightColor;
  std::int16_t ShadeColor;
  std::int16_t MarkerColor;
  std::int16_t StepIndex;
  std::int16_t BoxHeight;
  std::int16_t BoxLast;
  std::int16_t BoxWidth;
  std::uint8_t Glyph;
  std::uint8_t LastKey;

  friend bool operator==(const DrawStateRecord&, const DrawStateRecord&) = default;
};

inline DrawStateRecord DrawState{};

// A counted loop on a field of the record: the counter runs from `first` to
// `last` inclusive and holds `last` afterwards; when `last` is below `first`
// the body never runs and the counter keeps its old value. Both bounds are
// taken once, at the start.
template <typename Body>
void CountedLoop(std::int16_t& counter, int first, int last, Body body) {
  if (last < first) return;
  counter = static_cast<std::int16_t>(first);
  for (;;) {
    body();
    if (counter == last) return;
    counter = static_cast<std::int16_t>(counter + 1);
  }
}
