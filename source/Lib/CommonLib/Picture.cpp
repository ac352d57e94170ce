/*
 * Holds a decoded picture's storage and per-picture state: sample buffers by type, its coding
 * structure, brick map, slices, SEI messages, ALF coefficient copies, block hash table and splice
 * index. create allocates the reconstruction planes, plus the original ones when not decoding.
 * finalInit then binds the picture to its parameter sets; it reuses or builds the coding structure
 * and rebuilds the brick map, and it must come before allocateNewSlice, which hands each slice the
 * structure's SPS, PPS and APSs. Prediction and residual planes come and go through
 * createTempBuffers and destroyTempBuffers, and each call tells the structure to rebind its
 * picture buffers. destroy nulls every pointer it frees, so the destructor's second call finds
 * nothing left to release.
 */
#include "Picture.h"

#include "PreCalcValues.h"
#include "Slice.h"

#include <algorithm>
#include <climits>
#include <cstring>

// ---------------------------------------------------------------------------
// MCTSInfo
// ---------------------------------------------------------------------------

void MCTSInfo::init(CodingStructure* cs, int ctuAddr)
{
  // The area of the brick holding ctuAddr, clipped to the picture. With widthInCtus 10, CTUs of
  // 128, firstCtuAddr 23 and brick width 4: col 3, x 384, right min(896, lumaWidth), so a luma
  // width of 832 gives a width of 448.
  const PreCalcValues& pcv   = *cs->preCalc;
  const BrickMap&      map   = *cs->picture->brickMap;
  const Brick&         brick = map.bricks[map.getBrickIdxRsMap(uint32_t(ctuAddr))];
  const uint32_t       col   = brick.firstCtuAddr % pcv.widthInCtus;
  const uint32_t       row   = brick.firstCtuAddr / pcv.widthInCtus;
  const uint32_t       x     = col * pcv.ctuWidth;
  const uint32_t       y     = row * pcv.ctuHeight;
  const uint32_t       right  = std::min((col + brick.width) * pcv.ctuWidth, pcv.lumaWidth);
  const uint32_t       bottom = std::min((row + brick.height) * pcv.ctuHeight, pcv.lumaHeight);
  tileArea                    = Area(PosType(x), PosType(y), right - x, bottom - y);
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

Picture::Picture()
{
  // Zeroed so that filter sets never copied in read as zero.
  std::memset(alfFixedCoeffLuma, 0, sizeof(alfFixedCoeffLuma));
  std::memset(alfDefaultClipLuma, 0, sizeof(alfDefaultClipLuma));
  std::memset(alfApsCoeffLuma, 0, sizeof(alfApsCoeffLuma));
  std::memset(alfApsClipLuma, 0, sizeof(alfApsClipLuma));
  std::memset(alfCoeffChroma, 0, sizeof(alfCoeffChroma));
  std::memset(alfClipChroma, 0, sizeof(alfClipChroma));
}

// The owner calls destroy first; repeating it here releases whatever it
// forgot.
Picture::~Picture() { destroy(); }

void Picture::create(const ChromaFormat& chromaFormat, const Size& size, unsigned maxCUSize, unsigned margin_,
                     bool decoding)
{
  // The picture's own unit area is the whole luma size at the origin, in the given chroma format.
  static_cast<UnitArea&>(*this) = UnitArea(chromaFormat, Area(Position(0, 0), size));
  margin                        = margin_;
  m_ctuSize                     = maxCUSize;
  // The wrap-around reconstruction is made by extendPicBorder, and only when
  // the SPS enables wrap-around motion compensation: nothing else reads it.
  buffers[PIC_RECONSTRUCTION].create(chromaFormat, Y(), maxCUSize, margin, 32, true);
  // Only the encoder side needs the source planes.
  if (!decoding)
  {
    buffers[PIC_ORIGINAL].create(chromaFormat, Y());
    buffers[PIC_TRUE_ORIGINAL].create(chromaFormat, Y());
  }
  blockHashTable.clearAll();
}

void Picture::createTempBuffers(unsigned maxCUSize, bool clearPlanes, bool shown)
{
  // A picture that is not shown keeps no prediction or residual planes; its structure gets per-CTU
  // stages instead, and the CHECK throws when no structure is bound yet.
  if (!shown)
  {
    destroyTempBuffers();
    CHECK(cs == nullptr, "Picture without a coding structure");
    cs->createCtuStages(maxCUSize);
    return;
  }
  for (PictureType type: { PIC_PREDICTION, PIC_RESIDUAL })
  {
    // Units lie inside the picture: the planes end where it ends, not at
    // the end of its last CTUs.
    if (buffers[type].bufs.empty())
    {
      // Allocated on the first call only; later calls reuse the planes and at most clear them.
      buffers[type].create(chromaFormat, Area(Position(0, 0), Y().size()));
    }
    // Units that code no residual (skipped, palette) or predict nothing
    // leave these planes unwritten; what the analyzer shows of them must be
    // zero, never the samples of the picture decoded before into this buffer.
    if (clearPlanes)
    {
      for (PelBuf& plane: buffers[type].bufs)
      {
        plane.fill(0);
      }
    }
  }
  // Lets the structure pick up the planes just made.
  if (cs != nullptr)
  {
    cs->rebindPicBufs();
  }
}

void Picture::destroyTempBuffers()
{
  buffers[PIC_PREDICTION].destroy();
  buffers[PIC_RESIDUAL].destroy();
  // Lets the structure drop its views of the planes just released.
  if (cs != nullptr)
  {
    cs->rebindPicBufs();
  }
}

void Picture::destroy()
{
  for (PelStorage& buffer: buffers)
  {
    buffer.destroy();
  }
  blockHashTable.clearAll();
  if (cs != nullptr)
  {
    // The structure is destroyed before deletion and the pointer nulled, so a repeated destroy
    // skips it.
    cs->destroy();
    delete cs;
    cs = nullptr;
  }
  clearSliceBuffer();
  deleteSEIs(seiMessages);
  if (brickMap != nullptr)
  {
    brickMap->destroy();
    delete brickMap;
    brickMap = nullptr;
  }
  // delete[] of null does nothing, so nulling here makes a repeated call harmless for this array.
  delete[] spliceIdx;
  spliceIdx = nullptr;
}

void Picture::finalInit(const std::shared_ptr<const SPS>& sps, const std::shared_ptr<const PPS>& pps,
                        const std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& alfApss,
                        const std::shared_ptr<APS>& lmcsAps, bool motionPerCtu)
{
  // A reused picture drops the SEIs, slices and brick map of its earlier use.
  deleteSEIs(seiMessages);
  clearSliceBuffer();
  if (brickMap != nullptr)
  {
    brickMap->destroy();
    delete brickMap;
    brickMap = nullptr;
  }

  // A new structure's motion field is zero from its allocation.
  const bool clearMotion = cs != nullptr;
  if (cs != nullptr)
  {
    // A reused structure is reset rather than reallocated; its size stays that of the SPS it was
    // made under.
    cs->initStructData(INT_MAX, false, motionPerCtu);
  }
  else
  {
    // A new structure is sized to the SPS's largest picture.
    cs = new CodingStructure(g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool);
    cs->create(sps->chroma_format_idc,
               Area(0, 0, SizeType(sps->pic_width_max_in_luma_samples), SizeType(sps->pic_height_max_in_luma_samples)),
               true);
  }

  saoResolved = false;
  cs->picture = this;
  cs->slice   = nullptr;
  // A structure taken over from an earlier picture may have been made under
  // an SPS that the stream has replaced since: the slices bound next read it.
  cs->sps     = sps;
  cs->pps     = pps;
  cs->alfAps  = alfApss;
  cs->lmcsAps = lmcsAps;
  cs->bindPreCalc(pps->pcv);
  // Only a reused structure can carry an earlier picture's motion.
  if (clearMotion && motionPerCtu)
  {
    cs->clearMotionPerCtu();
  }

  // Rebuilt for every picture, since the tiling follows the SPS and PPS just bound.
  brickMap = new BrickMap();
  brickMap->create(*sps, *pps);

  // Made once, sized to the CTU count of the first PPS bound; later calls keep it.
  if (spliceIdx == nullptr)
  {
    createSpliceIdx(int(cs->preCalc->sizeInCtus));
  }
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

PelBuf Picture::getBuf(const CompArea& blk, const PictureType& type)
{
  // An invalid area yields an empty buffer rather than an index into the planes.
  return blk.valid() ? buffers[type].getBuf(blk) : PelBuf();
}

CPelBuf Picture::getBuf(const CompArea& blk, const PictureType& type) const
{
  return blk.valid() ? buffers[type].getBuf(blk) : CPelBuf();
}

PelUnitBuf Picture::getBuf(const UnitArea& unit, const PictureType& type)
{
  PelUnitBuf ret(chromaFormat, PelUnitBuf::UnitBufBuffers());
  // One buffer per component of the picture's format, in component order.
  for (uint32_t i = 0; i < getNumberValidComponents(chromaFormat); i++)
  {
    ret.bufs.push_back(getBuf(unit.blocks[i], type));
  }
  return ret;
}

CPelUnitBuf Picture::getBuf(const UnitArea& unit, const PictureType& type) const
{
  CPelUnitBuf ret(chromaFormat, CPelUnitBuf::UnitBufBuffers());
  for (uint32_t i = 0; i < getNumberValidComponents(chromaFormat); i++)
  {
    ret.bufs.push_back(getBuf(unit.blocks[i], type));
  }
  return ret;
}

PelBuf Picture::getBuf(const ComponentID compID, const PictureType& type) { return buffers[type].getBuf(compID); }

CPelBuf Picture::getBuf(const ComponentID compID, const PictureType& type) const
{
  return buffers[type].getBuf(compID);
}

const Pel* Picture::getOrigin(const PictureType& type, const ComponentID compID) const
{
  // The CHECK throws for an out-of-range component; the result is the plane's allocation start.
  CHECK(compID >= MAX_NUM_COMPONENT, "Invalid component " << int(compID));
  return buffers[type].allocatedPlanes[compID];
}

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

void Picture::xBindSlice(Slice& slice) const
{
  slice.setSPS(cs->sps);
  slice.setPPS(cs->pps);
  slice.setAlfAPSs(cs->alfAps);
  slice.setLmcsAPS(cs->lmcsAps);
}

void Picture::allocateNewSlice()
{
  // The first slice is only bound; each later one copies the previous slice's data and then
  // reinitialises it.
  slices.push_back(new Slice());
  Slice& slice = *slices.back();
  xBindSlice(slice);
  if (slices.size() >= 2)
  {
    slice.copySliceInfo(slices[slices.size() - 2]);
    slice.initSlice();
  }
}

Slice* Picture::swapSliceObject(Slice* slice, unsigned i)
{
  // The incoming slice is bound to the structure's parameter sets; the outgoing one is unbound and
  // returned, and the caller owns it from then on.
  CHECK(i >= slices.size(), "Slice index " << i << " beyond the picture's " << slices.size() << " slices");
  xBindSlice(*slice);
  Slice* old = slices[i];
  slices[i]  = slice;
  old->setSPS(nullptr);
  old->setPPS(nullptr);
  old->setAlfAPSs(std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>());
  old->setLmcsAPS(nullptr);
  return old;
}

void Picture::clearSliceBuffer()
{
  // The picture owns its slices and deletes them here.
  for (Slice* slice: slices)
  {
    delete slice;
  }
  slices.clear();
}

// ---------------------------------------------------------------------------
// Border extension
// ---------------------------------------------------------------------------

void Picture::xExtendPlane(const PelBuf& p, uint32_t mx, uint32_t my) const
{
  // Each row is padded left and right first, then the padded top and bottom rows are copied
  // outward, so the corners take the corner samples. The planes need at least mx columns and my
  // rows of margin.
  const int w = int(p.width);
  const int h = int(p.height);
  for (int y = 0; y < h; y++)
  {
    Pel* row = p.bufAt(0, y);
    std::fill_n(row - mx, mx, row[0]);
    std::fill_n(row + w, mx, row[w - 1]);
  }
  const size_t rowLen = size_t(w) + 2 * mx;
  for (uint32_t i = 1; i <= my; i++)
  {
    std::copy_n(p.bufAt(0, h - 1) - mx, rowLen, p.bufAt(0, h - 1 + int(i)) - mx);
  }
  for (uint32_t i = 1; i <= my; i++)
  {
    std::copy_n(p.bufAt(0, 0) - mx, rowLen, p.bufAt(0, -int(i)) - mx);
  }
}

void Picture::extendPicBorder()
{
  // Padding happens once per picture until borderExtended is cleared.
  if (borderExtended)
  {
    return;
  }
  const ChromaFormat fmt  = cs->area.chromaFormat;
  const bool         wrap = cs->sps != nullptr && cs->sps->sps_ref_wraparound_enabled_flag;
  // The wrap-around plane is allocated the first time a wrap-enabled SPS needs it and kept
  // afterwards.
  if (wrap && buffers[PIC_RECON_WRAP].bufs.empty())
  {
    buffers[PIC_RECON_WRAP].create(chromaFormat, Y(), m_ctuSize, margin, 32, true);
  }

  for (uint32_t c = 0; c < getNumberValidComponents(fmt); c++)
  {
    const ComponentID compID = ComponentID(c);
    const PelBuf      p      = buffers[PIC_RECONSTRUCTION].getBuf(compID);
    // The margin is scaled to the component: 4:2:0 with a margin of 16 gives 8 on each chroma
    // side.
    const uint32_t    mx     = margin >> getComponentScaleX(compID, fmt);
    const uint32_t    my     = margin >> getComponentScaleY(compID, fmt);
    if (p.width == 0 || p.height == 0)
    {
      continue;
    }
    xExtendPlane(p, mx, my);

    if (!wrap)
    {
      continue;
    }
    PelBuf pw = buffers[PIC_RECON_WRAP].getBuf(compID);
    // The copy starts from the padded plane; only its left and right margins are then rewritten.
    pw.copyFrom(p);
    const int64_t xoffset = int64_t(cs->sps->m_wraparoundOffset) >> getComponentScaleX(compID, fmt);
    const int     w       = int(pw.width);
    for (int y = 0; y < int(pw.height); y++)
    {
      Pel* row = pw.bufAt(0, y);
      for (int x = 0; x < int(mx); x++)
      {
        // Within the offset the margin wraps to the other side of the
        // picture; beyond it the edge sample repeats. Positions that would
        // fall outside the row repeat the edge as well.
        const bool inside = x < xoffset && xoffset <= w;
        row[-x - 1]       = inside ? row[-x - 1 + xoffset] : row[0];
        row[w + x]        = inside ? row[w + x - xoffset] : row[w - 1];
      }
    }
    const size_t rowLen = size_t(w) + 2 * mx;
    // Vertical copies come after the horizontal pass so that the wrapped margins reach the
    // corners.
    for (uint32_t i = 1; i <= my; i++)
    {
      std::copy_n(pw.bufAt(0, int(pw.height) - 1) - mx, rowLen, pw.bufAt(0, int(pw.height) - 1 + int(i)) - mx);
      std::copy_n(pw.bufAt(0, 0) - mx, rowLen, pw.bufAt(0, -int(i)) - mx);
    }
  }
  borderExtended = true;
}

// ---------------------------------------------------------------------------
// ALF copies and splice index
// ---------------------------------------------------------------------------

void Picture::copyFixedCoeffLuma(const short* src, int i)
{
  // Each copy checks its set index first; the CHECK throws when it is out of range.
  CHECK(i < 0 || i >= ALF_FIXED_FILTER_SETS, "Invalid fixed filter set " << i);
  std::copy_n(src, ALF_LUMA_SET_SIZE, alfFixedCoeffLuma[i]);
}

void Picture::copyDefaultClippLuma(const short* src) { std::copy_n(src, ALF_LUMA_SET_SIZE, alfDefaultClipLuma); }

void Picture::copyApsAlfLuma(const short* coeff, const short* clip, int i)
{
  CHECK(i < 0 || i >= MAX_NUM_APS_IDS, "Invalid luma APS entry " << i);
  std::copy_n(coeff, ALF_LUMA_SET_SIZE, alfApsCoeffLuma[i]);
  std::copy_n(clip, ALF_LUMA_SET_SIZE, alfApsClipLuma[i]);
}

void Picture::copyAlfParamChroma(const short* coeff, const short* clip, int i)
{
  CHECK(i < 0 || i >= MAX_NUM_ALF_ALTERNATIVES_CHROMA, "Invalid chroma alternative " << i);
  std::copy_n(coeff, MAX_NUM_ALF_CHROMA_COEFF, alfCoeffChroma[i]);
  std::copy_n(clip, MAX_NUM_ALF_CHROMA_COEFF, alfClipChroma[i]);
}

void Picture::addPictureToHashMapForInter()
{
  CHECK(slices.empty(), "Picture without slices");
  // Sizes come from the first slice's SPS maximum, not from the picture area; the CHECK throws
  // when there are no slices.
  const SPS&   sps = *slices[0]->getSPS();
  const int    w   = sps.pic_width_max_in_luma_samples;
  const int    h   = sps.pic_height_max_in_luma_samples;
  const size_t n   = size_t(w) * size_t(h);
  BitDepths    bitDepths;
  bitDepths.recon[CHANNEL_TYPE_LUMA]   = sps.bit_depth[CHANNEL_TYPE_LUMA];
  bitDepths.recon[CHANNEL_TYPE_CHROMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA];

  // Two ping-pong sets of hashes, and their flag arrays, each with one entry per luma position;
  // the char storage is read as bool through the pointers below.
  std::vector<uint32_t> hashStore[4];   // sets A (0, 1) and B (2, 3)
  std::vector<char>     sameStore[6];   // sets SA (0..2) and SB (3..5)
  uint32_t*             a[2];
  uint32_t*             b[2];
  bool*                 sa[3];
  bool*                 sb[3];
  for (int i = 0; i < 4; i++)
  {
    hashStore[i].assign(n, 0);
  }
  for (int i = 0; i < 6; i++)
  {
    sameStore[i].assign(n, 0);
  }
  for (int i = 0; i < 2; i++)
  {
    a[i] = hashStore[i].data();
    b[i] = hashStore[2 + i].data();
  }
  for (int i = 0; i < 3; i++)
  {
    sa[i] = reinterpret_cast<bool*>(sameStore[i].data());
    sb[i] = reinterpret_cast<bool*>(sameStore[3 + i].data());
  }

  blockHashTable.create(w, h);
  // The 2x2 hashes of the original picture go into set A.
  blockHashTable.generateBlock2x2HashValue(getOrigBuf(), w, h, bitDepths, a, sa);
  // Each block size is built from the one below, alternating between the
  // two sets.
  int size = 4;
  // Sizes 4, 8, 16, 32 and 64: even steps read A and write B, odd steps read B and write A, so
  // size 64 lands in B. Each size is added to the table from the set just written.
  for (int step = 0; step < 5; step++, size *= 2)
  {
    uint32_t** in     = step % 2 == 0 ? a : b;
    uint32_t** out    = step % 2 == 0 ? b : a;
    bool**     inSame = step % 2 == 0 ? sa : sb;
    bool**     outSame = step % 2 == 0 ? sb : sa;
    blockHashTable.generateBlockHashValue(w, h, size, size, in, out, inSame, outSame);
    blockHashTable.addToHashMapByRowWithPrecalData(out, outSame[2], w, h, size, size);
  }
  blockHashTable.setFilled(true);
}

void Picture::createSpliceIdx(int nums)
{
  // Entries start at zero; a negative count allocates nothing and leaves ctuCount negative.
  delete[] spliceIdx;
  ctuCount  = nums;
  spliceIdx = new int[size_t(std::max(nums, 0))]();
}

// True once a quarter of the CTUs hold a nonzero entry: with 100 CTUs, 25 gives true and 24 false.
// Without any CTUs it is always true.
bool Picture::getSpliceFull() const
{
  if (ctuCount <= 0)
  {
    return true;
  }
  int count = 0;
  for (int i = 0; i < ctuCount; i++)
  {
    count += spliceIdx[i] != 0 ? 1 : 0;
  }
  return double(count) >= double(ctuCount) * 0.25;
}
