/*
 * Builds the LMCS luma mapping tables from a slice model and derives chroma residual scales.
 * createDec must run first: it sizes the lookup tables to 2^bitDepth entries and the per-bin
 * arrays once, leaving index 0 of both pivot arrays at 0, which constructReshaper relies on.
 * constructReshaper turns code word deltas into cumulative mapped pivots and 11-fraction-bit
 * slopes, then fills the forward and inverse tables sample by sample. Chroma scales are looked up
 * per bin through getPWLIdxInv, either for a given average luma or from the reconstructed
 * neighbours of a unit, which is cached.
 */
#include "Reshape.h"

#include "CodingStructure.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>
#include <limits>

namespace {
// One segment of a mapping: the slope (11 fraction bits) times the distance
// into the bin. A hostile model can make the product leave 32 bits, where the
// tables would stop being defined, so such a model is refused.
int scaledOffset(int scale, int distance, int bin)
{
  const int64_t v = int64_t(scale) * distance + (1 << (LMCS_SCALE_FRAC_BITS - 1));
  CHECK(v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min(),
        "LMCS model: the slope of bin " << bin << " overflows the mapping");
  // The added half step rounds to nearest: slope 2048 and distance 36 give (73728 + 1024) >> 11 =
  // 36.
  return int(v) >> LMCS_SCALE_FRAC_BITS;
}
}   // namespace

Reshape::Reshape() = default;

void Reshape::createDec(int bitDepth)
{
  CHECK(bitDepth < 5 || bitDepth > 16, "Unsupported luma bit depth " << bitDepth << " for LMCS");
  m_lumaBitDepth = bitDepth;
  m_lutSize      = 1 << bitDepth;
  m_initCodeWord = uint16_t(m_lutSize / LMCS_NUM_BINS);
  // The mapping tables follow the bit depth: a later stream with deeper
  // samples must not index past tables sized for an earlier one.
  if (m_forwardLut.size() != size_t(m_lutSize))
  {
    m_forwardLut.assign(size_t(m_lutSize), 0);
    m_inverseLut.assign(size_t(m_lutSize), 0);
  }
  // The per-bin arrays depend only on the bin count, so they are made once; the pivots at index 0
  // are never written again.
  if (m_binCodeWords.empty())
  {
    m_binCodeWords.assign(LMCS_NUM_BINS, 0);
    m_inputPivots.assign(LMCS_NUM_BINS + 1, 0);
    m_mappedPivots.assign(LMCS_NUM_BINS + 1, 0);
    m_forwardScales.assign(LMCS_NUM_BINS, LMCS_UNIT_SCALE);
    m_inverseScales.assign(LMCS_NUM_BINS, LMCS_UNIT_SCALE);
    m_chromaScaleLut.assign(LMCS_NUM_BINS, LMCS_UNIT_SCALE);
  }
}

// Returns the first bin from minBin to maxBin whose upper mapped pivot exceeds the value, so
// values below minBin's upper pivot give minBin. A value at or above maxBin's upper pivot gives
// maxBin + 1. Both results are capped at the last bin.
int Reshape::getPWLIdxInv(int lumaVal) const
{
  CHECK(m_mappedPivots.size() != size_t(LMCS_NUM_BINS + 1) || m_sliceInfo.maxBinIdx >= unsigned(LMCS_NUM_BINS),
        "LMCS tables are not created");
  const int maxBin = int(m_sliceInfo.maxBinIdx);
  for (int i = int(m_sliceInfo.minBinIdx); i <= maxBin; i++)
  {
    if (lumaVal < m_mappedPivots[size_t(i) + 1])
    {
      return std::min(i, LMCS_NUM_BINS - 1);
    }
  }
  return std::min(maxBin + 1, LMCS_NUM_BINS - 1);
}

void Reshape::constructReshaper()
{
  CHECK(m_lutSize == 0 || m_forwardLut.size() != size_t(m_lutSize), "LMCS tables are not created");
  CHECK(m_sliceInfo.maxBinIdx >= unsigned(LMCS_NUM_BINS) || m_sliceInfo.minBinIdx >= unsigned(LMCS_NUM_BINS),
        "LMCS model: bin index out of range");
  const int minBin = int(m_sliceInfo.minBinIdx);
  const int maxBin = int(m_sliceInfo.maxBinIdx);
  const int cw     = m_initCodeWord;
  const int maxVal = m_lutSize - 1;

  for (int i = 0; i < LMCS_NUM_BINS; i++)
  {
    // Formed in 64 bits: only the low 16 bits are kept, whatever the delta.
    m_binCodeWords[i] = (i < minBin || i > maxBin) ? 0 : uint16_t(int64_t(cw) + m_sliceInfo.binCodewordDelta[i]);
  }

  // With 16 bins and 10-bit luma, cw is 64, log2Cw is 6 and round is 32. A bin of 64 code words
  // gets forward scale 2048 and inverse scale 2048; a bin of 32 gets 1024 and 4096.
  const int log2Cw = int(floorLog2(uint32_t(m_lutSize / LMCS_NUM_BINS)));
  const int round  = 1 << (log2Cw - 1);
  for (int i = 0; i < LMCS_NUM_BINS; i++)
  {
    const int words  = m_binCodeWords[i];
    const int mapped = m_mappedPivots[i] + words;
    CHECK(mapped > std::numeric_limits<Pel>::max(),
          "LMCS model: the code words up to bin " << i << " sum to " << mapped << ", beyond the sample range");
    m_mappedPivots[i + 1] = Pel(mapped);
    m_inputPivots[i + 1]  = Pel(m_inputPivots[i] + cw);
    m_forwardScales[i]    = (words * LMCS_UNIT_SCALE + round) >> log2Cw;
    // An empty bin gets inverse scale 0 but chroma scale 1.0, so chroma is left unscaled there.
    m_inverseScales[i]    = words != 0 ? (cw * LMCS_UNIT_SCALE) / words : 0;
    m_chromaScaleLut[i]   = words != 0 ? (cw * LMCS_UNIT_SCALE) / words : LMCS_UNIT_SCALE;
  }

  // Each input bin spans exactly cw samples, so x / cw picks the forward segment. The inverse
  // segment follows the mapped pivots, so getPWLIdxInv finds it.
  for (int x = 0; x < m_lutSize; x++)
  {
    const int k     = x / cw;
    const Pel fwd   = Pel(scaledOffset(m_forwardScales[k], x - m_inputPivots[k], k) + m_mappedPivots[k]);
    m_forwardLut[x] = Pel(std::clamp<int>(fwd, 0, maxVal));
    const int j     = getPWLIdxInv(x);
    const Pel inv   = Pel(scaledOffset(m_inverseScales[j], x - m_mappedPivots[j], j) + m_inputPivots[j]);
    m_inverseLut[x] = Pel(std::clamp<int>(inv, 0, maxVal));
  }
}

// Clamping first keeps any Pel inside the luma range before the bin lookup.
int Reshape::calculateChromaAdj(Pel avgLuma) const
{
  const int v = std::clamp<int>(avgLuma, 0, (1 << m_lumaBitDepth) - 1);
  return m_chromaScaleLut[size_t(getPWLIdxInv(v))];
}

// The unit is 64-aligned when the CTU is 128 wide and CTU-aligned otherwise. The decoder reuses
// the cached scale while the unit is unchanged, and resetVPDUPos forces a recompute. The encoder
// never takes the cached value.
int Reshape::calculateChromaAdjVpduNei(TransformUnit& tu, const CompArea& lumaArea)
{
  CHECK(m_chromaScaleLut.size() != size_t(LMCS_NUM_BINS), "LMCS tables are not created");
  CodingStructure&     tuCs = *tu.cs;
  const PreCalcValues& pcv  = *tuCs.preCalc;
  const int            ctu  = int(pcv.ctuWidth);
  const int            n    = int(floorLog2(uint32_t(std::min(64, ctu))));
  const int            side = 1 << n;
  const int            x    = lumaArea.x;
  const int            y    = lumaArea.y;
  const int            ox   = ctu == 128 ? x / 64 * 64 : x - x % ctu;
  const int            oy   = ctu == 128 ? y / 64 * 64 : y - y % ctu;
  if (ox == m_vpduX && oy == m_vpduY && !pcv.isEncoder)
  {
    return m_vpduChromaScale;
  }
  m_vpduX = ox;
  m_vpduY = oy;

  // In a dual-tree slice, the luma coding unit and its samples come from the picture's structure
  // rather than the transform unit's own.
  const bool             useParent = CS::isDualITree(tuCs) && tuCs.picture != nullptr && tuCs.picture->cs != nullptr;
  const CodingStructure& cs        = useParent ? *tuCs.picture->cs : tuCs;
  const CodingUnit*      cu        = cs.getCU(Position(ox, oy), CHANNEL_TYPE_LUMA);
  CHECK(cu == nullptr, "No luma coding unit at the chroma scaling unit (" << ox << ", " << oy << ")");
  const CodingUnit* above = cs.getCURestricted(cu->lumaPos().offset(0, -1), *cu, CHANNEL_TYPE_LUMA);
  const CodingUnit* left  = cs.getCURestricted(cu->lumaPos().offset(-1, 0), *cu, CHANNEL_TYPE_LUMA);

  const CompArea& plane = cs.area.Y();
  const CPelBuf   rec   = cs.getRecoBuf(plane);
  const int       w     = int(pcv.lumaWidth);
  const int       h     = int(pcv.lumaHeight);
  const int       cx    = cu->lx();
  const int       cy    = cu->ly();
  const auto      at    = [&](int px, int py) { return int(rec.at(px - plane.x, py - plane.y)); };

  int64_t sum   = 0;
  int     count = 0;
  // Each available neighbour adds side samples. Positions past the bottom or right picture edge
  // repeat the last row or column.
  if (left != nullptr)
  {
    for (int i = 0; i < side; i++)
    {
      sum += at(cx - 1, cy + i >= h ? h - 1 : cy + i);
    }
    count += side;
  }
  if (above != nullptr)
  {
    for (int i = 0; i < side; i++)
    {
      sum += at(cx + i >= w ? w - 1 : cx + i, cy - 1);
    }
    count += side;
  }

  // With both neighbours and side 64, avg = (sum + 64) >> 7; with one, (sum + 32) >> 6; with none,
  // the mid value. The result is then clamped to the slice's luma clip range.
  const ClpRng& range = tuCs.slice->getClpRngs().comp[COMPONENT_Y];
  int64_t       avg   = int64_t(1) << (tuCs.sps->bit_depth[CHANNEL_TYPE_LUMA] - 1);
  if (count == side)
  {
    avg = (sum + (int64_t(1) << (n - 1))) >> n;
  }
  else if (count == 2 * side)
  {
    avg = (sum + (int64_t(1) << n)) >> (n + 1);
  }
  avg = std::clamp<int64_t>(avg, range.min, range.max);

  m_vpduChromaScale = calculateChromaAdj(Pel(avg));
  return m_vpduChromaScale;
}

// The model is copied only when src carries one, so otherwise dst keeps its earlier model. Chroma
// scaling is forced off whenever LMCS is disabled.
void Reshape::copySliceReshaperInfo(SliceReshapeInfo& dst, const SliceReshapeInfo& src) const
{
  dst.modelPresent = src.modelPresent;
  if (src.modelPresent)
  {
    dst.maxBinIdx = src.maxBinIdx;
    dst.minBinIdx = src.minBinIdx;
    std::copy(std::begin(src.binCodewordDelta), std::end(src.binCodewordDelta), std::begin(dst.binCodewordDelta));
    dst.deltaCodewordBits = src.deltaCodewordBits;
  }
  dst.enabled              = src.enabled;
  dst.chromaScalingEnabled = src.enabled ? src.chromaScalingEnabled : 0;
}
