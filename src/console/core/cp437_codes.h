#pragma once
// The code page 437 codes the screens draw with, by the names of their
// glyphs. A screen, the kit and the tests write these names, never the
// numbers.

namespace cp437 {

// Pointers and arrows.
inline constexpr int kRightPointer = 16, kLeftPointer = 17;
inline constexpr int kUpArrow = 24, kDownArrow = 25;

// Single box lines and their corners.
inline constexpr int kVerticalLine = 179, kHorizontalLine = 196;
inline constexpr int kTopLeftCorner = 218, kTopRightCorner = 191;
inline constexpr int kBottomLeftCorner = 192, kBottomRightCorner = 217;

// Blocks and the square.
inline constexpr int kFullBlock = 219, kLeftHalfBlock = 221, kRightHalfBlock = 222;
inline constexpr int kSmallSquare = 254;

}  // namespace cp437
