#pragma once
// The strokes of the block-letter logo "QEN". Each letter sits in a box of
// 7 columns by 5 rows (columns 26-32, 37-43 and 48-54); a stroke is a run of
// blanks on one row of its box, drawn in the stroke background, with a white
// right half block before it and a dark-gray left half block after it.
//
// The list is ordered by row and then by first column, and two strokes on
// one row leave at least two free columns between them, so that the dark
// edge of the left one and the light edge of the right one get a cell each.

#include <array>

struct LogoStroke {
  int row;           // 0 to 4, added to the logo's top row
  int first_column;  // screen column of the first blank
  int length;        // columns
};

// Drawn, the letters read (# stroke, . free):
//
//   .#####.    #######    ##...##
//   ##...##    ##.....    ###..##
//   ##...##    #####..    #######
//   ##..###    ##.....    ##..###
//   .######    #######    ##...##
inline constexpr std::array kLogoStrokes{
    LogoStroke{0, 27, 5}, LogoStroke{0, 37, 7}, LogoStroke{0, 48, 2}, LogoStroke{0, 53, 2},
    LogoStroke{1, 26, 2}, LogoStroke{1, 31, 2}, LogoStroke{1, 37, 2}, LogoStroke{1, 48, 3},
    LogoStroke{1, 53, 2}, LogoStroke{2, 26, 2}, LogoStroke{2, 31, 2}, LogoStroke{2, 37, 5},
    LogoStroke{2, 48, 7}, LogoStroke{3, 26, 2}, LogoStroke{3, 30, 3}, LogoStroke{3, 37, 2},
    LogoStroke{3, 48, 2}, LogoStroke{3, 52, 3}, LogoStroke{4, 27, 6}, LogoStroke{4, 37, 7},
    LogoStroke{4, 48, 2}, LogoStroke{4, 53, 2},
};
