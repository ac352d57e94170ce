#include "CrossComponentPrediction.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Unit.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Luma residual at the chroma bit depth: a right shift when luma is deeper,
// a left shift (as a product, so negative samples stay defined) otherwise.
int lumaAtChromaDepth(Pel luma, int deltaBitDepth)
{
  return deltaBitDepth >= 0 ? int(luma) >> deltaBitDepth : int(luma) * (1 << -deltaBitDepth);
}

int deltaBitDepth(const TransformUnit& tu)
{
  const SPS& sps = *tu.cs->sps;
  return sps.bit_depth[CHANNEL_TYPE_LUMA] - sps.bit_depth[CHANNEL_TYPE_CHROMA];
}
}   // namespace

void CrossComponentPrediction::crossComponentPrediction(TransformUnit& tu, const ComponentID& compID,
                                                        const CPelBuf& lumaResi, const CPelBuf& chromaResiIn,
                                                        PelBuf& chromaResiOut, const bool& reverse)
{
  const int alpha = tu.compAlpha[compID];
  const int dBD   = deltaBitDepth(tu);
  for (SizeType y = 0; y < chromaResiOut.height; y++)
  {
    for (SizeType x = 0; x < chromaResiOut.width; x++)
    {
      const int term = (alpha * lumaAtChromaDepth(lumaResi.at(x, y), dBD)) >> 3;
      const int in   = chromaResiIn.at(x, y);
      chromaResiOut.at(x, y) = reverse ? Pel(std::clamp(in + term, -32768, 32767)) : Pel(int16_t(uint16_t(in - term)));
    }
  }
}

int8_t CrossComponentPrediction::xCalcCrossComponentPredictionAlpha(TransformUnit& tu, const ComponentID& compID,
                                                                    bool useReconstructedResidual)
{
  static const int8_t quantised[17] = { 0, 1, 1, 2, 2, 2, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8 };   // [|a|]

  CodingStructure& cs     = *tu.cs;
  const CompArea&  lumaBk = tu.blocks[COMPONENT_Y];
  const CPelBuf    luma   = useReconstructedResidual ? cs.getResiBuf(lumaBk) : cs.getOrgResiBuf(lumaBk);
  const CPelBuf    chroma = cs.getResiBuf(tu.blocks[compID]);
  const int        dBD    = deltaBitDepth(tu);

  // 32-bit sums as the encoder kept them; wrapping arithmetic avoids
  // undefined overflow on large residuals.
  uint32_t sxy = 0;
  uint32_t sxx = 0;
  for (SizeType y = 0; y < chroma.height; y++)
  {
    for (SizeType x = 0; x < chroma.width; x++)
    {
      const int l = int16_t(uint16_t(lumaAtChromaDepth(luma.at(x, y), dBD)));
      sxy += uint32_t(l * int(chroma.at(x, y)));
      sxx += uint32_t(l * l);
    }
  }
  int8_t alpha = 0;
  if (sxx != 0)
  {
    // Clipped before the conversion, which a large ratio would overflow.
    const double ratio = double(int32_t(sxy)) / double(int32_t(sxx)) * 16.0;
    const int    a     = int(std::clamp(ratio, -16.0, 16.0));
    const int mag = quantised[std::abs(a)];
    alpha         = int8_t(a < 0 ? -mag : mag);
  }
  tu.compAlpha[compID] = alpha;
  return alpha;
}
