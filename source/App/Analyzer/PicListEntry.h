#pragma once
// One entry of the picture list per picture of the opened file: the
// thumbnail, reference POCs and hash check of the picture once it was
// finished.

#include "CommonLib/SEI.h"

#include <QPixmap>

#include <vector>

struct PicListEntry
{
  QPixmap pixmap;
  int     ordinal       = 0;
  int     decodingIndex = -1;
  bool    hasPixmap     = false;
  PictureHashCheck hashCheck;   // of the picture's first decoding
  // The POCs of both reference lists of the picture's first slice.
  std::vector<int> refPOCsL0;
  std::vector<int> refPOCsL1;
};
