// The two refinements of bi-prediction: bi-directional optical flow (BDOF)
// on 4x4 luma blocks, and decoder-side vector refinement (DMVR) with its
// bilinear search, parabolic sub-sample step and padded final prediction.

#include "CodingStructure.h"
#include "InterPrediction.h"
#include "MCTSHelper.h"
#include "MergeTools.h"
#include "PelBufferOps.h"
#include "RdCost.h"
#include "Slice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
const char* const INTER_PREDICTION_PATH = "../source/Lib/CommonLib/InterPrediction";
// Marks a search cost that has not been computed yet. xBIPMVRefine fills only the slots that still
// hold it, so the centre cost that xProcessDMVR stores beforehand keeps its biased value.
const uint64_t    DMVR_COST_UNSET       = std::numeric_limits<uint64_t>::max();
// The zero offset's slot in the search table. xProcessDMVR reaches its neighbours with steps of 1
// and 5, so it reads the table as rows of five.
const int         DMVR_CENTRE           = DMVR_NUM_OFFSETS / 2;
// An offset of this size on either axis leaves the sub-sample step out. In rows of five, a
// neighbour past that edge would wrap into another row or fall outside the table.
const int         DMVR_EDGE             = 2 * 16;   // a search offset of 2 samples in 1/16 sample

// |num| / den in eighths of a sample, three bits by long division, with the
// sign of num; den > 0 and |num| < 16 den.
int divideToEighths(int64_t num, int64_t den)
{
  // The three tests compare against 8 den, 4 den and 2 den with weights 4, 2 and 1, so the
  // magnitude is floor(|num| / (2 den)), at most 7 under the precondition. For example, num 64 and
  // den 8 give 4.
  int64_t rest   = std::abs(num);
  int64_t d8     = den * 8;
  int     result = 0;
  for (int bit = 2; bit >= 0; bit--, d8 >>= 1)
  {
    if (rest >= d8)
    {
      result |= 1 << bit;
      rest -= d8;
    }
  }
  return num < 0 ? -result : result;
}

// Fits a parabola through three costs at -1, 0 and +1 and returns its vertex in the units of the
// vector offset. A flat curve gives 0, and a tie with one neighbour gives half a step toward it.
// For example, before 10, centre 4 and after 6 give den 8 and num 64, so the result is 4, toward
// the after side.
int parabolaMinimum(int64_t before, int64_t centre, int64_t after)
{
  const int64_t den = before + after - 2 * centre;
  if (den == 0)
  {
    return 0;
  }
  if (before == centre)
  {
    return -8;
  }
  if (after == centre)
  {
    return 8;
  }
  return divideToEighths(16 * (before - after), den);
}

// More than one valid component means chroma planes exist; a single luma plane gives false.
bool hasChroma(ChromaFormat fmt) { return getNumberValidComponents(fmt) > 1; }

// Shift from a vector to whole samples of a component: chroma counts in
// half luma steps in both directions whenever the format subsamples it.
int dmvrVectorShift(ComponentID compID, ChromaFormat fmt)
{
  // For example, a luma vector of 40 gives 40 >> 4 = 2 whole samples, and a 4:2:0 chroma vector of
  // 40 gives 40 >> 5 = 1.
  return 4 + (isChroma(compID) && fmt != CHROMA_444 ? 1 : 0);
}
}   // namespace

// costs[0] is the centre, [1] and [3] its left and right neighbours, [2] and [4] its upper and
// lower ones, matching the order xProcessDMVR builds. offset[0] is horizontal and offset[1]
// vertical, both in 1/16 sample.
void xSubPelErrorSrfc(const uint64_t* costs, int* offset)
{
  offset[0] = parabolaMinimum(int64_t(costs[1]), int64_t(costs[0]), int64_t(costs[3]));
  offset[1] = parabolaMinimum(int64_t(costs[2]), int64_t(costs[0]), int64_t(costs[4]));
}

// ---------------------------------------------------------------------------
// Bi-directional optical flow
// ---------------------------------------------------------------------------

void InterPrediction::applyBiOptFlow(const PredictionUnit& pu, const CPelUnitBuf&, const CPelUnitBuf&, const int&,
                                     const int&, PelUnitBuf& yuvDst, const BitDepths& clipBitDepths)
{
  // The source arguments are not read. The two list predictions come from m_filterTemp[2] and [3],
  // laid out with a two-sample border on every side.
  PelBuf&   dst      = yuvDst.bufs[COMPONENT_Y];
  const int width    = int(dst.width);
  const int height   = int(dst.height);
  const int bitDepth = clipBitDepths.recon[CHANNEL_TYPE_LUMA];
  CHECK(width > BDOF_MAX_SIDE || height > BDOF_MAX_SIDE || width % 4 != 0 || height % 4 != 0,
        "Optical flow block " << width << "x" << height << " is not a grid of 4x4 blocks within 16x16");
  CHECK(bitDepth < 8 || bitDepth > 14, "Optical flow needs a bit depth from 8 to 14, not " << bitDepth);
  // Two extra samples on each side. For example, width 16 gives stride 20, and the block starts at
  // offset 42, two rows and two columns in.
  const int  stride = width + 4;
  const int  origin = 2 * stride + 2;
  g_pelBufOP.bdofBlock(m_filterTemp[2][0] + origin, m_filterTemp[3][0] + origin, stride, dst.buf, dst.stride, width,
                       height, bitDepth, pu.cu->slice->clpRng(COMPONENT_Y));
}

bool InterPrediction::xCalcBiPredSubBlkDist(const PredictionUnit& pu, const Pel* pYuvSrc0, int src0Stride,
                                            const Pel* pYuvSrc1, int src1Stride, const BitDepths& clipBitDepths)
{
  // Fills m_bdofBlkDist with one 4x4 distortion per block in raster order and sets both thresholds
  // for later use. It returns whether the whole unit's distortion reaches the unit threshold.
  const int width    = int(pu.lwidth());
  const int height   = int(pu.lheight());
  const int bitDepth = clipBitDepths.recon[CHANNEL_TYPE_LUMA];
  CHECK(m_rdCost == nullptr, "No distortion measure was given to the inter prediction");
  CHECK(width > MAX_CU_SIZE_INTER || height > MAX_CU_SIZE_INTER, "Block too large for the 4x4 distortion table");
  CHECK(bitDepth < 8 || bitDepth > 16, "Unsupported bit depth " << bitDepth);
  // The scaling keeps the unit threshold at 64 per sample across depths. Depth 8 gives shift 6, so
  // 32·wh << 1. Depth 10 gives shift 4, so 128·wh >> 1. Depth 12 gives shift 2, so 512·wh >> 3.
  // All three come to 64·wh, and the block threshold comes to 2048.
  const int shift        = std::max(2, 14 - bitDepth);
  m_bdofPuDistThreshold  = uint64_t(width * height) * uint64_t(32 << (bitDepth - 8));
  m_bdofBlkDistThreshold = uint64_t(1024) << (bitDepth - 8);
  if (shift < 6)
  {
    m_bdofPuDistThreshold >>= 5 - shift;
    m_bdofBlkDistThreshold >>= 5 - shift;
  }
  else
  {
    m_bdofPuDistThreshold <<= shift - 5;
    m_bdofBlkDistThreshold <<= shift - 5;
  }

  uint64_t  total = 0;
  int       idx   = 0;
  DistParam dp;
  for (int y = 0; y < height; y += 4)
  {
    for (int x = 0; x < width; x += 4, idx++)
    {
      m_rdCost->setDistParam(dp, pYuvSrc0 + y * src0Stride + x, pYuvSrc1 + y * src1Stride + x, src0Stride, src1Stride,
                             bitDepth, COMPONENT_Y, 4, 4, 0, 1, false, true);
      // The table index runs in raster order of 4x4 blocks; the size check above keeps it inside
      // the table.
      m_bdofBlkDist[idx] = dp.distFunc(dp);
      total += m_bdofBlkDist[idx];
    }
  }
  return total >= m_bdofPuDistThreshold;
}

// ---------------------------------------------------------------------------
// Decoder-side motion vector refinement
// ---------------------------------------------------------------------------

uint64_t InterPrediction::xDMVRCost(int bitDepth, const Pel* pOrg, int refStrideOrg, const Pel* pRef, int refStride,
                                    int width, int height)
{
  CHECK(m_rdCost == nullptr, "No distortion measure was given to the inter prediction");
  DistParam dp;
  m_rdCost->setDistParam(dp, pOrg, pRef, refStrideOrg, refStride, bitDepth, COMPONENT_Y, width, height, 1, 1, false,
                         false);
  // Every search cost passes through this halving, so costs compare with each other and with the
  // sample-count thresholds in xProcessDMVR on one scale.
  return dp.distFunc(dp) >> 1;
}

void InterPrediction::xBIPMVRefine(int bd, Pel* pRefL0, Pel* pRefL1, uint64_t& minCost, int16_t* deltaMV,
                                   uint64_t* pSADsArray, int width, int height)
{
  // The stride is set by xProcessDMVR before the search. The offsets are whole samples of the
  // bilinear predictions, applied by pointer arithmetic.
  const int stride = m_dmvrPredStride;
  for (int i = 0; i < DMVR_NUM_OFFSETS; i++)
  {
    const int x = m_dmvrSearchOffsets[i].hor;
    const int y = m_dmvrSearchOffsets[i].ver;
    uint64_t& cost = pSADsArray[i];
    if (cost == DMVR_COST_UNSET)
    {
      // List 0 moves by the offset, list 1 by its mirror.
      cost = xDMVRCost(bd, pRefL0 + y * stride + x, stride, pRefL1 - y * stride - x, stride, width, height);
    }
    // A strict test: on a tie the earlier offset, or the incoming centre cost, wins. deltaMV stays
    // untouched if nothing beats minCost.
    if (cost < minCost)
    {
      minCost    = cost;
      deltaMV[0] = int16_t(x);
      deltaMV[1] = int16_t(y);
    }
  }
}

void InterPrediction::xPrefetch(PredictionUnit& pu, PelUnitBuf& padBuf, RefPicList refId, bool forLuma)
{
  const ChromaFormat fmt = pu.chromaFormat;
  // A chroma request on a luma-only format copies nothing.
  if (!forLuma && !hasChroma(fmt))
  {
    return;
  }
  const SPS&        sps    = *pu.cs->sps;
  const CodingUnit& cu     = *pu.cu;
  const Picture*    refPic = cu.slice->getRefPic(refId, pu.refIdx[refId]);
  CHECK(refPic == nullptr, "No reference picture for list " << int(refId));
  // One call covers luma alone or both chroma planes.
  const ComponentID first = forLuma ? COMPONENT_Y : COMPONENT_Cb;
  const ComponentID last  = forLuma ? COMPONENT_Y : COMPONENT_Cr;
  for (int c = first; c <= last; c++)
  {
    const ComponentID compID = ComponentID(c);
    const int         shift  = dmvrVectorShift(compID, fmt);
    const int         reach  = isLuma(compID) ? 3 : 1;   // samples the filter reaches before a block
    const int         taps   = isLuma(compID) ? NTAPS_LUMA : NTAPS_CHROMA;
    // The vector moves back by the filter reach so the window starts at the first tap. For
    // example, luma hor 100 minus 3 << 4 = 48 gives 52, which is 3 whole samples.
    Mv                mv(pu.mv[refId].hor - (reach << shift), pu.mv[refId].ver - (reach << shift));
    bool              wrapRef = false;
    // The wrapping clip reports whether the wrapped reference applies, and that result is passed
    // to xCheckReferenceWindow.
    if (sps.sps_ref_wraparound_enabled_flag)
    {
      wrapRef = wrapClipMv(mv, pu.lumaPos(), pu.lumaSize(), &sps);
    }
    else
    {
      clipMv(mv, cu.lumaPos(), cu.lumaSize(), sps);
    }
    const CompArea& blk = pu.blocks[compID];
    const CompArea  window(compID, fmt, blk.offset(mv.hor >> shift, mv.ver >> shift),
                           Size(blk.width + SizeType(taps - 1), blk.height + SizeType(taps - 1)));
    const CPelBuf ref   = xCheckReferenceWindow(*refPic, window, wrapRef, 0, 0);
    const PelBuf& plane = padBuf.bufs[compID];
    // The window lands two samples in from the plane's corner, leaving a margin that xPad fills
    // for moves of up to two samples.
    g_pelBufOP.copyBuffer(ref.buf, ref.stride, plane.bufAt(2, 2), plane.stride, int(window.width),
                          int(window.height));
  }
}

void InterPrediction::xPad(PredictionUnit& pu, PelUnitBuf& padBuf, RefPicList)
{
  const ChromaFormat fmt = pu.chromaFormat;
  // Pads the prefetched windows of all planes. Luma and 4:4:4 chroma get two samples, and
  // subsampled chroma one, since a two-sample luma move is one chroma sample there.
  const int          num = hasChroma(fmt) ? 3 : 1;
  for (int c = 0; c < num; c++)
  {
    const ComponentID compID = ComponentID(c);
    const CompArea&   blk    = pu.blocks[compID];
    const int         taps   = isLuma(compID) ? NTAPS_LUMA : NTAPS_CHROMA;
    const int         pad    = isLuma(compID) || fmt == CHROMA_444 ? 2 : 1;
    const PelBuf&     plane  = padBuf.bufs[compID];
    g_pelBufOP.padding(plane.bufAt(2, 2), plane.stride, int(blk.width) + taps - 1, int(blk.height) + taps - 1, pad);
  }
}

void InterPrediction::xinitMC(PredictionUnit& pu, const ClpRngs& clpRngs)
{
  const CodingUnit& cu = *pu.cu;
  // Two extra samples on each side let the search read offsets of up to ±2 from the same
  // prediction. A 16x16 sub-block gives 20x20, matching m_dmvrPredStride = dx + 4.
  const int         w  = int(pu.lwidth()) + 4;
  const int         h  = int(pu.lheight()) + 4;
  for (int list = 0; list < 2; list++)
  {
    const RefPicList eList  = RefPicList(list);
    const Picture*   refPic = cu.slice->getRefPic(eList, pu.refIdx[list]);
    CHECK(refPic == nullptr, "No reference picture for list " << list);
    Mv mv = pu.mv[list];
    // Each list's bilinear luma prediction is built from the prefetched padded plane, not the
    // picture.
    clipMv(mv, cu.lumaPos(), cu.lumaSize(), *pu.cs->sps);
    PelUnitBuf    pred(pu.chromaFormat, PelBuf(list == 0 ? m_dmvrPredL0 : m_dmvrPredL1, m_dmvrPredStride,
                                               SizeType(w), SizeType(h)));
    const PelBuf& pad = (list == 0 ? m_dmvrPadBufL0 : m_dmvrPadBufL1).bufs[COMPONENT_Y];
    // Three in from the padded origin: the bilinear block starts two samples
    // before the sub-block and reads prefetched samples only.
    xPredInterBlk(COMPONENT_Y, pu, refPic, mv, pred, true, clpRngs.comp[COMPONENT_Y], false, false, unsigned(w),
                  unsigned(h), true, pad.bufAt(3, 3), pad.stride);
  }
}

void InterPrediction::xFinalPaddedMCForDMVR(PredictionUnit& pu, PelUnitBuf& pcYuvSrc0, PelUnitBuf& pcYuvSrc1,
                                            PelUnitBuf& pcPad0, PelUnitBuf& pcPad1, const bool bioApplied,
                                            const Mv* startMv, bool blockMoved)
{
  const CodingUnit&  cu    = *pu.cu;
  const Slice&       slice = *cu.slice;
  const ChromaFormat fmt   = pu.chromaFormat;
  const int          num   = hasChroma(fmt) ? 3 : 1;
  for (int list = 0; list < 2; list++)
  {
    // Runs per list, before that list's prediction.
    m_refListIdx             = list;
    const RefPicList eList   = RefPicList(list);
    const Picture*   refPic  = slice.getRefPic(eList, pu.refIdx[list]);
    CHECK(refPic == nullptr, "No reference picture for list " << list);
    const Mv& refined = pu.mv[list];
    Mv        mv      = refined;
    clipMv(mv, cu.lumaPos(), cu.lumaSize(), *pu.cs->sps);
    // The start vector, not the refined one, is checked against the tile; a failure is printed and
    // thrown.
    if (g_mctsDecCheckEnabled && !MCTSHelper::checkMvForMCTSConstraint(pu, startMv[list], MV_PRECISION_INTERNAL))
    {
      const Area& tile = pu.cs->picture->mctsInfo.tileArea;
      std::printf("Attempt an access over tile boundary at block %d,%d %d,%d with MV %d,%d (in Tile TL: %d,%d BR: "
                  "%d,%d)\n",
                  pu.lx(), pu.ly(), int(pu.lwidth()), int(pu.lheight()), startMv[list].hor, startMv[list].ver,
                  tile.x, tile.y, tile.x + int(tile.width) - 1, tile.y + int(tile.height) - 1);
      THROW_AT("xFinalPaddedMCForDMVR", INTER_PREDICTION_PATH, 2307, "MCTS constraint failed!");
    }
    PelUnitBuf& dst = list == 0 ? pcYuvSrc0 : pcYuvSrc1;
    PelUnitBuf& pad = list == 0 ? pcPad0 : pcPad1;
    for (int c = 0; c < num; c++)
    {
      const ComponentID compID = ComponentID(c);
      Pel*              src    = nullptr;
      int               stride = 0;
      // Chroma reads the padded planes only when the block moved, because xProcessDMVR prefetches
      // chroma only then. Otherwise no source buffer is passed.
      if (isLuma(compID) || blockMoved)
      {
        const int shift  = dmvrVectorShift(compID, fmt);
        // Whole-sample move of the refinement in this component. For example, start hor 36 and
        // refined 56 in luma give 3 − 2 = 1. The arithmetic shift floors negative vectors.
        const int deltaX = (refined.hor >> shift) - (startMv[list].hor >> shift);
        const int deltaY = (refined.ver >> shift) - (startMv[list].ver >> shift);
        CHECK_AT(std::abs(deltaX) > 2 || std::abs(deltaY) > 2, "xFinalPaddedMCForDMVR", INTER_PREDICTION_PATH, 2333,
                 "not expected DMVR movement");
        // e matches the filter reach used by xPrefetch, and 2 is its copy margin, so delta 0
        // points at the block's first tap.
        const int     e     = isLuma(compID) ? 3 : 1;
        const PelBuf& plane = pad.bufs[compID];
        src                 = plane.bufAt(2 + e + deltaX, 2 + e + deltaY);
        stride              = plane.stride;
      }
      xPredInterBlk(compID, pu, refPic, mv, dst, true, slice.clpRng(compID), bioApplied, false, 0, 0, false, src,
                    stride);
    }
  }
}

// Splits the unit into sub-blocks of at most DMVR_SUBBLOCK_SIZE. For each one, it prefetches luma,
// builds bilinear predictions and runs the integer search and the parabolic step. It stores the
// offset, prefetches and pads chroma if moved, then predicts both lists with mirrored vectors and
// averages into the destination.
void InterPrediction::xProcessDMVR(PredictionUnit& pu, PelUnitBuf& pcYuvDst, const ClpRngs& clpRngs,
                                   const bool bioApplied)
{
  const ChromaFormat fmt      = pu.chromaFormat;
  const int          puWidth  = int(pu.lwidth());
  const int          puHeight = int(pu.lheight());
  const int          dx       = std::min(puWidth, DMVR_SUBBLOCK_SIZE);
  const int          dy       = std::min(puHeight, DMVR_SUBBLOCK_SIZE);
  const int          bitDepth = clpRngs.comp[COMPONENT_Y].bd;
  // The unit's own vectors stay the origin of every sub-block; sub-block vectors are rebuilt from
  // them.
  const Mv           startMv[2] = { pu.mv[0], pu.mv[1] };
  m_dmvrPredStride              = dx + 4;

  // Views of the sub-block size over the prefetch planes and the list
  // predictions; every sub-block reuses them.
  const UnitArea firstSub(fmt, Area(pu.lx(), pu.ly(), SizeType(dx), SizeType(dy)));
  m_dmvrPadBufL0 = PelUnitBuf(fmt, PelUnitBuf::UnitBufBuffers());
  m_dmvrPadBufL1 = PelUnitBuf(fmt, PelUnitBuf::UnitBufBuffers());
  PelUnitBuf src0(fmt, PelUnitBuf::UnitBufBuffers());
  PelUnitBuf src1(fmt, PelUnitBuf::UnitBufBuffers());
  for (size_t c = 0; c < pcYuvDst.bufs.size(); c++)
  {
    const CompArea& blk = firstSub.blocks[c];
    // Leaves room for the prefetched window (block plus taps − 1) and the two-sample margins. For
    // luma that is width + 7 + 4, within width + 12.
    const int       padStride = int(blk.width) + 12;
    m_dmvrPadBufL0.bufs.push_back(PelBuf(m_dmvrRefSamplesL0[c], padStride, blk.width, blk.height));
    m_dmvrPadBufL1.bufs.push_back(PelBuf(m_dmvrRefSamplesL1[c], padStride, blk.width, blk.height));
    src0.bufs.push_back(PelBuf(m_listPred[0][c], int(blk.width), blk.width, blk.height));
    src1.bufs.push_back(PelBuf(m_listPred[1][c], int(blk.width), blk.width, blk.height));
  }
  BitDepths bitDepths;
  bitDepths.recon[CHANNEL_TYPE_LUMA]   = pu.cs->sps->bit_depth[CHANNEL_TYPE_LUMA];
  bitDepths.recon[CHANNEL_TYPE_CHROMA] = pu.cs->sps->bit_depth[CHANNEL_TYPE_CHROMA];

  const int      stride = m_dmvrPredStride;
  // Points at the zero-offset position of each (dx+4)x(dy+4) bilinear prediction, so offsets of ±2
  // stay inside.
  Pel* const     l0     = m_dmvrPredL0 + 2 * stride + 2;
  Pel* const     l1     = m_dmvrPredL1 + 2 * stride + 2;
  // Sample-count thresholds: the search runs only when the biased centre cost reaches one per
  // sample, and BDOF only when the final cost reaches two per sample.
  const uint64_t area   = uint64_t(dx) * uint64_t(dy);
  int            n      = 0;
  // One sub-unit for all sub-blocks: its copy of the unit's refinement
  // offsets is taken once.
  PredictionUnit subPu;
  for (int y = 0; y < puHeight; y += dy)
  {
    for (int x = 0; x < puWidth; x += dx, n++)
    {
      static_cast<UnitArea&>(subPu) = UnitArea(fmt, Area(pu.lx() + x, pu.ly() + y, SizeType(dx), SizeType(dy)));
      subPu        = pu;
      subPu.cu     = pu.cu;
      subPu.cs     = pu.cs;
      subPu.chType = pu.chType;

      xPrefetch(subPu, m_dmvrPadBufL0, REF_PIC_LIST_0, true);
      xPrefetch(subPu, m_dmvrPadBufL1, REF_PIC_LIST_1, true);
      xinitMC(subPu, clpRngs);

      // Resets the costs so each sub-block computes its own.
      std::fill(m_dmvrSadArray, m_dmvrSadArray + DMVR_NUM_OFFSETS, DMVR_COST_UNSET);
      int16_t        delta[2] = { 0, 0 };
      // The centre is favoured by a quarter of its cost.
      const uint64_t centre   = xDMVRCost(bitDepth, l0, stride, l1, stride, dx, dy);
      // For example, a centre cost of 1000 gives 750. With a 16x16 sub-block (area 256), the
      // search runs.
      uint64_t       minCost  = centre - (centre >> 2);
      const bool     searched = minCost >= area;
      if (searched)
      {
        // Stored so the refinement does not recompute it and other offsets must beat the biased
        // value.
        m_dmvrSadArray[DMVR_CENTRE] = minCost;
        xBIPMVRefine(bitDepth, l0, l1, minCost, delta, m_dmvrSadArray, dx, dy);
      }
      // Uses the cost after the search, or the biased centre cost when no search ran.
      const bool bdof = bioApplied && minCost >= 2 * area;

      Mv offset(delta[0] * 16, delta[1] * 16);
      // For example, delta (1, −1) gives idx = centre − 5 + 1, whose four neighbours all lie
      // inside the table.
      if (searched && std::abs(offset.hor) != DMVR_EDGE && std::abs(offset.ver) != DMVR_EDGE)
      {
        const int       idx      = DMVR_CENTRE + 5 * delta[1] + delta[0];
        const uint64_t  costs[5] = { m_dmvrSadArray[idx], m_dmvrSadArray[idx - 1], m_dmvrSadArray[idx - 5],
                                     m_dmvrSadArray[idx + 1], m_dmvrSadArray[idx + 5] };
        int             subPel[2];
        xSubPelErrorSrfc(costs, subPel);
        offset.hor += subPel[0];
        offset.ver += subPel[1];
      }
      // Records only the list 0 offset, in raster order of sub-blocks; list 1 uses its mirror
      // below.
      pu.mvdL0SubPu[n] = offset;

      PelUnitBuf dstPart(fmt, PelUnitBuf::UnitBufBuffers());
      for (size_t c = 0; c < pcYuvDst.bufs.size(); c++)
      {
        const ComponentID compID = ComponentID(c);
        // x and y are luma offsets, so they are scaled to each component's sampling.
        dstPart.bufs.push_back(pcYuvDst.bufs[c].subBuf(x >> getComponentScaleX(compID, fmt),
                                                       y >> getComponentScaleY(compID, fmt),
                                                       subPu.blocks[c].width, subPu.blocks[c].height));
      }
      // Without a move, chroma keeps its regular prediction and needs no prefetch or padding.
      const bool moved = offset != Mv();
      if (moved)
      {
        xPrefetch(subPu, m_dmvrPadBufL0, REF_PIC_LIST_0, false);
        xPrefetch(subPu, m_dmvrPadBufL1, REF_PIC_LIST_1, false);
        xPad(subPu, m_dmvrPadBufL0, REF_PIC_LIST_0);
        xPad(subPu, m_dmvrPadBufL1, REF_PIC_LIST_1);
      }
      // List 1 moves by the mirror of the list 0 offset, as in the search.
      subPu.mv[0] = clipMv18(Mv(startMv[0].hor + offset.hor, startMv[0].ver + offset.ver));
      subPu.mv[1] = clipMv18(Mv(startMv[1].hor - offset.hor, startMv[1].ver - offset.ver));
      xFinalPaddedMCForDMVR(subPu, src0, src1, m_dmvrPadBufL0, m_dmvrPadBufL1, bdof, startMv, moved);
      xWeightedAverage(subPu, src0, src1, dstPart, bitDepths, clpRngs, bdof, nullptr);
    }
  }
}
