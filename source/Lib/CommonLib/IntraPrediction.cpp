/*
 * Builds the intra prediction of one component block. initIntraPatternChType, or
 * initIntraPatternChTypeISP for the sub-partitions of a split luma block, first settles the
 * parameters in m_setup through initPredIntraParams. It then copies the neighbouring reconstructed
 * samples into m_refBuffers[comp][0], substituting missing ones, and smooths them into [comp][1]
 * when needed; predIntraAng then forms planar, DC, angular or BDPCM samples from those arrays and
 * blends them by position. The cross-component model needs xGetLumaRecPixels to down-sample the
 * co-located luma before predIntraChromaLM, and matrix prediction needs initIntraMip before
 * predIntraMip. A Cr block may reuse the mode and the neighbour scan kept from the Cb block
 * handled just before it, and init must have run before any prediction.
 */
#include "IntraPrediction.h"

#include "CodingStructure.h"
#include "InterpolationFilter.h"
#include "ParameterSets.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "RowLoop.h"
#include "Slice.h"
#include "UnitPartitioner.h"
#include "UnitTools.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cstdlib>

// Displacement per row in 1/32 sample, indexed by |angle mode|. 32 is the diagonal, and the larger
// entries belong to the wide angles.
const int g_intraAngle[32] = { 0,  1,  2,  3,  4,  6,  8,   10,  12,  14,  16,  18,  20,  23,   26,  29,
                               32, 35, 39, 45, 51, 57, 64, 73, 86, 102, 128, 171, 256, 341, 512, 1024 };

namespace
{
// Largest block side. It is also the row stride of the transposed angular block and the length of
// a PDPC weight row.
const int MAX_INTRA_SIDE = 128;
// Longest reference line an angular block reads: twice the largest side, the
// farthest line offset and the repeated tail of the steepest wide angle,
// with room to spare.
const int ANG_LINE_SIZE = 2 * MAX_INTRA_SIDE + 3 + 33 * 3 + 32;

// [channel type][log2 size]
const uint8_t g_intraFilterThreshold[MAX_NUM_CHANNEL_TYPE][8] = { { 24, 24, 24, 14, 2, 0, 0, 0 },
                                                                  { 0, 0, 0, 0, 0, 0, 0, 0 } };
// [|log2 W - log2 H|]
const int g_wideAngleShift[6] = { 0, 6, 10, 12, 14, 15 };
// [|angle mode|]
const int g_intraInvAngle[32] = { 0,   16384, 8192, 5461, 4096, 2731, 2048, 1638, 1365, 1170, 1024,
                                  910, 819,   712,  630,  565,  512,  468,  420,  364,  321,  287,
                                  256, 224,   191,  161,  128,  96,   64,   48,   32,   16 };
// [1/32 fraction][tap] the smoothing taps of luma fractions
const TFilterCoeff g_intraSmoothingFilter[32][4] = {
  { 16, 32, 16, 0 }, { 15, 29, 17, 3 }, { 15, 29, 17, 3 }, { 14, 29, 18, 3 }, { 13, 29, 18, 4 }, { 13, 28, 19, 4 },
  { 13, 28, 19, 4 }, { 12, 28, 20, 4 }, { 11, 28, 20, 5 }, { 11, 27, 21, 5 }, { 10, 27, 22, 5 }, { 9, 27, 22, 6 },
  { 9, 26, 23, 6 },  { 9, 26, 23, 6 },  { 8, 25, 24, 7 },  { 8, 25, 24, 7 },  { 8, 24, 24, 8 },  { 7, 24, 25, 8 },
  { 7, 24, 25, 8 },  { 6, 23, 26, 9 },  { 6, 23, 26, 9 },  { 6, 22, 27, 9 },  { 5, 22, 27, 10 }, { 5, 21, 27, 11 },
  { 5, 20, 28, 11 }, { 4, 20, 28, 12 }, { 4, 19, 28, 13 }, { 4, 19, 28, 13 }, { 4, 18, 29, 13 }, { 3, 18, 29, 14 },
  { 3, 17, 29, 15 }, { 3, 17, 29, 15 }
};
// [the four bits below the leading one of the luma difference]
const int g_lmDivTable[16] = { 0, 7, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 1, 1, 0 };

int clipPel(int v, const ClpRng& clpRng) { return std::min(std::max(v, clpRng.min), clpRng.max); }

// Tests neighbour units along one segment: a position not yet decoded, or
// whose unit the current CU may not use, ends the segment; under
// constrained intra prediction a non-intra unit is unavailable but the scan
// goes on. Returns the number of available units.
// A neighbour CU is decoded as a whole and lies in one CTU, slice and tile:
// every unit of the segment starting inside it shares its answer, so one
// lookup serves the run of units up to its far edge. Only the current CU
// itself (an intra sub-partition's neighbours) is decoded in parts and
// looked up unit by unit.
[[gnu::always_inline]] inline int scanUnits(const CodingUnit& cu, ChannelType chType, Position pos, int dx, int dy,
                                             int count, bool* flags, int flagStep)
{
  const CodingStructure& cs          = *cu.cs;
  const bool             constrained = cs.pps->constrained_intra_pred_flag;
  int                    available   = 0;
  for (int k = 0; k < count;)
  {
    // A position outside the decoded area ends the segment before any restricted lookup is made.
    const CodingUnit* neighbour = cs.isDecomp(pos, chType) ? cs.getCURestricted(pos, cu, chType) : nullptr;
    if (neighbour == nullptr)
    {
      break;
    }
    // Example: scanning above with dx = 4 from x = 8, beside a neighbour covering x 0..15, gives
    // beyond = 8 and run = 2, so the units at x = 8 and 12 come from one lookup. The corner scan
    // (dx = dy = 0) always steps one unit.
    int run = 1;
    if (neighbour != &cu)
    {
      const CompArea& b = neighbour->blocks[chType];
      const int       beyond = dx > 0 ? b.x + int(b.width) - pos.x : dy > 0 ? b.y + int(b.height) - pos.y : 1;
      const int       step   = dx > 0 ? dx : dy > 0 ? dy : 1;
      run = std::min(count - k, std::max(1, (beyond + step - 1) / step));
    }
    // Under constrained intra prediction, an inter unit adds no available units but does not end
    // the scan, so gaps can follow.
    if (!constrained || CU::isIntra(*neighbour))
    {
      // flagStep may be -1: left segments are stored from the corner downward, in reverse array
      // order.
      if (flags != nullptr)
      {
        for (int j = k; j < k + run; j++)
        {
          flags[j * flagStep] = true;
        }
      }
      available += run;
    }
    k += run;
    pos = pos.offset(dx * run, dy * run);
  }
  return available;
}

// Availability of the sides of a block in units of uw x uh samples, as the
// cross-component model sees it: the extensions are scanned only beside a
// fully available side.
struct LmAvailability
{
  // The two extension counts are in units and stay zero when the adjoining side is not fully
  // available.
  bool aboveAvailable  = false;
  bool leftAvailable   = false;
  int  availAboveRight = 0;
  int  availLeftBelow  = 0;
};

// Each extension scan starts at the first unit past the block's far edge and steps one unit at a
// time; numAboveRight and numLeftBelow cap the counts.
LmAvailability lmAvailability(const CodingUnit& cu, ChannelType chType, const Area& area, int uw, int uh,
                              int numAboveRight, int numLeftBelow)
{
  LmAvailability av;
  const int      numAbove = int(area.width) / uw;
  const int      numLeft  = int(area.height) / uh;
  // A side counts as available only when every one of its units is.
  av.leftAvailable  = scanUnits(cu, chType, area.offset(-1, 0), 0, uh, numLeft, nullptr, 0) == numLeft;
  av.aboveAvailable = scanUnits(cu, chType, area.offset(0, -1), uw, 0, numAbove, nullptr, 0) == numAbove;
  if (av.leftAvailable)
  {
    av.availLeftBelow = scanUnits(cu, chType, area.offset(-1, PosType(area.height) - 1 + uh), 0, uh,
                                  numLeftBelow, nullptr, 0);
  }
  if (av.aboveAvailable)
  {
    av.availAboveRight = scanUnits(cu, chType, area.offset(PosType(area.width) - 1 + uw, -1), uw, 0,
                                   numAboveRight, nullptr, 0);
  }
  return av;
}

// Down-sampling taps of the co-located luma per chroma format; a zero
// coefficient reads no sample.
struct LumaDownsampling
{
  // Example for 4:2:0 as LumaFilters uses these fields. f6 is (2 c + left + right + 2 below +
  // below-left + below-right + 4) >> 3, and f5 is (4 c + above + left + right + below + 4) >> 3.
  // In 4:2:2, f6 becomes the horizontal (2 c + left + right + 2) >> 2 and f5 the sample itself. In
  // 4:4:4 every filter returns the sample itself.
  int c2, s1, l2, v1, o6, t6, c4, o5, t5, k;
};

// [4:2:0, 4:2:2, 4:4:4]
const LumaDownsampling g_lumaDownsampling[3] = { { 2, 1, 2, 1, 4, 3, 4, 4, 3, 2 },
                                                 { 2, 1, 0, 0, 2, 2, 1, 0, 0, 2 },
                                                 { 1, 0, 0, 0, 0, 0, 1, 0, 0, 0 } };

struct LumaFilters
{
  const CPelBuf&          p;
  const LumaDownsampling& c;

  int at(int x, int y) const { return p.at(x, y); }
  int pair(int coeff, int x0, int y0, int x1, int y1) const
  {
    // A zero coefficient skips both reads, so a format without that tap reads no sample there.
    return coeff == 0 ? 0 : coeff * (at(x0, y0) + at(x1, y1));
  }
  int tap(int coeff, int x, int y) const { return coeff == 0 ? 0 : coeff * at(x, y); }

  int f6(int x, int y) const
  {
    return (c.c2 * at(x, y) + pair(c.s1, x - 1, y, x + 1, y) + tap(c.l2, x, y + 1)
            + pair(c.v1, x - 1, y + 1, x + 1, y + 1) + c.o6)
           >> c.t6;
  }
  int f5(int x, int y) const
  {
    return (c.c4 * at(x, y) + pair(c.v1, x, y - 1, x - 1, y) + pair(c.v1, x + 1, y, x, y + 1) + c.o5) >> c.t5;
  }
  // Three-tap [1 2 1] / 4 across (f3h) or down (f3v) for the subsampled formats; k = 2 serves as
  // both the rounding offset and the shift.
  int f3h(int x, int y) const { return (c.c2 * at(x, y) + pair(c.s1, x - 1, y, x + 1, y) + c.k) >> c.k; }
  int f3v(int x, int y) const { return (c.c2 * at(x, y) + pair(c.s1, x, y - 1, x, y + 1) + c.k) >> c.k; }
  // (c + below + 1) >> 1 in 4:2:0; the sample itself where v1 is 0.
  int f2v(int x, int y) const { return (at(x, y) + tap(c.v1, x, y + 1) + c.v1) >> c.v1; }
};

enum class AngFilter
{
  IntegerSlope,
  Linear,
  FourTap
};

// One angular row from the reference samples ref[0 ..] at fraction f; the
// output never overlaps the reference (a row kernel, see RowLoop.h).
template<AngFilter F>
[[gnu::noinline]] void angularRow(const Pel* __restrict ref, Pel* __restrict out, int width, int f,
                                  const TFilterCoeff* t, int lo, int hi)
{
  // ref[x + 1] is the sample at the integer position of column x. Linear weighs it against the
  // next sample by f / 32: f = 16 between 100 and 120 gives 100 + ((16 * 20 + 16) >> 5) = 110. It
  // stays between its two samples without a clip, while the four-tap sum over ref[x .. x + 3] is
  // clipped to [lo, hi].
  inGroupsOf8(width, [&](int x) {
    if constexpr (F == AngFilter::IntegerSlope)
    {
      out[x] = ref[x + 1];
    }
    else if constexpr (F == AngFilter::Linear)
    {
      out[x] = Pel(ref[x + 1] + ((f * (ref[x + 2] - ref[x + 1]) + 16) >> 5));
    }
    else
    {
      const int v = (t[0] * ref[x] + t[1] * ref[x + 1] + t[2] * ref[x + 2] + t[3] * ref[x + 3] + 32) >> 6;
      out[x]      = Pel(std::min(std::max(v, lo), hi));
    }
  });
}

// One family of angular rows: main is the main reference (advanced by the
// line offset), rows go into out. Horizontal modes run through here on
// transposed lines.
template<AngFilter F>
void angularRows(const Pel* main, Pel* out, int outStride, int width, int height, int lineOffset, int angle,
                 const TFilterCoeff (*taps)[4], const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++, out += outStride)
  {
    // Positions are in 1/32 sample from the line offset. For angle 29 and L = 0, row 0 reads i = 0
    // at f = 29 and row 1 reads i = 1 at f = 26. A negative angle gives p = -29, i = -1 and f = 3,
    // so main must hold samples left of index 0.
    const int p = (y + 1 + lineOffset) * angle;
    const int i = p >> 5;
    const int f = p & 31;
    angularRow<F>(main + i, out, width, f, F == AngFilter::FourTap ? taps[f] : nullptr, clpRng.min, clpRng.max);
  }
}

// Rows of one value each: row y holds values[y * valueStep] (a row kernel
// taking the whole block).
[[gnu::noinline]] void valueRows(Pel* __restrict dst, ptrdiff_t stride, const Pel* __restrict values,
                                 ptrdiff_t valueStep, int width, int height)
{
  for (int y = 0; y < height; y++, dst += stride)
  {
    // A valueStep of 0 repeats one value over the block (DC); the reference stride gives one left
    // sample per row (pure horizontal).
    const Pel value = values[y * valueStep];
    inGroupsOf8(width, [&](int x) { dst[x] = value; });
  }
}

// The PDPC weights of the columns or rows by scale; the scale of a block of
// at most MAX_INTRA_SIDE samples a side is 3 at most.
struct PdpcWeights
{
  Pel w[4][MAX_INTRA_SIDE];
  Pel none[MAX_INTRA_SIDE] = {};

  PdpcWeights()
  {
    for (int scale = 0; scale < 4; scale++)
    {
      for (int i = 0; i < MAX_INTRA_SIDE; i++)
      {
        // Example for scale 1: 32, 16, 8, 4, 2, 1, then 0 from i = 6 = 3 << 1. The min keeps the
        // shift below the width of int.
        w[scale][i] = Pel(32 >> std::min(31, (2 * i) >> scale));
      }
    }
  }
};

// Whether count samples, step apart, all lie in [0, 1 << bits): adjacent
// samples in vector code, a column unrolled.
bool withinBits(const Pel* samples, ptrdiff_t step, int count, int bits)
{
  // A negative sample casts to a large uint16_t and fails as well. With bits = 10 the test passes
  // only when the OR of all samples is below 1024.
  uint16_t any = 0;
  if (step == 1)
  {
    for (int i = 0; i < count; i++)
    {
      any |= static_cast<uint16_t>(samples[i]);
    }
  }
  else
  {
#pragma GCC unroll 4
    for (int i = 0; i < count; i++)
    {
      any |= static_cast<uint16_t>(samples[i * step]);
    }
  }
  return any < (1u << bits);
}

// The side blend of the pure vertical and horizontal modes: sample x of
// row y moves by (column[x] * row[y] + 32) >> 6 (a weight times the
// difference of a side sample from the corner), clipped. In lanes of T:
// int for any samples, int16_t where samples, differences and clipping
// bounds all fit (a row kernel taking the whole block).
template<typename T>
[[gnu::noinline]] void sideBlendRows(Pel* __restrict out, ptrdiff_t stride, const T* __restrict column,
                                     const T* __restrict row, int width, int height, T lo, T hi)
{
  for (int y = 0; y < height; y++, out += stride)
  {
    const T r = row[y];
    inGroupsOf8(width, [&](int x) {
      // Every intermediate is cast back to T, so with int16_t lanes the caller must first show
      // that all values fit, as xPredIntraPure does.
      const T v = T(out[x] + T(T(T(column[x] * r) + 32) >> 6));
      out[x]    = Pel(std::min(std::max(v, lo), hi));
    });
  }
}
}   // namespace

// ---------------------------------------------------------------------------
// Construction and buffers
// ---------------------------------------------------------------------------

IntraPrediction::IntraPrediction()
{
#if ORVO_ENABLE_AVX2
  // The row kernels are replaced by vector ones only when the vector code is built in and enabled
  // at run time.
  if (VectorKernels::enabled())
  {
    initIntraPredictionX86();
  }
#endif
}

// The left weights and the left samples of the planar rows are 16-bit
// factors, whose products vector code forms without 32-bit multiplies.
[[gnu::noinline]] void IntraPrediction::planarRows(int* __restrict column, const int* __restrict columnStep,
                                                   Pel* __restrict dst, ptrdiff_t dstStride, int width, int height,
                                                   const Pel* __restrict left, const Pel* __restrict leftWeight,
                                                   const int* __restrict rowPart, int shift)
{
  // column[x] is advanced before it is used, so row y reads top[x] * 2^(m+n) + (y + 1) *
  // (bottomLeft - top[x]) * 2^n. The array is consumed, and xPredIntraPlanar rebuilds it for every
  // block.
  for (int y = 0; y < height; y++, dst += dstStride)
  {
    const Pel leftY = left[y];
    inGroupsOf8(width, [&](int x) {
      column[x] += columnStep[x];
      dst[x] = Pel((leftWeight[x] * leftY + rowPart[x] + column[x]) >> shift);
    });
  }
}

// Position-dependent blending of planar or DC rows with the left sample of
// each row (left[y * leftStride]) and the samples above the block; wLeft[x]
// weighs the left sample in column x, wAbove[y] the sample above in row y
// (a row kernel taking the whole block). The blend
// v + (wL (l - v) + wT (a - v) + 32) >> 6 is formed as
// (wL l + wT a + (64 - wL - wT) v + 32) >> 6, a weighted sum of the three
// samples: in lanes of Sum, int for any samples, uint16_t where all of
// them lie in [0, 1023] and so every sum below 65536.
template<typename Sum>
[[gnu::noinline]] void IntraPrediction::pdpcRows(Pel* __restrict pred, ptrdiff_t predStride,
                                                 const Pel* __restrict above, const Pel* __restrict left,
                                                 ptrdiff_t leftStride, const Pel* __restrict wLeft,
                                                 const Pel* __restrict wAbove, int width, int height)
{
  for (int y = 0; y < height; y++, pred += predStride)
  {
    const Pel wT    = wAbove[y];
    const Pel leftY = left[y * leftStride];
    inGroupsOf8(width, [&](int x) {
      const Pel wL   = wLeft[x];
      // Both weights are at most 32, so rest is never negative and fits the unsigned lanes.
      const Pel rest = Pel(64 - wL - wT);
      pred[x] = Pel(Sum(Sum(Sum(wL * leftY) + Sum(wT * above[x])) + Sum(Sum(rest * pred[x]) + 32)) >> 6);
    });
  }
}

// Both lane types are instantiated here, where the template body is.
template void IntraPrediction::pdpcRows<uint16_t>(Pel*, ptrdiff_t, const Pel*, const Pel*, ptrdiff_t, const Pel*,
                                                  const Pel*, int, int);
template void IntraPrediction::pdpcRows<int>(Pel*, ptrdiff_t, const Pel*, const Pel*, ptrdiff_t, const Pel*, const Pel*,
                                             int, int);

IntraPrediction::~IntraPrediction() { destroy(); }

// Each pointer is reset after it is freed, and the ISP views are cleared. A later init then
// allocates afresh, and no view keeps pointing into freed memory.
void IntraPrediction::destroy()
{
  for (auto& comp : m_refBuffers)
  {
    for (Pel*& buf : comp)
    {
      aligned_free(buf);
      buf = nullptr;
    }
  }
  for (Pel*& buf : m_tmpPredBufs)
  {
    aligned_free(buf);
    buf = nullptr;
  }
  aligned_free(m_lmLumaTemp);
  aligned_free(m_mdlmLumaTemp);
  m_lmLumaTemp   = nullptr;
  m_mdlmLumaTemp = nullptr;
  m_ispCuRef[0] = m_ispCuRef[1] = m_ispSubRef[0] = m_ispSubRef[1] = PelBuf();
}

// A change of chroma format frees everything first. Otherwise only missing buffers are allocated,
// so repeated calls keep what exists. The second parameter is not used.
void IntraPrediction::init(ChromaFormat chromaFormat, const unsigned)
{
  if (m_refBuffers[COMPONENT_Y][0] != nullptr && chromaFormat != m_chromaFormat)
  {
    destroy();
  }
  m_chromaFormat = chromaFormat;
  for (auto& comp : m_refBuffers)
  {
    for (Pel*& buf : comp)
    {
      if (buf == nullptr)
      {
        buf = aligned_malloc<Pel>(m_refBufferSize, 32);
      }
    }
  }
  for (Pel*& buf : m_tmpPredBufs)
  {
    if (buf == nullptr)
    {
      buf = aligned_malloc<Pel>(m_tmpPredBufSize, 32);
    }
  }
  if (m_lmLumaTemp == nullptr)
  {
    m_lmLumaTemp = aligned_malloc<Pel>(LM_LUMA_STRIDE * LM_LUMA_STRIDE, 32);
  }
  if (m_mdlmLumaTemp == nullptr)
  {
    m_mdlmLumaTemp = aligned_malloc<Pel>(MDLM_LUMA_STRIDE * MDLM_LUMA_STRIDE, 32);
  }
}

void IntraPrediction::xCheckBuffers() const
{
  // The first luma reference buffer stands for all of them, since init allocates every missing one
  // in the same call.
  CHECK(m_refBuffers[COMPONENT_Y][0] == nullptr, "Intra prediction used before init");
}

// ---------------------------------------------------------------------------
// Prediction parameters
// ---------------------------------------------------------------------------

int IntraPrediction::getWideAngle(int width, int height, int mode)
{
  // Only angular modes 2..66 are remapped. Example 16x4: d = 2, shift 10, so mode 5 becomes 70;
  // for 4x16, mode 60 exceeds 56 and becomes -5.
  if (mode < 2 || mode > 66)
  {
    return mode;
  }
  const int d = std::abs(int(floorLog2(uint32_t(width))) - int(floorLog2(uint32_t(height))));
  CHECK(d > 5, "No wide-angle mapping for a block of " << width << "x" << height);
  const int s = g_wideAngleShift[d];
  if (width > height && mode < 2 + s)
  {
    return mode + 65;
  }
  // The draft numbers the tall wide angles from -65 here; the mapping used
  // for the secondary transform subtracts 67 instead.
  if (height > width && mode > 66 - s)
  {
    return mode - 65;
  }
  return mode;
}

int IntraPrediction::setReferenceArrayLengths(const CompArea& area)
{
  // Each reference line covers twice the block side, reaching one side past the far corner.
  m_leftRefLength = 2 * int(area.height);
  m_topRefLength  = 2 * int(area.width);
  return m_topRefLength;
}

void IntraPrediction::initPredIntraParams(const PredictionUnit& pu, const CompArea area, const SPS& sps)
{
  const ChannelType chType = toChannelType(area.compID);
  const CodingUnit& cu     = *pu.cu;
  const bool        useISP = cu.ispMode != 0 && isLuma(chType);
  // An ISP sub-partition maps wide angles by the shape of its whole coding unit.
  const Size        block  = useISP ? Size(cu.blocks[area.compID]) : Size(area);
  // Cr skips the derivation and reuses m_mode when the previous call was Cb of the same unit and
  // area with the same signalled mode. The cache fields below are refreshed on every call, so this
  // test always compares against the latest call.
  const bool        sameAsCb = area.compID == COMPONENT_Cr && m_modePu == &pu && m_modeCompID == COMPONENT_Cb
                        && m_modeArea == Area(area) && m_modeSignalled == pu.intraDir[chType];
  const int         dirMode  = int(sameAsCb ? m_mode : PU::getFinalIntraMode(pu, chType));
  m_modePu        = &pu;
  m_modeChType    = chType;
  m_mode          = uint32_t(dirMode);
  m_modeCompID    = area.compID;
  m_modeArea      = area;
  m_modeSignalled = pu.intraDir[chType];
  const bool        angular  = dirMode >= 2 && dirMode <= 66;
  // Non-angular modes (planar, DC, cross-component) keep their number.
  const int         predMode = angular ? getWideAngle(int(block.width), int(block.height), dirMode) : dirMode;

  // Modes above 33, the wide ones included, are vertical. angleMode is the offset from 50 for
  // vertical modes, and the offset from 18 with the sign reversed for horizontal ones, so 66 and 2
  // both give 16.
  m_setup.isVertical       = predMode > 33;
  const int angleMode      = m_setup.isVertical ? predMode - 50 : 18 - predMode;
  m_setup.refLineIdx       = isLuma(chType) ? pu.multiRefIdx : 0;
  m_setup.useFilteredRef   = false;
  m_setup.useSmoothInterp  = false;
  // PDPC starts enabled for chroma of any size and for luma from 4x4 up, only on the nearest
  // reference line.
  m_setup.applyPdpc        = (isChroma(chType) || (area.width > 3 && area.height > 3)) && m_setup.refLineIdx == 0;

  const int absAngleMode = std::abs(angleMode);
  if (angular)
  {
    m_setup.predAngle    = angleMode < 0 ? -g_intraAngle[absAngleMode] : g_intraAngle[absAngleMode];
    m_setup.invPredAngle = g_intraInvAngle[absAngleMode];
    // Modes 19..49 give a negative angle and use no PDPC.
    if (angleMode < 0)
    {
      m_setup.applyPdpc = false;
    }
    else if (angleMode > 0)
    {
      // Example mode 66 on a 16-high block: inverse angle 512, 3 * 512 - 2 = 1534, log2 10, scale
      // min(2, 4 + 8 - 10) = 2. Mode 52 (inverse 8192) gives 4 + 8 - 14 = -2, which turns PDPC
      // off.
      const uint32_t side = m_setup.isVertical ? area.height : area.width;
      m_setup.pdpcScale   = std::min(2, int(floorLog2(side)) + 8 - int(floorLog2(uint32_t(3 * m_setup.invPredAngle - 2))));
      m_setup.applyPdpc   = m_setup.applyPdpc && m_setup.pdpcScale >= 0;
    }
  }

  // No reference smoothing and no smoothing interpolation are used for chroma, ISP, matrix
  // prediction, DC, farther lines or BDPCM.
  if (isChroma(chType) || useISP || sps.m_spsRangeExtension.intra_smoothing_disabled_flag || PU::isMIP(pu, chType)
      || dirMode == 1 || m_setup.refLineIdx != 0 || cu.bdpcmMode != 0)
  {
    return;
  }
  if (dirMode == 0)
  {
    // Planar filters its reference only for blocks of more than 32 samples: 8x8 is filtered, 4x8
    // is not.
    m_setup.useFilteredRef = area.area() > 32;
    return;
  }
  // n is the mean log2 side; 16x16 gives n = 4 and a threshold of 2, so any mode more than 2 away
  // from pure horizontal and vertical is smoothed.
  const int diff = std::min(std::abs(predMode - 18), std::abs(predMode - 50));
  const int n    = int(floorLog2(area.width) + floorLog2(area.height)) >> 1;
  CHECK(n >= 8, "Size not supported");
  if (diff > g_intraFilterThreshold[CHANNEL_TYPE_LUMA][n])
  {
    CHECK(area.area() <= 32, "DCT-IF interpolation filter is always used for 4x4, 4x8, and 8x4 luma CB");
    const int absAngle       = g_intraAngle[absAngleMode];
    // An integer slope copies reference samples, so it reads the [1 2 1] filtered line. A
    // fractional slope keeps the unfiltered line and interpolates with g_intraSmoothingFilter
    // instead. Example 16x16: mode 2 has angle 32 and uses the filtered line; mode 3 has angle 29
    // and uses the smoothing taps.
    m_setup.useFilteredRef   = absAngle % 32 == 0;
    m_setup.useSmoothInterp  = absAngle % 32 != 0;
  }
}

// ---------------------------------------------------------------------------
// Reference samples
// ---------------------------------------------------------------------------

void IntraPrediction::initIntraPatternChType(const CodingUnit& cu, const CompArea& area, const bool forceRefFilterFlag)
{
  xCheckBuffers();
  const CodingStructure& cs = *cu.cs;
  // With forceRefFilterFlag the current m_setup is kept and the filtered line is always produced.
  if (!forceRefFilterFlag)
  {
    initPredIntraParams(*cu.firstPU, area, *cs.sps);
  }
  setReferenceArrayLengths(area);
  CHECK(cs.picture == nullptr, "Intra prediction needs the picture's reconstruction");
  Pel* refUnfiltered = m_refBuffers[area.compID][0];
  xFillReferenceSamples(cs.picture->getRecoBuf(area), refUnfiltered, area, cu);
  if (m_setup.useFilteredRef || forceRefFilterFlag)
  {
    const int lineIdx = isLuma(area.compID) ? cu.firstPU->multiRefIdx : 0;
    // The filtered array uses the unfiltered one's stride, m_topRefLength + lineIdx + 1, so
    // predIntraAng views both with one layout.
    xFilterReferenceSamples(refUnfiltered, m_refBuffers[area.compID][1], area, *cs.sps, lineIdx,
                            m_topRefLength + lineIdx + 1);
  }
}

void IntraPrediction::initIntraPatternChTypeISP(const CodingUnit& cu, const CompArea& area, PelBuf& recBuf,
                                                const bool forceRefFilterFlag)
{
  xCheckBuffers();
  const CodingStructure& cs = *cu.cs;
  if (!forceRefFilterFlag)
  {
    initPredIntraParams(*cu.firstPU, area, *cs.sps);
  }
  const CompArea& cuArea       = cu.Y();
  const bool      leftDecoded  = cs.isDecomp(area.offset(-1, 0), CHANNEL_TYPE_LUMA);
  const bool      aboveDecoded = cs.isDecomp(area.offset(0, -1), CHANNEL_TYPE_LUMA);
  const int       cuW          = int(cuArea.width);
  const int       cuH          = int(cuArea.height);
  const int       w            = int(area.width);
  const int       h            = int(area.height);

  // The first sub-partition fills the reference of the whole coding unit, once. When it spans the
  // unit's full side, both splits give an array of (2 cuW + 1) x (2 cuH + 1), the shape the check
  // below tests for later sub-partitions.
  if (area.pos() == cuArea.pos())
  {
    m_leftRefLength = cu.ispMode == 1 ? 2 * cuH : cuH + h;
    m_topRefLength  = cu.ispMode == 1 ? w + cuW : 2 * cuW;
    const int stride = m_topRefLength + 1;
    CHECK(int64_t(m_leftRefLength + 1) * stride > int64_t(m_refBufferSize), "Reference sample area not supported");
    for (int k = 0; k < 2; k++)
    {
      // Both views start as the whole array; later sub-partitions take sub-views of it.
      m_ispCuRef[k]  = PelBuf(m_refBuffers[COMPONENT_Y][k], stride, SizeType(stride), SizeType(m_leftRefLength + 1));
      m_ispSubRef[k] = m_ispCuRef[k];
    }
    CHECK(cs.picture == nullptr, "Intra prediction needs the picture's reconstruction");
    xFillReferenceSamples(cs.picture->getRecoBuf(cuArea), m_refBuffers[COMPONENT_Y][0], cuArea, cu);
    // From here the lengths are those of the sub-partition: its own side plus the unit's.
    m_topRefLength  = w + cuW;
    m_leftRefLength = h + cuH;
  }
  else
  {
    // A later sub-partition builds on the arrays of its CU's first one;
    // without them its views would point nowhere.
    CHECK(m_ispCuRef[0].buf == nullptr || int(m_ispCuRef[0].stride) != 2 * cuW + 1
            || int(m_ispCuRef[0].height) != 2 * cuH + 1,
          "ISP sub-partition prepared before the first one of its coding unit");
    // A later sub-partition's view starts at its offset inside the unit. Its top row (or left
    // column) therefore lies in the array's unused interior and is overwritten below, while the
    // other line stays the unit's own reference.
    const int dx = area.x - cuArea.x;
    const int dy = area.y - cuArea.y;
    CHECK(dx < 0 || dy < 0 || dx + w > cuW || dy + h > cuH, "ISP sub-partition outside its coding unit");
    for (int k = 0; k < 2; k++)
    {
      m_ispSubRef[k] = m_ispCuRef[k].subBuf(dx, dy, SizeType(w), SizeType(h));
    }
    m_topRefLength  = w + cuW;
    m_leftRefLength = h + cuH;
    PelBuf& ref = m_ispSubRef[0];
    if (cu.ispMode == 1)
    {
      // The samples above come from the previous sub-partition's last row in recBuf; columns past
      // its width repeat its last sample.
      for (int j = 0; j < m_topRefLength; j++)
      {
        ref.at(1 + j, 0) = recBuf.at(std::min(j, w - 1), -1);
      }
      // Without a decoded left neighbour, the corner and the left line repeat the first sample
      // above.
      if (!leftDecoded)
      {
        for (int i = 0; i <= m_leftRefLength; i++)
        {
          ref.at(0, i) = recBuf.at(0, -1);
        }
      }
    }
    else
    {
      // Mirror image for the other split: the left column comes from the previous sub-partition's
      // last column. Without a decoded above neighbour, the corner and the top line repeat its
      // first sample.
      for (int i = 0; i < m_leftRefLength; i++)
      {
        ref.at(0, 1 + i) = recBuf.at(-1, std::min(i, h - 1));
      }
      if (!aboveDecoded)
      {
        for (int j = 0; j <= m_topRefLength; j++)
        {
          ref.at(j, 0) = recBuf.at(-1, 0);
        }
      }
    }
  }
  if (m_setup.useFilteredRef || forceRefFilterFlag)
  {
    // Filters into the same position of the second array, with the unit array's stride.
    xFilterReferenceSamples(m_ispSubRef[0].buf, m_ispSubRef[1].buf, area, *cs.sps, 0, m_ispSubRef[0].stride);
  }
}

void IntraPrediction::xFillReferenceSamples(const CPelBuf& recoBuf, Pel* refBufUnfiltered, const CompArea& area,
                                            const CodingUnit& cu)
{
  const ChannelType  chType = toChannelType(area.compID);
  const ChromaFormat fmt    = area.chromaFormat;
  // For luma, L selects a farther reference line; both lines then start L samples further out and
  // grow by L.
  const int          L      = isLuma(area.compID) ? cu.firstPU->multiRefIdx : 0;
  const int          W      = int(area.width);
  const int          H      = int(area.height);
  const int          predSize  = m_topRefLength;
  const int          predHSize = m_leftRefLength;
  const int          stride    = predSize + 1 + L;
  const bool         ispLuma   = cu.ispMode != 0 && isLuma(area.compID);

  // Availability is tested per 4x4 luma area scaled to the component, i.e. 2x2 in 4:2:0 chroma; an
  // ISP sub-partition thinner than 4 uses its own side. Example 8x8 luma: 16-sample lines give 4
  // above units, 2 of them beside the block, and 4 left units, 9 units with the corner.
  const int unitWidth  = (W <= 2 && ispLuma) ? W : (4 >> getComponentScaleX(area.compID, fmt));
  const int unitHeight = (H <= 2 && ispLuma) ? H : (4 >> getComponentScaleY(area.compID, fmt));

  const int totalAbove    = (predSize + unitWidth - 1) / unitWidth;
  const int totalLeft     = (predHSize + unitHeight - 1) / unitHeight;
  const int totalUnits    = totalAbove + totalLeft + 1;
  const int numAbove      = std::max(W / unitWidth, 1);
  const int numLeft       = std::max(H / unitHeight, 1);
  const int numAboveRight = totalAbove - numAbove;
  const int numLeftBelow  = totalLeft - numLeft;
  // Each side must reach at least one unit past the block.
  CHECK(numAboveRight <= 0 || numLeftBelow <= 0, "Size not supported");
  CHECK(totalUnits > MAX_REF_UNITS, "Reference sample area not supported");

  // Cr shares the scan of the Cb block just before it: both test the same
  // positions in the same channel's maps. Only that one call may use what
  // is kept. Luma never lends its scan to chroma: beside a local dual tree
  // (or a PCM block on one side) the channels' maps hold different coding
  // units and decoded areas.
  RefAvailability& kept   = m_cbAvailability;
  const bool       reused = area.compID == COMPONENT_Cr && kept.cu == &cu && kept.area == Area(area)
                      && kept.totalUnits == totalUnits;
  // The kept scan is cleared at once, so it serves one Cr call at most; a Cb call stores it again
  // below.
  kept.cu = nullptr;
  // Reused values come from the kept scan; otherwise all four are overwritten below.
  bool* avail    = kept.avail;
  int   numAvail = kept.numAvail;
  int   runStart = kept.runStart;
  int   runEnd   = kept.runEnd;
  if (!reused)
  {
    const Position pos = area.pos();
    if (!cu.cs->pps->constrained_intra_pred_flag)
    {
      // Each side's scan stops at its first missing unit: the available
      // units of a side are the first ones in its scan order, and where the
      // sides' runs join, the block's available units are one run in path
      // order (units numbered as the flags below) that needs no flags.
      const int corner = scanUnits(cu, chType, pos.offset(-1, -1), 0, 0, 1, nullptr, 0);
      const int above  = scanUnits(cu, chType, pos.offset(0, -1), unitWidth, 0, numAbove, nullptr, 0);
      const int aboveRight =
        scanUnits(cu, chType, pos.offset(W - 1 + unitWidth, -1), unitWidth, 0, numAboveRight, nullptr, 0);
      const int left = scanUnits(cu, chType, pos.offset(-1, 0), 0, unitHeight, numLeft, nullptr, 0);
      const int leftBelow =
        scanUnits(cu, chType, pos.offset(-1, H - 1 + unitHeight), 0, unitHeight, numLeftBelow, nullptr, 0);
      numAvail = corner + above + aboveRight + left + leftBelow;
      // Units are numbered along the path. Index 0 is the lowest below-left unit, and left units
      // run up to totalLeft - 1. The corner is totalLeft, above units follow from totalLeft + 1,
      // and above-right units start at aboveRightStart.
      const int aboveRightStart = totalLeft + 1 + numAbove;
      // runStart and runEnd bound the available units as a half-open range. Example 8x8 luma where
      // only the first below-left unit, both left units and the corner are available: runStart = 4
      // - 2 - 1 = 1 and runEnd = 4 + 1 = 5, four units, matching numAvail.
      runStart = leftBelow > 0 ? totalLeft - numLeft - leftBelow
                 : left > 0    ? totalLeft - left
                 : corner > 0  ? totalLeft
                 : above > 0   ? totalLeft + 1
                               : aboveRightStart;
      runEnd   = aboveRight > 0 ? aboveRightStart + aboveRight
                 : above > 0    ? totalLeft + 1 + above
                 : corner > 0   ? totalLeft + 1
                 : left > 0     ? totalLeft
                                : totalLeft - numLeft;
      // A gap makes the count differ from the span, e.g. above-right units present while an above
      // unit is missing. Flags then mark each unit, and runStart = runEnd = 0 selects the
      // unit-by-unit path.
      if (numAvail != runEnd - runStart)
      {
        runStart = runEnd = 0;
        std::fill_n(avail, totalUnits, false);
        std::fill_n(avail + totalLeft, corner, true);
        std::fill_n(avail + totalLeft + 1, above, true);
        std::fill_n(avail + aboveRightStart, aboveRight, true);
        std::fill_n(avail + totalLeft - left, left, true);
        std::fill_n(avail + totalLeft - numLeft - leftBelow, leftBelow, true);
      }
    }
    else
    {
      // Under constrained intra prediction, inter neighbours can leave gaps anywhere, so flags are
      // always used.
      runStart = runEnd = 0;
      // Only the units of this block are cleared: the array is sized for the largest.
      std::fill_n(avail, totalUnits, false);
      numAvail = scanUnits(cu, chType, pos.offset(-1, -1), 0, 0, 1, avail + totalLeft, 1);
      numAvail += scanUnits(cu, chType, pos.offset(0, -1), unitWidth, 0, numAbove, avail + totalLeft + 1, 1);
      numAvail += scanUnits(cu, chType, pos.offset(W - 1 + unitWidth, -1), unitWidth, 0, numAboveRight,
                            avail + totalLeft + 1 + numAbove, 1);
      // Left segments run from the unit just below the corner toward index 0, with a flag step of
      // -1.
      numAvail += scanUnits(cu, chType, pos.offset(-1, 0), 0, unitHeight, numLeft, avail + totalLeft - 1, -1);
      numAvail += scanUnits(cu, chType, pos.offset(-1, H - 1 + unitHeight), 0, unitHeight, numLeftBelow,
                            avail + totalLeft - 1 - numLeft, -1);
    }
  }
  // Cb keeps its scan, whether reused or not, for the Cr call that follows.
  if (area.compID == COMPONENT_Cb)
  {
    kept.cu         = &cu;
    kept.area       = area;
    kept.totalUnits = totalUnits;
    kept.numAvail   = numAvail;
    kept.runStart   = runStart;
    kept.runEnd     = runEnd;
  }

  CHECK(int64_t(predHSize + 1) * stride > int64_t(m_refBufferSize), "Reference sample area not supported");

  Pel* top = refBufUnfiltered;
  // The left line (rows 1 ..) lies down the first column of the array: one
  // sample a row, unrolled to spare the loop control.
  const ptrdiff_t recoStride = recoBuf.stride;
  // Array row r holds the picture sample at row r - 1 - L of column -1 - L, so rows 1..L are the
  // farther lines above the block.
  auto copyLeft = [&](int row, int count) {
    const Pel* src = recoBuf.bufAt(-1 - L, row - 1 - L);
    Pel*       dst = refBufUnfiltered + row * stride;
#pragma GCC unroll 4
    for (int i = 0; i < count; i++)
    {
      dst[i * stride] = src[i * recoStride];
    }
  };
  auto fillLeft = [&](int row, int count, Pel value) {
    Pel* dst = refBufUnfiltered + row * stride;
#pragma GCC unroll 4
    for (int i = 0; i < count; i++)
    {
      dst[i * stride] = value;
    }
  };

  // With no neighbour, every sample is the mid value 1 << (bitDepth - 1), e.g. 512 at 10 bits.
  if (numAvail == 0)
  {
    const Pel mid = Pel(1 << (cu.cs->sps->bit_depth[chType] - 1));
    std::fill_n(top, predSize + L + 1, mid);
    fillLeft(1, predHSize + L, mid);
    return;
  }
  // With every unit available, both lines are copied straight from the picture.
  if (numAvail == totalUnits)
  {
    std::copy_n(recoBuf.bufAt(-1 - L, -1 - L), predSize + L + 1, top);
    copyLeft(1, predHSize + L);
    return;
  }

  // The samples in one path from the bottom of the left line (path
  // position 0) up through the corner to the end of the top line: left row
  // i at position T - i, top column j at T + j. The units along it: the
  // bottom left one (cut short by the length of the line), the others of the
  // left line, the corner (the farther lines' corner samples), the top ones
  // (the last cut short).
  const int T          = predHSize + L;
  const int pathLength = T + predSize + L + 1;
  // Example: a 6-sample left line in 4-sample units gives totalLeft 2 and a bottom unit of 2
  // samples.
  const int bottomUnit = predHSize - (totalLeft - 1) * unitHeight;
  // The corner unit spans 2 L + 1 positions. unitStart(totalUnits) is pathLength, so the last unit
  // always ends at the end of the path.
  auto unitStart = [&](int u) {
    return u == 0            ? 0
           : u <= totalLeft  ? bottomUnit + (u - 1) * unitHeight
                             : std::min(pathLength, predHSize + 2 * L + 1 + (u - totalLeft - 1) * unitWidth);
  };
  // A span of path positions is split into left rows, copied from array row T - end + 1 downward,
  // and top columns, copied from start.
  auto copyPath = [&](int p0, int p1) {
    if (p0 < T)
    {
      const int end = std::min(p1, T);
      copyLeft(T - end + 1, end - p0);
    }
    if (p1 > T)
    {
      const int start = std::max(p0, T) - T;
      std::copy_n(recoBuf.bufAt(start - 1 - L, -1 - L), p1 - T - start, top + start);
    }
  };
  auto fillPath = [&](int p0, int p1, Pel value) {
    if (p0 < T)
    {
      const int end = std::min(p1, T);
      fillLeft(T - end + 1, end - p0, value);
    }
    if (p1 > T)
    {
      const int start = std::max(p0, T) - T;
      std::fill_n(top + start, p1 - T - start, value);
    }
  };
  // atPath reads what is already in the array; recoPath reads the picture itself, for positions
  // not yet written.
  auto atPath   = [&](int p) { return p < T ? refBufUnfiltered[(T - p) * stride] : top[p - T]; };
  auto recoPath = [&](int p) { return p < T ? recoBuf.at(-1 - L, T - p - 1 - L) : recoBuf.at(p - T - 1 - L, -1 - L); };
  // Runs of units alike, in path order: the available ones are copied,
  // each missing run repeats the sample before it, a missing run at the
  // start the first available sample.
  if (runEnd > runStart)
  {
    const int p0 = unitStart(runStart);
    const int p1 = unitStart(runEnd);
    copyPath(p0, p1);
    if (p0 > 0)
    {
      fillPath(0, p0, recoPath(p0));
    }
    if (p1 < pathLength)
    {
      fillPath(p1, pathLength, atPath(p1 - 1));
    }
    return;
  }
  // With flags, runs of equal flags alternate. A missing run repeats the sample just before it on
  // the path. A missing run at the start takes the first sample of the available run after it,
  // read from the picture because that run is copied only later.
  for (int u = 0; u < totalUnits;)
  {
    const bool available = avail[u];
    int        v         = u + 1;
    while (v < totalUnits && avail[v] == available)
    {
      v++;
    }
    const int p0 = unitStart(u);
    const int p1 = unitStart(v);
    if (available)
    {
      copyPath(p0, p1);
    }
    else
    {
      fillPath(p0, p1, p0 == 0 ? recoPath(p1) : atPath(p0 - 1));
    }
    u = v;
  }
}

void IntraPrediction::xFilterReferenceSamples(const Pel* refBufUnfiltered, Pel* refBufFiltered, const CompArea& area,
                                              const SPS&, int multiRefIdx, int stride)
{
  const int L = isLuma(area.compID) ? multiRefIdx : 0;
  const int P = m_topRefLength + L;
  const int Q = m_leftRefLength + L;
  // A stride of 0 selects the standard layout.
  if (stride == 0)
  {
    stride = m_topRefLength + L + 1;
  }
  const Pel* src = refBufUnfiltered;
  Pel*       dst = refBufFiltered;
  // [1 2 1] / 4 runs along the path of both lines with the ends kept, e.g. 10, 20, 30 gives (10 +
  // 40 + 30 + 2) >> 2 = 20. The left line is filtered from the bottom up, and the corner from the
  // first left and first top samples.
  dst[Q * stride] = src[Q * stride];
  for (int i = Q - 1; i >= 1; i--)
  {
    dst[i * stride] = Pel((src[(i + 1) * stride] + 2 * src[i * stride] + src[(i - 1) * stride] + 2) >> 2);
  }
  dst[0] = Pel((src[stride] + 2 * src[0] + src[1] + 2) >> 2);
  for (int j = 1; j < P; j++)
  {
    dst[j] = Pel((src[j - 1] + 2 * src[j] + src[j + 1] + 2) >> 2);
  }
  dst[P] = src[P];
}

// ---------------------------------------------------------------------------
// Planar, DC, angular and BDPCM
// ---------------------------------------------------------------------------

void IntraPrediction::predIntraAng(const ComponentID compID, PelBuf& pred, const PredictionUnit& pu)
{
  const ChannelType chType = toChannelType(compID);
  const CodingUnit& cu     = *pu.cu;
  // BDPCM overrides a luma mode. Otherwise the mode settled by the last initPredIntraParams is
  // reused when it was for this unit and channel, which spares the final-mode lookup.
  const uint32_t    mode   = (isLuma(compID) && cu.bdpcmMode != 0) ? BDPCM_IDX
                             : &pu == m_modePu && chType == m_modeChType ? m_mode
                                                                         : PU::getFinalIntraMode(pu, chType);
  const uint32_t    log2W  = floorLog2(pred.width);
  const bool noChroma2x2   = cu.cs->preCalc != nullptr && cu.cs->preCalc->noChroma2x2;
  // Widths of 256 and more are rejected, and widths below 4 wherever the picture rules out 2-wide
  // chroma.
  CHECK((log2W <= 1 && noChroma2x2) || log2W >= 8, "Size not allowed");

  const int  L        = m_setup.refLineIdx;
  const bool filtered = m_setup.useFilteredRef;
  CPelBuf    src;
  // ISP reads the sub-partition's view; index 1 selects the filtered line.
  if (isLuma(compID) && cu.ispMode != 0)
  {
    src = m_ispSubRef[filtered];
  }
  else
  {
    // This is the same stride xFillReferenceSamples wrote.
    const int stride = m_topRefLength + L + 1;
    src = CPelBuf(m_refBuffers[compID][filtered], stride, SizeType(stride), SizeType(m_leftRefLength + L + 1));
  }

  switch (mode)
  {
  case BDPCM_IDX: xPredIntraBDPCM(src, pred, uint32_t(cu.bdpcmMode), cu.slice->clpRng(compID)); break;
  case 1:
  {
    const Pel dc = xGetPredValDc(src, pred);
    // A single value, with a value step of 0.
    valueRows(pred.buf, pred.stride, &dc, 0, int(pred.width), int(pred.height));
    break;
  }
  case 0: xPredIntraPlanar(src, pred); break;
  default: xPredIntraAng(src, pred, chType, cu.slice->clpRng(compID)); break;
  }

  if (m_setup.applyPdpc && (mode == 0 || mode == 1))
  {
    // Example 16x16: t = 6, scale 1, reach 6. Rows 0..5 blend both sides; the rows below blend
    // only the left sample, in the first 8 columns. For 32x32: scale 2, reach 12, 16 columns.
    const int t = int(floorLog2(pred.width) + floorLog2(pred.height)) - 2;
    CHECK(t < 0 || t > 127, "PDPC: scale < 0 || scale > 31");
    const int scale = t >> 2;
    const int width  = int(pred.width);
    const int height = int(pred.height);
    CHECK(std::max(width, height) > MAX_INTRA_SIDE, "PDPC: block larger than the weight table");
    // The weight halves every (1 << scale) / 2 columns or rows and is zero
    // from 3 << scale on, where a sample stays as it is: below the rows
    // that blend the sample above, only the first columns change (whole
    // groups of eight of them, the vector width of the kernel).
    static const PdpcWeights weights;
    // The same table row weighs the left sample per column and the above sample per row.
    const Pel*               weight   = weights.w[scale];
    const Pel*               noWeight = weights.none;
    const int                reach    = 3 << scale;
    const int  rows   = std::min(height, reach);
    const int  cols   = std::min(width, (reach + 7) & ~7);
    const Pel* above  = src.bufAt(1, 0);
    const Pel* left   = src.bufAt(0, 1);
    // Planar and DC values lie between the reference samples they come from.
    const auto blend = withinBits(above, 1, width + 1, 10) && withinBits(left, src.stride, height + 1, 10)
                         ? m_pdpcRows10Kernel
                         : pdpcRows<int>;
    blend(pred.buf, pred.stride, above, left, src.stride, weight, weight, width, rows);
    blend(pred.buf + rows * pred.stride, pred.stride, above, left + rows * src.stride, src.stride, weight, noWeight,
          cols, height - rows);
  }
}

Pel IntraPrediction::xGetPredValDc(const CPelBuf& pSrc, const Size& dstSize)
{
  CHECK(dstSize.width == 0 || dstSize.height == 0, "Empty area provided");
  const int W     = int(dstSize.width);
  const int H     = int(dstSize.height);
  // Square blocks average both sides (denominator 2W); others only the longer side, which keeps
  // the divisor a power of two. Example 16x4: the 16 samples above, shift 4, rounding 8.
  const int denom = W == H ? 2 * W : std::max(W, H);
  const int shift = int(floorLog2(uint32_t(denom)));
  const int L     = m_setup.refLineIdx;
  int       sum   = 0;
  if (W >= H)
  {
    for (int x = 0; x < W; x++)
    {
      sum += pSrc.at(L + 1 + x, 0);
    }
  }
  if (H >= W)
  {
    for (int y = 0; y < H; y++)
    {
      sum += pSrc.at(0, L + 1 + y);
    }
  }
  return Pel((sum + (denom >> 1)) >> shift);
}

void IntraPrediction::xPredIntraDc(const CPelBuf& pSrc, PelBuf& pDst, const ChannelType, const bool)
{
  pDst.fill(xGetPredValDc(pSrc, pDst));
}

void IntraPrediction::xPredIntraPlanar(const CPelBuf& pSrc, PelBuf& pDst)
{
  CHECK(pDst.width > SizeType(MAX_INTRA_SIDE) || pDst.height > SizeType(MAX_INTRA_SIDE), "Size not allowed");
  const int W = int(pDst.width);
  const int H = int(pDst.height);
  // Sides below 2 count as 2 in the weights.
  const int n = int(floorLog2(uint32_t(std::max(W, 2))));
  const int m = int(floorLog2(uint32_t(std::max(H, 2))));
  // Sample (x, y) is the sum of ((1 << n) - 1 - x) * left[y] + (x + 1) * topRight
  // scaled by 1 << m and ((1 << m) - 1 - y) * top[x] + (y + 1) * bottomLeft
  // scaled by 1 << n, rounded.
  const int topRight   = pSrc.at(W + 1, 0);
  const int bottomLeft = pSrc.at(0, H + 1);
  int       column[MAX_INTRA_SIDE];
  int       columnStep[MAX_INTRA_SIDE];
  int       rowPart[MAX_INTRA_SIDE];
  Pel       leftWeight[MAX_INTRA_SIDE];
  Pel       left[MAX_INTRA_SIDE];
  const int offset = 1 << (n + m);
  const Pel* above = pSrc.bufAt(1, 0);
  // The column terms step by fixed amounts from one column to the next.
  const int rowStep   = topRight * (1 << m);
  const int leftStep  = 1 << m;
  int       rowTerm   = offset;
  // The left weight starts at (2^n - 1) * 2^m and falls by 2^m per column: 12, 8, 4, 0 for 4x4. It
  // reaches at most 127 * 128 for 128 columns, which fits a Pel.
  int       leftTerm  = ((1 << n) - 1) * (1 << m);
  for (int x = 0; x < W; x++)
  {
    const int top = above[x];
    // rowTerm advances before it is stored, so column x holds the rounding offset plus (x + 1) *
    // topRight * 2^m.
    rowTerm += rowStep;
    column[x]     = top * (1 << (m + n));
    columnStep[x] = (bottomLeft - top) * (1 << n);
    rowPart[x]    = rowTerm;
    leftWeight[x] = Pel(leftTerm);
    leftTerm -= leftStep;
  }
  const Pel*      leftLine   = pSrc.bufAt(0, 1);
  const ptrdiff_t leftStride = pSrc.stride;
#pragma GCC unroll 4
  for (int y = 0; y < H; y++)
  {
    left[y] = leftLine[y * leftStride];
  }
  // The shift n + m + 1 removes both scalings and halves the sum of the two interpolations. For
  // 4x4 with every reference 100: (1200 + 400 + 1200 + 400 + 16) >> 5 = 100.
  m_planarRowsKernel(column, columnStep, pDst.buf, pDst.stride, W, H, left, leftWeight, rowPart, n + m + 1);
}

void IntraPrediction::xPredIntraAng(const CPelBuf& pSrc, PelBuf& pDst, const ChannelType channelType,
                                    const ClpRng& clpRng)
{
  const bool vertical = m_setup.isVertical;
  const int  L        = m_setup.refLineIdx;
  const int  A        = m_setup.predAngle;
  const int  I        = m_setup.invPredAngle;
  CHECK(pDst.width > SizeType(MAX_INTRA_SIDE) || pDst.height > SizeType(MAX_INTRA_SIDE), "Size not allowed");
  // Horizontal modes run as vertical ones on exchanged sides.
  const int W = int(vertical ? pDst.width : pDst.height);
  const int H = int(vertical ? pDst.height : pDst.width);

  Pel  above[ANG_LINE_SIZE];
  Pel  left[ANG_LINE_SIZE];
  Pel* refMain = nullptr;
  Pel* refSide = nullptr;
  // Negative angles read the main line below index 0, so it is extended leftwards by projecting
  // side samples: refMain[k] = refSide[(-k * I + 256) >> 9], capped at n. Example I = 1024: k = -1
  // reads refSide[2].
  if (A < 0)
  {
    const int topCount  = int(pDst.width) + 2 + L;
    const int leftCount = int(pDst.height) + 2 + L;
    CHECK(int(pDst.height) + topCount > ANG_LINE_SIZE || int(pDst.width) + leftCount > ANG_LINE_SIZE,
          "Size not allowed");
    for (int j = 0; j < topCount; j++)
    {
      // Both lines are stored one block side into their arrays, which leaves room for the negative
      // indices.
      above[pDst.height + j] = pSrc.at(j, 0);
    }
    for (int i = 0; i < leftCount; i++)
    {
      left[pDst.width + i] = pSrc.at(0, i);
    }
    refMain = vertical ? above + pDst.height : left + pDst.width;
    refSide = vertical ? left + pDst.width : above + pDst.height;
    const int n = H;
    for (int k = -n; k <= -1; k++)
    {
      refMain[k] = refSide[std::min((-k * I + 256) >> 9, n)];
    }
  }
  else
  {
    // On farther lines of non-square blocks, a positive angle can read past the reference line.
    // tail extends the main line by repeating its last sample; s is the log2 ratio of the main
    // side to the other.
    const int s = vertical ? std::max(0, int(floorLog2(pDst.width)) - int(floorLog2(pDst.height)))
                           : std::max(0, int(floorLog2(pDst.height)) - int(floorLog2(pDst.width)));
    const int r = vertical ? m_topRefLength : m_leftRefLength;
    const int tail = r + L + (L << s) + 2;
    CHECK(tail >= ANG_LINE_SIZE || m_topRefLength + L >= ANG_LINE_SIZE || m_leftRefLength + L >= ANG_LINE_SIZE,
          "Size not allowed");
    if (A == 0)
    {
      // The pure directions copy and blend in xPredIntraPure.
      xPredIntraPure(pSrc, pDst, clpRng);
      return;
    }
    for (int j = 0; j <= m_topRefLength + L; j++)
    {
      above[j] = pSrc.at(j, 0);
    }
    for (int i = 0; i <= m_leftRefLength + L; i++)
    {
      left[i] = pSrc.at(0, i);
    }
    refMain = vertical ? above : left;
    refSide = vertical ? left : above;
    std::fill(refMain + r + L + 1, refMain + tail + 1, refMain[r + L]);
  }
  // From here, index 0 of both lines is the corner of line L.
  refMain += L;
  refSide += L;

  // Horizontal modes are predicted into this block transposed, with row stride MAX_INTRA_SIDE, and
  // copied back at the end.
  Pel  transposed[MAX_INTRA_SIDE * MAX_INTRA_SIDE];
  Pel* out       = vertical ? pDst.buf : transposed;
  const int outStride = vertical ? pDst.stride : MAX_INTRA_SIDE;

  // A multiple of 32 has fraction 0 in every row, so samples are only copied.
  if (A == 0 || std::abs(A) % 32 == 0)
  {
    angularRows<AngFilter::IntegerSlope>(refMain, out, outStride, W, H, L, A, nullptr, clpRng);
  }
  else if (isChroma(channelType))
  {
    angularRows<AngFilter::Linear>(refMain, out, outStride, W, H, L, A, nullptr, clpRng);
  }
  else
  {
    // Unsmoothed luma fractions take the chroma taps of inter prediction.
    angularRows<AngFilter::FourTap>(refMain, out, outStride, W, H, L, A,
                                    m_setup.useSmoothInterp ? g_intraSmoothingFilter : InterpolationFilter::m_chromaFilter,
                                    clpRng);
  }

  if (m_setup.applyPdpc)
  {
    if (A == 0)
    {
      const int scale  = int(floorLog2(uint32_t(W)) + floorLog2(uint32_t(H)) - 2) >> 2;
      const int corner = refMain[0];
      const int count  = std::min(3 << scale, W);
      for (int y = 0; y < H; y++)
      {
        Pel*      row  = out + y * outStride;
        const int side = refSide[y + 1];
        for (int x = 0; x < count; x++)
        {
          const int wL = 32 >> ((2 * x) >> scale);
          row[x]       = Pel(clipPel(row[x] + ((wL * (side - corner) + 32) >> 6), clpRng));
        }
      }
    }
    else
    {
      // The side sample for column x is at y + ((256 + (x + 1) I) >> 9) + 1. Example I = 512 (mode
      // 66): column 0 reads refSide[y + 2] and column 1 reads refSide[y + 3].
      const int scale = m_setup.pdpcScale;
      const int count = std::min(3 << scale, W);
      for (int y = 0; y < H; y++)
      {
        Pel* row = out + y * outStride;
        // The running sum restarts for every row.
        int sum = 256;
        for (int x = 0; x < count; x++)
        {
          sum += I;
          // These are the same weights as PdpcWeights holds.
          const int wL   = 32 >> ((2 * x) >> scale);
          const int side = refSide[y + (sum >> 9) + 1];
          row[x]         = Pel(row[x] + ((wL * (side - row[x]) + 32) >> 6));
        }
      }
    }
  }

  // Column x of the prediction is row x of the transposed block.
  if (!vertical)
  {
    for (int y = 0; y < int(pDst.height); y++)
    {
      for (int x = 0; x < int(pDst.width); x++)
      {
        pDst.at(x, y) = transposed[x * MAX_INTRA_SIDE + y];
      }
    }
  }
}

void IntraPrediction::xPredIntraPure(const CPelBuf& pSrc, PelBuf& pDst, const ClpRng& clpRng)
{
  const bool vertical = m_setup.isVertical;
  const int  L        = m_setup.refLineIdx;
  const int  width    = int(pDst.width);
  const int  height   = int(pDst.height);
  // Every row repeats the line above, or every column the line on the left.
  const Pel* above = pSrc.bufAt(L + 1, 0);
  if (vertical)
  {
    for (int y = 0; y < height; y++)
    {
      std::copy_n(above, width, pDst.bufAt(0, y));
    }
  }
  else
  {
    valueRows(pDst.buf, pDst.stride, pSrc.bufAt(0, L + 1), pSrc.stride, width, height);
  }
  if (!m_setup.applyPdpc)
  {
    return;
  }
  // The first columns (rows) move by the weighted difference of the left
  // (above) sample of their row (column) from the corner; the weights are
  // those of planar and DC.
  static const PdpcWeights weights;
  // Same scale as for planar and DC, e.g. 1 for 16x16.
  const int  scale  = std::max(0, int(floorLog2(uint32_t(width)) + floorLog2(uint32_t(height))) - 2) >> 2;
  const Pel* weight = weights.w[scale];
  // For vertical modes the corner and the left line shift the columns; for horizontal modes the
  // corner and the above line shift the rows.
  const int  corner = vertical ? pSrc.at(L, 0) : pSrc.at(0, L);
  const int  sides  = vertical ? height : width;   // side samples, one per row (column)
  const int  count  = std::min(3 << scale, vertical ? width : height);
  const Pel* side   = vertical ? pSrc.bufAt(0, L + 1) : pSrc.bufAt(L + 1, 0);
  const ptrdiff_t sideStep = vertical ? pSrc.stride : 1;
  auto blend = [&](auto lane, int lo, int hi) {
    using T = decltype(lane);
    T diff[MAX_INTRA_SIDE];
    T w[MAX_INTRA_SIDE];
    for (int k = 0; k < sides; k++)
    {
      diff[k] = T(side[k * sideStep] - corner);
    }
    for (int k = 0; k < count; k++)
    {
      w[k] = T(weight[k]);
    }
    // Vertical: a weight per column and a difference per row, only in the first count columns.
    // Horizontal: the reverse, only in the first count rows.
    if (vertical)
    {
      sideBlendRows<T>(pDst.buf, pDst.stride, w, diff, count, height, T(lo), T(hi));
    }
    else
    {
      sideBlendRows<T>(pDst.buf, pDst.stride, diff, w, width, count, T(lo), T(hi));
    }
  };
  // Samples in [0, 511] move by less than 257: all fits in 16 bits.
  const bool narrow = withinBits(pSrc.buf, 1, L + width + 2, 9) && withinBits(pSrc.buf, pSrc.stride, L + height + 2, 9)
                      && clpRng.max <= 32767 && clpRng.min >= -32768;
  if (narrow)
  {
    blend(int16_t(), clpRng.min, clpRng.max);
  }
  else
  {
    blend(int(), clpRng.min, clpRng.max);
  }
}

void IntraPrediction::xPredIntraBDPCM(const CPelBuf& pSrc, PelBuf& pDst, const uint32_t dirMode, const ClpRng&)
{
  // Mode 1 fills each row with its left sample and mode 2 each column with its above sample, from
  // the nearest line with no blending.
  CHECK(dirMode != 1 && dirMode != 2, "Incorrect BDPCM mode parameter.");
  for (int y = 0; y < int(pDst.height); y++)
  {
    for (int x = 0; x < int(pDst.width); x++)
    {
      pDst.at(x, y) = dirMode == 1 ? pSrc.at(0, y + 1) : pSrc.at(x + 1, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Cross-component linear model
// ---------------------------------------------------------------------------

void IntraPrediction::xGetLumaRecPixels(const PredictionUnit& pu, CompArea chromaArea)
{
  xCheckBuffers();
  const CodingStructure& cs       = *pu.cs;
  const SPS&             sps      = *cs.sps;
  const ChromaFormat     fmt      = sps.chroma_format_idc;
  const uint32_t         mode     = pu.intraDir[CHANNEL_TYPE_CHROMA];
  // Modes 68 and 69 down-sample into their own buffer and stride; the other modes use
  // m_lmLumaTemp. Both hold the above template in row 0 from column 1, the left template in column
  // 0 from row 1, and the block from (1, 1).
  const bool             oneSided = (mode | 1) == 69;
  Pel*                   dst      = oneSided ? m_mdlmLumaTemp : m_lmLumaTemp;
  const int              stride   = oneSided ? MDLM_LUMA_STRIDE : LM_LUMA_STRIDE;
  const int              sx       = fmt == CHROMA_444 ? 0 : 1;
  const int              sy       = fmt == CHROMA_420 ? 1 : 0;
  const int              W        = int(chromaArea.width);
  const int              H        = int(chromaArea.height);

  const Size lumaSize(SizeType(W) << sx, SizeType(H) << sy);
  // The check requires the luma size to fit the format: 4:2:0 and 4:2:2 halve the width, and 4:2:0
  // also halves the height.
  CHECK((fmt != CHROMA_444 && lumaSize.width == chromaArea.width)
          || ((fmt == CHROMA_400 || fmt == CHROMA_420) && lumaSize.height == chromaArea.height),
        "Luma block size does not fit the chroma format of the cross-component model");
  CHECK(m_topRefLength < 2 * W, "Reference line shorter than the model template: m_topRefLength >= topTemplateSampNum");
  CHECK(m_leftRefLength < 2 * H,
        "Reference line shorter than the model template: m_leftRefLength >= leftTemplateSampNum");
  CHECK((W << 1) + 1 > stride || (H << 1) + 1 > stride, "Size not allowed");

  const CompArea lumaArea(COMPONENT_Y, fmt, chromaArea.lumaPos(), lumaSize);
  CHECK(cs.picture == nullptr, "Intra prediction needs the picture's reconstruction");
  const CPelBuf rec = static_cast<const Picture*>(cs.picture)->getRecoBuf(lumaArea);

  // A chroma tree tests the chroma block, a joint tree the luma block.
  const bool  onChroma = pu.chType == CHANNEL_TYPE_CHROMA;
  const Area  tested   = onChroma ? Area(chromaArea) : Area(lumaArea);
  // Availability is tested in the tree's own channel: 2x2 chroma units in a 4:2:0 chroma tree, 4x4
  // luma units otherwise. cw and ch are the chroma unit sides in which the template lengths are
  // counted.
  const int   uw       = 4 >> int(onChroma && fmt != CHROMA_444);
  const int   uh       = 4 >> int(onChroma && fmt == CHROMA_420);
  const int   cw       = 4 >> int(fmt != CHROMA_444);
  const int   ch       = 4 >> int(fmt == CHROMA_420);
  const int   totalAbove = (2 * W + cw - 1) / cw;
  const int   totalLeft  = (2 * H + ch - 1) / ch;
  const LmAvailability av = lmAvailability(*pu.cu, onChroma ? CHANNEL_TYPE_CHROMA : CHANNEL_TYPE_LUMA, tested, uw,
                                           uh, totalAbove - int(tested.width) / uw, totalLeft - int(tested.height) / uh);

  // When the chroma y is a multiple of half the CTU size, the above template reads only luma row
  // -1, filtered across.
  const int            ctuHalfMask   = (sps.m_ctuSize >> 1) - 1;
  const bool           firstRowOfCtu = (pu.Cb().y & ctuHalfMask) == 0;
  const bool           colocated     = sps.sps_cclm_colocated_chroma_flag;
  const LumaFilters    f{ rec, g_lumaDownsampling[fmt == CHROMA_420 ? 0 : fmt == CHROMA_422 ? 1 : 2] };
  const bool           leftAv        = av.leftAvailable;
  const bool           aboveAv       = av.aboveAvailable;
  int*                 written       = m_lmLinesWritten[oneSided];
  written[0] = written[1] = 0;

  if (aboveAv)
  {
    const int n = W + (oneSided ? av.availAboveRight * cw : 0);
    CHECK(n + 1 > stride, "Size not allowed");
    // Otherwise the above template starts two luma rows up in 4:2:0 (r = -2) and one row up in the
    // other formats. f6 reads rows r and r + 1, and f5 reads rows r - 1 to r + 1.
    const int r = -1 * (1 << sy);
    for (int i = 0; i < n; i++)
    {
      const int  x    = i << sx;
      // Without a left neighbour, the first sample uses a filter that reads no column left of the
      // block.
      const bool edge = i == 0 && !leftAv;
      int        v    = 0;
      if (firstRowOfCtu)
      {
        v = edge ? f.at(x, -1) : f.f3h(x, -1);
      }
      else if (!colocated)
      {
        v = edge ? f.f2v(x, r) : f.f6(x, r);
      }
      else
      {
        v = edge ? f.f3v(x, r) : f.f5(x, r);
      }
      dst[1 + i] = Pel(v);
    }
    // The counts are recorded so xGetLMParameters can reject template positions not produced for
    // this block.
    written[0] = n;
  }
  if (leftAv)
  {
    const int n = H + (oneSided ? av.availLeftBelow * ch : 0);
    CHECK(n + 1 > stride, "Size not allowed");
    // The left template is centred on luma column -2 in the subsampled formats and -1 in 4:4:4.
    const int x0 = -1 * (1 << sx);
    for (int j = 0; j < n; j++)
    {
      const int r = j << sy;
      int       v = 0;
      // f6 reads only its own row and the one below, so it needs no top-edge case.
      if (!colocated)
      {
        v = f.f6(x0, r);
      }
      else
      {
        // Without an above neighbour, the first left sample avoids the row above.
        v = (j == 0 && !aboveAv) ? f.f3h(x0, r) : f.f5(x0, r);
      }
      dst[(1 + j) * stride] = Pel(v);
    }
    written[1] = n;
  }
  // The block itself: reduced filters drop the reads left of the block at a missing left side and,
  // for the colocated filters, the reads above it at a missing top side.
  for (int j = 0; j < H; j++)
  {
    Pel* row = dst + (1 + j) * stride + 1;
    const int r = j << sy;
    for (int i = 0; i < W; i++)
    {
      const int  x        = i << sx;
      const bool leftEdge = i == 0 && !leftAv;
      const bool topEdge  = j == 0 && !aboveAv;
      int        v        = 0;
      if (!colocated)
      {
        v = leftEdge ? f.f2v(x, r) : f.f6(x, r);
      }
      else if (leftEdge)
      {
        v = topEdge ? f.at(x, r) : f.f3v(x, r);
      }
      else
      {
        v = topEdge ? f.f3h(x, r) : f.f5(x, r);
      }
      row[i] = Pel(v);
    }
  }
}

void IntraPrediction::xGetLMParameters(const PredictionUnit& pu, const ComponentID compID, const CompArea& chromaArea,
                                       int& a, int& b, int& iShift)
{
  CHECK(compID == COMPONENT_Y, "The cross-component model predicts chroma only");
  const ChromaFormat fmt      = pu.chromaFormat;
  const int          W        = int(chromaArea.width);
  const int          H        = int(chromaArea.height);
  // u is the chroma unit side, 2 in the subsampled formats and 4 in 4:4:4; all counts are in
  // chroma samples.
  const int          u        = 4 >> int(fmt != CHROMA_444);
  CHECK(m_topRefLength < 2 * W, "Reference line shorter than the model template: m_topRefLength >= topTemplateSampNum");
  CHECK(m_leftRefLength < 2 * H,
        "Reference line shorter than the model template: m_leftRefLength >= leftTemplateSampNum");
  const int totalAbove = (2 * W + u - 1) / u;
  const int totalLeft  = (2 * H + u - 1) / u;
  const LmAvailability av =
    lmAvailability(*pu.cu, CHANNEL_TYPE_CHROMA, chromaArea, u, u, totalAbove - W / u, totalLeft - H / u);

  const uint32_t mode = pu.intraDir[CHANNEL_TYPE_CHROMA];
  int            nT   = 0;
  int            nL   = 0;
  bool           useTop  = false;
  bool           useLeft = false;
  // Mode 68 uses the left side and its below-left extension, mode 69 the above side and its
  // above-right extension, and the other modes both sides beside the block.
  if (mode == 68)
  {
    // The below-left extension is limited by the width, not the height.
    nL      = u * ((av.leftAvailable ? H / u : 0) + std::min(W / u, av.availLeftBelow));
    useLeft = av.leftAvailable;
  }
  else if (mode == 69)
  {
    nT     = u * ((av.aboveAvailable ? W / u : 0) + std::min(H / u, av.availAboveRight));
    useTop = av.aboveAvailable;
  }
  else
  {
    nT      = W;
    nL      = H;
    useTop  = av.aboveAvailable;
    useLeft = av.leftAvailable;
  }

  const bool  oneSided = (mode | 1) == 69;
  const Pel*  luma     = oneSided ? m_mdlmLumaTemp : m_lmLumaTemp;
  const int   lStride  = oneSided ? MDLM_LUMA_STRIDE : LM_LUMA_STRIDE;
  const int*  written  = m_lmLinesWritten[oneSided];
  const Pel*  chroma   = m_refBuffers[compID][0];
  const int   cStride  = m_topRefLength + 1;
  int         lumaVal[4]   = { 0, 0, 0, 0 };
  int         chromaVal[4] = { 0, 0, 0, 0 };
  int         count        = 0;

  // Two sides give two samples each, one side four. Example: one side of 16 takes positions 2, 6,
  // 10 and 14 (start 16 >> 3, step 16 >> 2); two sides of 8 take 2 and 6 from each.
  const bool aboveIs4 = !useLeft;
  const bool leftIs4  = !useTop;
  if (useTop)
  {
    const int num   = std::min(nT, aboveIs4 ? 4 : 2);
    const int start = nT >> (aboveIs4 ? 3 : 2);
    const int step  = std::max(1, nT >> (aboveIs4 ? 2 : 1));
    for (int k = 0; k < num; k++, count++)
    {
      const int q = start + k * step;
      // The down-sampling may have seen fewer neighbours than the chroma
      // block does (a neighbour never marked decoded); never read a line
      // it did not write for this block.
      CHECK(q >= written[0], "Cross-component model reads a luma neighbour that was not down-sampled");
      // Above samples sit in row 0 of both buffers and left ones in column 0.
      lumaVal[count]   = luma[1 + q];
      chromaVal[count] = chroma[1 + q];
    }
  }
  if (useLeft)
  {
    const int num   = std::min(nL, leftIs4 ? 4 : 2);
    const int start = nL >> (leftIs4 ? 3 : 2);
    const int step  = std::max(1, nL >> (leftIs4 ? 2 : 1));
    for (int k = 0; k < num; k++, count++)
    {
      const int q = start + k * step;
      CHECK(q >= written[1], "Cross-component model reads a luma neighbour that was not down-sampled");
      lumaVal[count]   = luma[(1 + q) * lStride];
      chromaVal[count] = chroma[(1 + q) * cStride];
    }
  }

  // No template: a = 0 predicts the mid value everywhere.
  if (!useTop && !useLeft)
  {
    a      = 0;
    b      = 1 << (pu.cs->sps->bit_depth[CHANNEL_TYPE_CHROMA] - 1);
    iShift = 0;
    return;
  }

  // Two samples are duplicated crosswise so the sort below yields the smaller one as the minimum
  // and the larger as the maximum.
  if (count == 2)
  {
    const int l0 = lumaVal[0], l1 = lumaVal[1], c0 = chromaVal[0], c1 = chromaVal[1];
    lumaVal[0] = lumaVal[2] = l1;
    lumaVal[1] = lumaVal[3] = l0;
    chromaVal[0] = chromaVal[2] = c1;
    chromaVal[1] = chromaVal[3] = c0;
  }

  // Four comparisons split the four samples into the two with the smaller luma (minGrp) and the
  // two with the larger (maxGrp); each index keeps its luma and chroma paired.
  int minGrp[2] = { 0, 2 };
  int maxGrp[2] = { 1, 3 };
  if (lumaVal[minGrp[0]] > lumaVal[minGrp[1]])
  {
    std::swap(minGrp[0], minGrp[1]);
  }
  if (lumaVal[maxGrp[0]] > lumaVal[maxGrp[1]])
  {
    std::swap(maxGrp[0], maxGrp[1]);
  }
  if (lumaVal[minGrp[0]] > lumaVal[maxGrp[1]])
  {
    std::swap(minGrp, maxGrp);
  }
  if (lumaVal[minGrp[1]] > lumaVal[maxGrp[0]])
  {
    std::swap(minGrp[1], maxGrp[0]);
  }
  const int minY = (lumaVal[minGrp[0]] + lumaVal[minGrp[1]] + 1) >> 1;
  const int minC = (chromaVal[minGrp[0]] + chromaVal[minGrp[1]] + 1) >> 1;
  const int maxY = (lumaVal[maxGrp[0]] + lumaVal[maxGrp[1]] + 1) >> 1;
  const int maxC = (chromaVal[maxGrp[0]] + chromaVal[maxGrp[1]] + 1) >> 1;

  const int diff = maxY - minY;
  // No luma spread gives a flat prediction at the smaller chroma average.
  if (diff <= 0)
  {
    a      = 0;
    b      = minC;
    iShift = 0;
    return;
  }
  // The division diffC / diff is replaced by a multiply with a 4-bit normalised reciprocal from
  // g_lmDivTable. Example diff = 24, diffC = 40: x = 4, norm = 8, v = 3 | 8 = 11, x becomes 5, and
  // y = 6. Then a = (440 + 32) >> 6 = 7 and iShift = 2, a slope of 7 / 4 against 40 / 24.
  int       x     = int(floorLog2(uint32_t(diff)));
  const int norm  = ((diff << 4) >> x) & 15;
  const int v     = g_lmDivTable[norm] | 8;
  x += norm != 0 ? 1 : 0;
  const int diffC = maxC - minC;
  const int y     = diffC == 0 ? 0 : int(floorLog2(uint32_t(std::abs(diffC)))) + 1;
  a               = (diffC * v + ((1 << y) >> 1)) >> y;
  iShift          = 3 + x - y;
  // A shift below 1 is raised to 1, with the slope capped at 15 or -15.
  if (iShift < 1)
  {
    iShift = 1;
    a      = a == 0 ? 0 : (a < 0 ? -15 : 15);
  }
  // The offset makes the line pass through the minimum pair.
  b = minC - ((a * minY) >> iShift);
}

void IntraPrediction::predIntraChromaLM(const ComponentID compID, PelBuf& piPred, const PredictionUnit& pu,
                                        const CompArea& chromaArea, int intraDir)
{
  const bool oneSided = intraDir == 68 || intraDir == 69;
  const int  stride   = oneSided ? MDLM_LUMA_STRIDE : LM_LUMA_STRIDE;
  // This skips the template row and column to reach the down-sampled block. xGetLumaRecPixels must
  // have filled this buffer for the same block, and the chroma reference line must already be in
  // m_refBuffers.
  const Pel* luma     = (oneSided ? m_mdlmLumaTemp : m_lmLumaTemp) + stride + 1;
  int        a = 0, b = 0, shift = 0;
  xGetLMParameters(pu, compID, chromaArea, a, b, shift);
  piPred.copyFrom(CPelBuf(luma, stride, chromaArea.width, chromaArea.height));
  piPred.linearTransform(a, shift, b, true, pu.cu->slice->clpRng(compID));
}

// ---------------------------------------------------------------------------
// Combined inter/intra prediction
// ---------------------------------------------------------------------------

void IntraPrediction::geneIntrainterPred(const CodingUnit& cu)
{
  const PredictionUnit& pu = *cu.firstPU;
  if (!pu.mhIntraFlag)
  {
    return;
  }
  CodingStructure& cs = *cu.cs;
  // A 4:0:0 picture has no chroma blocks to predict.
  const uint32_t numComp = getNumberValidComponents(cu.chromaFormat);
  // Each component's intra prediction is built in the structure's prediction buffer. It is then
  // copied packed, with the block width as stride, the layout geneWeightedPred reads.
  for (uint32_t k = 0; k < numComp; k++)
  {
    const ComponentID compID = ComponentID(k);
    initIntraPatternChType(cu, pu.blocks[compID]);
    PelBuf pred = cs.getPredBuf(pu.blocks[compID]);
    predIntraAng(compID, pred, pu);
  }
  for (uint32_t k = 0; k < numComp; k++)
  {
    const ComponentID compID = ComponentID(k);
    switchBuffer(pu, compID, cs.getPredBuf(pu.blocks[compID]), m_tmpPredBufs[compID]);
  }
}

void IntraPrediction::switchBuffer(const PredictionUnit& pu, ComponentID compID, PelBuf srcBuff, Pel* dst)
{
  // Cr has the size of Cb; the copy is packed, one block width per row.
  const CompArea& block = pu.blocks[compID == COMPONENT_Cr ? COMPONENT_Cb : compID];
  CHECK(block.area() > m_tmpPredBufSize, "Size not allowed");
  for (SizeType y = 0; y < block.height; y++)
  {
    std::copy_n(srcBuff.bufAt(0, int(y)), block.width, dst + y * block.width);
  }
}

void IntraPrediction::geneWeightedPred(const ComponentID, PelBuf& pred, const PredictionUnit& pu, const Pel* srcBuf)
{
  const CodingStructure& cs   = *pu.cs;
  const CompArea&        luma = pu.Y();
  // The neighbours are left of the bottom row and above the right column, and each intra one
  // raises the intra weight: none gives 1:3 intra to inter, both give 3:1. Example with both
  // intra, inter 100 and intra 200: (100 + 600 + 2) >> 2 = 175.
  const PredictionUnit*  left = cs.getPURestricted(luma.offset(-1, PosType(luma.height) - 1), pu, CHANNEL_TYPE_LUMA);
  const PredictionUnit*  above = cs.getPURestricted(luma.offset(PosType(luma.width) - 1, -1), pu, CHANNEL_TYPE_LUMA);
  const int intraNeighbours = int(left != nullptr && CU::isIntra(*left->cu)) + int(above != nullptr && CU::isIntra(*above->cu));
  const int wIntra = intraNeighbours + 1;
  const int wInter = 4 - wIntra;
  const int width  = int(pred.width);
  for (int y = 0; y < int(pred.height); y++)
  {
    for (int x = 0; x < width; x++)
    {
      pred.at(x, y) = Pel((wInter * pred.at(x, y) + wIntra * srcBuf[y * width + x] + 2) >> 2);
    }
  }
}

// ---------------------------------------------------------------------------
// Matrix-based intra prediction
// ---------------------------------------------------------------------------

void IntraPrediction::initIntraMip(const PredictionUnit& pu)
{
  const SPS&      sps   = *pu.cs->sps;
  const CompArea& block = pu.Y();
  const uint32_t  maxTb = 1u << sps.m_log2MaxTbSize;
  CHECK(block.width > maxTb || block.height > maxTb, "Error: block size not supported for MIP");
  // Matrix prediction reads the unfiltered line; initPredIntraParams never enables filtering for
  // it.
  CHECK(m_setup.useFilteredRef, "ERROR: unfiltered refs expected for MIP");
  const int stride = m_topRefLength + 1;
  const CPelBuf src(m_refBuffers[COMPONENT_Y][0], stride, SizeType(stride), SizeType(m_leftRefLength + 1));
  m_matrixPredictor.prepareInputForPred(src, block, sps.bit_depth[CHANNEL_TYPE_LUMA]);
}

void IntraPrediction::predIntraMip(const ComponentID compID, PelBuf& piPred, const PredictionUnit& pu)
{
  CHECK(compID != COMPONENT_Y, "Error: chroma not supported");
  const SPS&      sps   = *pu.cs->sps;
  const CompArea& block = pu.Y();
  const uint32_t  maxTb = 1u << sps.m_log2MaxTbSize;
  CHECK(block.width > maxTb || block.height > maxTb, "Error: block size not supported for MIP");
  const auto pow2 = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  CHECK(!pow2(block.width) || !pow2(block.height), "Error: expecting blocks of size 2^M x 2^N");
  // The engine writes the block it was prepared for.
  CHECK(m_matrixPredictor.m_blockSize != Size(block), "MIP input not prepared for this block");

  static_vector<int, TMP_PRED_BUFFER_SIZE> result;
  result.resize(block.width * block.height);
  // The engine writes block.width * block.height values row-major; only piPred's extent is copied.
  m_matrixPredictor.predBlock(result.data(), int(pu.intraDir[CHANNEL_TYPE_LUMA]), sps.bit_depth[CHANNEL_TYPE_LUMA]);
  for (SizeType y = 0; y < piPred.height; y++)
  {
    for (SizeType x = 0; x < piPred.width; x++)
    {
      piPred.at(int(x), int(y)) = Pel(result[y * block.width + x]);
    }
  }
}

// ---------------------------------------------------------------------------
// Palette run counters, palette reordering and the first-pass DPCM test
// ---------------------------------------------------------------------------

bool IntraPrediction::calCopyRun(CodingStructure& cs, Partitioner& partitioner, uint32_t startPos, uint32_t total,
                                 uint32_t& run, ComponentID compBegin)
{
  CHECK(m_paletteScan == nullptr, "Palette scan order not set");
  const ChannelType chType = partitioner.chType;
  const Position    pos    = cs.area.blocks[chType].pos();
  CodingUnit*       cu     = cs.getCU(pos, chType);
  TransformUnit*    tu     = cs.getTU(pos, chType, -1);
  CHECK(cu == nullptr || tu == nullptr, "No palette unit in the structure");
  const CPelBuf       index     = tu->getcurPLTIdx(compBegin);
  AreaBuf<bool>       runType   = tu->getrunType(compBegin);
  const bool          transpose = cu->paletteData().paletteTransposed[compBegin];
  run         = 0;
  bool result = false;
  // Counts, from startPos in scan order, the positions whose index equals the one above (the one
  // to the left when transposed). Every visited position, including the one that ends the run, is
  // marked true in runType. A position in the first row (column) returns false at once; a mismatch
  // returns whether any position matched, with run their count.
  for (uint32_t idx = startPos; idx < total; idx++)
  {
    const int x = m_paletteScan[idx].x;
    const int y = m_paletteScan[idx].y;
    runType.at(x, y) = true;
    if ((!transpose && y == 0) || (transpose && x == 0))
    {
      return false;
    }
    const Pel neighbour = transpose ? index.at(x - 1, y) : index.at(x, y - 1);
    if (index.at(x, y) != neighbour)
    {
      return result;
    }
    run    = idx - startPos + 1;
    result = true;
  }
  return result;
}

bool IntraPrediction::calIndexRun(CodingStructure& cs, Partitioner& partitioner, uint32_t startPos, uint32_t total,
                                  uint32_t& run, ComponentID compBegin)
{
  CHECK(m_paletteScan == nullptr, "Palette scan order not set");
  const ChannelType chType = partitioner.chType;
  TransformUnit*    tu     = cs.getTU(cs.area.blocks[chType].pos(), chType, -1);
  CHECK(tu == nullptr, "No palette unit in the structure");
  const CPelBuf index   = tu->getcurPLTIdx(compBegin);
  AreaBuf<bool> runType = tu->getrunType(compBegin);
  // run starts at 1 for startPos and grows while each index equals the previous one in scan order.
  // Every visited position, including the one that ends the run, is marked false. The result is
  // always true.
  run                   = 1;
  for (uint32_t idx = startPos; idx < total; idx++)
  {
    const ScanElement& cur = m_paletteScan[idx];
    runType.at(cur.x, cur.y) = false;
    if (idx > startPos)
    {
      const ScanElement& prev = m_paletteScan[idx - 1];
      if (index.at(cur.x, cur.y) != index.at(prev.x, prev.y))
      {
        return true;
      }
      run++;
    }
  }
  return true;
}

void IntraPrediction::reorderPLT(CodingStructure& cs, Partitioner& partitioner, ComponentID compBegin,
                                 uint32_t numComp)
{
  const ChannelType chType = partitioner.chType;
  CodingUnit*       cu     = cs.getCU(cs.area.blocks[chType].pos(), chType);
  CHECK(cu == nullptr, "No palette unit in the structure");
  CHECK(compBegin + numComp > MAX_NUM_COMPONENT, "Invalid palette components");
  PaletteData&   plt      = cu->paletteData();
  const uint32_t curSize  = plt.paletteSize[compBegin];
  const uint32_t predSize = cs.palettePredictor.curPLTSize[compBegin];
  CHECK(curSize > uint32_t(MAXPLTSIZE) || predSize > uint32_t(MAXPLTPREDSIZE), "Palette size out of range");

  plt.paletteReuseFlags[compBegin].reset();
  bool taken[MAXPLTSIZE] = {};
  // Room for every predictor entry matching as well as every new entry, so
  // a predictor with repeated entries overflows nothing before the size
  // check below.
  Pel      palette[MAX_NUM_COMPONENT][MAXPLTPREDSIZE + MAXPLTSIZE];
  uint32_t count = 0;
  // Current entries matching a predictor entry move to the front in predictor order and set that
  // entry's reuse flag; the rest follow in their own order. Example: current A, B, C with
  // predictor C, X, A gives C, A, B, reuse flags 0 and 2, and a reused size of 2. Only compBegin's
  // flags and sizes change, though all numComp components are compared and moved.
  for (uint32_t i = 0; i < predSize; i++)
  {
    for (uint32_t j = 0; j < curSize; j++)
    {
      bool match = true;
      for (uint32_t c = compBegin; c < compBegin + numComp; c++)
      {
        match = match && plt.palette[c][j] == cs.palettePredictor.curPLT[c][i];
      }
      if (match)
      {
        plt.paletteReuseFlags[compBegin][i] = true;
        taken[j]                            = true;
        for (uint32_t c = compBegin; c < compBegin + numComp; c++)
        {
          palette[c][count] = cs.palettePredictor.curPLT[c][i];
        }
        count++;
        // Each predictor entry counts only its first matching current entry.
        break;
      }
    }
  }
  plt.reusedPaletteSize[compBegin] = count;
  uint32_t size = count;
  for (uint32_t j = 0; j < curSize; j++)
  {
    if (!taken[j])
    {
      for (uint32_t c = compBegin; c < compBegin + numComp; c++)
      {
        palette[c][size] = plt.palette[c][j];
      }
      size++;
    }
  }
  // This fails exactly when several predictor entries matched the same current entry.
  CHECK(size != curSize, "pltSizetmp == cu.curPLTSize[compBegin]");
  for (uint32_t c = compBegin; c < compBegin + numComp; c++)
  {
    std::copy_n(palette[c], curSize, plt.palette[c]);
  }
}

bool IntraPrediction::useDPCMForFirstPassIntraEstimation(const PredictionUnit& pu, const uint32_t& uiDirMode)
{
  // True only for pure horizontal (18) and vertical (50), with residual DPCM enabled and
  // transform-quantization bypass.
  return CU::isRDPCMEnabled(*pu.cu) && pu.cu->transQuantBypass && (uiDirMode == 18 || uiDirMode == 50);
}
