#include "support/PictureReconstructor.h"


PictureReconstructor::PictureReconstructor(const CtuParams& ps) : m_ps(ps)
{
  m_tools.create(*ps.sps, *ps.pps);
}

PictureReconstructor::~PictureReconstructor()
{
  m_tools.destroy();
}

void PictureReconstructor::reconstructSlice(CtuPicture& picture, const SliceCtus& slice)
{
  Picture& pic = picture.pic;
  pic.createTempBuffers(unsigned(m_ps.sps->m_maxCuWidth));
  picture.useSlice(*slice.slice);
  slice.slice->setPic(&pic);
  m_tools.setupSlice(*slice.slice);
  CodingStructure& cs      = picture.cs();
  const bool       history = slice.slice->getSliceType() != I_SLICE || m_ps.sps->sps_ibc_enabled_flag;
  for (unsigned addr: slice.ctuAddrs)
  {
    // The units' motion is derived again here, so the history candidates
    // start afresh on every CTU row of a brick as in the decoder, not with
    // what the writer left in them.
    if (history && wavefrontSavesAfter(pic, addr))
    {
      cs.hmvpCands.clear();
      cs.hmvpIbcCands.clear();
    }
    m_tools.m_cCuDecoder.decompressCtu(cs, picture.ctuArea(addr));
  }
}

CPelUnitBuf PictureReconstructor::filterPicture(CtuPicture& picture, Slice& lastSlice)
{
  CodingStructure& cs = picture.cs();
  cs.slice            = &lastSlice;
  m_tools.filterPicture(cs, lastSlice);
  return picture.pic.getRecoBuf();
}
