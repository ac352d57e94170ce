/*
 * Computes the expected reconstruction of a written picture with DecTools. reconstructSlice binds
 * the slice to the picture and runs the CU decoder over each of its CTUs. filterPicture, or
 * deblock, sao and alf one at a time, then runs the in-loop filters with the last slice set on the
 * coding structure. m_ps is held by reference, so the CtuParams must outlive the reconstructor.
 */
#include "support/PictureReconstructor.h"

#include "CommonLib/PreCalcValues.h"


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
  // The temporary buffers are sized by the SPS's largest CU width before any CTU is decoded.
  pic.createTempBuffers(unsigned(m_ps.sps->m_maxCuWidth));
  picture.useSlice(*slice.slice);
  slice.slice->setPic(&pic);
  m_tools.setupSlice(*slice.slice);
  CodingStructure& cs    = picture.cs();
  const bool       inter = slice.slice->getSliceType() != I_SLICE;
  for (unsigned addr: slice.ctuAddrs)
  {
    // The motion history starts empty at each CTU row of a brick, as in the
    // slice decoder.
    const Brick& brick = pic.brickMap->bricks[pic.brickMap->getBrickIdxRsMap(addr)];
    // A CTU starts a brick row when its column (addr modulo the picture width in CTUs) equals the
    // brick's first column. Intra-only slices without IBC skip the reset.
    if (addr % cs.preCalc->widthInCtus == brick.firstColumn && (inter || m_ps.sps->sps_ibc_enabled_flag))
    {
      cs.hmvpCands.clear();
      cs.hmvpIbcCands.clear();
      cs.resetIbcBuffer = true;
    }
    if (inter)
    {
      // Only inter slices set up this per-CTU state before decoding.
      pic.mctsInfo.init(&cs, int(addr));
    }
    m_tools.m_cCuDecoder.decompressCtu(cs, picture.ctuArea(addr));
  }
}

CPelUnitBuf PictureReconstructor::filterPicture(CtuPicture& picture, Slice& lastSlice)
{
  CodingStructure& cs = picture.cs();
  // The filters read their slice-level switches through cs.slice, so it must name the last slice
  // before filtering.
  cs.slice            = &lastSlice;
  m_tools.filterPicture(cs, lastSlice);
  return picture.pic.getRecoBuf();
}

void PictureReconstructor::deblock(CtuPicture& picture, Slice& lastSlice)
{
  picture.cs().slice = &lastSlice;
  m_tools.m_cLoopFilter.loopFilterPic(picture.cs());
}

void PictureReconstructor::sao(CtuPicture& picture)
{
  m_tools.m_cSAO.SAOProcess(picture.cs(), picture.pic.saoParams[0].data());
}

void PictureReconstructor::alf(CtuPicture& picture) { m_tools.m_cALF.ALFProcess(picture.cs()); }
