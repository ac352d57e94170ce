#pragma once
// Cross-component prediction: a chroma residual corrected by a scaled copy of
// the luma residual, with a per-unit, per-component weight alpha in eighths;
// and the encoder's estimate of that weight.

#include "Buffer.h"
#include "TypeDef.h"

#include <cstdint>

struct TransformUnit;

class CrossComponentPrediction
{
public:
  // reverse (decoder): out = Clip3(-32768, 32767, in + ((alpha * luma) >> 3));
  // forward: out = the low 16 bits of in - ((alpha * luma) >> 3). The luma
  // residual is first brought to the chroma bit depth. in and out may be the
  // same block; the loop runs over out.
  static void crossComponentPrediction(TransformUnit& tu, const ComponentID& compID, const CPelBuf& lumaResi,
                                       const CPelBuf& chromaResiIn, PelBuf& chromaResiOut, const bool& reverse);

  // Least-squares weight of the luma residual (reconstructed or source) for
  // the chroma residual of compID, quantised to 0, +-1, +-2, +-4 or +-8;
  // stored in the unit and returned.
  static int8_t xCalcCrossComponentPredictionAlpha(TransformUnit& tu, const ComponentID& compID,
                                                   bool useReconstructedResidual);
};
