#pragma once
// The fixed luma filters of the adaptive loop filter and the filter each
// class of each fixed filter set uses.

#include "AlfParams.h"

static const int ALF_NUM_FIXED_FILTERS     = 64;
static const int ALF_NUM_FIXED_FILTER_SETS = 16;

// [fixed filter][coefficient]; the centre column is 0
extern const int g_alfFixedFilterSetCoeff[ALF_NUM_FIXED_FILTERS][MAX_NUM_ALF_LUMA_COEFF];
// [fixed filter set][class] fixed filter
extern const int g_alfClassToFilterMapping[ALF_NUM_FIXED_FILTER_SETS][MAX_NUM_ALF_CLASSES];
