#pragma once
// Bytes a terminal sends, as the tests of its input write them: the
// introducers and terminators of its sequences, the bytes of a string
// as the readers take them, and their hex for messages.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

inline const std::string kEsc = "\x1b";
inline const std::string kCsi = "\x1b[";
inline const std::string kSs3 = "\x1bO";
inline const std::string kDcs = "\x1bP";
inline const std::string kOsc = "\x1b]";
inline const std::string kSt = "\x1b\\";
inline const std::string kBel = "\x07";

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char byte : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x ", byte);
    out += buffer;
  }
  return out;
}

// `count` bytes of `text` from `from` on (all the rest by default).
inline std::span<const std::uint8_t> AsBytes(const std::string& text, std::size_t from = 0,
                                             std::size_t count = std::string::npos) {
  const std::string_view part = std::string_view(text).substr(from, count);
  return {reinterpret_cast<const std::uint8_t*>(part.data()), part.size()};
}
