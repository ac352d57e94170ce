#include "Quant.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Rom.h"
#include "RowLoop.h"
#include "ScalingList.h"
#include "Slice.h"
#include "Unit.h"
#include "UnitTools.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

const int g_quantScales[2][SCALING_LIST_REM_NUM] = {
  { 26214, 23302, 20560, 18396, 16384, 14564 },
  { 18396, 16384, 14564, 13107, 11651, 10280 },
};

const int g_invQuantScales[2][SCALING_LIST_REM_NUM] = {
  { 40, 45, 51, 57, 64, 72 },
  { 57, 64, 72, 80, 90, 102 },
};

namespace
{
inline int64_t clip3(int64_t lo, int64_t hi, int64_t v)
{
  return v < lo ? lo : (v > hi ? hi : v);
}

// Multiplying by a power of two instead of shifting left keeps negative
// values defined.
inline int64_t shiftRound(int64_t v, int shift)
{
  return shift > 0 ? (v + (int64_t(1) << (shift - 1))) >> shift : v * (int64_t(1) << -shift);
}

// A unit coded in joint Cb-Cr mode 2 takes the joint offsets and mapping
// for both its chroma components; modes 1 and 3 keep each component's own.
ComponentID effectiveQpComponent(const TransformUnit& tu, ComponentID compID)
{
  // Without joint coding (mode 0) each component keeps its own.
  if (isLuma(compID) || tu.jointCbCr == 0)
  {
    return compID;
  }
  return std::abs(TU::getICTMode(tu)) == 2 ? ComponentID(JOINT_CbCr) : compID;
}

int chromaQpOffset(const TransformUnit& tu, ComponentID compID)
{
  const ComponentID k = effectiveQpComponent(tu, compID);
  if (isLuma(k))
  {
    return 0;
  }
  const PPS&         pps   = *tu.cs->pps;
  const ChromaQpAdj& entry = pps.rangeExtension.getChromaQpOffsetListEntry(tu.cu->chromaQpAdj);
  const int          slice = tu.cs->slice->getSliceChromaQpDelta(int(k));
  switch (int(k))
  {
  case COMPONENT_Cb: return pps.pps_cb_qp_offset + slice + entry.cb;
  case COMPONENT_Cr: return pps.pps_cr_qp_offset + slice + entry.cr;
  default: return pps.pps_joint_cbcr_qp_offset + slice + entry.jointCbCr;
  }
}
}   // namespace

int maxLog2TrDynamicRange(int bitDepth, bool extendedPrecision)
{
  return extendedPrecision ? std::max(15, bitDepth + 6) : 15;
}

int transformShift(int maxLog2Range, int bitDepth, unsigned log2Width, unsigned log2Height)
{
  return maxLog2Range - bitDepth - int((log2Width + log2Height) >> 1);
}

namespace
{
// The flat-scale case in 32-bit arithmetic, for when every product, rounding
// offset and shifted value fits 32 bits: the same values as the 64-bit form.
struct FlatScaling
{
  int scale;
  int inputMin;
  int inputMax;
  int coeffMin;
  int coeffMax;
  int offset;
  int downShift;
  int upScale;

  TCoeff operator()(TCoeff raw) const
  {
    const int level = raw < inputMin ? inputMin : (raw > inputMax ? inputMax : raw);
    const int value = ((level * scale) * upScale + offset) >> downShift;
    return value < coeffMin ? coeffMin : (value > coeffMax ? coeffMax : value);
  }
};

// A row kernel (see RowLoop.h).
[[gnu::noinline]] void dequantFlatRow(const TCoeff* __restrict levels, TCoeff* __restrict dst, int count,
                                      const FlatScaling& f)
{
  const FlatScaling scaling = f;
  inGroupsOf8(count, [&](int n) { dst[n] = scaling(levels[n]); });
}

// The same over the first `columns` values of rows of `stride` values, ORing
// each column's values into nonZero and its values with their signs folded
// in into folded; a non-zero FIXED_COLUMNS is the number of columns (see
// withUsualWidth).
template<int FIXED_COLUMNS>
[[gnu::noinline]] void dequantFlatRows(const TCoeff* __restrict levels, TCoeff* __restrict dst, int stride,
                                       int columns, int rows, const FlatScaling& f, TCoeff* __restrict nonZero,
                                       TCoeff* __restrict folded)
{
  const FlatScaling scaling = f;
  const int         w       = FIXED_COLUMNS > 0 ? FIXED_COLUMNS : columns;
  std::fill_n(nonZero, w, 0);
  std::fill_n(folded, w, 0);
  for (int y = 0; y < rows; y++, levels += stride, dst += stride)
  {
    inGroupsOf8(w, [&](int x) {
      const TCoeff v = scaling(levels[x]);
      dst[x]         = v;
      nonZero[x] |= v;
      folded[x] |= v ^ (v >> 31);
    });
  }
}

bool isZeroGroup(const TCoeff* levels)
{
  TCoeff any = 0;
  for (int k = 0; k < 8; k++)
  {
    any |= levels[k];
  }
  return any == 0;
}

// Rows of at least 8 values are checked in groups of 8.
bool isZeroRow(const TCoeff* levels, unsigned width)
{
  if (width % 8 != 0)
  {
    return std::all_of(levels, levels + width, [](TCoeff v) { return v == 0; });
  }
  for (unsigned x = 0; x < width; x += 8)
  {
    if (!isZeroGroup(levels + x))
    {
      return false;
    }
  }
  return true;
}

// The shifts and clipping bounds of a block's dequantisation.
struct DequantBounds
{
  int     rightShift;
  int     inputBits;
  int64_t inputMin;
  int64_t inputMax;
  int64_t coeffMin;
  int64_t coeffMax;
  int     flatScale;

  explicit DequantBounds(const DequantParam& p)
    : rightShift(6 - (p.transformShift + p.per) + (p.scalingList ? 4 : 0) + (p.sqrt2Scale ? 1 : 0))
    , inputBits(std::min(p.maxLog2Range + 1, rightShift + (p.scalingList ? 17 : 25)))
    , inputMin(-(int64_t(1) << (inputBits - 1)))
    , inputMax((int64_t(1) << (inputBits - 1)) - 1)
    , coeffMin(-(int64_t(1) << p.maxLog2Range))
    , coeffMax((int64_t(1) << p.maxLog2Range) - 1)
    , flatScale(g_invQuantScales[p.sqrt2Scale ? 1 : 0][p.rem])
  {
  }

  // |level| <= 2^(inputBits - 1) and scale < 2^7: the scaled level, shifted
  // up or with its offset added, stays below 2^30.
  bool fits32(const DequantParam& p) const
  {
    return !p.scalingList && p.maxLog2Range <= 30 && inputBits <= 23 && rightShift <= 30
           && inputBits + 6 - std::min(rightShift, 0) <= 29;
  }

  FlatScaling flat() const
  {
    return { flatScale,
             int(inputMin),
             int(inputMax),
             int(coeffMin),
             int(coeffMax),
             rightShift > 0 ? 1 << (rightShift - 1) : 0,
             std::max(rightShift, 0),
             1 << std::max(-rightShift, 0) };
  }
};
}   // namespace

// Levels come straight from the bitstream and may be anything, so they are
// clipped to the bits the product can take; the product is formed in 64 bits,
// which gives the 32-bit result for every level scale and bounded scaling-list
// factor and stays defined for any factor.
void dequantCoeffs(const TCoeff* levels, TCoeff* dst, unsigned count, const DequantParam& p, const int* factors)
{
  const DequantBounds d(p);
  if (d.fits32(p) && levels != dst)
  {
    // A level of zero stays zero: the zero groups at the end are only cleared.
    unsigned used = count;
    while (used >= 8 && isZeroGroup(levels + used - 8))
    {
      used -= 8;
    }
    dequantFlatRow(levels, dst, int(used), d.flat());
    std::fill(dst + used, dst + count, 0);
    return;
  }
  for (unsigned n = 0; n < count; n++)
  {
    const int64_t level  = clip3(d.inputMin, d.inputMax, levels[n]);
    const int64_t factor = p.scalingList ? factors[n] : d.flatScale;
    dst[n]               = TCoeff(clip3(d.coeffMin, d.coeffMax, shiftRound(level * factor, d.rightShift)));
  }
}

// Only the corner of the levels that may be non-zero is dequantised (without
// a known one, the rows at the bottom whose levels are all zero are left
// out); the rest is cleared. The columns are ORed on the way.
void dequantBlock(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const DequantParam& p,
                  const int* factors, unsigned levelRows, unsigned levelColumns, CoeffExtent& extent)
{
  const DequantBounds d(p);
  const unsigned      maxWidth = 64;
  if (!d.fits32(p) || levels == dst || width > maxWidth)
  {
    dequantCoeffs(levels, dst, width * height, p, factors);
    extent = CoeffExtent();
    return;
  }
  unsigned rows    = std::min(levelRows, height);
  unsigned columns = std::min(levelColumns, width);
  if (rows == 0 || columns == 0)
  {
    rows    = height;
    columns = width;
    while (rows > 0 && isZeroRow(levels + (rows - 1) * width, width))
    {
      rows--;
    }
  }
  std::fill_n(dst, width * height, 0);
  if (rows == 1 && columns == 1)
  {
    const TCoeff v = d.flat()(levels[0]);
    dst[0]         = v;
    extent.rows    = v != 0 ? 1 : 0;
    extent.columns = extent.rows;
    extent.folded  = v ^ (v >> 31);
    return;
  }
  // Zero levels dequantise to zero: the rows are widened to a width the
  // kernel has a fixed form for.
  columns = std::min(width, columns <= 4 ? 4 : (columns <= 8 ? 8 : (columns <= 16 ? 16 : width)));
  TCoeff nonZero[maxWidth];
  TCoeff folded[maxWidth];
  withUsualWidth(int(columns), [&](auto fixed) {
    dequantFlatRows<decltype(fixed)::value>(levels, dst, int(width), int(columns), int(rows), d.flat(), nonZero,
                                            folded);
  });
  while (columns > 0 && nonZero[columns - 1] == 0)
  {
    columns--;
  }
  extent.rows    = int(rows);
  extent.columns = int(columns);
  extent.folded  = 0;
  for (unsigned x = 0; x < columns; x++)
  {
    extent.folded |= folded[x];
  }
}

// The running sums are formed in 64 bits: the first level of a line is taken
// unclipped and may be as large as the bitstream allows.
void invResDPCM(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, bool horizontal, int maxLog2Range)
{
  const int64_t coeffMin = -(int64_t(1) << maxLog2Range);
  const int64_t coeffMax = (int64_t(1) << maxLog2Range) - 1;
  if (horizontal)
  {
    for (unsigned y = 0; y < height; y++)
    {
      const TCoeff* src = levels + y * width;
      TCoeff*       out = dst + y * width;
      out[0]            = src[0];
      for (unsigned x = 1; x < width; x++)
      {
        out[x] = TCoeff(clip3(coeffMin, coeffMax, int64_t(out[x - 1]) + src[x]));
      }
    }
    return;
  }
  std::copy(levels, levels + width, dst);
  for (unsigned y = 1; y < height; y++)
  {
    for (unsigned x = 0; x < width; x++)
    {
      dst[y * width + x] = TCoeff(clip3(coeffMin, coeffMax, int64_t(dst[(y - 1) * width + x]) + levels[y * width + x]));
    }
  }
}

Pel dequantTrSkipOneSample(TCoeff level, const DequantParam& p)
{
  const int     rightShift = 6 - p.per - p.transformShift;
  const int     inputBits  = std::min(p.maxLog2Range + 1, rightShift + 25);
  const int64_t clipped    = clip3(-(int64_t(1) << (inputBits - 1)), (int64_t(1) << (inputBits - 1)) - 1, level);
  const int64_t coeff      = clip3(-(int64_t(1) << p.maxLog2Range), (int64_t(1) << p.maxLog2Range) - 1,
                                   shiftRound(clipped * g_invQuantScales[0][p.rem], rightShift));
  const int64_t residual   = p.transformShift == 0 ? coeff : shiftRound(coeff, p.transformShift);
  return Pel(residual);
}

namespace
{
// Square arrays repeat each base entry over a ratio x ratio patch. Non-square
// arrays sample the base matrix of their longer side, stretched along the
// shorter one, and are zero beyond 32 in either direction (the coefficients a
// 64-sample side keeps). Arrays whose longer side exceeds 8 take their [0]
// from the DC value. `value` turns a base entry (or the DC) into a factor.
template<typename Value>
void expandScalingList(const int* base, int* factors, unsigned height, unsigned width, unsigned ratio, int baseSize,
                       unsigned dc, Value value)
{
  const unsigned b = unsigned(baseSize);
  if (width == height)
  {
    for (unsigned y = 0; y < height; y++)
    {
      for (unsigned x = 0; x < width; x++)
      {
        factors[y * width + x] = value(base[b * (y / ratio) + x / ratio]);
      }
    }
    if (ratio > 1)
    {
      factors[0] = value(int(dc));
    }
    return;
  }
  const unsigned q  = std::max(width, height) / std::min(width, height);
  const unsigned qH = std::max(b, height) / std::min(b, height);
  const unsigned qW = std::max(b, width) / std::min(b, width);
  for (unsigned y = 0; y < height; y++)
  {
    for (unsigned x = 0; x < width; x++)
    {
      if (x >= 32 || y >= 32)
      {
        factors[y * width + x] = 0;
        continue;
      }
      const unsigned row     = height > width ? y / qH : (q * y) / qW;
      const unsigned column  = height > width ? (q * x) / qH : x / qW;
      factors[y * width + x] = value(base[b * row + column]);
    }
  }
  if (std::max(width, height) > 8)
  {
    factors[0] = value(int(dc));
  }
}

// Base matrix, DC, scale row and expansion parameters of one factor array.
template<typename Expand>
void buildScalingListArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                           const int (&scales)[2][SCALING_LIST_REM_NUM], int qpRemainder, Expand expand)
{
  const unsigned m    = std::max(sizeIndexW, sizeIndexH);
  const int*     base = scalingList.getScalingListAddress(int(m), int(list)).data();
  const unsigned dc   = unsigned(scalingList.getScalingListDC(int(m), int(list)));
  if (sizeIndexW == sizeIndexH)
  {
    const unsigned side     = 1u << m;
    const unsigned baseSize = std::min(side, 8u);
    expand(base, scales[0][qpRemainder], side, side, side / baseSize, int(baseSize), dc);
    return;
  }
  expand(base, scales[(sizeIndexW + sizeIndexH) & 1][qpRemainder], 1u << sizeIndexH, 1u << sizeIndexW, m > 3 ? 2 : 1,
         m > 2 ? 8 : 4, dc);
}
}   // namespace

void processScalingListDec(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc)
{
  expandScalingList(base, factors, height, width, ratio, baseSize, dc, [scale](int entry) { return scale * entry; });
}

void processScalingListEnc(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc)
{
  expandScalingList(base, factors, height, width, ratio, baseSize, dc,
                    [scale](int entry) { return entry == 0 ? 0 : scale / entry; });
}

bool isScalingListDecArrayBuilt(unsigned sizeIndexW, unsigned sizeIndexH, unsigned list)
{
  if (sizeIndexW > 6 || sizeIndexH > 6 || list >= unsigned(SCALING_LIST_NUM))
  {
    return false;
  }
  if (sizeIndexW == sizeIndexH)
  {
    const bool chroma = list % 3 != 0;
    return sizeIndexW > 1 || (sizeIndexW == 1 && chroma);
  }
  return sizeIndexW + sizeIndexH > 1;   // all but 1x2 and 2x1
}

void buildScalingListDecArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors)
{
  buildScalingListArray(scalingList, list, sizeIndexW, sizeIndexH, g_invQuantScales, qpRemainder,
                        [factors](const int* base, int scale, unsigned h, unsigned w, unsigned ratio, int b, unsigned dc)
                        { processScalingListDec(base, factors, scale, h, w, ratio, b, dc); });
}

// The forward scales are multiplied by 16, the neutral entry.
void buildScalingListEncArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors)
{
  buildScalingListArray(scalingList, list, sizeIndexW, sizeIndexH, g_quantScales, qpRemainder,
                        [factors](const int* base, int scale, unsigned h, unsigned w, unsigned ratio, int b, unsigned dc)
                        { processScalingListEnc(base, factors, scale * 16, h, w, ratio, b, dc); });
}

// ---------------------------------------------------------------------------
// QpParam
// ---------------------------------------------------------------------------

// Sums are formed in 64 bits so that any argument clips instead of
// overflowing. Chroma QP is clipped before the mapping, after the offsets and
// after the bit-depth offset; luma only after the bit-depth offset.
QpParam::QpParam(int qpy, ComponentID compID, int qpBdOffset, int minQpPrimeTsMinus4, int chromaQpOffset, ChromaFormat,
                 int dqp, const SPS* sps)
{
  int64_t q = qpy;
  if (compID != COMPONENT_Y)
  {
    const ChromaQpMappingTable& mapping = sps->m_chromaQpMappingTable;
    const int                   qpi     = int(clip3(-qpBdOffset, MAX_QP, q));
    const int                   table   = mapping.same_qp_table_for_chroma ? 0 : int(compID) - 1;
    q = clip3(-qpBdOffset, MAX_QP, int64_t(mapping.getTable(table).at(qpi)) + chromaQpOffset);
  }
  xSetEntry(0, int(clip3(0, MAX_QP + int64_t(qpBdOffset), q + qpBdOffset + dqp)));
  if (compID != COMPONENT_Y)
  {
    xSetEntry(1, qp[0]);
    return;
  }
  // The minimum comes straight from the SPS; a value beyond the QP range
  // would drive the dequantisation shifts past any defined width.
  const int64_t tsMin = 4 + int64_t(minQpPrimeTsMinus4);
  CHECK(tsMin > MAX_QP + int64_t(qpBdOffset),
        "Minimum transform-skip QP " << tsMin << " exceeds the largest QP " << MAX_QP + int64_t(qpBdOffset));
  xSetEntry(1, int(std::max<int64_t>(qp[0], tsMin)));
}

QpParam::QpParam(const TransformUnit& tu, const ComponentID& compID, int qpIn)
  : QpParam(qpIn <= QP_FROM_CODING_UNIT ? int(tu.cu->qp) : qpIn, effectiveQpComponent(tu, compID),
            tu.cs->sps->m_qpBdOffset[toChannelType(compID)], isLuma(compID) ? tu.cs->sps->min_qp_prime_ts_minus4 : 0,
            chromaQpOffset(tu, compID), tu.chromaFormat, 0, tu.cs->sps.get())
{
}

void QpParam::xSetEntry(int entry, int value)
{
  qp[entry]     = value;
  qpDiv6[entry] = value / 6;
  qpMod6[entry] = value % 6;
}

QpParam QpParamCache::get(const TransformUnit& tu, ComponentID compID)
{
  const uint32_t values = uint32_t(uint8_t(tu.cu->qp)) | uint32_t(effectiveQpComponent(tu, compID)) << 8
                          | uint32_t(uint8_t(tu.cu->chromaQpAdj)) << 16;
  const Key      key{ tu.cs->slice, values };
  for (size_t i = 0; i < m_params.size(); i++)
  {
    if (m_keys[i].values == key.values && m_keys[i].slice == key.slice)
    {
      return m_params[i];
    }
  }
  if (m_params.size() == CAPACITY)
  {
    m_params.clear();
  }
  m_keys[m_params.size()] = key;
  m_params.emplace_back(tu, compID);
  return m_params.back();
}

// ---------------------------------------------------------------------------
// Blocks of transform units
// ---------------------------------------------------------------------------

int scalingListIndex(const CodingUnit& cu, ComponentID compID)
{
  return int(compID) + (CU::isIntra(cu) ? 0 : 3);
}

TrBlockInfo::TrBlockInfo(const TransformUnit& tu, ComponentID compID)
{
  const CompArea& area = tu.blocks[compID];
  const SPS&      sps  = *tu.cs->sps;
  width                = area.width;
  height               = area.height;
  log2W                = floorLog2(width);
  log2H                = floorLog2(height);
  bitDepth             = sps.bit_depth[toChannelType(compID)];
  extPrecision         = sps.m_spsRangeExtension.extended_precision_processing_flag;
  maxLog2Range         = maxLog2TrDynamicRange(bitDepth, extPrecision);
  trShift              = transformShift(maxLog2Range, bitDepth, log2W, log2H);
  transformSkip        = isLuma(compID) && tu.mtsIdx == 1;
  list                 = scalingListIndex(*tu.cu, compID);
}

// The kernels walk source and destination as W x H arrays in raster order.
void TrBlockInfo::checkDense(const CoeffBuf& dst) const
{
  CHECK(dst.width != width || dst.height != height || dst.stride != int(width),
        "Destination is not a dense " << width << "x" << height << " block");
}

void invResDPCM(const TransformUnit& tu, const ComponentID& compID, CoeffBuf& dst)
{
  const TrBlockInfo b(tu, compID);
  b.checkDense(dst);
  invResDPCM(tu.getCoeffs(compID).buf, dst.buf, b.width, b.height, tu.cu->bdpcmMode == 1, b.maxLog2Range);
}

// Walks against the accumulation direction, so every difference is taken
// with the neighbour's level before that one changes.
void fwdResDPCM(TransformUnit& tu, const ComponentID& compID)
{
  const TrBlockInfo b(tu, compID);
  TCoeff*           levels = tu.getCoeffs(compID).buf;
  if (tu.cu->bdpcmMode == 1)
  {
    for (unsigned y = 0; y < b.height; y++)
    {
      TCoeff* row = levels + y * b.width;
      for (unsigned x = b.width - 1; x > 0; x--)
      {
        row[x] -= row[x - 1];
      }
    }
    return;
  }
  for (unsigned y = b.height - 1; y > 0; y--)
  {
    for (unsigned x = 0; x < b.width; x++)
    {
      levels[y * b.width + x] -= levels[(y - 1) * b.width + x];
    }
  }
}

// ---------------------------------------------------------------------------
// ScalingFactorTable
// ---------------------------------------------------------------------------

void ScalingFactorTable::xCheckIndex(unsigned log2W, unsigned log2H, unsigned list, int rem)
{
  CHECK(log2W >= unsigned(SCALING_FACTOR_SIZES) || log2H >= unsigned(SCALING_FACTOR_SIZES)
          || list >= unsigned(SCALING_LIST_NUM) || rem < 0 || rem >= SCALING_LIST_REM_NUM,
        "Scaling factor array " << log2W << "," << log2H << "," << list << "," << rem << " does not exist");
}

int* ScalingFactorTable::entry(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  xCheckIndex(log2W, log2H, list, rem);
  return m_entries[log2W][log2H][list][rem].get();
}

int* ScalingFactorTable::allocate(unsigned log2W, unsigned log2H, unsigned list, int rem)
{
  xCheckIndex(log2W, log2H, list, rem);
  std::unique_ptr<int[]>& e = m_entries[log2W][log2H][list][rem];
  if (!e)
  {
    e.reset(new int[size_t(1) << (log2W + log2H)]);
  }
  return e.get();
}

// ---------------------------------------------------------------------------
// Quant
// ---------------------------------------------------------------------------

Quant::Quant(const Quant* other)
{
  if (other != nullptr)
  {
    m_quantFactors      = other->m_quantFactors;
    m_dequantFactors    = other->m_dequantFactors;
    m_ownsScalingTables = false;
    return;
  }
  m_quantFactors      = std::make_shared<ScalingFactorTable>();
  m_dequantFactors    = std::make_shared<ScalingFactorTable>();
  m_ownsScalingTables = true;
}

Quant::~Quant() = default;

void Quant::init(unsigned maxTrSize, bool useRDOQ, bool useRDOQTS, bool useSelectiveRDOQ)
{
  m_maxTrSize            = maxTrSize;
  m_rdoqEnabled          = useRDOQ;
  m_rdoqTsEnabled        = useRDOQTS;
  m_selectiveRdoqEnabled = useSelectiveRDOQ;
}

void Quant::setFlatScalingList(const int*, const BitDepths&)
{
  for (unsigned w = 0; w < unsigned(SCALING_FACTOR_SIZES); w++)
  {
    for (unsigned h = 0; h < unsigned(SCALING_FACTOR_SIZES); h++)
    {
      const size_t count = size_t(1) << (w + h);
      for (unsigned list = 0; list < unsigned(SCALING_LIST_NUM); list++)
      {
        for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
        {
          int* quant   = m_quantFactors->allocate(w, h, list, rem);
          int* dequant = m_dequantFactors->allocate(w, h, list, rem);
          std::fill(quant, quant + count, g_quantScales[(w + h) & 1][rem]);
          std::fill(dequant, dequant + count, g_invQuantScales[(w + h) & 1][rem] * 16);
        }
      }
    }
  }
}

void Quant::setScalingListDec(const ScalingList& scalingList)
{
  for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
  {
    for (unsigned w = 0; w < unsigned(SCALING_FACTOR_SIZES); w++)
    {
      for (unsigned h = 0; h < unsigned(SCALING_FACTOR_SIZES); h++)
      {
        for (unsigned list = 0; list < unsigned(SCALING_LIST_NUM); list++)
        {
          if (isScalingListDecArrayBuilt(w, h, list))
          {
            buildScalingListDecArray(scalingList, list, w, h, rem, m_dequantFactors->allocate(w, h, list, rem));
          }
        }
      }
    }
  }
}

// Builds the forward factors next to the dequantisation factors, over the
// same arrays.
void Quant::setScalingList(ScalingList* scalingList, const int*, const BitDepths&)
{
  CHECK(scalingList == nullptr, "No scaling list given");
  setScalingListDec(*scalingList);
  for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
  {
    for (unsigned w = 0; w < unsigned(SCALING_FACTOR_SIZES); w++)
    {
      for (unsigned h = 0; h < unsigned(SCALING_FACTOR_SIZES); h++)
      {
        for (unsigned list = 0; list < unsigned(SCALING_LIST_NUM); list++)
        {
          if (isScalingListDecArrayBuilt(w, h, list))
          {
            buildScalingListEncArray(*scalingList, list, w, h, rem, m_quantFactors->allocate(w, h, list, rem));
          }
        }
      }
    }
  }
}

const int* Quant::getDequantFactors(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  return m_dequantFactors->entry(log2W, log2H, list, rem);
}

const int* Quant::getQuantFactors(unsigned log2W, unsigned log2H, unsigned list, int rem) const
{
  return m_quantFactors->entry(log2W, log2H, list, rem);
}

namespace
{
// Scaling lists can be switched on for a block whose array no list ever
// built (before the first setScalingListDec, or a size the lists do not
// cover); that is refused rather than read through a missing array.
const int* factorsOf(const ScalingFactorTable& table, unsigned width, unsigned height, int list, int rem)
{
  const unsigned log2W   = floorLog2(width);
  const unsigned log2H   = floorLog2(height);
  const bool     indexed = width == (1u << log2W) && height == (1u << log2H)
                       && log2W < unsigned(SCALING_FACTOR_SIZES) && log2H < unsigned(SCALING_FACTOR_SIZES);
  const int* factors = indexed ? table.entry(log2W, log2H, unsigned(list), rem) : nullptr;
  CHECK(factors == nullptr, "No scaling-list factors for a " << width << "x" << height << " block");
  return factors;
}
}   // namespace

const int* Quant::xDequantFactorsOf(unsigned width, unsigned height, int list, int rem) const
{
  return factorsOf(*m_dequantFactors, width, height, list, rem);
}

const int* Quant::xQuantFactorsOf(unsigned width, unsigned height, int list, int rem) const
{
  return factorsOf(*m_quantFactors, width, height, list, rem);
}

void Quant::dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
                    CoeffExtent* extent)
{
  const TrBlockInfo b(tu, compID);
  b.checkDense(dst);
  const TCoeff* levels = tu.getCoeffs(compID).buf;
  if (isLuma(compID) && tu.cu->bdpcmMode != 0)
  {
    invResDPCM(tu, compID, dst);
    levels = dst.buf;
  }
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  CHECK(b.width > m_maxTrSize, "Unsupported transformation size");

  DequantParam p;
  p.maxLog2Range = b.maxLog2Range;
  // Raised whenever the unit's MTS index is not 1, whatever the component;
  // dependent dequantisation raises it exactly when the index is 1.
  p.transformShift = b.extPrecision && tu.mtsIdx != 1 ? std::max(0, b.trShift) : b.trShift;
  p.per            = cQP.per(b.transformSkip);
  p.rem            = cQP.rem(b.transformSkip);
  p.scalingList    = m_useScalingList && !b.transformSkip;
  p.sqrt2Scale     = TU::needsBlockSizeTrafoScale(tu, compID);
  const int* factors = p.scalingList ? xDequantFactorsOf(b.width, b.height, b.list, p.rem) : nullptr;
  if (extent != nullptr)
  {
    dequantBlock(levels, dst.buf, b.width, b.height, p, factors, tu.levelRows[compID], tu.levelColumns[compID],
                 *extent);
    return;
  }
  dequantCoeffs(levels, dst.buf, b.width * b.height, p, factors);
}

void Quant::invTrSkipDeQuantOneSample(TransformUnit& tu, const ComponentID& compID, const TCoeff& level, Pel& residual,
                                      const unsigned&, const QpParam& cQP)
{
  const TrBlockInfo b(tu, compID);
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  DequantParam p;
  p.maxLog2Range   = b.maxLog2Range;
  p.transformShift = b.trShift;
  p.per            = cQP.per(b.transformSkip);
  p.rem            = cQP.rem(b.transformSkip);
  residual         = dequantTrSkipOneSample(level, p);
}

// ---------------------------------------------------------------------------
// Quantisation
// ---------------------------------------------------------------------------

namespace
{
// The rounding offsets are 9-bit fractions of the quantisation step, so a
// shift below 9 (a bit depth far above what the parameter sets allow) would
// shift them by a negative amount.
void checkOffsetShift(int shift)
{
  CHECK(shift < 9, "Quantisation shift " << shift << " leaves no room for the rounding offset");
}
}   // namespace

// What quantisation and the test for optimised quantisation share: the shift
// Q = 14 + per + T, the flat factor, and the per-position factors when
// scaling lists apply.
struct Quant::QuantShift
{
  int        shift     = 0;
  int        flatScale = 0;
  const int* factors   = nullptr;

  int64_t factor(unsigned n) const { return factors != nullptr ? factors[n] : flatScale; }
};

Quant::QuantShift Quant::xQuantShift(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP,
                                     const char* func)
{
  const TrBlockInfo b(tu, compID);
  CHECK_AT(b.list >= SCALING_LIST_NUM, func, exceptionSourcePath(__FILE__), __LINE__, "Invalid scaling list");
  const int  s      = TU::needsBlockSizeTrafoScale(tu, compID) ? 1 : 0;
  const int  rawT   = b.trShift - s;
  const int  t      = b.transformSkip && b.extPrecision ? std::max(0, rawT) : rawT;
  const int  rem    = cQP.rem(b.transformSkip);
  QuantShift q;
  q.shift     = 14 + cQP.per(b.transformSkip) + t;
  q.flatScale = g_quantScales[s][rem];
  if (m_useScalingList && !b.transformSkip)
  {
    q.factors = xQuantFactorsOf(b.width, b.height, b.list, rem);
  }
  return q;
}

void Quant::quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                  const QpParam& cQP, const Ctx&)
{
  const TrBlockInfo b(tu, compID);
  CHECK(coeffs.width != b.width || coeffs.height != b.height || coeffs.stride != int(b.width),
        "Coefficients are not a dense " << b.width << "x" << b.height << " block");
  const QuantShift q = xQuantShift(tu, compID, cQP, "quant");
  checkOffsetShift(q.shift);
  const int64_t    offset = int64_t(tu.cs->slice->getRapPicFlag() ? 171 : 85) << (q.shift - 9);

  // With LFNST only the first raster positions can carry levels.
  const unsigned area  = b.width * b.height;
  const bool     small = (b.width == 4 && b.height == 4) || (b.width == 8 && b.height == 8);
  const unsigned count = tu.cu->lfnstIdx != 0 ? std::min(area, small ? 8u : 16u) : area;

  const int64_t coeffMin = -(int64_t(1) << b.maxLog2Range);
  const int64_t coeffMax = (int64_t(1) << b.maxLog2Range) - 1;
  CoeffBuf      levelBuf = tu.getCoeffs(compID);
  TCoeff*       levels   = levelBuf.buf;
  std::fill(levels, levels + area, 0);
  // Positions left out have no quantisation error to weigh.
  m_deltaU.assign(area, 0);
  int64_t sum = absSum;
  for (unsigned n = 0; n < count; n++)
  {
    const int64_t c     = coeffs.buf[n];
    const int64_t v     = (c < 0 ? -c : c) * q.factor(n);
    const int64_t level = (v + offset) >> q.shift;
    m_deltaU[n]         = int((v - (level << q.shift)) >> (q.shift - 8));
    sum += level;
    levels[n] = TCoeff(clip3(coeffMin, coeffMax, c < 0 ? -level : level));
  }
  absSum = TCoeff(std::min<int64_t>(sum, std::numeric_limits<TCoeff>::max()));

  if (isLuma(compID) && tu.cu->bdpcmMode != 0)
  {
    fwdResDPCM(tu, compID);
  }
  if (tu.cs->slice->getSignDataHidingEnabledFlag() && absSum >= 2)
  {
    const ScanElement* scan =
      g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(b.width)][gp_sizeIdxInfo->idxFrom(b.height)];
    const unsigned log2Group = g_log2SbbSize[b.log2W][b.log2H][0] + g_log2SbbSize[b.log2W][b.log2H][1];
    xSignBitHidingHDQ(levels, coeffs.buf, m_deltaU.data(), scan, log2Group, area, b.maxLog2Range);
  }
}

bool Quant::xNeedRDOQ(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, const QpParam& cQP)
{
  const TrBlockInfo b(tu, compID);
  const QuantShift q = xQuantShift(tu, compID, cQP, "xNeedRDOQ");
  CHECK(q.shift < 0, "iQBits>=0");
  checkOffsetShift(q.shift);
  const int64_t    offset = int64_t(isLuma(compID) ? 171 : 256) << (q.shift - 9);
  for (unsigned y = 0; y < b.height; y++)
  {
    for (unsigned x = 0; x < b.width; x++)
    {
      const int64_t c = coeffs.at(x, y);
      if ((((c < 0 ? -c : c) * q.factor(y * b.width + x)) + offset) >> q.shift != 0)
      {
        return true;
      }
    }
  }
  return false;
}

void Quant::xSignBitHidingHDQ(TCoeff* levels, const TCoeff* coeffs, const int* deltaU, const ScanElement* scan,
                              unsigned log2GroupSize, unsigned numPositions, int maxLog2TrDynamicRange)
{
  const int    groupSize = 1 << log2GroupSize;
  const TCoeff levelMax  = TCoeff((int64_t(1) << maxLog2TrDynamicRange) - 1);
  const TCoeff levelMin  = TCoeff(-(int64_t(1) << maxLog2TrDynamicRange));
  const int    impossible = std::numeric_limits<int>::max();
  // -1 until the last coded group is met, 1 while it is handled, 0 after.
  int lastCodedGroup = -1;
  for (int group = int((numPositions - 1) >> log2GroupSize); group >= 0; group--)
  {
    const ScanElement* g        = scan + (size_t(group) << log2GroupSize);
    int                lastNZ   = -1;
    int                firstNZ  = groupSize;
    for (int n = groupSize - 1; n >= 0; n--)
    {
      if (levels[g[n].idx] != 0)
      {
        lastNZ = n;
        break;
      }
    }
    for (int n = 0; n < groupSize; n++)
    {
      if (levels[g[n].idx] != 0)
      {
        firstNZ = n;
        break;
      }
    }
    int64_t signedSum = 0;
    for (int n = firstNZ; n <= lastNZ; n++)
    {
      signedSum += levels[g[n].idx];
    }
    if (lastNZ >= 0 && lastCodedGroup == -1)
    {
      lastCodedGroup = 1;
    }
    if (lastNZ - firstNZ >= 4)
    {
      const int hiddenSign = levels[g[firstNZ].idx] > 0 ? 0 : 1;
      if (hiddenSign != int(signedSum & 1))
      {
        int      minCost  = impossible;
        int      change   = 0;
        uint32_t minPos   = g[lastNZ].idx;
        for (int n = lastCodedGroup == 1 ? lastNZ : groupSize - 1; n >= 0; n--)
        {
          const uint32_t pos  = g[n].idx;
          int            cost = impossible;
          int            step = 0;
          if (levels[pos] != 0)
          {
            if (deltaU[pos] > 0)
            {
              cost = -deltaU[pos];
              step = 1;
            }
            else if (!(n == firstNZ && std::abs(levels[pos]) == 1))
            {
              cost = deltaU[pos];
              step = -1;
            }
          }
          else if (n > firstNZ || (coeffs[pos] >= 0 ? 0 : 1) == hiddenSign)
          {
            cost = -deltaU[pos];
            step = 1;
          }
          if (cost < minCost)
          {
            minCost = cost;
            change  = step;
            minPos  = pos;
          }
        }
        if (levels[minPos] == levelMax || levels[minPos] == levelMin)
        {
          change = -1;
        }
        levels[minPos] += coeffs[minPos] >= 0 ? change : -change;
      }
    }
    if (lastCodedGroup == 1)
    {
      lastCodedGroup = 0;
    }
  }
}

void Quant::transformSkipQuantOneSample(TransformUnit& tu, const ComponentID& compID, const TCoeff& residual,
                                        TCoeff& level, const unsigned&, const QpParam& cQP, bool halfOffset)
{
  const TrBlockInfo b(tu, compID);
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  const int t     = b.trShift;
  const int shift = 14 + cQP.per(b.transformSkip) + t;
  checkOffsetShift(shift);
  const int offset =
    (halfOffset ? 256 : (tu.cs->slice->getRapPicFlag() ? 171 : 85)) << (shift - 9);
  // Scaled to the transform domain as the forward transform skip does.
  const int64_t scaled = t >= 0 ? int64_t(residual) * (int64_t(1) << t)
                                : (int64_t(residual) + (int64_t(1) << (-t - 1))) >> -t;
  const int64_t magnitude =
    ((scaled < 0 ? -scaled : scaled) * g_quantScales[0][cQP.rem(b.transformSkip)] + offset) >> shift;
  level = TCoeff(clip3(-(int64_t(1) << b.maxLog2Range), (int64_t(1) << b.maxLog2Range) - 1,
                       scaled < 0 ? -magnitude : magnitude));
}
