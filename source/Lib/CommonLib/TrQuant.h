#pragma once
// The transform-and-quantisation stage of the residual: turns the levels of
// one component of a transform unit into residual samples (dequantisation,
// inverse LFNST, inverse separable transform or transform skip, inverse
// residual DPCM; lossless units bypass all of it), keeps the dequantised and
// post-LFNST coefficients in the unit for display, derives the joint Cb-Cr
// residual, and selects the one-dimensional kernels of a block.
//
// The encoder side turns the residual of a component into levels: the MTS
// candidate pass, the forward transform or transform skip, the forward LFNST
// and the quantisation through the owned quantiser, and residual DPCM.
//
// Constructing one is cheap (no quantiser until init), and the kernel and
// LFNST mode queries need no init, so views can derive from it to ask them.

#include "Buffer.h"
#include "Quant.h"
#include "TypeDef.h"

#include <utility>
#include <vector>

class Ctx;
struct TransformUnit;
struct ScanElement;

// Joint Cb-Cr residual of mode m (-3..3): modes +-1 and +-2 derive Cr from Cb,
// +-3 derive Cb from Cr, 0 does nothing. Samples wrap to 16 bits.
template<int m>
void invTransformCbCr(PelBuf& resCb, PelBuf& resCr);

// The encoder's joint residual of mode m into resC1 (modes 1, 2 and their
// negatives) or resC2 (+-3), with the squared error of reconstructing both
// components from it; mode 0 returns the energies of Cb and Cr.
template<int m>
std::pair<long long, long long> fwdTransformCbCr(const PelBuf& resCb, const PelBuf& resCr, PelBuf& resC1,
                                                 PelBuf& resC2);

// The encoder's choice among the joint Cb-Cr indices 1..3 from the error of
// each (first of the pair) against the energies of the separate residuals
// (dist[0]): the best index if it beats them, then the runner-up when it comes
// close to the best.
std::vector<int> ictCandidatesFromDistances(const std::pair<long long, long long> dist[4]);

// The MTS candidate pass's cost of a candidate: its sum of absolute
// coefficients, saturated to 32 bits and, for a transform-skip block of odd
// log2 area, scaled by the square root of 1/2, truncated.
int mtsCandidateCost(int64_t absSum, bool sqrt2Scaled);
// Marks the candidates worth a full test: costs holds (cost, position in
// trModes) in candidate order. Transform skip (MTS index 1) must come within
// the first candidate's cost, the others within a factor of it that grows
// with log2MaxSide; once maxCand + 1 are marked no more are.
void markMtsCandidates(const std::vector<std::pair<int, int>>& costs, std::vector<std::pair<int, bool>>& trModes,
                       unsigned log2MaxSide, int maxCand);

static const int NUM_JOINT_CBCR_MODES = 7;   // -3..3
static const int NUM_MTS_TRIAL_PLANES = 6;   // MTS index 0..5

class TrQuant
{
public:
  TrQuant();
  ~TrQuant();
  TrQuant(const TrQuant&)            = delete;
  TrQuant& operator=(const TrQuant&) = delete;

  // Replaces the quantiser by a new DepQuant for blocks up to maxTrSize.
  void init(const Quant* otherQuant, unsigned maxTrSize, bool rdoq, bool rdoqTs, bool selectiveRdoq, bool enc,
            bool option7);
  // Null until init.
  Quant* getQuant() const { return m_quantiser; }

  // Levels of tu's block of compID to residual samples in resi (the block's size).
  void invTransformNxN(TransformUnit& tu, const ComponentID& compID, PelBuf& resi, const QpParam& cQP);

  // Candidate pass: transforms the unit's residual of compID with every MTS
  // index of the list into its trial plane, and marks the candidates whose
  // sum of absolute coefficients comes close enough to the first one's (at
  // most maxCand + 1 of them). Leaves the unit's MTS index at the last
  // candidate's.
  void transformNxN(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP,
                    std::vector<std::pair<int, bool>>* trModes, int maxCand);
  // The unit's residual of compID (the coding structure's residual buffer) to
  // levels in the unit, their absolute sum in absSum, and the coded-block
  // flag at the unit's depth. With loadTr the coefficients are taken from the
  // trial plane of the unit's MTS index, as the candidate pass left them.
  void transformNxN(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum, const Ctx& ctx,
                    bool loadTr = false);
  // Residual DPCM of transform-skip and lossless blocks of intra units along
  // the final intra mode (18 horizontal, 50 vertical); sets rdpcmMode (0
  // none, 1 horizontal, 2 vertical) and the unit's RDPCM mode of compID.
  void rdpcmNxN(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum, int& rdpcmMode);
  // Quantises the whole block sample by sample, predicting each sample from
  // the reconstruction of the one before it along mode's direction (none
  // with mode 0).
  void applyForwardRDPCM(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum,
                         const int& mode);

  // Derives the uncoded chroma residual from the coded one (the unit's mode).
  void invTransformICT(const TransformUnit& tu, PelBuf& resCb, PelBuf& resCr);
  std::pair<long long, long long> fwdTransformICT(const TransformUnit& tu, const PelBuf& resCb, const PelBuf& resCr,
                                                  PelBuf& resC1, PelBuf& resC2, int jointCbCr);
  // resCb and resCr point at four buffers each, by joint Cb-Cr index; entry 0
  // holds the separate residuals. Creates the others and returns the joint
  // indices worth trying, best first.
  std::vector<int> selectICTCandidates(const TransformUnit& tu, CompStorage* resCb, CompStorage* resCr);

  // Kernel ids (0 DCT-II, 1 DCT-VIII, 2 DST-VII) of the block's horizontal and
  // vertical transforms.
  void getTrTypes(const TransformUnit& tu, ComponentID compID, int& trTypeHor, int& trTypeVer) const;
  // LFNST intra-mode index (0..94) of a wide-angle mode, and whether that
  // index lays the region out transposed.
  unsigned getLFNSTIntraMode(int wideAngleMode) const;
  bool     getTransposeFlag(unsigned mode) const;

  // The LFNST kernels alone: set `mode`, kernel `index` (LFNST index - 1),
  // region of block side `size` (4 or 8), `zeroOutSize` coefficients used.
  void invLfnstNxN(int* src, int* dst, unsigned mode, unsigned index, unsigned size, int zeroOutSize);
  void fwdLfnstNxN(int* src, int* dst, unsigned mode, unsigned index, unsigned size, int zeroOutSize);

protected:
  void xDeQuant(const TransformUnit& tu, CoeffBuf& coeff, const ComponentID& compID, const QpParam& cQP,
                CoeffExtent* extent = nullptr);
  // The extent, where known, saves scanning the coefficients for it.
  void xIT(const TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeff, PelBuf& resi,
           const CoeffExtent& extent = CoeffExtent());
  void xITransformSkip(const CCoeffBuf& coeff, PelBuf& resi, const TransformUnit& tu, const ComponentID& compID);
  void invRdpcmNxN(TransformUnit& tu, const ComponentID& compID, PelBuf& resi);
  // Forward separable transform of resi into coeff (dense, width wide).
  void xT(const TransformUnit& tu, const ComponentID& compID, const CPelBuf& resi, CoeffBuf& coeff, int width,
          int height);
  // Forward transform skip into a dense array.
  void xTransformSkip(const TransformUnit& tu, const ComponentID& compID, const CPelBuf& resi, TCoeff* coeff);
  void xQuant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeff, TCoeff& absSum,
              const QpParam& cQP, const Ctx& ctx);
  // In place on the temporary plane; returns false without change unless the
  // block uses LFNST.
  bool xInvLfnst(const TransformUnit& tu, ComponentID compID);
  // In place on the temporary plane, or on the trial plane of the unit's MTS index.
  void xFwdLfnst(const TransformUnit& tu, ComponentID compID, bool loadTr);

  // The block being decoded (stride = block width), which the LFNST rewrites in place.
  TCoeff* tempCoeffs() const { return m_tempCoeffs; }

private:
  struct LfnstBlock;
  // Entry conditions, scan, intra-mode check and kernel choice shared by both
  // directions; false when the block is left unchanged.
  bool xLfnstBlock(const TransformUnit& tu, ComponentID compID, const char* func, int line, LfnstBlock& blk) const;

  typedef void InvCbCr(PelBuf&, PelBuf&);
  typedef std::pair<long long, long long> FwdCbCr(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);

  TCoeff*   m_tempCoeffs     = nullptr;   // 128 x 128, stride = block width
  unsigned  m_maxTrSize      = 0;
  bool      m_isEncoder      = false;
  bool      m_encoderOption  = false;
  Quant*    m_quantiser      = nullptr;
  TCoeff**  m_mtsTrialCoeffs = nullptr;   // [MTS index] 128 x 128 each
  TCoeff    m_lfnstIn[48];
  TCoeff    m_lfnstOut[48];
  InvCbCr*  m_invTransformCbCrKernels[NUM_JOINT_CBCR_MODES];   // [mode + 3]
  FwdCbCr*  m_fwdTransformCbCrKernels[NUM_JOINT_CBCR_MODES];   // [mode + 3]
  InvCbCr** m_invTransformCbCr = nullptr;                      // [mode], mode -3..3
  FwdCbCr** m_fwdTransformCbCr = nullptr;                      // [mode], mode -3..3
};
