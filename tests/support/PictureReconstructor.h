#pragma once
// Test support: the expected reconstruction of a written picture, computed
// from the units the CtuStreamWriter built into its own picture (never from
// the bits it wrote) with the library's own stages in the decoder's order:
// the coding units of every CTU of each slice, then the inverse luma
// mapping, deblocking, SAO and ALF over the whole picture.

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/InterPrediction.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/LoopFilter.h"
#include "CommonLib/RdCost.h"
#include "CommonLib/Reshape.h"
#include "CommonLib/SampleAdaptiveOffset.h"
#include "CommonLib/TrQuant.h"
#include "DecoderLib/DecCu.h"
#include "support/CtuStream.h"

class PictureReconstructor
{
public:
  // Tools for pictures of the sets' format.
  explicit PictureReconstructor(const CtuParams& ps);
  ~PictureReconstructor();
  PictureReconstructor(const PictureReconstructor&)            = delete;
  PictureReconstructor& operator=(const PictureReconstructor&) = delete;

  // The coding units of a slice just written into the writer's picture.
  void reconstructSlice(CtuPicture& picture, const SliceCtus& slice);
  // The in-loop filters over the picture once all its slices are
  // reconstructed; the last slice decides what runs. Returns the picture.
  CPelUnitBuf filterPicture(CtuPicture& picture, Slice& lastSlice);

private:
  const CtuParams&     m_ps;
  IntraPrediction      m_intraPred;
  InterPrediction      m_interPred;
  TrQuant              m_trQuant;
  DecCu                m_cuDecoder;
  LoopFilter           m_loopFilter;
  SampleAdaptiveOffset m_sao;
  AdaptiveLoopFilter   m_alf;
  Reshape              m_reshaper;
  RdCost               m_rdCost;
};
