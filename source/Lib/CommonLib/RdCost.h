/*
 * Defines the slot layout of one shared table of distortion kernels, the parameter block each
 * kernel reads, and the cost object that fills those parameters and weighs distortion against
 * rate. Every kernel is a static function that sees a block only through a DistParam, so a filled
 * DistParam fully describes one comparison. The table is static, so all RdCost instances and all
 * threads read the same entries once init has stored them. getDistPart takes a DFunc directly
 * instead of a chosen pointer.
 */
#pragma once
// Distortion measures between two sample areas, chosen once per block from
// one process-wide kernel table, and the rate-distortion cost of the
// encoder-side code. Motion refinement reaches the SAD entries.

#include "Buffer.h"
#include "Slice.h"
#include "VectorKernels.h"

#include <cstdint>
#include <vector>

// Unsigned 64-bit, so sums of absolute or squared differences never wrap for block sizes in use,
// and ~Distortion(0) is the largest possible value.
typedef uint64_t Distortion;

// Each value is an index into m_afpDistortFunc, which has DF_TOTAL_FUNCTIONS (64) slots. Named
// values mark where a group starts: DF_SAD to DF_HAD covers slots 8 to 15, and DF_SSE_WTD to
// DF_SAD_INTERMEDIATE_BITDEPTH covers slots 54 to 63.
enum DFunc : int32_t
{
  DF_SSE            = 0,
  DF_SAD            = 8,
  DF_HAD            = 16,
  DF_SAD12          = 24,
  DF_SAD24          = 25,
  DF_SAD48          = 26,
  // DF_MRSAD minus DF_SAD gives the offset 19. The same gap separates DF_HAD (16) from DF_MRHAD
  // (35) and DF_SAD12 (24) from DF_MRSAD12 (43), so adding the offset maps each plain entry to its
  // mean-removed partner.
  DF_MRSAD          = 27,
  DF_MRHAD          = 35,
  DF_MRSAD12        = 43,
  DF_MRSAD24        = 44,
  DF_MRSAD48        = 45,
  DF_SAD_FULL_NBIT  = 46,
  DF_SSE_WTD        = 54,
  // The last usable slot, one below DF_TOTAL_FUNCTIONS.
  DF_SAD_INTERMEDIATE_BITDEPTH = 63,
  DF_TOTAL_FUNCTIONS = 64
};

// The mean-removed groups lie this far above the plain ones.
static const int DF_MEAN_REMOVED_OFFSET = DF_MRSAD - DF_SAD;

struct DistParam;
// Kernels receive nothing but the DistParam, so every input they need must be stored in it first.
typedef Distortion (*FpDistFunc)(const DistParam&);

// Filled by setDistParam and then passed by reference to distFunc. The weighted kernels loop over
// org.width by org.height and advance org and cur each by its own stride, so cur must cover at
// least that area.
struct DistParam
{
  CPelBuf               org;
  CPelBuf               cur;
  CPelBuf               orgLuma;
  // The weighted Hadamard kernel reads cur with this distance between columns, while org is read
  // contiguously.
  int                   step           = 1;
  FpDistFunc            distFunc       = nullptr;
  int                   bitDepth       = 0;
  bool                  useMR          = false;
  bool                  applyWeight    = false;
  bool                  isBiPred       = false;
  // Indexed by compID. The weighted kernels CHECK that it is non-null and that compID is below
  // MAX_NUM_COMPONENT.
  const WPScalingParam* wpCur          = nullptr;
  ComponentID           compID         = MAX_NUM_COMPONENT;
  // The default, all bits set, can never be exceeded, so the per-row early exit of the weighted
  // SAD stays off unless a smaller limit is set.
  Distortion            earlyExitLimit = ~Distortion(0);
  // The weighted SSE kernel refuses any value other than 0.
  int                   subShift       = 0;
  int                   lumaShiftX     = -1;
  int                   lumaShiftY     = -1;
};

class RdCost
{
public:
  RdCost();
  virtual ~RdCost() = default;

  // Stores the scalar kernels in every slot, then the vector ones over them
  // when VectorKernels::enabled().
  void init();

  double calcRdCost(uint64_t fracBits, Distortion distortion, bool useUnadjustedLambda = true) const;
  void   setLambda(double lambda, const BitDepths& bitDepths);
  void   saveUnadjustedLambda();
  double getLambda() const { return m_lambda; }
  double getSqrtLambda(int i) const { return m_sqrtLambda[i]; }
  double getDistScale() const { return m_distScale; }
  void   setDistortionWeight(ComponentID compID, double weight) { m_distortionWeight[compID] = weight; }
  void   setChromaFormat(ChromaFormat fmt) { m_chromaFormat = fmt; }

  // Sub-sampling mode 1 picks the largest row step the height allows, mode 2 halves tall blocks.
  void setDistParam(DistParam& rcDP, const CPelBuf& org, const Pel* piRefY, int iRefStride, int bitDepth,
                    ComponentID compID, int subShiftMode = 0, int step = 1, bool useHadamard = false);
  void setDistParam(DistParam& rcDP, const CPelBuf& org, const CPelBuf& cur, int bitDepth, ComponentID compID,
                    bool useHadamard = false);
  // The motion-refinement form.
  void setDistParam(DistParam& rcDP, const Pel* pOrg, const Pel* piRefY, int iOrgStride, int iRefStride, int bitDepth,
                    ComponentID compID, int width, int height, int subShift, int step = 1, bool useHadamard = false,
                    bool bioApplied = false);

  Distortion getDistPart(const CPelBuf& org, const CPelBuf& cur, int bitDepth, ComponentID compID, DFunc eDFunc,
                         const CPelBuf* orgLuma = nullptr);

  // One array for the whole process, indexed by DFunc values. Writing to it affects every RdCost
  // instance.
  static FpDistFunc m_afpDistortFunc[DF_TOTAL_FUNCTIONS];

  // Luma-level weighting of the weighted SSE.
  static std::vector<double> m_lumaLevelToWeightPLUT;
  static std::vector<double> m_reshapeLumaLevelToWeightPLUT;
  static uint32_t            m_signalType;
  static double              m_chromaWeight;
  static int                 m_lumaBD;

  // Static, so it may use only the static luma-weight tables and settings declared here, never
  // per-instance lambda state.
  static Distortion getWeightedMSE(int compIdx, Pel org, Pel cur, uint32_t shift, Pel orgLuma);
  void initLumaLevelToWeightTable();
  void initLumaLevelToWeightTableReshape();
  void updateReshapeLumaLevelToWeightTable(const SliceReshapeInfo& sliceReshape, const int16_t* wt, double cw);
  void updateReshapeLumaLevelToWeightTableChromaMD(const std::vector<Pel>& iLUT);
  void restoreReshapeLumaLevelToWeightTable();

  // Kernels of the table.
  static Distortion xGetSAD(const DistParam& rcDtParam);
  template<int WIDTH>
  static Distortion xGetSADW(const DistParam& rcDtParam);
  static Distortion xGetSAD16N(const DistParam& rcDtParam);
  static Distortion xGetSAD_full(const DistParam& rcDtParam);
  static Distortion xGetMRSAD(const DistParam& rcDtParam);
  template<int WIDTH>
  static Distortion xGetMRSADW(const DistParam& rcDtParam);
  static Distortion xGetMRSAD16N(const DistParam& rcDtParam);
  static Distortion xGetSSE(const DistParam& rcDtParam);
  template<int WIDTH>
  static Distortion xGetSSEW(const DistParam& rcDtParam);
  static Distortion xGetSSE16N(const DistParam& rcDtParam);
  static Distortion xGetSSE_WTD(const DistParam& rcDtParam);
  template<int WIDTH>
  static Distortion xGetSSEW_WTD(const DistParam& rcDtParam);
  static Distortion xGetSSE16N_WTD(const DistParam& rcDtParam);
  static Distortion xGetHADs(const DistParam& rcDtParam);
  static Distortion xGetMRHADs(const DistParam& rcDtParam);

  // Vector kernels (x86 builds only).
  static void initRdCostX86();
  // Instantiated once per vector extension. Each instantiation stores its kernels into the shared
  // table.
  template<X86_VEXT vext>
  static void _initRdCostX86();
  template<X86_VEXT vext>
  static Distortion xGetSAD_SIMD(const DistParam& rcDtParam);
  template<int N, X86_VEXT vext>
  static Distortion xGetSAD_NxN_SIMD(const DistParam& rcDtParam);
  template<X86_VEXT vext>
  static Distortion xGetHADs_SIMD(const DistParam& rcDtParam);
  template<X86_VEXT vext>
  static Distortion xGetSAD_IBD_SIMD(const DistParam& rcDtParam);

  // Normalised SATD of an n x n tile (n = 2, 4 or 8) of differences, row by
  // row; the differences are transformed in place.
  static Distortion xHadamardSquare(int* diffs, int n);

  // Hadamard SATD of one tile.
  static Distortion xCalcHADs2x2(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep);
  static Distortion xCalcHADs4x4(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep);
  static Distortion xCalcHADs8x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep);
  static Distortion xCalcHADs16x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur);
  static Distortion xCalcHADs8x16(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur);
  static Distortion xCalcHADs4x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur);
  static Distortion xCalcHADs8x4(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur);

private:
  // One weight per component, with three initial values matching MAX_NUM_COMPONENT entries.
  double       m_distortionWeight[MAX_NUM_COMPONENT] = { 1.0, 1.0, 1.0 };
  double       m_lambda               = 0.0;
  double       m_lambdaUnadjusted     = 0.0;
  double       m_distScaleUnadjusted  = 0.0;
  ChromaFormat m_chromaFormat         = CHROMA_420;
  double       m_distScale            = 0.0;
  // getSqrtLambda indexes this array without a bound check, so its argument must be 0 or 1.
  double       m_sqrtLambda[2]        = { 0.0, 0.0 };
};

// Mean difference of two areas of equal size (first minus second).
Pel meanDiff(const CPelBuf& a, const CPelBuf& b);
