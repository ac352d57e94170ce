#pragma once
// The diamond shapes of the adaptive loop filter: how many coefficients a
// filter of a given size codes, and which coefficient each tap uses.

#include "AlfParams.h"

#include <vector>

struct AlfFilterShape
{
  explicit AlfFilterShape(int size)
    : filterType(size == 5 ? ALF_FILTER_5 : size == 7 ? ALF_FILTER_7 : ALF_NUM_OF_FILTER_TYPES)
    , filterLength(size)
    , numCoeff(size * size / 4 + 1)
    , filterSize(size * size / 2 + 1)
  {
    // Symmetric taps share one coefficient, so each pattern reads the same
    // backwards; the weights count how often each coefficient is used and
    // carry one entry more than numCoeff.
    if (size == 5)
    {
      pattern = { 0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0 };
      weights = { 2, 2, 2, 2, 2, 2, 1, 1 };
    }
    else if (size == 7)
    {
      pattern = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
      weights = { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1 };
    }
  }

  AlfFilterType    filterType;
  int              filterLength;
  int              numCoeff;     // 7 for the chroma diamond, 13 for the luma diamond
  int              filterSize;   // taps of the diamond
  std::vector<int> pattern;      // [tap in raster order] coefficient index
  std::vector<int> weights;      // [coefficient index] number of taps using it
};

// Tap pairs of the diamonds as the filters walk them: [slot] = (dx, dy) of
// the first tap; the second tap is the mirror image.
inline constexpr int g_alfTaps7x7[12][2] = { { 0, 3 },  { 1, 2 }, { 0, 2 }, { -1, 2 }, { 2, 1 }, { 1, 1 },
                                             { 0, 1 },  { -1, 1 }, { -2, 1 }, { 3, 0 },  { 2, 0 }, { 1, 0 } };
inline constexpr int g_alfTaps5x5[6][2]  = { { 0, 2 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { 2, 0 }, { 1, 0 } };
// [transpose index][slot] coefficient used by the slot
inline constexpr int g_alfPerm7x7[4][12] = { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
                                             { 9, 4, 10, 8, 1, 5, 11, 7, 3, 0, 2, 6 },
                                             { 0, 3, 2, 1, 8, 7, 6, 5, 4, 9, 10, 11 },
                                             { 9, 8, 10, 4, 3, 7, 11, 5, 1, 0, 2, 6 } };
inline constexpr int g_alfPerm5x5[4][6]  = { { 0, 1, 2, 3, 4, 5 }, { 4, 1, 5, 3, 0, 2 }, { 0, 3, 2, 1, 4, 5 },
                                             { 4, 3, 5, 1, 0, 2 } };
