#pragma once
// What the terminals send for the keys the program knows, as data: the
// sequences' final parts and the PC scan codes they stand for. The decoder
// finds the sequence's shape; these tables say which key it was.

#include <array>
#include <cstdint>
#include <optional>

#include "console/core/key_codes.h"

namespace key_table {

struct Entry {
  int key;  // a final byte, a number or a letter, depending on the table
  std::uint8_t code;
};

// The codes these tables give, as the console names them for every layer.
using key_codes::kUp, key_codes::kDown, key_codes::kLeft, key_codes::kRight;
using key_codes::kHome, key_codes::kEnd, key_codes::kPageUp, key_codes::kPageDown;
using key_codes::kInsert, key_codes::kDelete;
using key_codes::kF1, key_codes::kF2, key_codes::kF3, key_codes::kF4, key_codes::kF5;
using key_codes::kF6, key_codes::kF7, key_codes::kF8, key_codes::kF9, key_codes::kF10;
using key_codes::kEnter, key_codes::kLetterScan;

// ESC [ n ~ (VT220, xterm, Linux console, rxvt). rxvt ends the same numbers
// with ^, $ or @ when Ctrl, Shift or both are held.
constexpr std::array<Entry, 18> kNumbered = {{
    {1, kHome}, {2, kInsert}, {3, kDelete}, {4, kEnd}, {5, kPageUp}, {6, kPageDown},
    {7, kHome}, {8, kEnd},  // rxvt
    {11, kF1}, {12, kF2}, {13, kF3}, {14, kF4},  // rxvt, PuTTY
    {15, kF5}, {17, kF6}, {18, kF7}, {19, kF8}, {20, kF9}, {21, kF10},
}};

// The final letter of ESC [ ... x and ESC O ... x. xterm puts modifiers in
// the parameters (ESC [ 1 ; 5 A); rxvt sends Shift+arrows as ESC [ a..d
// and Ctrl+arrows as ESC O a..d.
constexpr std::array<Entry, 14> kLettered = {{
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft},
    {'H', kHome}, {'F', kEnd},
    {'P', kF1}, {'Q', kF2}, {'R', kF3}, {'S', kF4},
    {'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft},
}};

// Linux console F1..F5: ESC [ [ A..E.
constexpr std::array<Entry, 5> kLinuxFunction = {{
    {'A', kF1}, {'B', kF2}, {'C', kF3}, {'D', kF4}, {'E', kF5},
}};

// The numeric keypad in application mode (ESC O x) gives the characters
// printed on its keys; its minus must stay the minus key.
constexpr std::array<Entry, 18> kKeypad = {{
    {'M', kEnter}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'},
    {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
}};

// Keys with no printable character as the forms that name a key by its
// character send them (ESC [ 27 u is Esc): Tab, Enter, Esc, and Backspace
// as either of its bytes.
constexpr std::array<Entry, 5> kNamedByCharacter = {{
    {9, 9}, {13, 13}, {27, 27}, {127, 8}, {8, 8},
}};

template <std::size_t N>
constexpr std::optional<std::uint8_t> Find(const std::array<Entry, N>& table, int key) {
  for (const Entry& entry : table) {
    if (entry.key == key) return entry.code;
  }
  return std::nullopt;
}

}  // namespace key_table
