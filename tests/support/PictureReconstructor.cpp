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
  for (unsigned addr: slice.ctuAddrs)
  {
    m_tools.m_cCuDecoder.decompressCtu(picture.cs(), picture.ctuArea(addr));
  }
}

CPelUnitBuf PictureReconstructor::filterPicture(CtuPicture& picture, Slice& lastSlice)
{
  CodingStructure& cs = picture.cs();
  cs.slice            = &lastSlice;
  m_tools.filterPicture(cs, lastSlice);
  return picture.pic.getRecoBuf();
}
