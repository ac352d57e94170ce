#pragma once
// One entry of the picture list per coded slice NAL unit of the opened file:
// the thumbnail and reference POCs of the picture once it was finished.

#include <QPixmap>

struct PicListEntry
{
  QPixmap pixmap;
  int     ordinal       = 0;
  int     decodingIndex = -1;
  bool    hasPixmap     = false;
  int     refPOCsL0[16] = {};
  int     refPOCsL1[16] = {};
  int     numRefL0      = 0;
  int     numRefL1      = 0;
};
