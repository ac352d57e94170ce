#pragma once
// Luma mapping with chroma scaling: the forward and inverse luma mapping
// tables of a slice's 16-segment model, the chroma residual scale of each bin,
// and the chroma scale of a transform unit taken from the reconstructed luma
// next to its 64x64 unit (cached per unit). Callers apply the tables.

#include "ParameterSets.h"
#include "Unit.h"

#include <cstdint>
#include <vector>

static const int LMCS_SCALE_FRAC_BITS = 11;   // 2048 = 1.0
static const int LMCS_UNIT_SCALE      = 1 << LMCS_SCALE_FRAC_BITS;

class Reshape
{
public:
  Reshape();
  ~Reshape() = default;

  // Sizes the tables for a luma bit depth; a later, different depth resizes them.
  void createDec(int bitDepth);
  void destroy() {}

  // Builds every table from the slice model.
  void constructReshaper();
  int  calculateChromaAdjVpduNei(TransformUnit& tu, const CompArea& lumaArea);
  int  calculateChromaAdj(Pel avgLuma) const;
  int  getPWLIdxInv(int lumaVal) const;
  void copySliceReshaperInfo(SliceReshapeInfo& dst, const SliceReshapeInfo& src) const;

  SliceReshapeInfo&       getSliceReshaperInfo() { return m_sliceInfo; }
  const SliceReshapeInfo& getSliceReshaperInfo() const { return m_sliceInfo; }
  void                    setSliceReshapeModelInfo(const SliceReshapeInfo& info) { m_sliceInfo = info; }
  bool                    getCTUFlag() const { return m_mapInterPred; }
  void                    setCTUFlag(bool flag) { m_mapInterPred = flag; }
  bool                    getRecReshaped() const { return m_recIsMapped; }
  void                    setRecReshaped(bool flag) { m_recIsMapped = flag; }
  void                    setModelUsable(bool flag) { m_modelUsable = flag; }
  void                    resetVPDUPos() { m_vpduX = m_vpduY = -1; }

  std::vector<Pel>&            getFwdLUT() { return m_forwardLut; }
  std::vector<Pel>&            getInvLUT() { return m_inverseLut; }
  const std::vector<Pel>&      getFwdLUT() const { return m_forwardLut; }
  const std::vector<Pel>&      getInvLUT() const { return m_inverseLut; }
  const std::vector<int>&      getChromaScaleLUT() const { return m_chromaScaleLut; }
  const std::vector<uint16_t>& getBinCodeWords() const { return m_binCodeWords; }
  const std::vector<Pel>&      getMappedPivots() const { return m_mappedPivots; }
  const std::vector<Pel>&      getInputPivots() const { return m_inputPivots; }
  const std::vector<int>&      getForwardScales() const { return m_forwardScales; }
  const std::vector<int>&      getInverseScales() const { return m_inverseScales; }
  int                          getLutSize() const { return m_lutSize; }

private:
  SliceReshapeInfo      m_sliceInfo;
  bool                  m_mapInterPred = false;
  bool                  m_recIsMapped  = false;
  std::vector<Pel>      m_inverseLut;
  std::vector<Pel>      m_forwardLut;
  std::vector<int>      m_chromaScaleLut;   // [bin]
  std::vector<uint16_t> m_binCodeWords;     // [bin]
  uint16_t              m_initCodeWord = 0;
  bool                  m_modelUsable  = true;
  std::vector<Pel>      m_mappedPivots;    // [bin boundary]
  std::vector<Pel>      m_inputPivots;     // [bin boundary]
  std::vector<int>      m_forwardScales;   // [bin]
  std::vector<int>      m_inverseScales;   // [bin]
  int                   m_lumaBitDepth    = 0;
  int                   m_lutSize         = 0;
  int                   m_vpduChromaScale = LMCS_UNIT_SCALE;
  int                   m_vpduX           = -1;
  int                   m_vpduY           = -1;
};
