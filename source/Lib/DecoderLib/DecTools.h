#pragma once
// The decoding tools of one picture format: prediction, residual, coding-unit
// reconstruction and in-loop filters, set up together for the decoder and for
// anything else that must reconstruct a picture exactly as it does.

#include "DecCu.h"

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/InterPrediction.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/LoopFilter.h"
#include "CommonLib/RdCost.h"
#include "CommonLib/Reshape.h"
#include "CommonLib/SampleAdaptiveOffset.h"
#include "CommonLib/TrQuant.h"

class DecTools
{
public:
  DecTools() = default;
  DecTools(const DecTools&)            = delete;
  DecTools& operator=(const DecTools&) = delete;

  // Sizes and binds every tool for pictures of the sets' format.
  void create(const SPS& sps, const PPS& pps);
  void destroy();
  // The slice's scaling lists and luma-mapping model.
  void setupSlice(const Slice& slice);
  // Inverse luma mapping, deblocking, refined motion, SAO and ALF over the
  // whole picture of cs, in this order; the last slice decides what runs.
  void filterPicture(CodingStructure& cs, const Slice& lastSlice);

  IntraPrediction      m_cIntraPred;
  InterPrediction      m_cInterPred;
  TrQuant              m_cTrQuant;
  DecCu                m_cCuDecoder;
  LoopFilter           m_cLoopFilter;
  SampleAdaptiveOffset m_cSAO;
  AdaptiveLoopFilter   m_cALF;
  Reshape              m_cReshaper;
  RdCost               m_cRdCost;

private:
  void xSetupScalingList(const Slice& slice);
  void xSetupReshaper(const Slice& slice);
};
