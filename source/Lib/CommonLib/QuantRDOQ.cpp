/*
 * Chooses quantised levels for the encoder by weighing each candidate's squared error, scaled by
 * error-scale tables, against its estimated coding rate from the context models times lambda, with
 * rates kept in units of 1/32768 bit. ErrScaleTable holds the scales per block size, scaling list
 * and QP remainder; setFlatScalingList or setScalingList must fill it before quant runs, and
 * QuantRDOQ objects built from one another share it. quant sends each block to the plain
 * quantiser, to an all-zero result, to transformed-block optimisation or to the transform-skip and
 * BDPCM path. The transformed path picks levels per position in reverse scan order, then decides
 * whole groups, the last position and, when enabled, one parity adjustment per group for sign
 * hiding.
 */
#include "QuantRDOQ.h"

#include "CodingStructure.h"
#include "ContextModelling.h"
#include "Contexts.h"
#include "ParameterSets.h"
#include "Rom.h"
#include "Slice.h"
#include "Unit.h"
#include "UnitTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const int SCALE_BITS = 15;   // rates in 1/32768 bit
// The rate of one bypass bit (a sign or a Rice suffix bit) in these units: 32768.
const int ONE_BIT    = 1 << SCALE_BITS;

// A lambda of 0 (or one so small that the quotient leaves the 64-bit range)
// weighs distortion alone; the factor of sign hiding saturates there.
const double MAX_RD_FACTOR = double(int64_t(1) << 40);

// Every ErrScaleTable accessor calls this before indexing its four-dimensional arrays, so a bad
// size, list or remainder stops with an error instead of reading outside them.
void checkIndex(unsigned log2W, unsigned log2H, unsigned list, int rem)
{
  CHECK(log2W >= unsigned(SCALING_FACTOR_SIZES) || log2H >= unsigned(SCALING_FACTOR_SIZES)
          || list >= unsigned(SCALING_LIST_NUM) || rem < 0 || rem >= SCALING_LIST_REM_NUM,
        "Error-scale index out of range");
}

int64_t magnitude(TCoeff v) { return v < 0 ? -int64_t(v) : int64_t(v); }

// A squared error of the quantised value in units of the error scale; a
// factor of 0 (a scaling-list entry of 0) only ever quantises to 0, so its
// error costs nothing and no division by zero happens.
double errScaleOf(double base, int factor)
{
  // Example: a base of 64 with a factor of 16 gives 64 / 16 / 16 = 0.25.
  return factor == 0 ? 0.0 : base / double(factor) / double(factor);
}

// The group of a transform-skip level's Rice parameter by the sum of the
// absolute levels to its left and above.
unsigned riceParTS(unsigned sum)
{
  // Capping at 31 bounds the sum; sums 0 to 11 give group 0, 12 to 24 give 1 and 25 upward give 2,
  // so a sum of 30 yields 2.
  const unsigned s = std::min(sum, 31u);
  return s < 12 ? 0 : s < 25 ? 1 : 2;
}
}   // namespace

// ---------------------------------------------------------------------------
// Error scales
// ---------------------------------------------------------------------------

bool ErrScaleTable::isSet(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  checkIndex(log2W, log2H, list, rem);
  return m_coeffs[log2W][log2H][list][rem].set;
}

// Null both when nothing was set and when setCoeffs found all scales equal; in that case callers
// read uniform() instead.
const double* ErrScaleTable::coeffs(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  checkIndex(log2W, log2H, list, rem);
  return m_coeffs[log2W][log2H][list][rem].coeffs.get();
}

double ErrScaleTable::uniform(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  checkIndex(log2W, log2H, list, rem);
  return m_coeffs[log2W][log2H][list][rem].uniform;
}

// The array length is 2^(log2W + log2H), 16 for a 4x4 block. Equal scales are folded into one
// stored value and the per-position array is released, which saves memory for flat lists. The
// array, once allocated, is reused on later calls because its length depends only on the index.
void ErrScaleTable::setCoeffs(unsigned log2W, unsigned log2H, unsigned list, int rem, const double* scales)
{
  checkIndex(log2W, log2H, list, rem);
  Entry&       e     = m_coeffs[log2W][log2H][list][rem];
  const size_t count = size_t(1) << (log2W + log2H);
  e.set              = true;
  if (std::all_of(scales, scales + count, [&](double v) { return v == scales[0]; }))
  {
    e.uniform = scales[0];
    e.coeffs.reset();
    return;
  }
  if (!e.coeffs)
  {
    e.coeffs.reset(new double[count]);
  }
  std::copy(scales, scales + count, e.coeffs.get());
}

// The flat scale lives in a separate table from the per-position entries, so reading it does not
// depend on the set flag.
double ErrScaleTable::flat(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  checkIndex(log2W, log2H, list, rem);
  return m_flat[log2W][log2H][list][rem];
}

void ErrScaleTable::setFlat(unsigned log2W, unsigned log2H, unsigned list, int rem, double value)
{
  checkIndex(log2W, log2H, list, rem);
  m_flat[log2W][log2H][list][rem] = value;
}

// Copies made from another QuantRDOQ share its error-scale table through the shared pointer, so
// scales set through either object are visible to both.
QuantRDOQ::QuantRDOQ(const Quant* other) : Quant(other)
{
  const QuantRDOQ* partner = dynamic_cast<const QuantRDOQ*>(other);
  // A non-null partner of another Quant type would leave the table unshared, so it is rejected.
  CHECK(other != nullptr && partner == nullptr, "The RDOQ cast must be successfull!");
  // The tables are built by the first setter, so the decoder, which never
  // quantises, allocates none of them.
  m_errScales = partner != nullptr ? partner->m_errScales : std::make_shared<ErrScaleTable>();
}

QuantRDOQ::~QuantRDOQ() = default;

// The scale is ONE_BIT * 2^(-2t) / q^2, turning a squared error at the quantiser's scale into rate
// units. Example: 8x4 gives log2Sum 5, halved to 2; with range 15 and bit depth 10, t = 15 - 10 -
// 2 = 3, or 2.5 with the square-root-of-2 scale, so the result is 512 / q^2 for t = 3.
double QuantRDOQ::xGetErrScaleCoeff(bool sqrt2, unsigned width, unsigned height, int qpRemainder,
                                    int maxLog2TrDynamicRange, int bitDepth)
{
  const int    log2Sum = floorLog2(width) + floorLog2(height);
  const double t       = maxLog2TrDynamicRange - bitDepth - (log2Sum >> 1) - (sqrt2 ? 0.5 : 0.0);
  const double q       = g_quantScales[sqrt2 ? 1 : 0][qpRemainder];
  return double(ONE_BIT) * std::pow(2.0, -2.0 * t) / q / q;
}

void QuantRDOQ::xSetErrScaleCoeff(unsigned list, unsigned sizeIndexW, unsigned sizeIndexH, int qpRemainder,
                                  const int* maxLog2TrDynamicRange, const BitDepths& bitDepths, bool flatOnly)
{
  // Lists 0 and 3 take the luma range and bit depth; all other lists take chroma's.
  const ChannelType ch      = list == 0 || list == 3 ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA;
  const int         e       = maxLog2TrDynamicRange[ch] - bitDepths.recon[ch];
  const unsigned    log2Sum = sizeIndexW + sizeIndexH;
  const bool        odd     = flatOnly && (log2Sum & 1) != 0;
  // For flat scales t uses half of log2Sum plus 0.5 when the sum is odd; for scaling lists only
  // square sizes are passed, so sizeIndexW equals half of log2Sum. Example: flat 8x4 (3, 2) gives
  // t = e - 2.5, while square 8x8 gives t = e - 3.
  const double      t       = e - (flatOnly ? double(log2Sum >> 1) + (odd ? 0.5 : 0.0) : double(sizeIndexW));
  const double      s       = double(ONE_BIT) * std::pow(2.0, -2.0 * t);
  const int*        factors = getQuantFactors(sizeIndexW, sizeIndexH, list, qpRemainder);
  CHECK(factors == nullptr, "No quantisation factors for the error scales");
  const unsigned count = 1u << log2Sum;
  // A reused scratch buffer; setCoeffs copies from it, so it can be overwritten on the next call.
  m_scaleWork.resize(count);
  for (unsigned i = 0; i < count; i++)
  {
    m_scaleWork[i] = errScaleOf(s, factors[i]);
  }
  m_errScales->setCoeffs(sizeIndexW, sizeIndexH, list, qpRemainder, m_scaleWork.data());
  // The flat entry uses the plain quantiser scale of the matching square-root-of-2 group,
  // independent of any scaling-list factors.
  m_errScales->setFlat(sizeIndexW, sizeIndexH, list, qpRemainder,
                       errScaleOf(s, g_quantScales[odd ? 1 : 0][qpRemainder]));
}

void QuantRDOQ::setFlatScalingList(const int* maxLog2TrDynamicRange, const BitDepths& bitDepths)
{
  // The base set-up runs first; the error scales below are then derived from whatever factors
  // getQuantFactors returns, for every size pair, list and remainder.
  Quant::setFlatScalingList(maxLog2TrDynamicRange, bitDepths);
  CHECK(maxLog2TrDynamicRange == nullptr, "No dynamic ranges given");
  for (unsigned x = 0; x < unsigned(SCALING_FACTOR_SIZES); x++)
  {
    for (unsigned y = 0; y < unsigned(SCALING_FACTOR_SIZES); y++)
    {
      for (unsigned list = 0; list < unsigned(SCALING_LIST_NUM); list++)
      {
        for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
        {
          xSetErrScaleCoeff(list, x, y, rem, maxLog2TrDynamicRange, bitDepths, true);
        }
      }
    }
  }
}

void QuantRDOQ::setScalingList(ScalingList* scalingList, const int* maxLog2TrDynamicRange,
                               const BitDepths& bitDepths)
{
  Quant::setScalingList(scalingList, maxLog2TrDynamicRange, bitDepths);
  CHECK(maxLog2TrDynamicRange == nullptr, "No dynamic ranges given");
  // Only the square arrays; the others keep what they held.
  for (unsigned x = 0; x < unsigned(SCALING_FACTOR_SIZES); x++)
  {
    for (unsigned list = 0; list < unsigned(SCALING_LIST_NUM); list++)
    {
      for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
      {
        // Entries without quantisation factors are skipped instead of hitting the check in
        // xSetErrScaleCoeff.
        if (getQuantFactors(x, x, list, rem) != nullptr)
        {
          xSetErrScaleCoeff(list, x, x, rem, maxLog2TrDynamicRange, bitDepths, false);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Level rates
// ---------------------------------------------------------------------------

int QuantRDOQ::remainderLength(unsigned value, unsigned riceParam, bool limitedPrefix, int maxLog2TrDynamicRange)
{
  // Bits of a Rice-coded remainder. Below 5 << riceParam it is a unary prefix plus riceParam
  // suffix bits: with riceParam 1, value 7 gives (7 >> 1) + 1 + 1 = 5.
  const unsigned threshold = 5u << riceParam;
  if (value < threshold)
  {
    return int(value >> riceParam) + 1 + int(riceParam);
  }
  if (limitedPrefix)
  {
    // Limited-prefix escape: the prefix grows while v exceeds 2^(prefix + 1) - 2, up to 27 -
    // maxLog2TrDynamicRange. Example with range 15 and riceParam 0, value 8: v = 3, prefix stops
    // at 2, suffix 3, total 5 + 2 + 3 = 10. At the maximum prefix the suffix takes the full range
    // width.
    const unsigned v         = (value >> riceParam) - 5;
    const int      maxPrefix = 27 - maxLog2TrDynamicRange;
    int            prefix    = 0;
    while (prefix < maxPrefix && v > (2u << prefix) - 2)
    {
      prefix++;
    }
    const int suffix = prefix == maxPrefix ? maxLog2TrDynamicRange : prefix + int(riceParam) + 1;
    return 5 + prefix + suffix;
  }
  // Exp-Golomb-style escape: n grows from riceParam while the rest covers 2^n. Example with
  // riceParam 0, value 7: rest 2, n ends at 1, giving 6 + 2 = 8; the cap at 31 keeps the shift
  // defined.
  unsigned rest = value - threshold;
  unsigned n    = riceParam;
  while (n < 31 && rest >= (1u << n))
  {
    rest -= 1u << n;
    n++;
  }
  return 6 + 2 * int(n) - int(riceParam);
}

int QuantRDOQ::xGetLevelRate(unsigned absLevel, const BinFracBits& pars, const BinFracBits& gt1,
                             const BinFracBits& gt3, int remRegBins, unsigned goRiceZero, unsigned riceParam,
                             bool limitedPrefix, int maxLog2TrDynamicRange)
{
  // Once fewer than four context-coded bins remain, the whole level is bypass coded, sign included
  // as one extra bit. Zero is mapped to goRiceZero and levels up to it shift down by one: with
  // goRiceZero 2, levels 0, 1, 2, 3 become 2, 0, 1, 3.
  if (remRegBins < 4)
  {
    const unsigned symbol = absLevel == 0 ? goRiceZero : absLevel <= goRiceZero ? absLevel - 1 : absLevel;
    return ONE_BIT * remainderLength(symbol, riceParam, limitedPrefix, maxLog2TrDynamicRange) + ONE_BIT;
  }
  // The significance flag is priced by the caller, so a zero level adds nothing here.
  if (absLevel == 0)
  {
    return 0;
  }
  if (absLevel == 1)
  {
    return ONE_BIT + int(gt1.intBits[0]);
  }
  // Levels of 2 or more pay the sign, a greater-than-1 flag of 1 and the parity of level - 2; from
  // 4 upward they also pay a greater-than-3 flag of 1 and the remainder (level - 4) >> 1, so level
  // 7 adds a remainder of 1.
  int rate = ONE_BIT + int(gt1.intBits[1]) + int(pars.intBits[(absLevel - 2) & 1]);
  if (absLevel < 4)
  {
    return rate + int(gt3.intBits[0]);
  }
  rate += int(gt3.intBits[1]);
  return rate + ONE_BIT * remainderLength((absLevel - 4) >> 1, riceParam, limitedPrefix, maxLog2TrDynamicRange);
}

int QuantRDOQ::xGetLevelRateTS(unsigned absLevel, const BinFracBits& pars, const CoeffCodingContext& cctx,
                               const FracBitsAccess& fracBits, const BinFracBits& signBits, const BinFracBits& gt1,
                               int sign, unsigned riceParam, bool limitedPrefix, int maxLog2TrDynamicRange)
{
  if (absLevel == 0)
  {
    return 0;
  }
  // The sign is context coded here, so its rate comes from the passed model instead of a flat
  // bypass bit.
  int rate = int(signBits.intBits[sign]);
  if (absLevel == 1)
  {
    return rate + int(gt1.intBits[0]);
  }
  rate += int(gt1.intBits[1]) + int(pars.intBits[absLevel & 1]);
  // Up to four further greater-than flags: flag j is coded while absLevel is at least 2j and is 1
  // when absLevel is at least 2j + 2. Example absLevel 5: flag 1 is 1, flag 2 is 0, then the loop
  // stops. The remainder starts at 10.
  for (unsigned j = 1; j <= 4 && absLevel >= 2 * j; j++)
  {
    rate += int(fracBits.getFracBitsArray(cctx.m_tsGtxCtxSet(uint16_t(j))).intBits[absLevel >= 2 * j + 2]);
  }
  if (absLevel >= 10)
  {
    rate += ONE_BIT * remainderLength((absLevel - 10) >> 1, riceParam, limitedPrefix, maxLog2TrDynamicRange);
  }
  return rate;
}

void QuantRDOQ::xDequantSample(TCoeff& dst, const TCoeff& level, const TrQuantParams& params)
{
  // The 64-bit product keeps level times scale from overflowing before the shift.
  const int64_t product = int64_t(level) * params.dequantScale;
  if (params.rightShift > 0)
  {
    // Rounds to nearest by adding half of the divisor: level 3, scale 40 and shift 2 give (120 +
    // 2) >> 2 = 30.
    dst = TCoeff((product + (int64_t(1) << (params.rightShift - 1))) >> params.rightShift);
  }
  else
  {
    // A negative shift means the product is scaled up instead.
    dst = TCoeff(product * (int64_t(1) << -params.rightShift));
  }
}

// ---------------------------------------------------------------------------
// Choice of quantiser
// ---------------------------------------------------------------------------

void QuantRDOQ::quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                      const QpParam& cQP, const Ctx& ctx)
{
  const TrBlockInfo b(tu, compID);
  const bool        rdoq     = b.transformSkip ? m_rdoqTsEnabled : m_rdoqEnabled;
  const bool        ispLuma  = isLuma(compID) && tu.cu->ispMode != 0;
  // Blocks two samples wide or high fall back to the plain quantiser unless they are ISP luma
  // partitions.
  const bool        tooSmall = !ispLuma && (b.width <= 2 || b.height <= 2);
  if (tooSmall || !rdoq)
  {
    Quant::quant(tu, compID, coeffs, absSum, cQP, ctx);
    return;
  }
  // The optimisers index the input by raster position and the output by width, so the input must
  // have no padding.
  CHECK(coeffs.width != b.width || coeffs.height != b.height || coeffs.stride != int(b.width),
        "Coefficients are not a dense " << b.width << "x" << b.height << " block");
  // When the selective check finds that optimisation is not needed, the output is cleared and
  // absSum is set to zero.
  if (m_selectiveRdoqEnabled && !xNeedRDOQ(tu, compID, coeffs, cQP))
  {
    CoeffBuf levels = tu.getCoeffs(compID);
    std::fill(levels.buf, levels.buf + b.width * b.height, 0);
    absSum = 0;
    return;
  }
  if (b.transformSkip)
  {
    if (tu.cu->bdpcmMode != 0)
    {
      forwardRDPCM(tu, compID, coeffs, absSum, cQP, ctx);
    }
    else
    {
      xRateDistOptQuantTS(tu, compID, coeffs, absSum, cQP, ctx);
    }
    return;
  }
  xRateDistOptQuant(tu, compID, coeffs, absSum, cQP, ctx);
}

// ---------------------------------------------------------------------------
// Optimised quantisation of transformed blocks
// ---------------------------------------------------------------------------

namespace
{
// The quantisation set-up both optimisations share.
struct RdoqBlock
{
  int           qBits;
  int           per;
  int           rem;
  int           sqrt2;
  int64_t       levelMax;
  int64_t       levelDoubleMax = 0;
  int           flatQ;
  const int*    factors  = nullptr;   // per position, or null for flatQ
  const double* errScale = nullptr;   // per position, or null for flatErrScale
  double        flatErrScale = 0.0;

  // The shift and limits of a block of maxLog2Range quantised with QP
  // entry (per, rem), transform shift t and the square-root-of-2 scale.
  RdoqBlock(int sqrt2Scale, int perOfQp, int remOfQp, int t, int maxLog2Range)
    : qBits(14 + perOfQp + t - sqrt2Scale)
    , per(perOfQp)
    , rem(remOfQp)
    , sqrt2(sqrt2Scale)
    , levelMax((int64_t(1) << maxLog2Range) - 1)
    , flatQ(g_quantScales[sqrt2Scale][remOfQp])
  {
    // qBits is 14 + per + t - sqrt2, so per 3, t 1 and sqrt2 1 give 17; it must stay between 1 and
    // 30 so that the half-step offset and levelDoubleMax stay positive and within 32 bits.
    CHECK(qBits < 1 || qBits > 30, "Quantisation shift out of range");
    levelDoubleMax = int64_t(std::numeric_limits<int32_t>::max()) - (int64_t(1) << (qBits - 1));
  }

  // Per-position scaling-list factor when one is set, otherwise the flat quantiser scale; d()
  // chooses between per-position and flat error scales the same way.
  int    q(unsigned n) const { return factors != nullptr ? factors[n] : flatQ; }
  double d(unsigned n) const { return errScale != nullptr ? errScale[n] : flatErrScale; }
  // The coefficient at the scale of the quantised value, capped so that the
  // rounding offset cannot overflow 32 bits.
  int64_t levelDouble(TCoeff coeff, unsigned n) const
  {
    return std::min(magnitude(coeff) * q(n), levelDoubleMax);
  }
  int64_t rounded(int64_t levelDouble) const
  {
    // Rounds to nearest and caps at the largest level: with qBits 17, 200000 + 65536 shifted by 17
    // gives 2.
    return std::min((levelDouble + (int64_t(1) << (qBits - 1))) >> qBits, levelMax);
  }
  double dist(unsigned n, int64_t levelDouble, int64_t level) const
  {
    // The error between the coefficient and the chosen level, both at the quantiser scale, squared
    // and weighted by the position's error scale.
    const double err = double(levelDouble - (level << qBits));
    return d(n) * err * err;
  }
};

}   // namespace

void QuantRDOQ::xClearLevel(TCoeff* levels, int scanPos, unsigned rasterPos)
{
  // Only positions that held a level are reset; their cost becomes the uncoded distortion with no
  // significance flag, and zero positions keep the cost they already have.
  if (levels[rasterPos] != 0)
  {
    levels[rasterPos]      = 0;
    m_levelCost[scanPos]   = m_zeroCost[scanPos];
    m_sigFlagCost[scanPos] = 0.0;
  }
}

TCoeff* QuantRDOQ::xStartBlock(TransformUnit& tu, ComponentID compID, const TrBlockInfo& b)
{
  CHECK(compID >= MAX_NUM_COMPONENT, "Invalid component ID");
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  // Clears exactly width * height entries of the output and of the per-position cost arrays that
  // later passes accumulate into.
  const unsigned area   = b.width * b.height;
  TCoeff*        levels = tu.getCoeffs(compID).buf;
  std::fill(levels, levels + area, 0);
  std::fill(m_levelCost, m_levelCost + area, 0.0);
  std::fill(m_sigFlagCost, m_sigFlagCost + area, 0.0);
  return levels;
}

// A context state without models (a default Ctx) has no rates to weigh.
const FracBitsAccess& rateModelsOf(const Ctx& ctx)
{
  // Rate estimates are read from this store, so an empty one is rejected before any lookup.
  CHECK(ctx.getCtxStoreStd().size() == 0, "The context state holds no models to estimate rates from");
  return ctx.getCtxStoreStd();
}

namespace
{

// The five-neighbour sum of absolute levels, capped at 31.
int cappedTemplateSum(const CoeffCodingContext& cctx, int scanPos, const TCoeff* levels)
{
  return std::min(cctx.templateAbsSum(scanPos, levels), 31);
}
}   // namespace

void QuantRDOQ::xRateDistOptQuant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs,
                                  TCoeff& absSum, const QpParam& cQP, const Ctx& ctx)
{
  const TrBlockInfo     b(tu, compID);
  const FracBitsAccess& fb     = rateModelsOf(ctx);
  const CodingUnit&     cu     = *tu.cu;
  const unsigned        width  = b.width;
  const unsigned        area   = width * b.height;
  const double          lambda = m_lambda;
  TCoeff*               levels = xStartBlock(tu, compID, b);
  std::fill(m_rateUp, m_rateUp + area, 0);
  std::fill(m_rateDown, m_rateDown + area, 0);
  std::fill(m_sigRateGain, m_sigRateGain + area, 0);
  std::fill(m_roundingError, m_roundingError + area, 0);

  // Only a block that uses both extended precision and transform skip has a negative shift clamped
  // at 0.
  const int t = b.extPrecision && b.transformSkip ? std::max(0, b.trShift) : b.trShift;
  RdoqBlock k(TU::needsBlockSizeTrafoScale(tu, compID) ? 1 : 0, cQP.per(b.transformSkip), cQP.rem(b.transformSkip), t,
              b.maxLog2Range);
  // The error scales for this size, list and remainder must have been set by one of the
  // scaling-list setters first.
  CHECK(!m_errScales->isSet(b.log2W, b.log2H, unsigned(b.list), k.rem),
        "The error scales of optimised quantisation are not set");
  k.flatErrScale = m_errScales->flat(b.log2W, b.log2H, unsigned(b.list), k.rem);
  if (m_useScalingList && !b.transformSkip)
  {
    // With scaling lists, per-position factors and scales are used; when the table folded the
    // scales into one value, that uniform value replaces the flat one.
    k.factors  = xQuantFactorsOf(width, b.height, b.list, k.rem);
    k.errScale = m_errScales->coeffs(b.log2W, b.log2H, unsigned(b.list), k.rem);
    if (k.errScale == nullptr)
    {
      k.flatErrScale = m_errScales->uniform(b.log2W, b.log2H, unsigned(b.list), k.rem);
    }
  }
  // Level choices always price the remainder with the limited prefix, while the up and down rates
  // used by sign hiding follow the block's extended-precision setting.
  const bool limitedForUpDown = b.extPrecision;
  const int  maxRange         = b.maxLog2Range;

  CoeffCodingContext cctx(tu, compID, cu.slice->getSignDataHidingEnabledFlag(), false);
  const int      log2G     = int(cctx.m_log2SbSize);
  const int      groupSize = 1 << log2G;
  const int      allGroups = int(area >> log2G);
  std::fill(m_groupFlagCost, m_groupFlagCost + allGroups, 0.0);
  // Only the top-left 32x32 region is visited: a 64x16 block with 16-sample groups covers 512
  // positions, so 32 of its 64 groups. With LFNST only the first group is visited.
  const unsigned coded     = std::min(width, 32u) * std::min(b.height, 32u);
  const int      numGroups = cu.lfnstIdx == 0 ? int(coded >> log2G) : 1;
  if (numGroups == 0)
  {
    return;
  }
  const bool lfnstSmall = cu.lfnstIdx != 0 && ((width == 4 && b.height == 4) || (width == 8 && b.height == 8));

  // The context-coded bin budget is 1.75 bins per position; a 4x4 block starts with 16 * 28 >> 4 =
  // 28.
  int    remRegBins     = int((area * 28) >> 4);
  int    riceParam      = 0;
  int    lastScanPos    = -1;
  int    lastGroup      = -1;
  double blockUncoded   = 0.0;
  double baseCost       = 0.0;
  // Groups and positions run in reverse scan order, so the template sums see the levels already
  // chosen at later positions, as when decoding.
  for (int g = numGroups - 1; g >= 0; g--)
  {
    cctx.initSubblock(g, false);
    int    nzBeforePos0  = 0;
    double pos0SigCost   = 0.0;
    double sigCostSum    = 0.0;
    double uncodedDist   = 0.0;
    double codedCost     = 0.0;
    bool   groupCoded    = false;
    // With LFNST on the small blocks only the first eight positions carry levels.
    const int firstVisited = lfnstSmall && g == 0 ? 7 : groupSize - 1;
    for (int n = firstVisited; n >= 0; n--)
    {
      const int      p  = (g << log2G) + n;
      const unsigned bp = cctx.m_scan[p].idx;
      // The coefficient at quantiser scale and its rounded level; zeroCost is the distortion of
      // coding zero there, and the tentative level is stored so neighbouring templates see it.
      const int64_t  ld = k.levelDouble(coeffs.buf[bp], bp);
      int64_t        maxAbs = k.rounded(ld);
      m_zeroCost[p]         = k.d(bp) * double(ld) * double(ld);
      levels[bp]            = TCoeff(maxAbs);
      // The first non-zero rounded level met in reverse scan becomes the initial last position.
      if (lastScanPos < 0 && maxAbs > 0)
      {
        lastScanPos = p;
        lastGroup   = g;
      }
      // Positions past the last one are left at zero with only their distortion, and no
      // significance flag is paid for them.
      if (lastScanPos < 0)
      {
        levels[bp] = 0;
        m_levelCost[p] = m_zeroCost[p];
        blockUncoded += m_zeroCost[p];
        baseCost += m_zeroCost[p];
        continue;
      }
      BinFracBits sig = { { 0, 0 } };
      // The last position's significance is implied by the last-position coding, so it costs no
      // flag bit.
      if (p != lastScanPos)
      {
        sig = fb.getFracBitsArray(cctx.significanceCtx(p, levels, 0));
      }
      const uint16_t    o    = uint16_t(cctx.gtxCtxOffset());
      const BinFracBits pars = fb.getFracBitsArray(cctx.m_parCtxSet(o));
      const BinFracBits gt1  = fb.getFracBitsArray(cctx.m_gtxCtxSets[1](o));
      const BinFracBits gt3  = fb.getFracBitsArray(cctx.m_gtxCtxSets[0](o));
      unsigned          zeroPos = 0;
      unsigned          rice    = unsigned(riceParam);
      // Once the budget is spent, the Rice parameter and the position that zero maps to come from
      // the capped template sum.
      if (remRegBins < 4)
      {
        const int s5 = cappedTemplateSum(cctx, p, levels);
        rice         = g_auiGoRiceParsCoeff[s5];
        zeroPos      = unsigned(g_auiGoRicePosCoeff0[0][s5]);
      }
      auto rate = [&](int64_t level, bool limited) {
        return xGetLevelRate(unsigned(level), pars, gt1, gt3, remRegBins, zeroPos, rice, limited, maxRange);
      };
      auto tryLevels = [&](double extra, double sigCost) {
        // Only the rounded level and the level one below it are tried, never below 1; extra is the
        // significance cost added to each candidate.
        for (int64_t level = maxAbs; level >= std::max<int64_t>(1, maxAbs - 1); level--)
        {
          const double cost = k.dist(bp, ld, level) + lambda * rate(level, true) + extra;
          if (cost < m_levelCost[p])
          {
            m_levelCost[p]   = cost;
            m_sigFlagCost[p] = sigCost;
            levels[bp]       = TCoeff(level);
          }
        }
      };
      if (p == lastScanPos)
      {
        // At the last position zero is not allowed, so the cost starts at the maximum and a
        // non-zero level is always chosen.
        m_levelCost[p] = RDOQ_MAX_COST;
        tryLevels(0.0, 0.0);
        m_sigFlagCost[p] = 0.0;
      }
      else
      {
        // Zero is considered only when the rounded level is below 3; for larger levels it is
        // assumed never to win. A rounded level of 0 leaves zero as the only choice.
        if (maxAbs < 3)
        {
          m_sigFlagCost[p] = lambda * sig.intBits[0];
          m_levelCost[p]   = m_zeroCost[p] + m_sigFlagCost[p];
          levels[bp]       = 0;
        }
        else
        {
          m_levelCost[p] = RDOQ_MAX_COST;
        }
        if (maxAbs > 0)
        {
          tryLevels(lambda * sig.intBits[1], lambda * sig.intBits[1]);
        }
        // The extra rate of a significance flag of 1 over 0, used by sign hiding; it is zero once
        // the budget is spent, since the bypass rate then prices the level with zero included.
        m_sigRateGain[bp] = remRegBins < 4 ? 0 : int(sig.intBits[1]) - int(sig.intBits[0]);
      }
      const int64_t level  = levels[bp];
      // Rounding error in 1/256 of a quantiser step: qBits 17, a value of 2.5 steps and level 2
      // give 65536 >> 9 = 128, half a step. Positive means the level was rounded down.
      m_roundingError[bp] = int((ld - (level << k.qBits)) >> (k.qBits - 8));
      if (level > 0)
      {
        const int here = rate(level, limitedForUpDown);
        m_rateUp[bp]   = rate(level + 1, limitedForUpDown) - here;
        m_rateDown[bp] = rate(level - 1, limitedForUpDown) - here;
      }
      else
      {
        // For a zero level the rate of becoming 1 is the greater-than-1 flag alone; sign hiding
        // adds the sign bit and the significance gain itself.
        m_rateUp[bp] = remRegBins < 4 ? rate(1, limitedForUpDown) - rate(0, limitedForUpDown) : int(gt1.intBits[0]);
      }

      // At a group's first position, except the block's very first, only the Rice parameter resets
      // to 0. Elsewhere, while the budget lasts, it is updated from the template sum and the
      // budget drops by 0, 1 or 3 bins for level 0, 1 or more, plus 1 for a coded significance
      // flag.
      if (p > 0 && n == 0)
      {
        riceParam = 0;
      }
      else if (remRegBins >= 4)
      {
        riceParam = int(g_auiGoRiceParsCoeff[std::min(std::max(cctx.templateAbsSum(p, levels) - 20, 0), 31)]);
        remRegBins -= (level == 0 ? 0 : level == 1 ? 1 : 3) + (p != lastScanPos ? 1 : 0);
      }

      blockUncoded += m_zeroCost[p];
      baseCost += m_levelCost[p];
      sigCostSum += m_sigFlagCost[p];
      if (n == 0)
      {
        pos0SigCost = m_sigFlagCost[p];
      }
      if (level != 0)
      {
        groupCoded = true;
        codedCost += m_levelCost[p] - m_sigFlagCost[p];
        uncodedDist += m_zeroCost[p];
        // Counts non-zero levels apart from the group's first position, which decides whether that
        // position's significance flag would be inferred.
        nzBeforePos0 += n != 0 ? 1 : 0;
      }
    }

    // Groups after the one holding the last position carry no group flag and add nothing.
    if (lastGroup < 0)
    {
      continue;
    }
    const BinFracBits flagBits = fb.getFracBitsArray(unsigned(cctx.m_sbFlagCtxId));
    // The flags of the first group and of the group holding the last position are inferred, so
    // these groups are kept as coded.
    if (g == 0 || g == lastGroup)
    {
      // The flag of the first and of the last group is inferred.
      cctx.setSbCoded(cctx.m_sbPos);
    }
    else if (!groupCoded)
    {
      // An all-zero group pays a group flag of 0 and none of its significance flags.
      m_groupFlagCost[g] = lambda * flagBits.intBits[0];
      baseCost += m_groupFlagCost[g] - sigCostSum;
    }
    else
    {
      // If only the first position is non-zero, its significance is inferred once the group flag
      // is 1, so its flag cost is dropped.
      if (nzBeforePos0 == 0)
      {
        baseCost -= pos0SigCost;
        sigCostSum -= pos0SigCost;
      }
      // Zeroing swaps the coded levels' cost for their uncoded distortion and drops every
      // significance flag; keeping pays a group flag of 1.
      const double zero = baseCost + lambda * flagBits.intBits[0] + uncodedDist - codedCost - sigCostSum;
      const double keep = baseCost + lambda * flagBits.intBits[1];
      if (zero < keep)
      {
        baseCost           = zero;
        m_groupFlagCost[g] = lambda * flagBits.intBits[0];
        for (int n = firstVisited; n >= 0; n--)
        {
          const int p = (g << log2G) + n;
          xClearLevel(levels, p, cctx.m_scan[p].idx);
        }
      }
      else
      {
        baseCost           = keep;
        m_groupFlagCost[g] = lambda * flagBits.intBits[1];
        cctx.setSbCoded(cctx.m_sbPos);
      }
    }
  }
  if (lastScanPos < 0)
  {
    return;
  }

  // The coded-block flag: the cost of coding nothing at all.
  double bestCost = blockUncoded;
  // Inter luma at the top depth is signalled by the root coded-block flag, whose 0 and 1 rates go
  // to the no-coding and coding costs.
  if (isLuma(compID) && !CU::isIntra(cu) && tu.depth == 0)
  {
    const BinFracBits root = fb.getFracBitsArray(ContextSetCfg::QtRootCbf(0));
    bestCost += lambda * root.intBits[0];
    baseCost += lambda * root.intBits[1];
  }
  else
  {
    // The Cr flag's context depends on whether Cb was coded.
    bool prevCbf  = compID == COMPONENT_Cr && TU::getCbf(tu, COMPONENT_Cb);
    bool inferred = false;
    const bool ispLuma = isLuma(compID) && cu.ispMode != 0;
    if (ispLuma)
    {
      // The last partition's flag is inferred when no earlier one has a luma flag.
      inferred = CU::isISPLast(cu, tu.blocks[COMPONENT_Y], compID);
      // The ISP flag is inferred only for the last partition when every earlier one coded no luma.
      for (const TransformUnit* other = cu.firstTU; inferred && other != nullptr && other != &tu; other = other->next)
      {
        inferred = !TU::getCbfAtDepth(*other, COMPONENT_Y, tu.depth);
      }
      prevCbf = !inferred && TU::getPrevTuCbfAtDepth(tu, compID, tu.depth);
    }
    if (!inferred)
    {
      const BinFracBits cbf =
        fb.getFracBitsArray(ContextSetCfg::QtCbf[compID](uint16_t(DeriveCtx::CtxQtCbf(compID, prevCbf, ispLuma))));
      bestCost += lambda * cbf.intBits[0];
      baseCost += lambda * cbf.intBits[1];
    }
  }

  // Last-position rates.
  int lastBitsX[10] = {};
  int lastBitsY[10] = {};
  // Cumulative prefix rates: bits[j] is the rate of j ones and a terminating zero, and
  // bits[groups] is all ones with no terminator. Example with 3 groups: bits[1] is the first
  // context's 1 plus the second's 0.
  auto lastBits = [&](int* bits, unsigned size, const CtxSet& set, unsigned offset, unsigned shift) {
    const unsigned groups = g_uiGroupIdx[std::min(size, 32u) - 1];
    int            sum    = 0;
    for (unsigned j = 0; j < groups; j++)
    {
      const BinFracBits f = fb.getFracBitsArray(set(uint16_t(offset + (j >> shift))));
      bits[j]             = sum + int(f.intBits[0]);
      sum += int(f.intBits[1]);
    }
    bits[groups] = sum;
  };
  lastBits(lastBitsX, width, cctx.m_lastXCtxSet, cctx.m_lastCtxOffsetX, cctx.m_lastCtxShiftX);
  lastBits(lastBitsY, b.height, cctx.m_lastYCtxSet, cctx.m_lastCtxOffsetY, cctx.m_lastCtxShiftY);
  auto rateLast = [&](unsigned x, unsigned y) {
    const unsigned gx = g_uiGroupIdx[x], gy = g_uiGroupIdx[y];
    // Group indices of 4 and above add (group - 2) >> 1 bypass suffix bits: group 5 adds one.
    const int      sx = gx >= 4 ? int(gx - 2) >> 1 : 0;
    const int      sy = gy >= 4 ? int(gy - 2) >> 1 : 0;
    return lastBitsX[gx] + lastBitsY[gy] + ONE_BIT * (sx + sy);
  };

  // Each non-zero position, walking back from the last group, is tried as the last position: the
  // cost becomes the running total plus its last-position rate minus its significance cost, which
  // is then inferred. Group flag costs are taken out as the walk leaves their groups.
  double total      = baseCost;
  int    bestLastP1 = 0;
  bool   found      = false;
  for (int g = lastGroup; g >= 0 && !found; g--)
  {
    total -= m_groupFlagCost[g];
    if (!cctx.isSbCoded(int(cctx.m_sbScan[g].idx)))
    {
      continue;
    }
    for (int n = lfnstSmall && g == 0 ? 7 : groupSize - 1; n >= 0; n--)
    {
      const int p = (g << log2G) + n;
      if (p > lastScanPos)
      {
        continue;
      }
      const unsigned bp    = cctx.m_scan[p].idx;
      const TCoeff   level = levels[bp];
      if (level != 0)
      {
        const unsigned y         = bp >> b.log2W;
        const unsigned x         = bp - (y << b.log2W);
        const double   candidate = total + lambda * rateLast(x, y) - m_sigFlagCost[p];
        if (candidate < bestCost)
        {
          bestCost   = candidate;
          bestLastP1 = p + 1;
        }
        // A level above 1 ends the search, so no earlier position is tried as the last one.
        if (level > 1)
        {
          found = true;
          break;
        }
        // Before earlier candidates are tried, this level is treated as zeroed: its coded cost is
        // replaced by its uncoded distortion.
        total += m_zeroCost[p] - m_levelCost[p];
      }
      else
      {
        // A zero position lying past a new last position pays no significance flag.
        total -= m_sigFlagCost[p];
      }
    }
  }

  int64_t sum = absSum;
  for (int p = 0; p <= lastScanPos; p++)
  {
    const unsigned bp = cctx.m_scan[p].idx;
    // Positions from the chosen last position onward are cleared; a bestLastP1 of 0 means coding
    // nothing was cheapest and leaves the block empty.
    if (p >= bestLastP1)
    {
      levels[bp] = 0;
      continue;
    }
    sum += levels[bp];
    // The levels were chosen as magnitudes; each kept one takes the sign of its input coefficient.
    levels[bp] = coeffs.buf[bp] < 0 ? -levels[bp] : levels[bp];
  }
  // absSum is clamped to the largest TCoeff value.
  absSum = TCoeff(std::min<int64_t>(sum, std::numeric_limits<TCoeff>::max()));

  if (cctx.m_signHiding && absSum > 1)
  {
    // Sign hiding runs only when it is enabled and the levels sum to more than 1.
    xSignHidingRDOQ(levels, coeffs.buf, cctx, numGroups, k.per, k.rem, b.maxLog2Range);
  }
}

void QuantRDOQ::xSignHidingRDOQ(TCoeff* levels, const TCoeff* coeffs, const CoeffCodingContext& cctx, int numGroups,
                                int per, int rem, int maxLog2TrDynamicRange)
{
  const double  scale    = double(g_invQuantScales[0][rem]);
  // Converts rounding error in 1/256 steps into rate units; lambda 0 or a quotient above 2^40
  // saturates at MAX_RD_FACTOR, so distortion then dominates every rate.
  const double  exact    = m_lambda > 0.0 ? scale * scale * std::pow(2.0, 2 * per) / m_lambda / 16.0 + 0.5 : MAX_RD_FACTOR;
  const int64_t rdFactor = int64_t(std::min(exact, MAX_RD_FACTOR));
  const int     log2G    = int(cctx.m_log2SbSize);
  const int     groupSize = 1 << log2G;
  const TCoeff  levelMax  = TCoeff((int64_t(1) << maxLog2TrDynamicRange) - 1);
  const TCoeff  levelMin  = TCoeff(-(int64_t(1) << maxLog2TrDynamicRange));
  const int64_t excluded  = std::numeric_limits<int64_t>::max();
  bool          lastMet   = false;
  for (int g = numGroups - 1; g >= 0; g--)
  {
    const ScanElement* scan    = cctx.m_scan + (g << log2G);
    int                lastNZ  = -1;
    int                firstNZ = groupSize;
    int64_t            sum     = 0;
    for (int n = groupSize - 1; n >= 0; n--)
    {
      if (levels[scan[n].idx] != 0)
      {
        lastNZ = lastNZ < 0 ? n : lastNZ;
        firstNZ = n;
        sum += levels[scan[n].idx];
      }
    }
    // The first group met in reverse scan that holds a level contains the last position.
    const bool isLastGroup = lastNZ >= 0 && !lastMet;
    lastMet                = lastMet || lastNZ >= 0;
    // A group hides the sign of its first non-zero level only when its first and last non-zero
    // levels are at least four scan positions apart.
    if (lastNZ - firstNZ < 4)
    {
      continue;
    }
    const int signBit = levels[scan[firstNZ].idx] < 0 ? 1 : 0;
    // The hidden sign is read from the parity of the group's level sum; when the two already
    // agree, nothing changes.
    if (signBit == int(sum & 1))
    {
      continue;
    }
    int64_t  minCost = excluded;
    int      change  = 0;
    unsigned minPos  = 0;
    // Each candidate changes one level by one step to flip the parity; in the last group,
    // positions after the last level are not tried.
    for (int n = isLastGroup ? lastNZ : groupSize - 1; n >= 0; n--)
    {
      const unsigned bp    = scan[n].idx;
      const TCoeff   level = levels[bp];
      const int64_t  u     = m_roundingError[bp];
      int64_t        cost  = excluded;
      int            step  = 1;
      if (level != 0)
      {
        const bool    one  = std::abs(level) == 1;
        // Raising a level costs its rate increase minus the distortion recovered; lowering gains
        // the rounding error back, and a level of 1 becoming zero also saves the significance
        // gain.
        const int64_t up   = rdFactor * -u + m_rateUp[bp];
        int64_t       down = rdFactor * u + m_rateDown[bp] - (one ? m_sigRateGain[bp] : 0);
        // Dropping the last position's level of 1 moves the last position, credited here with four
        // bits.
        if (isLastGroup && n == lastNZ && one)
        {
          down -= 4 * ONE_BIT;
        }
        if (up < down)
        {
          cost = up;
        }
        else
        {
          step = -1;
          // Removing the first non-zero level when it is 1 would move the hidden sign, so that
          // choice is excluded.
          cost = n == firstNZ && one ? excluded : down;
        }
      }
      else
      {
        // Making a zero position 1 pays the sign bit, the flag rates and the significance gain,
        // less the distortion it recovers.
        cost = rdFactor * -std::abs(u) + ONE_BIT + m_rateUp[bp] + m_sigRateGain[bp];
        // A new level before the first one becomes the hidden-sign carrier, so its input sign must
        // match the sign being hidden.
        if (n < firstNZ && (coeffs[bp] >= 0 ? 0 : 1) != signBit)
        {
          cost = excluded;
        }
      }
      if (cost < minCost)
      {
        minCost = cost;
        change  = step;
        minPos  = bp;
      }
    }
    if (minCost == excluded)
    {
      continue;
    }
    // A level at the range limit is always moved down, toward zero, so it stays in range.
    if (levels[minPos] == levelMax || levels[minPos] == levelMin)
    {
      change = -1;
    }
    // The step is applied to the magnitude, so it moves with the coefficient's sign.
    levels[minPos] += coeffs[minPos] >= 0 ? change : -change;
  }
}

// ---------------------------------------------------------------------------
// Transform skip and BDPCM
// ---------------------------------------------------------------------------

void QuantRDOQ::xRateDistOptQuantTS(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs,
                                    TCoeff& absSum, const QpParam& cQP, const Ctx& ctx)
{
  // Transform-skip blocks without BDPCM take the shared path with no prediction.
  xQuantTS(tu, compID, coeffs, absSum, cQP, ctx, false);
}

void QuantRDOQ::forwardRDPCM(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                             const QpParam& cQP, const Ctx& ctx)
{
  // BDPCM blocks take the shared path with each position predicted from its reconstructed
  // neighbour.
  xQuantTS(tu, compID, coeffs, absSum, cQP, ctx, true);
}

void QuantRDOQ::xQuantTS(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                         const QpParam& cQP, const Ctx& ctx, bool bdpcm)
{
  const TrBlockInfo     b(tu, compID);
  const FracBitsAccess& fb     = rateModelsOf(ctx);
  const unsigned        width  = b.width;
  const unsigned        area   = width * b.height;
  const double          lambda = m_lambda;
  TCoeff*               levels = xStartBlock(tu, compID, b);
  // Direction 1 predicts from the left; any other value predicts from above.
  m_bdpcmDirection = bdpcm ? tu.cu->bdpcmMode : 0;
  if (bdpcm)
  {
    std::fill(m_reconResidual, m_reconResidual + area, 0);
  }

  const int t = b.extPrecision ? std::max(0, b.trShift) : b.trShift;
  RdoqBlock k(TU::needsSqrt2Scale(tu, compID) ? 1 : 0, cQP.per(true), cQP.rem(true), t, b.maxLog2Range);
  // Transform skip uses no scaling lists, so one flat error scale serves every position.
  k.flatErrScale    = xGetErrScaleCoeff(k.sqrt2 != 0, width, b.height, k.rem, b.maxLog2Range, b.bitDepth);
  TrQuantParams dq;
  dq.dequantScale = g_invQuantScales[k.sqrt2][k.rem];
  // The dequantiser settings rebuild each chosen level for the BDPCM predictor: with t 1 and per 2
  // the right shift is 3.
  dq.rightShift   = 6 - t - k.per;
  const bool limited = b.extPrecision;

  CoeffCodingContext cctx(tu, compID, false, bdpcm);
  const int log2G     = int(cctx.m_log2SbSize);
  const int groupSize = 1 << log2G;
  const int numGroups = int(area >> log2G);
  std::fill(m_groupFlagCost, m_groupFlagCost + numGroups, 0.0);
  bool anyKept = false;
  // Transform-skip groups and positions are visited in forward scan order, with no last position.
  for (int g = 0; g < numGroups; g++)
  {
    cctx.initSubblock(g, false);
    double baseCost    = 0.0;
    double sigCostSum  = 0.0;
    double uncodedDist = 0.0;
    double codedCost   = 0.0;
    bool   groupCoded  = false;
    for (int n = 0; n < groupSize; n++)
    {
      const int      p  = (g << log2G) + n;
      const unsigned bp = cctx.m_scan[p].idx;
      const unsigned x  = bp % width;
      const unsigned y  = bp / width;
      const TCoeff   left  = x > 0 ? levels[bp - 1] : 0;
      const TCoeff   above = y > 0 ? levels[bp - width] : 0;
      int64_t        predictor = 0;
      if (bdpcm)
      {
        const bool horizontal = m_bdpcmDirection == 1;
        // The predictor is the neighbour's reconstructed residual, so each position depends on the
        // levels chosen before it.
        predictor = horizontal ? (x > 0 ? m_reconResidual[bp - 1] : 0) : (y > 0 ? m_reconResidual[bp - width] : 0);
      }
      const int64_t value    = int64_t(coeffs.buf[bp]) - predictor;
      const bool    negative = value < 0;
      const int64_t ld       = std::min((negative ? -value : value) * k.flatQ, k.levelDoubleMax);
      const int64_t round    = k.rounded(ld);
      // Candidates, best guess first.
      int64_t candidates[3] = { round, 0, 0 };
      int     count         = 1;
      const int64_t lower   = std::max<int64_t>(round - 1, 1);
      if (lower != round)
      {
        candidates[count++] = lower;
      }
      const int64_t pred = std::max(std::abs(left), std::abs(above));
      if (!bdpcm)
      {
        // One candidate above the floor is added only when it equals the larger neighbour
        // magnitude (or is 1 when that is at most 1), where the level mapping makes it cheap.
        // Example: a floor of 3 gives 4, kept only if that neighbour is 4.
        const int64_t up = std::min(std::min(ld >> k.qBits, k.levelMax) + 1, k.levelMax);
        if (up != round && up != lower && (up == pred || (up == 1 && pred <= 1)))
        {
          candidates[count++] = up;
        }
      }
      m_candidateCount = count;
      m_zeroCost[p]    = k.flatErrScale * double(ld) * double(ld);
      levels[bp]       = TCoeff(negative ? -round : round);

      const unsigned    nbCount  = unsigned(left != 0) + unsigned(above != 0);
      const BinFracBits sigBits  = fb.getFracBitsArray(cctx.m_tsSigCtxSet(uint16_t(nbCount)));
      const BinFracBits parBits  = fb.getFracBitsArray(cctx.m_tsParCtxSet(0));
      const bool        opposite = (left > 0 && above < 0) || (left < 0 && above > 0);
      // The sign context is 0 with no signed neighbours or opposite signs, 2 when a neighbour is
      // negative and 1 otherwise; BDPCM uses the three contexts after these.
      const unsigned    signCtx  = (left == 0 && above == 0) || opposite ? 0 : (left < 0 || above < 0) ? 2 : 1;
      const BinFracBits signBits = fb.getFracBitsArray(cctx.m_tsSignCtxSet(uint16_t(signCtx + (bdpcm ? 3 : 0))));
      const BinFracBits gt1Bits  = fb.getFracBitsArray(cctx.m_tsGt1CtxSet(uint16_t(bdpcm ? 3 : nbCount)));
      const unsigned    rice     = riceParTS(unsigned(std::abs(left) + std::abs(above)));

      // When every earlier position in the group is zero, the last one's significance is inferred,
      // so zero is not offered and the flag costs nothing.
      const bool inferred = n == groupSize - 1 && !groupCoded;
      double     sigCost  = 0.0;
      bool       tryMore  = true;
      if (inferred)
      {
        m_levelCost[p]   = RDOQ_MAX_COST;
        m_sigFlagCost[p] = 0.0;
      }
      else
      {
        // A rounded level of 0 leaves zero as the only choice; rounded levels of 1 or 2 also try
        // the candidates against zero.
        if (round <= 2)
        {
          m_sigFlagCost[p] = lambda * sigBits.intBits[0];
          m_levelCost[p]   = m_zeroCost[p] + m_sigFlagCost[p];
          levels[bp]       = 0;
          tryMore          = round != 0;
        }
        else
        {
          m_levelCost[p] = RDOQ_MAX_COST;
        }
        sigCost = lambda * sigBits.intBits[1];
      }
      for (int c = 0; c < count && tryMore; c++)
      {
        const int64_t level  = candidates[c];
        // Without BDPCM a level equal to the neighbour magnitude is coded as 1 and smaller levels
        // move up by one: with neighbour 4, level 4 codes as 1, level 3 as 4 and level 5 stays 5.
        const int64_t mapped = bdpcm ? level : level == pred ? 1 : level < pred ? level + 1 : level;
        const double  cost   = k.dist(bp, ld, level)
                            + lambda * xGetLevelRateTS(unsigned(mapped), parBits, cctx, fb, signBits, gt1Bits,
                                                       negative ? 1 : 0, rice, limited, b.maxLog2Range)
                            + sigCost;
        if (cost < m_levelCost[p])
        {
          m_levelCost[p]   = cost;
          m_sigFlagCost[p] = sigCost;
          levels[bp]       = TCoeff(negative ? -level : level);
        }
      }
      if (bdpcm)
      {
        // The reconstructed residual at this position becomes the predictor for the next
        // positions.
        TCoeff recon = 0;
        xDequantSample(recon, levels[bp], dq);
        m_reconResidual[bp] = int(predictor + recon);
      }
      baseCost += m_levelCost[p];
      sigCostSum += m_sigFlagCost[p];
      if (levels[bp] != 0)
      {
        groupCoded = true;
        codedCost += m_levelCost[p] - m_sigFlagCost[p];
        uncodedDist += m_zeroCost[p];
      }
    }

    const BinFracBits flagBits = fb.getFracBitsArray(unsigned(cctx.m_tsSbFlagCtxId));
    if (!groupCoded)
    {
      m_groupFlagCost[g] = lambda * flagBits.intBits[0];
      continue;
    }
    // The first coded group met, while no earlier group was kept, is treated as coded with an
    // inferred flag and is not compared against zeroing.
    if (g == numGroups - 1 && !anyKept)
    {
      cctx.setSbCoded(cctx.m_sbPos);
      continue;
    }
    const double keep = baseCost + lambda * flagBits.intBits[1];
    // Zeroing swaps the coded levels' cost for their uncoded distortion and drops the significance
    // flags, as in the transformed path.
    const double zero = baseCost + lambda * flagBits.intBits[0] + uncodedDist - codedCost - sigCostSum;
    m_groupFlagCost[g] = lambda * flagBits.intBits[1];
    if (!(zero < keep))
    {
      anyKept = true;
      cctx.setSbCoded(cctx.m_sbPos);
      continue;
    }
    m_groupFlagCost[g] = lambda * flagBits.intBits[0];
    for (int n = 0; n < groupSize; n++)
    {
      const int      p  = (g << log2G) + n;
      const unsigned bp = cctx.m_scan[p].idx;
      xClearLevel(levels, p, bp);
      if (bdpcm)
      {
        // A zeroed position passes its predictor on.
        const unsigned x = bp % width, y = bp / width;
        m_reconResidual[bp] = m_bdpcmDirection == 1 ? (x > 0 ? m_reconResidual[bp - 1] : 0)
                                                    : (y > 0 ? m_reconResidual[bp - width] : 0);
      }
    }
  }

  int64_t sum = absSum;
  // Unlike the transformed path, every position of the block is summed, since there is no last
  // position.
  for (unsigned i = 0; i < area; i++)
  {
    sum += std::abs(levels[i]);
  }
  absSum = TCoeff(std::min<int64_t>(sum, std::numeric_limits<TCoeff>::max()));
}
