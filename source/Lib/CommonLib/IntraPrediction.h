#pragma once
// The intra predictor: prepares the reference samples of one block
// (availability, constrained intra, substitution, farther reference lines,
// intra sub-partitions, [1 2 1] smoothing) with its prediction parameters,
// and predicts it: planar, DC, angular with wide angles and PDPC, BDPCM,
// the cross-component linear model, matrix-based intra prediction and the
// intra part of combined inter/intra prediction. A block is prepared and
// then predicted by exactly one predictor before the next is prepared.

#include "Buffer.h"
#include "MatrixIntraPrediction.h"
#include "Rom.h"
#include "Unit.h"

#include <cstdint>

class CodingStructure;
class Partitioner;
class SPS;

// [|angle mode|] magnitude of the prediction angle in 1/32 sample per row.
extern const int g_intraAngle[32];

// The prediction parameters of the block being predicted.
struct IntraPredSetup
{
  bool    useFilteredRef  = false;        // predict from the [1 2 1]-filtered reference
  bool    applyPdpc       = false;
  bool    isVertical      = false;        // the top line is the main reference
  int32_t refLineIdx      = -1;
  int32_t predAngle       = 2147483647;   // 1/32 sample per row, signed
  int32_t invPredAngle    = 2147483647;   // 512 * 32 / |angle|
  bool    useSmoothInterp = false;        // luma fractions use the smoothing taps
  int32_t pdpcScale       = -1;
};

// The planar rows: sample x of row y is
// (leftWeight[x] * left[y] + rowPart[x] + column[x]) >> shift, the column
// sums stepping by columnStep before each row (a row kernel taking the whole
// block).
typedef void IntraPlanarRowsKernel(int* column, const int* columnStep, Pel* dst, ptrdiff_t dstStride, int width,
                                   int height, const Pel* left, const Pel* leftWeight, const int* rowPart, int shift);
// Position-dependent blending of planar or DC rows with the left sample of
// each row and the samples above the block (a row kernel taking the whole
// block, see IntraPrediction::pdpcRows).
typedef void IntraPdpcRowsKernel(Pel* pred, ptrdiff_t predStride, const Pel* above, const Pel* left,
                                 ptrdiff_t leftStride, const Pel* wLeft, const Pel* wAbove, int width, int height);

class IntraPrediction
{
public:
  static const uint32_t REF_BUFFER_SIZE      = 260 * 260;
  static const uint32_t TMP_PRED_BUFFER_SIZE = 128 * 128;
  static const int      LM_LUMA_STRIDE       = 129;
  static const int      MDLM_LUMA_STRIDE     = 257;
  static const uint32_t BDPCM_IDX            = 82;   // marks a BDPCM block inside predIntraAng

  IntraPrediction();
  virtual ~IntraPrediction();
  IntraPrediction(const IntraPrediction&)            = delete;
  IntraPrediction& operator=(const IntraPrediction&) = delete;

  void init(ChromaFormat chromaFormat, const unsigned bitDepthY);
  void destroy();

  static int getWideAngle(int width, int height, int mode);

  // The scalar row kernels. pdpcRows forms its sums in lanes of Sum: int for
  // any samples, uint16_t where all of them lie in [0, 1023].
  static IntraPlanarRowsKernel planarRows;
  template<typename Sum>
  static void pdpcRows(Pel* pred, ptrdiff_t predStride, const Pel* above, const Pel* left, ptrdiff_t leftStride,
                       const Pel* wLeft, const Pel* wAbove, int width, int height);
  // The installed kernels: the scalar ones, or vector ones where the
  // processor has them.
  IntraPlanarRowsKernel* m_planarRowsKernel = planarRows;
  IntraPdpcRowsKernel*   m_pdpcRows10Kernel = pdpcRows<uint16_t>;
  void                   initIntraPredictionX86();

  int  setReferenceArrayLengths(const CompArea& area);
  void initPredIntraParams(const PredictionUnit& pu, const CompArea area, const SPS& sps);
  void initIntraPatternChType(const CodingUnit& cu, const CompArea& area, const bool forceRefFilterFlag = false);
  void initIntraPatternChTypeISP(const CodingUnit& cu, const CompArea& area, PelBuf& recBuf,
                                 const bool forceRefFilterFlag = false);

  // Planar, DC, angular and BDPCM.
  void predIntraAng(const ComponentID compID, PelBuf& pred, const PredictionUnit& pu);

  // Cross-component linear model.
  void xGetLumaRecPixels(const PredictionUnit& pu, CompArea chromaArea);
  void xGetLMParameters(const PredictionUnit& pu, const ComponentID compID, const CompArea& chromaArea, int& a,
                        int& b, int& iShift);
  void predIntraChromaLM(const ComponentID compID, PelBuf& piPred, const PredictionUnit& pu,
                         const CompArea& chromaArea, int intraDir);

  // Combined inter/intra prediction.
  void geneIntrainterPred(const CodingUnit& cu);
  void geneWeightedPred(const ComponentID compID, PelBuf& pred, const PredictionUnit& pu, const Pel* srcBuf);
  void switchBuffer(const PredictionUnit& pu, ComponentID compID, PelBuf srcBuff, Pel* dst);

  // Matrix-based intra prediction.
  void initIntraMip(const PredictionUnit& pu);
  void predIntraMip(const ComponentID compID, PelBuf& piPred, const PredictionUnit& pu);

  // Palette run counters, palette reordering and the first-pass DPCM test.
  bool calCopyRun(CodingStructure& cs, Partitioner& partitioner, uint32_t startPos, uint32_t total, uint32_t& run,
                  ComponentID compBegin);
  bool calIndexRun(CodingStructure& cs, Partitioner& partitioner, uint32_t startPos, uint32_t total, uint32_t& run,
                   ComponentID compBegin);
  void reorderPLT(CodingStructure& cs, Partitioner& partitioner, ComponentID compBegin, uint32_t numComp);
  bool useDPCMForFirstPassIntraEstimation(const PredictionUnit& pu, const uint32_t& uiDirMode);

  const IntraPredSetup& getSetup() const { return m_setup; }
  const Pel*            getRefBuffer(ComponentID compID, bool filtered) const { return m_refBuffers[compID][filtered]; }
  // The intra part of a CIIP block, as geneIntrainterPred left it (stride = block width).
  const Pel*            getIntraInterBuf(ComponentID compID) const { return m_tmpPredBufs[compID]; }
  const Pel*            getLumaTemp(bool oneSided) const { return oneSided ? m_mdlmLumaTemp : m_lmLumaTemp; }
  void                  setPaletteScan(const ScanElement* scan) { m_paletteScan = scan; }

  void xFillReferenceSamples(const CPelBuf& recoBuf, Pel* refBufUnfiltered, const CompArea& area,
                             const CodingUnit& cu);
  void xFilterReferenceSamples(const Pel* refBufUnfiltered, Pel* refBufFiltered, const CompArea& area,
                               const SPS& sps, int multiRefIdx, int stride = 0);

  void xPredIntraPlanar(const CPelBuf& pSrc, PelBuf& pDst);
  Pel  xGetPredValDc(const CPelBuf& pSrc, const Size& dstSize);
  void xPredIntraDc(const CPelBuf& pSrc, PelBuf& pDst, const ChannelType channelType, const bool enableBoundaryFilter);
  void xPredIntraAng(const CPelBuf& pSrc, PelBuf& pDst, const ChannelType channelType, const ClpRng& clpRng);
  // The pure vertical or horizontal mode.
  void xPredIntraPure(const CPelBuf& pSrc, PelBuf& pDst, const ClpRng& clpRng);
  void xPredIntraBDPCM(const CPelBuf& pSrc, PelBuf& pDst, const uint32_t dirMode, const ClpRng& clpRng);

protected:
  Pel*     m_refBuffers[MAX_NUM_COMPONENT][2] = {};   // [component][unfiltered, filtered]
  PelBuf   m_ispCuRef[2];                             // [unfiltered, filtered] whole-CU arrays of an ISP CU
  PelBuf   m_ispSubRef[2];                            // [unfiltered, filtered] the current sub-partition
  uint32_t m_refBufferSize = REF_BUFFER_SIZE;
  Pel*     m_tmpPredBufs[MAX_NUM_COMPONENT] = {};     // [component] intra part of a CIIP block, stride = width
  uint32_t m_tmpPredBufSize = TMP_PRED_BUFFER_SIZE;
  IntraPredSetup        m_setup;
  Pel*                  m_lmLumaTemp   = nullptr;
  Pel*                  m_mdlmLumaTemp = nullptr;
  MatrixIntraPrediction m_matrixPredictor;
  ChromaFormat          m_chromaFormat  = NUM_CHROMA_FORMAT;
  int32_t               m_topRefLength  = 0;
  int32_t               m_leftRefLength = 0;
  const ScanElement*    m_paletteScan   = nullptr;
  // Samples of the down-sampled neighbour lines written for the current
  // block: [one-sided][above, left]. The model fit never reads beyond them.
  int m_lmLinesWritten[2][2] = {};
  // Units of one neighbourhood scan: two sides of twice the largest side in
  // units as narrow as one sample, plus the corner.
  static const int MAX_REF_UNITS = 4 * 2 * 128 + 1;
  // The neighbour availability found for the last Cb block: the Cr block of
  // the same area, prepared next, has the same neighbours in the same
  // channel.
  struct RefAvailability
  {
    const CodingUnit* cu = nullptr;   // none: nothing kept
    Area              area;
    int               totalUnits = 0;
    int               numAvail   = 0;
    // The one run of available units [runStart, runEnd) in path order, or
    // an empty run where the flags hold the availability.
    int               runStart   = 0;
    int               runEnd     = 0;
    bool              avail[MAX_REF_UNITS];
  };
  RefAvailability m_cbAvailability;
  // The final intra mode derived for the block being prepared, which its
  // prediction reads again.
  const PredictionUnit* m_modePu     = nullptr;
  ChannelType           m_modeChType = CHANNEL_TYPE_LUMA;
  uint32_t              m_mode       = 0;
  // The block it was derived for and the unit's signalled mode then: the
  // Cr block prepared right after the Cb block of the same area and unit
  // takes the mode derived for Cb.
  ComponentID           m_modeCompID = COMPONENT_Y;
  Area                  m_modeArea;
  uint32_t              m_modeSignalled = 0;

private:
  void xCheckBuffers() const;
};
