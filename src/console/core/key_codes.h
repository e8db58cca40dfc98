#pragma once
// The codes NextKey hands on, as a PC keyboard gives them: a plain key is
// its one code page 437 code; an extended key is a 0 and then its scan code.
// The terminal's decoder turns what a terminal sends into these codes; the
// layers above compare NextKey's codes with them.

#include <array>
#include <cstdint>

namespace key_codes {

// Plain keys.
inline constexpr std::uint8_t kEnter = 13, kEsc = 27;

// Scan codes, sent as 0 and then the code.
inline constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
inline constexpr std::uint8_t kHome = 71, kEnd = 79, kPageUp = 73, kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82, kDelete = 83;
inline constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;
inline constexpr std::uint8_t kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;

// Scan codes of the letter keys, A..Z, sent for Alt+letter.
inline constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};

// A reader that takes one code at a time, without asking whether a 0 came
// first, sees a scan code and the plain key of the same number as one key.
// The menus read so: both their quit codes are two keys each.
inline constexpr std::uint8_t kAltQOrCtrlP = kLetterScan['Q' - 'A'];
inline constexpr std::uint8_t kAltXOrMinus = kLetterScan['X' - 'A'];
static_assert(kAltQOrCtrlP == 'P' - '@' && kAltXOrMinus == '-');

}  // namespace key_codes
