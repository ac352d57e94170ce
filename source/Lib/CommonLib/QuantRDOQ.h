#pragma once
// The rate-distortion optimising quantiser: the middle of the quantiser chain
// Quant <- QuantRDOQ <- DepQuant. Decoding constructs it only as the base of
// the DepQuant that the residual stage owns; the encoder side chooses every
// level of a block by distortion plus lambda times the rate that the CABAC
// contexts of the residual syntax estimate. Transformed blocks go through
// xRateDistOptQuant, luma transform-skip blocks through xRateDistOptQuantTS
// and BDPCM blocks through forwardRDPCM.
//
// Rates are in 1/32768 bit; costs are doubles, distortion plus lambda times
// rate, with RDOQ_MAX_COST standing for impossible.

#include "Quant.h"

#include <memory>
#include <vector>

class CoeffCodingContext;
class FracBitsAccess;
struct BinFracBits;

static const double RDOQ_MAX_COST = 1.7e308;

// The models of a context state as the rate estimators read them; raises an
// Exception for a state without models.
const FracBitsAccess& rateModelsOf(const Ctx& ctx);

// One dequantisation of a transform-skip sample: (level x dequantScale) with
// a rounding right shift, or a left shift when rightShift is negative.
struct TrQuantParams
{
  int rightShift   = 0;
  int dequantScale = 0;
};

// The error scales of optimised quantisation: the factor that turns a
// squared quantisation error, taken at the scale of the quantised value,
// into the squared error of the residual samples times 32768. One array per
// [log2 width][log2 height][scaling list][QP remainder], and the flat value
// of each block. An array whose positions all have the same scale (every
// array of flat lists) is kept as that one value, so flat tables cost no
// memory per coefficient.
class ErrScaleTable
{
public:
  // Whether the coefficients of the array were set.
  bool isSet(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  // The scale of every position, or null for an array kept as one value.
  const double* coeffs(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  // The scale of the positions of an array kept as one value.
  double uniform(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  // Sets the scales of an array from one value per position.
  void   setCoeffs(unsigned log2W, unsigned log2H, unsigned list, int rem, const double* scales);
  double flat(unsigned log2W, unsigned log2H, unsigned list, int rem) const;
  void   setFlat(unsigned log2W, unsigned log2H, unsigned list, int rem, double value);

private:
  struct Entry
  {
    bool                      set     = false;
    double                    uniform = 0.0;
    std::unique_ptr<double[]> coeffs;   // null when uniform
  };
  Entry  m_coeffs[SCALING_FACTOR_SIZES][SCALING_FACTOR_SIZES][SCALING_LIST_NUM][SCALING_LIST_REM_NUM];
  double m_flat[SCALING_FACTOR_SIZES][SCALING_FACTOR_SIZES][SCALING_LIST_NUM][SCALING_LIST_REM_NUM] = {};
};

class QuantRDOQ : public Quant
{
public:
  // A partner must itself be a QuantRDOQ; its error scales are then shared.
  explicit QuantRDOQ(const Quant* other);
  ~QuantRDOQ() override;

  void setFlatScalingList(const int* maxLog2TrDynamicRange, const BitDepths& bitDepths) override;
  void setScalingList(ScalingList* scalingList, const int* maxLog2TrDynamicRange, const BitDepths& bitDepths) override;
  // Plain quantisation for blocks with a side of 2 or less (except luma of
  // intra sub-partitions) and with optimisation off; all zero when selective
  // optimisation finds nothing to quantise; otherwise the optimisation that
  // fits the block. Adds the absolute levels to absSum.
  void quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
             const QpParam& cQP, const Ctx& ctx) override;

  // The flat error scale of a block of the given size, remainder and range.
  static double xGetErrScaleCoeff(bool sqrt2, unsigned width, unsigned height, int qpRemainder,
                                  int maxLog2TrDynamicRange, int bitDepth);
  // The rate of a level of the regular residual syntax: pars, gt1 and gt3 are
  // the bits of its parity, greater-than-1 and greater-than-3 contexts,
  // remRegBins the context-coded bins left, goRiceZero the remainder that
  // codes level 0 and riceParam the Rice parameter.
  static int xGetLevelRate(unsigned absLevel, const BinFracBits& pars, const BinFracBits& gt1,
                           const BinFracBits& gt3, int remRegBins, unsigned goRiceZero, unsigned riceParam,
                           bool limitedPrefix, int maxLog2TrDynamicRange);
  // The rate of a level of the transform-skip residual syntax; its sign is
  // context coded.
  static int xGetLevelRateTS(unsigned absLevel, const BinFracBits& pars, const CoeffCodingContext& cctx,
                             const FracBitsAccess& fracBits, const BinFracBits& signBits, const BinFracBits& gt1,
                             int sign, unsigned riceParam, bool limitedPrefix, int maxLog2TrDynamicRange);
  // Length in bits of a Rice/exp-Golomb coded remainder.
  static int remainderLength(unsigned value, unsigned riceParam, bool limitedPrefix, int maxLog2TrDynamicRange);
  static void xDequantSample(TCoeff& dst, const TCoeff& level, const TrQuantParams& params);

protected:
  void xRateDistOptQuant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                         const QpParam& cQP, const Ctx& ctx);
  void xRateDistOptQuantTS(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                           const QpParam& cQP, const Ctx& ctx);
  void forwardRDPCM(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                    const QpParam& cQP, const Ctx& ctx);

  // The error scales; null until a setter has run.
  const ErrScaleTable* errScales() const { return m_errScales.get(); }

private:
  // Checks the block's component and list and clears its levels and the
  // level and significance costs.
  TCoeff* xStartBlock(TransformUnit& tu, ComponentID compID, const TrBlockInfo& b);
  // Level 0 at a position of a group zeroed whole: the cost of an uncoded position.
  void xClearLevel(TCoeff* levels, int scanPos, unsigned rasterPos);
  void xSetErrScaleCoeff(unsigned list, unsigned sizeIndexW, unsigned sizeIndexH, int qpRemainder,
                         const int* maxLog2TrDynamicRange, const BitDepths& bitDepths, bool flatOnly);
  // Quantisation of a transform-skip block, with the BDPCM predictor when
  // the coding unit uses BDPCM.
  void xQuantTS(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                const QpParam& cQP, const Ctx& ctx, bool bdpcm);
  // Sign hiding of optimised quantisation, with the rate changes the level
  // choice left in the work arrays.
  void xSignHidingRDOQ(TCoeff* levels, const TCoeff* coeffs, const CoeffCodingContext& cctx, int numGroups,
                       int per, int rem, int maxLog2TrDynamicRange);

  std::shared_ptr<ErrScaleTable> m_errScales;
  std::vector<double>            m_scaleWork;   // one array of scales being set

  // Work arrays of one call.
  double m_levelCost[4096];
  double m_sigFlagCost[4096];
  double m_zeroCost[4096];
  double m_groupFlagCost[256];
  int    m_rateUp[4096];
  int    m_rateDown[4096];
  int    m_sigRateGain[4096];
  int    m_roundingError[4096];
  int    m_reconResidual[4096];
  int    m_bdpcmDirection = 0;
  int    m_candidateCount = 0;
};
