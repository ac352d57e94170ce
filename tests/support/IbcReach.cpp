/*
 * Mirrors the decoder's intra block copy reference buffer at 4x4 luma granularity, recording for
 * each buffer unit which picture unit it currently holds. Callers must call startRow at each CTU
 * row, then startUnit and endUnit around every coded unit in decoding order, so that the buffer is
 * emptied and filled on the decoder's schedule. reaches compares the picture keys expected at a
 * moved block with the keys held. draw searches the CTU-row window for such a vector, and
 * reachingIbcDecision uses both to rewrite an IBC decision.
 */
#include "support/IbcReach.h"

#include "CommonLib/IbcTools.h"
#include "CommonLib/InterPrediction.h"
#include "CommonLib/Slice.h"
#include "support/CtuWriter.h"

#include <algorithm>
#include <random>

namespace
{
int32_t unitKey(int x, int y)
{
  // Packs the 4x4 unit position, e.g. x 36, y 20 gives (5 << 16) | 9. A held entry therefore
  // matches only the picture unit it was filled from, and -1 marks an empty one.
  return int32_t((y / 4) << 16 | (x / 4));
}
}   // namespace

IbcReach::IbcReach(int ctuSize, int pictureWidth, int pictureHeight)
  : m_ctuSize(ctuSize)
  , m_width(IBC_BUFFER_LUMA_SAMPLES / ctuSize)
  , m_pictureWidth(pictureWidth)
  , m_pictureHeight(pictureHeight)
  , m_held(size_t(IBC_BUFFER_LUMA_SAMPLES / 16), -1)
{
}

void IbcReach::startRow()
{
  std::fill(m_held.begin(), m_held.end(), -1);
}

void IbcReach::startUnit(const Area& luma)
{
  // Pipeline blocks are 64x64, or the CTU when that is smaller. Only a unit whose luma origin is a
  // pipeline-block corner empties one, e.g. with 128 CTUs a unit at (64, 0) empties (64, 0) to
  // (127, 63).
  const int pipeline = std::min(m_ctuSize, 64);
  if (luma.x % pipeline == 0 && luma.y % pipeline == 0)
  {
    xMark(Area(luma.x, luma.y, SizeType(pipeline), SizeType(pipeline)), false);
  }
}

void IbcReach::endUnit(const Area& luma)
{
  xMark(luma, true);
}

void IbcReach::xMark(const Area& luma, bool hold)
{
  // Steps of 4 cover the area by 4x4 units, which assumes 4-aligned areas.
  for (int y = luma.y; y < luma.y + int(luma.height); y += 4)
  {
    for (int x = luma.x; x < luma.x + int(luma.width); x += 4)
    {
      m_held[xIndex(x, y)] = hold ? unitKey(x, y) : -1;
    }
  }
}

bool IbcReach::reaches(const Area& block, int bvX, int bvY) const
{
  const int x   = block.x + bvX;
  const int y   = block.y + bvY;
  const int w   = int(block.width);
  const int h   = int(block.height);
  // Top of the block's CTU row; masking rounds down, e.g. y 200 with 128 CTUs gives 128.
  const int row = block.y & ~(m_ctuSize - 1);
  // The moved block must lie within the picture width and, vertically, within the current CTU row
  // clipped to the picture height.
  if (x < 0 || x + w > m_pictureWidth || y < row || y + h > std::min(row + m_ctuSize, m_pictureHeight))
  {
    return false;
  }
  // Every 4x4 unit that the moved block touches must hold exactly its own picture unit; a unit
  // that is empty, or that holds another position, refuses the vector.
  for (int uy = y & ~3; uy < y + h; uy += 4)
  {
    for (int ux = x & ~3; ux < x + w; ux += 4)
    {
      if (m_held[xIndex(ux, uy)] != unitKey(ux, uy))
      {
        return false;
      }
    }
  }
  return true;
}

// Candidate positions form a grid with spacing step. Columns run from at most one buffer width
// minus a CTU left of the block's CTU to that CTU's right edge minus the block width; rows cover
// the CTU row minus the block height. Example: with a 256-wide buffer and 128 CTUs, a 16-wide
// block at x 300 (CTU at 256) gives left 128 and right 368.
bool IbcReach::draw(const Area& block, uint32_t seed, int step, Mv& bv) const
{
  std::mt19937 rng(seed);
  const int    w      = int(block.width);
  const int    h      = int(block.height);
  const int    row    = block.y & ~(m_ctuSize - 1);
  const int    ctuX   = block.x & ~(m_ctuSize - 1);
  const int    left   = std::max(0, ctuX - (m_width - m_ctuSize));
  const int    right  = std::min(ctuX + m_ctuSize, m_pictureWidth) - w;
  const int    bottom = std::min(row + m_ctuSize, m_pictureHeight) - h;
  // The block does not fit anywhere in the window, so there is no vector.
  if (right < left || bottom < row)
  {
    return false;
  }
  // The block's position is a multiple of 4, and so are left and row: the
  // positions on the step's grid give vectors on it.
  const int  columns = (right - left) / step + 1;
  const int  rows    = (bottom - row) / step + 1;
  const auto at      = [&](int i) {
    const int x = left + (i % columns) * step;
    const int y = row + (i / columns) * step;
    return Mv(x - block.x, y - block.y);
  };
  // Random positions first; then every position in turn, from a random one.
  const int count = columns * rows;
  // 24 random tries come first, then an exhaustive pass. The same seed and buffer state always
  // give the same vector.
  for (int t = 0; t < 24; t++)
  {
    const Mv v = at(int(rng() % uint32_t(count)));
    if (reaches(block, v.hor, v.ver))
    {
      bv = v;
      return true;
    }
  }
  const int start = int(rng() % uint32_t(count));
  for (int i = 0; i < count; i++)
  {
    const Mv v = at((start + i) % count);
    if (reaches(block, v.hor, v.ver))
    {
      bv = v;
      return true;
    }
  }
  return false;
}

namespace
{
// The vector of a unit in whole samples, from its 1/16-sample form.
bool reachesWith(const IbcReach& reach, const PredictionUnit& pu, const Mv& mv)
{
  // The shift floors, e.g. -33 in 1/16 units gives -3 samples.
  return reach.reaches(pu.Y(), mv.hor >> 4, mv.ver >> 4);
}

// The predictor of the unit at the resolution the unit's vector resolution gives it.
Mv predictor(PredictionUnit& pu, unsigned imv, unsigned mvpIdx)
{
  // The candidates depend on the CU's imv, so it is set for the call and reset to 0 afterwards;
  // the caller sets the final imv in the decision.
  pu.cu->imv = uint8_t(imv);
  AMVPInfo info;
  PU::fillIBCMvpCand(pu, info);
  pu.cu->imv = 0;
  return info.mvCand[mvpIdx];
}
}   // namespace

// Forces a regular single-list prediction, then tries merge first. Candidates are tried cyclically
// from the decision's own index, e.g. with 6 candidates and index 4 the order is 4, 5, 0, 1, 2, 3.
// Each candidate's vector is read at twice its index in candMvField. If no candidate reaches, skip
// and merge are dropped and an explicit vector is coded instead.
bool reachingIbcDecision(const IbcReach& reach, PredictionUnit& pu, CuDecision& d)
{
  const Slice&      slice    = *pu.cu->slice;
  const unsigned    maxMerge = slice.getMaxNumIBCMergeCand();
  InterPuDecisions& m        = d.inter;
  m.subblock = m.mmvd = m.ciip = m.affine = m.smvd = false;
  m.regular  = true;
  m.interDir = 1;
  if (m.merge || d.skip)
  {
    m.merge = true;
    MergeCtx ctx;
    PU::getIBCMergeCandidates(pu, ctx);
    for (unsigned k = 0; k < maxMerge; k++)
    {
      const unsigned idx = (m.mergeIdx + k) % maxMerge;
      if (reachesWith(reach, pu, ctx.candMvField[idx << 1].mv))
      {
        m.mergeIdx = idx;
        return true;
      }
    }
    m.merge = d.skip = false;
  }
  // With a single candidate the predictor index is 0; otherwise only its low bit is kept, matching
  // the one-bin flag.
  m.mvpIdx[0]      = maxMerge == 1 ? 0 : m.mvpIdx[0] & 1;
  const bool amvr  = pu.cs->sps->sps_amvr_enabled_flag;
  Mv         target;
  if (amvr && d.imv == 2 && reach.draw(pu.Y(), d.ibcTarget, 4, target))
  {
    const Mv pred = predictor(pu, 2, m.mvpIdx[0]);
    // The target is in whole samples and the predictor in 1/16, so dividing by 64 gives
    // four-sample units, e.g. target (8, -4) with predictor (64, 0) gives (1, -1).
    const Mv mvd((target.hor * 16 - pred.hor) / 64, (target.ver * 16 - pred.ver) / 64);
    // A zero difference would leave the resolution uncoded, so the same step-4 target falls
    // through to the one-sample path.
    if (mvd != Mv())
    {
      m.mvd[0] = mvd;
      return true;
    }
  }
  else if (!reach.draw(pu.Y(), d.ibcTarget, 1, target))
  {
    return false;
  }
  const Mv pred = predictor(pu, 0, m.mvpIdx[0]);
  // At one-sample resolution the predictor divided by 16 truncates toward zero, e.g. target 5 with
  // predictor 48 gives a difference of 2.
  m.mvd[0]      = Mv(target.hor - pred.hor / 16, target.ver - pred.ver / 16);
  // Integer resolution is coded only when AMVR is on and the difference is non-zero; otherwise imv
  // stays 0.
  d.imv         = amvr && m.mvd[0] != Mv() ? 1 : 0;
  return true;
}
