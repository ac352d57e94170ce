#pragma once
// The overlay colours of the picture view and the block inspection, one
// process-wide record that the painters read on every paint.

#include <QColor>

class ColorSet
{
public:
  ColorSet();

  QColor ctuSplitColor;
  QColor qtSplitColor;
  QColor btSplitColor;
  QColor ttSplitColor;
  QColor selectedCUColor;
  QColor puTuLineColor;
  QColor intraTextColor;
  QColor intraArrowColor;
  QColor interTextColor;
  QColor interArrowL0Color;
  QColor interArrowL1Color;
  QColor ibcTextColor;
  QColor ibcArrowColor;
  QColor spareColor;
  QColor emtIdxColor[4];
  QColor nsstIdxColor[3];
  QColor trSkipColor;
};

extern ColorSet g_colorSet;
