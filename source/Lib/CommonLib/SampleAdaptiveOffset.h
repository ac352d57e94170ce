#pragma once
// Sample adaptive offset of a decoded picture: resolution of the per-CTU
// parameters into the form that is applied (merges copied, offsets scaled),
// band and edge offsets CTU by CTU with the neighbour-availability and
// virtual-boundary rules, and the restoration of PCM and lossless samples.

#include "Buffer.h"
#include "SAOParams.h"

#include <vector>

class CodingStructure;
class PPS;
struct CodingUnit;

// Edge offsets of the samples xBegin .. xEnd - 1 of a row whose neighbours
// lie at a and b from each sample: offsets[class] added (the class 0 .. 4
// from the signs of the differences to the neighbours), clipped to
// [lo, hi].
typedef void SaoEdgeRowKernel(const Pel* src, Pel* res, ptrdiff_t a, ptrdiff_t b, int xBegin, int xEnd,
                              const int* offsets, int lo, int hi);

class SampleAdaptiveOffset
{
public:
  SampleAdaptiveOffset() = default;
  virtual ~SampleAdaptiveOffset();
  SampleAdaptiveOffset(const SampleAdaptiveOffset&)            = delete;
  SampleAdaptiveOffset& operator=(const SampleAdaptiveOffset&) = delete;

  // The CTU size and depth are accepted for the caller's convenience only.
  void create(int picWidth, int picHeight, ChromaFormat format, unsigned maxCUWidth, unsigned maxCUHeight,
              unsigned maxCUDepth, unsigned lumaBitShift, unsigned chromaBitShift);
  void destroy();

  // The inverse luma mapping table of the decoder's LMCS object; restored
  // luma samples of slices with LMCS go back through it. Not owned.
  void setInverseLut(std::vector<Pel>* inverseLut) { m_inverseLut = inverseLut; }

  // Resolves the parameters of the picture of cs (once per picture),
  // filters every CTU and restores PCM and lossless samples.
  void SAOProcess(CodingStructure& cs, SAOBlkParam* params);

  // Parameter resolution.
  void invertQuantOffsets(ComponentID comp, int type, int auxInfo, int* dst, const int* src) const;
  int  getMergeList(CodingStructure& cs, int ctuAddr, SAOBlkParam* params, SAOBlkParam* mergeList[2]) const;
  void reconstructBlkSAOParam(SAOBlkParam& param, SAOBlkParam* mergeList[2]) const;
  bool isCompSaoOn(ComponentID comp) const { return m_compSaoOn[comp]; }

  // Filtering.
  void offsetCTU(const UnitArea& area, const CPelUnitBuf& src, PelUnitBuf& res, SAOBlkParam& param,
                 CodingStructure& cs);
  static void offsetBlock(int bitDepth, const ClpRng& clpRng, int type, const int* offsets, const Pel* src, Pel* res,
                          int srcStride, int resStride, int width, int height, bool leftAvail, bool rightAvail,
                          bool aboveAvail, bool belowAvail, bool aboveLeftAvail, bool aboveRightAvail,
                          bool belowLeftAvail, bool belowRightAvail, bool crossedByVirtualBoundaries,
                          const int* horBoundaries, const int* verBoundaries, int numHorBoundaries,
                          int numVerBoundaries);
  // The scalar row kernel, and the vector one where the build holds it
  // (offsetBlock takes it while the vector kernels are enabled).
  static SaoEdgeRowKernel edgeOffsetRow;
#if ORVO_ENABLE_AVX2
  static SaoEdgeRowKernel edgeOffsetRowX86;
#endif
  void deriveLoopFilterBoundaryAvailibility(CodingStructure& cs, const Position& pos, bool& left, bool& right,
                                            bool& above, bool& below, bool& aboveLeft, bool& aboveRight,
                                            bool& belowLeft, bool& belowRight) const;
  static bool isCrossedByVirtualBoundaries(int x, int y, int width, int height, int& numHor, int& numVer,
                                           int* horPos, int* verPos, const PPS* pps);

protected:
  void xReconstructBlkSAOParams(CodingStructure& cs, SAOBlkParam* params);
  void xPCMLFDisableProcess(CodingStructure& cs);
  void xPCMCURestoration(CodingStructure& cs, const UnitArea& ctuArea);
  void xPCMSampleRestoration(CodingUnit& cu, ComponentID comp);

private:
  std::vector<Pel>* m_inverseLut                          = nullptr;
  int               m_offsetScaleLog2[MAX_NUM_COMPONENT]  = { 0, 0, 0 };   // [component]
  PelStorage        m_preSaoPic;
  int               m_numComponents                       = MAX_NUM_COMPONENT;
  bool              m_compSaoOn[MAX_NUM_COMPONENT]        = { false, false, false };   // [component]
};
