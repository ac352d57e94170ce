#pragma once
// Distortion against a prediction that still has to be weighted: each
// compared sample first becomes the explicitly weighted prediction sample of
// the current reference.

#include "RdCost.h"

namespace RdCostWeightPrediction
{
Distortion xGetSADw(const DistParam& rcDtParam);
Distortion xGetSSEw(const DistParam& rcDtParam);
Distortion xGetHADsw(const DistParam& rcDtParam);
}   // namespace RdCostWeightPrediction
