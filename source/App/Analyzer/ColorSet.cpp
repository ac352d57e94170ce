/*
 * Gives the overlay colours their starting values in g_colorSet, the one process-wide ColorSet
 * that the colour dialog edits in place. All are opaque except the emtIdxColor, nsstIdxColor and
 * trSkipColor fills, which have alpha 150.
 */
#include "ColorSet.h"

ColorSet g_colorSet;

ColorSet::ColorSet()
  : ctuSplitColor(255, 255, 255, 255)
  , qtSplitColor(25, 25, 25, 255)
  , btSplitColor(0, 255, 0, 255)
  , ttSplitColor(0, 0, 255, 255)
  , selectedCUColor(255, 0, 0, 255)
  , puTuLineColor(128, 0, 255, 255)
  , intraTextColor(255, 255, 0, 255)
  , intraArrowColor(255, 255, 0, 255)
  , interTextColor(0, 255, 255, 255)
  , interArrowL0Color(102, 153, 255, 255)
  , interArrowL1Color(153, 255, 153, 255)
  , ibcTextColor(255, 0, 255, 255)
  , ibcArrowColor(102, 153, 255, 255)
  , spareColor(255, 255, 0, 255)
  , emtIdxColor{ QColor(255, 0, 0, 150), QColor(0, 255, 0, 150), QColor(0, 0, 255, 150), QColor(255, 255, 0, 150) }
  , nsstIdxColor{ QColor(128, 0, 128, 150), QColor(255, 192, 203, 150), QColor(0, 255, 255, 150) }
  , trSkipColor(255, 140, 0, 150)
{
}
