/*
 * Decodes an xwd dump once, in the constructor, and then answers colour questions from memory. The
 * constructor checks the header, keeps the geometry, byte order and channel masks, and copies out
 * the pixel rows. At rebuilds one pixel from its bytes and splits it by the masks; Cell and
 * CellCentre lay the 80x25 grid over the picture and end in At's coordinates. The free functions
 * print, parse and compare colours with channels in 0..255.
 */
#include "window_picture.h"

#include <bit>
#include <cstdio>
#include <stdexcept>

#include "scratch_files.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
// The header's fields are 32-bit big-endian words; these are the ones read.
constexpr std::size_t kHeaderSize = 0;
constexpr std::size_t kVersion = 1;
constexpr std::size_t kFormat = 2;
constexpr std::size_t kWidth = 4;
constexpr std::size_t kHeight = 5;
constexpr std::size_t kByteOrder = 7;
constexpr std::size_t kBitsPerPixel = 11;
constexpr std::size_t kBytesPerLine = 12;
constexpr std::size_t kRedMask = 14;
constexpr std::size_t kColourCount = 19;
constexpr std::size_t kHeaderWords = 25;
constexpr std::uint32_t kXwdVersion = 7;
constexpr std::uint32_t kZPixmap = 2;
constexpr std::size_t kColourEntrySize = 12;

// `index` counts words, not bytes, and the caller must know that `data` reaches that far. The cast
// to an unsigned byte keeps a char of 0x80 or more from being sign-extended over the bytes already
// gathered.
std::uint32_t Word(const std::string& data, std::size_t index) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<std::uint8_t>(data[index * 4 + i]);
  }
  return value;
}

// A channel under `mask`, scaled to 0..255.
int Channel(std::uint32_t pixel, std::uint32_t mask) {
  // countr_zero gives 32 for an empty mask, a shift that a 32-bit word does not allow.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  // Pixel 0x123456 under mask 0x00FF00 has shift 8 and top 255, which gives 0x34. A full 10-bit
  // channel, 1023 of 1023, also comes out as 255.
  return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

int HexDigits(const std::string& text, std::size_t at, std::size_t count) {
  return std::stoi(text.substr(at, count), nullptr, 16);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return out << text;
}

Rgb RgbOf(const std::string& text) {
  if (text.size() == 7 && text[0] == '#') {
    return {HexDigits(text, 1, 2), HexDigits(text, 3, 2), HexDigits(text, 5, 2)};
  }
  // rgb:RRRR/GGGG/BBBB, 16 bits a channel: the high byte is the colour.
  if (text.size() == 18 && text.starts_with("rgb:") && text[8] == '/' && text[13] == '/') {
    return {HexDigits(text, 4, 2), HexDigits(text, 9, 2), HexDigits(text, 14, 2)};
  }
  throw std::invalid_argument("not a colour: \"" + text + "\"");
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  auto close = [&](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue);
}

WindowPicture::WindowPicture(const std::filesystem::path& xwd_file) {
  const std::string data = ReadFile(xwd_file);
  // The size is tested first, so that the Word calls after it stay inside the data.
  if (data.size() < kHeaderWords * 4 || Word(data, kVersion) != kXwdVersion ||
      Word(data, kFormat) != kZPixmap) {
    throw std::runtime_error("not a picture xwd wrote: " + xwd_file.string());
  }
  width_ = static_cast<int>(Word(data, kWidth));
  height_ = static_cast<int>(Word(data, kHeight));
  most_significant_first_ = Word(data, kByteOrder) != 0;
  const std::uint32_t bits = Word(data, kBitsPerPixel);
  if (bits != 24 && bits != 32) {
    throw std::runtime_error("a picture of " + std::to_string(bits) + " bits a pixel");
  }
  bytes_per_pixel_ = static_cast<int>(bits / 8);
  bytes_per_line_ = static_cast<int>(Word(data, kBytesPerLine));
  // The green and blue masks are the two words right after the red one.
  for (std::size_t i = 0; i < 3; ++i) masks_[i] = Word(data, kRedMask + i);
  // The header's size is taken from the file, as it may exceed the 25 words read here; the colour
  // table lies between it and the pixels. A header of 107 bytes with 256 colours puts them at 107
  // + 3072 = 3179.
  const std::size_t start =
      Word(data, kHeaderSize) + Word(data, kColourCount) * kColourEntrySize;
  const std::size_t size = static_cast<std::size_t>(bytes_per_line_) * height_;
  if (data.size() < start + size) throw std::runtime_error("a picture cut short");
  pixels_.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                 data.begin() + static_cast<std::ptrdiff_t>(start + size));
}

Rgb WindowPicture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw std::out_of_range("no pixel " + std::to_string(x) + "," + std::to_string(y));
  }
  const std::size_t at = static_cast<std::size_t>(y) * bytes_per_line_ +
                         static_cast<std::size_t>(x) * bytes_per_pixel_;
  std::uint32_t pixel = 0;
  for (int i = 0; i < bytes_per_pixel_; ++i) {
    const std::uint32_t byte = pixels_[at + static_cast<std::size_t>(i)];
    // Bytes 33 22 11 with the least significant first make 0x112233, as do 11 22 33 the other way
    // round.
    pixel = most_significant_first_ ? pixel << 8 | byte : pixel | byte << (8 * i);
  }
  return {Channel(pixel, masks_[0]), Channel(pixel, masks_[1]), Channel(pixel, masks_[2])};
}

CellBox WindowPicture::Cell(int column, int row) const {
  // The division finds the true cell only while the padding totals less than 80 pixels across and
  // 25 down. A window 484 wide has cells of 6 and 4 pixels left over, so column 1 starts at 2 and
  // column 80 at 476.
  const int cell_width = width_ / kColumns;
  const int cell_height = height_ / kRows;
  const int left = (width_ - cell_width * kColumns) / 2;
  const int top = (height_ - cell_height * kRows) / 2;
  return {left + (column - 1) * cell_width, top + (row - 1) * cell_height, cell_width,
          cell_height};
}

Rgb WindowPicture::CellCentre(int column, int row) const {
  const CellBox cell = Cell(column, row);
  return At(cell.left + cell.width / 2, cell.top + cell.height / 2);
}
