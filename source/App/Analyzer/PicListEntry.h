#pragma once
// One entry of the picture list per coded slice NAL unit of the opened file:
// the thumbnail and reference POCs of the picture once it was finished.

#include <QPixmap>

#include <vector>

struct PicListEntry
{
  QPixmap pixmap;
  int     ordinal       = 0;
  int     decodingIndex = -1;
  bool    hasPixmap     = false;
  // The POCs of both reference lists of the picture's first slice.
  std::vector<int> refPOCsL0;
  std::vector<int> refPOCsL1;
};
