#pragma once
// A picture of a terminal emulator's window as xwd dumps it (X Window Dump,
// Z-pixmap, 24 or 32 bits a pixel), read as the colours of its cells: the
// window shows an 80x25 grid of equal cells, centred in it (the emulator's
// padding is the same on either side).

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// A cell's pixels: its left column and top row of pixels, and its size.
struct CellBox {
  int left;
  int top;
  int width;
  int height;
};

struct Rgb {
  int red;
  int green;
  int blue;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);
// "#AABBCC" or "rgb:aaaa/bbbb/cccc" (an OSC 4 answer's form); throws on
// anything else.
Rgb RgbOf(const std::string& text);
// True when every channel is within `tolerance` of the other's.
bool Near(const Rgb& a, const Rgb& b, int tolerance);

class WindowPicture {
 public:
  // Throws when the file is no picture this can read.
  explicit WindowPicture(const std::filesystem::path& xwd_file);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb At(int x, int y) const;
  // Where a cell is, 1-based.
  CellBox Cell(int column, int row) const;
  // The pixel at the middle of a cell: the background of a blank, or the
  // ink of a glyph as solid as the square marker.
  Rgb CellCentre(int column, int row) const;

 private:
  int width_ = 0;
  int height_ = 0;
  int bytes_per_pixel_ = 0;
  int bytes_per_line_ = 0;
  bool most_significant_first_ = false;
  std::uint32_t masks_[3] = {};
  std::vector<std::uint8_t> pixels_;
};
