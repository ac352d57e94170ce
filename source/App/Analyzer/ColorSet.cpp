#include "ColorSet.h"

ColorSet g_colorSet;

ColorSet::ColorSet() {}
