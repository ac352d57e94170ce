#include "DepQuant.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Slice.h"
#include "Unit.h"
#include "UnitTools.h"

#include <algorithm>

// Levels reach this path unclipped, so the index 2k +- 1 and its product with
// the factor are formed in 64 bits; only the result is clipped.
void dequantDependent(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const ScanElement* scan,
                      const DequantParam& p, const int* factors)
{
  const unsigned count = width * height;
  std::fill(dst, dst + count, 0);
  int last = int(count) - 1;
  while (last >= 0 && levels[scan[last].idx] == 0)
  {
    last--;
  }
  if (last < 0)
  {
    return;
  }
  const int     shift      = 7 + (p.scalingList ? 4 : 0) + (p.sqrt2Scale ? 1 : 0) - p.per - p.transformShift;
  const int     rightShift = std::max(shift, 0);
  const int64_t multiplier = shift < 0 ? int64_t(1) << -shift : 1;
  const int64_t offset     = shift > 0 ? (int64_t(1) << shift) >> 1 : 0;
  const int64_t coeffMin   = -(int64_t(1) << p.maxLog2Range);
  const int64_t coeffMax   = (int64_t(1) << p.maxLog2Range) - 1;
  const int64_t flatFactor = int64_t(g_invQuantScales[p.sqrt2Scale ? 1 : 0][p.rem]) * multiplier;
  int           state      = 0;
  for (int i = last; i >= 0; i--)
  {
    const uint32_t pos   = scan[i].idx;
    const TCoeff   level = levels[pos];
    if (level != 0)
    {
      const bool    odd    = state > 1;
      const int64_t index  = 2 * int64_t(level) - (odd ? (level > 0 ? 1 : -1) : 0);
      const int64_t factor = p.scalingList ? int64_t(factors[pos]) * multiplier : flatFactor;
      const int64_t value  = (factor * index + offset) >> rightShift;
      dst[pos]             = TCoeff(std::min(coeffMax, std::max(coeffMin, value)));
    }
    state = depQuantNextState(state, level);
  }
}

namespace DQIntern
{
// The reconstruction half of the dependent quantiser; it keeps no state of
// its own.
class Quantizer
{
public:
  void dequantBlock(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, CoeffBuf& dst,
                    bool enableScalingLists, const int* factors) const;
};

// The dependent-quantisation engine; decoding uses only its reconstruction.
class DepQuant
{
public:
  void dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
               bool enableScalingLists, const int* factors) const
  {
    m_quant.dequantBlock(tu, compID, cQP, dst, enableScalingLists, factors);
  }

private:
  Quantizer m_quant;
};

void Quantizer::dequantBlock(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, CoeffBuf& dst,
                             bool enableScalingLists, const int* factors) const
{
  const TrBlockInfo b(tu, compID);
  b.checkDense(dst);
  const ScanElement* scan =
    g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(b.width)][gp_sizeIdxInfo->idxFrom(b.height)];
  // The machine's quantisers sit half a step apart, so the level scale is
  // that of the next QP.
  const int    qp = cQP.qp[b.transformSkip ? 1 : 0] + 1;
  DequantParam p;
  p.maxLog2Range   = b.maxLog2Range;
  p.transformShift = b.extPrecision && tu.mtsIdx == 1 ? std::max(0, b.trShift) : b.trShift;
  p.per            = qp / 6;
  p.rem            = qp % 6;
  p.scalingList    = enableScalingLists;
  p.sqrt2Scale     = TU::needsSqrt2Scale(tu, compID);
  dequantDependent(tu.getCoeffs(compID).buf, dst.buf, b.width, b.height, scan, p, factors);
}
}   // namespace DQIntern

DepQuant::DepQuant(const Quant* other, bool enc) : QuantRDOQ(other)
{
  CHECK(other != nullptr && dynamic_cast<const DepQuant*>(other) == nullptr, "The DepQuant cast must be successfull!");
  m_engine = std::make_unique<DQIntern::DepQuant>();
  CHECK(enc, "The dependent-quantisation encoder is not available");
}

DepQuant::~DepQuant() = default;

void DepQuant::dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP)
{
  if (!tu.cs->slice->getDepQuantEnabledFlag() || (isLuma(compID) && tu.mtsIdx == 1))
  {
    Quant::dequant(tu, dst, compID, cQP);
    return;
  }
  const TrBlockInfo b(tu, compID);
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  const int* factors =
    m_useScalingList ? xDequantFactorsOf(b.width, b.height, b.list, (cQP.qp[0] + 1) % 6) : nullptr;
  m_engine->dequant(tu, dst, compID, cQP, m_useScalingList, factors);
}
