#pragma once
// Scalar dequantisation of the residual stage: the level scales, the QP of a
// transform-unit component (QpParam), the dequantisation of a block of levels
// (flat or with per-position factors), the accumulation of BDPCM levels, the
// dequantisation factors built from a scaling list, the one-sample
// transform-skip dequantiser, and the quantiser object (Quant) that applies
// them to the blocks of transform units. Its encoder side quantises: blocks
// with a dead-zone offset and sign hiding, single transform-skip samples, and
// the differencing of BDPCM levels, with factors built from the same lists.
//
// The kernels work on plain arrays in raster order whose stride equals the
// block width; the quantiser object reads the block's settings from its units
// and hands them over in a DequantParam.

#include "Buffer.h"
#include "ScalingList.h"
#include "TypeDef.h"

#include <memory>
#include <vector>

class Ctx;
class SPS;
struct ScanElement;
struct CodingUnit;
struct TransformUnit;

static const int SCALING_LIST_REM_NUM = 6;      // QP remainders 0 to 5

extern const int g_quantScales[2][SCALING_LIST_REM_NUM];      // [log2 W + log2 H odd][QP remainder]
extern const int g_invQuantScales[2][SCALING_LIST_REM_NUM];   // [log2 W + log2 H odd][QP remainder]

// R: coefficients lie in [-2^R, 2^R - 1].
int maxLog2TrDynamicRange(int bitDepth, bool extendedPrecision);

// T = R - BD - ((log2 W + log2 H) >> 1); may be negative.
int transformShift(int maxLog2Range, int bitDepth, unsigned log2Width, unsigned log2Height);

// What the dequantisation of one block takes from its units.
struct DequantParam
{
  int  maxLog2Range   = 15;      // R
  int  transformShift = 0;       // T, already raised to 0 where the caller's rule says so
  int  per            = 0;       // QP divided by 6
  int  rem            = 0;       // QP modulo 6
  bool scalingList    = false;   // per-position factors instead of the flat level scale
  bool sqrt2Scale     = false;   // row 1 of g_invQuantScales and one more bit of shift
};

// Scalar dequantisation of `count` levels in raster order into dst (which may
// be the source itself). `factors` holds one factor per position and is read
// only when p.scalingList is set.
void dequantCoeffs(const TCoeff* levels, TCoeff* dst, unsigned count, const DequantParam& p, const int* factors);

// Where the non-zero values of a dequantised block lie: every value from row
// `rows` on and from column `columns` on is zero; `folded` is the OR of the
// values with their signs folded in (v, or -v - 1 for a negative v), so the
// first power of two above it bounds their magnitude. Rows of -1: not known.
struct CoeffExtent
{
  int    rows    = -1;
  int    columns = -1;
  TCoeff folded  = 0;

  bool known() const { return rows >= 0; }
};

// dequantCoeffs of a width x height block that also tells its extent where it
// can do so on the way (otherwise the extent is unknown). levelRows and
// levelColumns, where not 0, bound the levels that may be non-zero (the
// others are not read).
void dequantBlock(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const DequantParam& p,
                  const int* factors, unsigned levelRows, unsigned levelColumns, CoeffExtent& extent);

// Accumulates the levels of a BDPCM block along its prediction direction:
// the first value of every row (horizontal) or the first row (vertical) is
// copied unclipped, every later one is the previous output plus the level,
// clipped to the coefficient range of maxLog2Range.
void invResDPCM(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, bool horizontal, int maxLog2Range);

// Dequantises one transform-skip level straight to a residual sample (the
// low 16 bits of the result).
Pel dequantTrSkipOneSample(TCoeff level, const DequantParam& p);

// Expands one base matrix into width x height factors, each the base entry
// times `scale`; see the definition for the sampling of non-square arrays.
void processScalingListDec(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc);

// The quantisation counterpart of processScalingListDec: the same sampling of
// the base matrix, each factor scale / entry (integer division), and 0 where
// the entry or the DC value is 0, so such positions always quantise to 0.
void processScalingListEnc(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc);

// Whether the scaling-list dequantisation factors of the array with these size
// indices and list are built; the others stay as they were.
bool isScalingListDecArrayBuilt(unsigned sizeIndexW, unsigned sizeIndexH, unsigned list);

// Builds the factors of one array from the list's base matrix of size index
// max(sizeIndexW, sizeIndexH); square and non-square arrays sample it differently.
void buildScalingListDecArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors);

// The quantisation factors of one array, over the arrays and with the base
// matrices that buildScalingListDecArray uses.
void buildScalingListEncArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors);

// ---------------------------------------------------------------------------
// QP of one component of a transform unit
// ---------------------------------------------------------------------------

// The luma QP argument at or below which the coding unit's own QP is taken.
static const int QP_FROM_CODING_UNIT = -2147483647;

// The QP with the bit-depth offset included, its quotient and remainder by 6;
// entry 0 for transformed blocks, entry 1 for transform-skip blocks (used
// only for luma blocks whose transform unit has MTS index 1).
struct QpParam
{
  int qp[2];
  int qpDiv6[2];
  int qpMod6[2];

  // compID 3 is the joint Cb-Cr component (mapping table 2); the chroma
  // format is not used. Chroma components need the SPS for the mapping.
  QpParam(int qpy, ComponentID compID, int qpBdOffset, int minQpPrimeTsMinus4, int chromaQpOffset,
          ChromaFormat chFmt, int dqp, const SPS* sps);
  // The coding unit's QP when qp <= QP_FROM_CODING_UNIT, else qp as the luma QP.
  QpParam(const TransformUnit& tu, const ComponentID& compID, int qp = QP_FROM_CODING_UNIT);

  int per(bool transformSkip) const { return qpDiv6[transformSkip ? 1 : 0]; }
  int rem(bool transformSkip) const { return qpMod6[transformSkip ? 1 : 0]; }

private:
  void xSetEntry(int entry, int value);
};

// The QP parameters of the transform blocks of one CTU. Within a CTU the
// sequence, picture and slice settings are fixed, so the parameters depend
// only on the coding unit's QP and chroma QP adjustment and on the effective
// component; the few combinations a CTU uses are derived once each. Clear
// the cache before every CTU.
class QpParamCache
{
public:
  QpParamCache() { m_params.reserve(CAPACITY); }
  void clear() { m_params.clear(); }
  // The same parameters as QpParam(tu, compID).
  QpParam get(const TransformUnit& tu, ComponentID compID);

private:
  // The slice, and the QP, effective component and chroma QP offset index
  // packed into one word.
  struct Key
  {
    const void* slice;
    uint32_t    values;
  };
  static const size_t CAPACITY = 8;

  Key                  m_keys[CAPACITY] = {};
  std::vector<QpParam> m_params;   // [entry], never beyond CAPACITY
};

// ---------------------------------------------------------------------------
// The quantiser object
// ---------------------------------------------------------------------------

static const int SCALING_FACTOR_SIZES = 8;   // log2 sides 0 to 7 (1 to 128)

// Scaling list index of a block: the component, plus 3 unless the coding
// unit is intra.
int scalingListIndex(const CodingUnit& cu, ComponentID compID);

// Accumulates the BDPCM levels of a transform unit's luma or chroma block
// into dst (a dense block of the block's size), in the coding unit's BDPCM
// direction (1 horizontal, any other value vertical).
void invResDPCM(const TransformUnit& tu, const ComponentID& compID, CoeffBuf& dst);

// Differences the levels of a transform unit's block in place along the
// coding unit's BDPCM direction (1 horizontal, any other value vertical): the
// inverse of the accumulation above while no sum reaches the clipping range.
void fwdResDPCM(TransformUnit& tu, const ComponentID& compID);

// Per-position factor arrays indexed [log2 width][log2 height][scaling list]
// [QP remainder], each width x height ints in raster order. Arrays are
// allocated when first asked for, so an object that never builds a table
// costs only the pointers.
class ScalingFactorTable
{
public:
  // Null until allocated.
  int* entry(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  // Allocates the array when it is missing; its contents are then undefined.
  int* allocate(unsigned log2W, unsigned log2H, unsigned list, int rem);

private:
  static void xCheckIndex(unsigned log2W, unsigned log2H, unsigned list, int rem);

  std::unique_ptr<int[]> m_entries[SCALING_FACTOR_SIZES][SCALING_FACTOR_SIZES][SCALING_LIST_NUM]
                                  [SCALING_LIST_REM_NUM];
};

// Base of the quantiser chain Quant <- QuantRDOQ <- DepQuant. Decoding uses
// the dequantisation factors and dequant(); the encoder side quantises with
// the forward factors of setFlatScalingList() or setScalingList().
class Quant
{
public:
  // With a partner the factor tables are shared with it (and stay alive as
  // long as either object does); without one this object has its own.
  explicit Quant(const Quant* other);
  virtual ~Quant();
  Quant(const Quant&)            = delete;
  Quant& operator=(const Quant&) = delete;

  virtual void init(unsigned maxTrSize, bool useRDOQ = false, bool useRDOQTS = false, bool useSelectiveRDOQ = false);
  // Flat forward and inverse factors of every size, list and remainder.
  virtual void setFlatScalingList(const int* maxLog2TrDynamicRange, const BitDepths& bitDepths);
  // Quantisation and dequantisation factors of every array a block can use,
  // from the list; the last two arguments serve derived quantisers.
  virtual void setScalingList(ScalingList* scalingList, const int* maxLog2TrDynamicRange, const BitDepths& bitDepths);
  // Scalar quantisation of the coefficients (a dense block of the block's
  // size) into the unit's levels of compID, with a fixed dead-zone offset and
  // sign hiding when the slice enables it; adds the absolute levels to absSum
  // (which it does not reset). ctx is not used here.
  virtual void quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                     const QpParam& cQP, const Ctx& ctx);
  // Scalar dequantisation of one component block of the unit into dst (a
  // dense block of the block's size); an extent, where given, learns where
  // the non-zero values lie when the dequantisation can tell.
  virtual void dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
                       CoeffExtent* extent = nullptr);

  // Dequantisation factors of every array a block can use, from the list.
  void setScalingListDec(const ScalingList& scalingList);
  void setUseScalingList(bool useScalingList) { m_useScalingList = useScalingList; }
  bool getUseScalingList() const { return m_useScalingList; }
  bool ownsScalingTables() const { return m_ownsScalingTables; }
  // The Lagrange multiplier of the rate-distortion quantisers: the weight of
  // one bit against the squared error of the residual samples.
  void   setLambda(double lambda) { m_lambda = lambda; }
  double getLambda() const { return m_lambda; }
  unsigned getMaxTrSize() const { return m_maxTrSize; }
  // Null for an array that was never built.
  const int* getDequantFactors(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  const int* getQuantFactors(unsigned log2W, unsigned log2H, unsigned list, int rem) const;

  // One transform-skip level straight to a residual sample; position is not used.
  void invTrSkipDeQuantOneSample(TransformUnit& tu, const ComponentID& compID, const TCoeff& level, Pel& residual,
                                 const unsigned& position, const QpParam& cQP);

  // One residual sample of a transform-skip block to one level; position is
  // not used. The half offset rounds to nearest instead of the dead zone.
  void transformSkipQuantOneSample(TransformUnit& tu, const ComponentID& compID, const TCoeff& residual, TCoeff& level,
                                   const unsigned& position, const QpParam& cQP, bool halfOffset);

protected:
  // The factors of a block that scaling lists apply to; raises an Exception
  // when they were never built.
  const int* xDequantFactorsOf(unsigned width, unsigned height, int list, int rem) const;
  const int* xQuantFactorsOf(unsigned width, unsigned height, int list, int rem) const;

  // Whether some coefficient quantises to a non-zero level with the offset
  // of rate-distortion optimised quantisation.
  bool xNeedRDOQ(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, const QpParam& cQP);
  // Hides the sign of the first non-zero level of every coefficient group
  // whose non-zero levels span 4 or more scan positions in the parity of the
  // group's level sum, changing at most one level per group by one, where
  // the quantisation error deltaU costs least. scan holds numPositions
  // elements in groups of 1 << log2GroupSize.
  void xSignBitHidingHDQ(TCoeff* levels, const TCoeff* coeffs, const int* deltaU, const ScanElement* scan,
                         unsigned log2GroupSize, unsigned numPositions, int maxLog2TrDynamicRange);

  unsigned m_maxTrSize            = 0;
  bool     m_rdoqEnabled          = false;
  bool     m_rdoqTsEnabled        = false;
  bool     m_selectiveRdoqEnabled = false;
  bool     m_useScalingList       = false;
  bool     m_ownsScalingTables    = false;
  double   m_lambda               = 0.0;

  std::shared_ptr<ScalingFactorTable> m_quantFactors;
  std::shared_ptr<ScalingFactorTable> m_dequantFactors;

private:
  struct QuantShift;
  QuantShift xQuantShift(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, const char* func);

  std::vector<int> m_deltaU;   // quantisation error of every position, for sign hiding
};

// What the quantisers take from a component block of a transform unit.
struct TrBlockInfo
{
  unsigned width         = 0;
  unsigned height        = 0;
  unsigned log2W         = 0;   // floor(log2)
  unsigned log2H         = 0;
  int      bitDepth      = 8;
  int      maxLog2Range  = 15;   // R
  int      trShift       = 0;    // T, before any raising to 0
  bool     extPrecision  = false;
  bool     transformSkip = false;   // luma with MTS index 1
  int      list          = 0;       // scaling list index

  TrBlockInfo(const TransformUnit& tu, ComponentID compID);

  // Raises an Exception unless dst is a dense block of this block's size.
  void checkDense(const CoeffBuf& dst) const;
};
