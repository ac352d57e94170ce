/*
 * Checks that a prediction unit's motion stays inside the tile area held in its picture's MCTS
 * info, and clips vectors to an area. Fractional positions need extra samples for interpolation.
 * The per-sample test therefore narrows the allowed range by fixed margins only when a component
 * is fractional, while the single-vector tests always use the tile shrunk by 3 samples top-left
 * and 4 bottom-right. checkMvBufferForMCTSConstraint walks the unit's 4x4 motion field with both
 * luma and chroma margins. The other checks shift the whole luma block by one vector.
 */
#include "MCTSHelper.h"

#include "CodingStructure.h"
#include "CommonDef.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Unit.h"

#include <algorithm>

bool g_mctsDecCheckEnabled = false;

namespace
{
// Interpolation margins in luma samples, and the vector unit of one sample.
struct Margins
{
  // Label printed in the warnings.
  const char* kind;
  // Vector units per whole sample; a component that is not a multiple of it is fractional.
  int         unit;
  // Samples the interpolation reads before (left of or above) a fractional position; after is the
  // count past it.
  int         before;
  int         after;
};
const Margins LUMA_MARGINS   = { "LUMA", 16, 3, 4 };
const Margins CHROMA_MARGINS = { "CHROMA", 32, 2, 3 };

const Area& tileAreaOf(const PredictionUnit& pu)
{
  return pu.cs->picture->mctsInfo.tileArea;
}

// Tests the horizontal range first and returns at the first failing axis, so at most one warning
// is printed. Example: tile x 64, width 64, fractional hor gives minX 67 and maxX 123, so a block
// with x0 66 fails.
bool rangeTest(const Mv& mv, int x0, int x1, int y0, int y1, const Margins& m, const Area& tile, bool msgFlag)
{
  // C++ % keeps the sign, so -8 % 16 is -8 and negative fractional vectors count as fractional
  // too.
  const bool fracX = mv.hor % m.unit != 0;
  const int  minX  = tile.x + (fracX ? m.before : 0);
  const int  maxX  = tile.x + int(tile.width) - 1 - (fracX ? m.after : 0);
  if (x0 < minX || x0 > maxX || x1 < minX || x1 > maxX)
  {
    if (msgFlag)
    {
      msg(WARNING, "%s: pu motion vector across tile boundaries MV(%d,%d) RangeLR(%d,%d) PredLR(%d,%d)\n", m.kind,
          mv.hor, mv.ver, minX, maxX, x0, x1);
    }
    return false;
  }
  const bool fracY = mv.ver % m.unit != 0;
  const int  minY  = tile.y + (fracY ? m.before : 0);
  const int  maxY  = tile.y + int(tile.height) - 1 - (fracY ? m.after : 0);
  if (y0 < minY || y0 > maxY || y1 < minY || y1 > maxY)
  {
    if (msgFlag)
    {
      msg(WARNING, "%s: pu motion vector across tile boundaries MV(%d,%d) RangeTB(%d,%d) PredTB(%d,%d)\n", m.kind,
          mv.hor, mv.ver, minY, maxY, y0, y1);
    }
    return false;
  }
  return true;
}
}   // namespace

// The unit is not consulted: the tile is always shrunk by the luma margins, whether or not the
// vector is fractional.
Area MCTSInfo::getTileAreaSubPelRestricted(const PredictionUnit&) const
{
  return MCTSHelper::getTileAreaRestricted(tileArea, 3, 4);
}

Area MCTSHelper::getTileArea(const CodingStructure* cs, int ctuAddr)
{
  MCTSInfo info;
  // init takes a non-const pointer, hence the cast; only the tile area of the temporary is kept.
  info.init(const_cast<CodingStructure*>(cs), ctuAddr);
  return info.tileArea;
}

Area MCTSHelper::getTileAreaRestricted(const Area& tileArea, int offsetLeftTop, int offsetRightBottom)
{
  // Example: tile (64, 0, 128x128) with offsets 3 and 4 gives (67, 3, 121x121).
  return Area(tileArea.x + offsetLeftTop, tileArea.y + offsetLeftTop,
              SizeType(int(tileArea.width) - (offsetLeftTop + offsetRightBottom)),
              SizeType(int(tileArea.height) - (offsetLeftTop + offsetRightBottom)));
}

// Clamps each component so the block moved by mv stays inside clipArea, with bounds scaled into
// vector units. Example: 4 fraction bits, block x 32 width 16, clip x 0 width 128 give a
// horizontal range of -512..1280.
void MCTSHelper::clipMvToArea(Mv& mv, const Area& block, const Area& clipArea, const SPS&, int mvFracBits)
{
  const int scale = 1 << mvFracBits;
  const int minH  = (clipArea.x - block.x) * scale;
  const int maxH  = (clipArea.x + int(clipArea.width) - block.x - int(block.width)) * scale;
  const int minV  = (clipArea.y - block.y) * scale;
  const int maxV  = (clipArea.y + int(clipArea.height) - block.y - int(block.height)) * scale;
  mv.hor          = std::min(maxH, std::max(minH, mv.hor));
  mv.ver          = std::min(maxV, std::max(minV, mv.ver));
}

bool MCTSHelper::isRefBlockAtRestrictedTileBoundary(const PredictionUnit& pu)
{
  // Returns true when any used list's block, moved by the whole-sample part of its vector, leaves
  // the shrunk tile.
  const Area     restricted = pu.cs->picture->mctsInfo.getTileAreaSubPelRestricted(pu);
  const int      left = restricted.x, top = restricted.y;
  const int      right  = restricted.x + int(restricted.width) - 1;
  const int      bottom = restricted.y + int(restricted.height) - 1;
  const CompArea& luma  = pu.Y();
  for (int l = 0; l < 2; l++)
  {
    if (pu.refIdx[l] < 0)
    {
      continue;
    }
    // >> 4 floors toward minus infinity, so hor -3 moves the block one sample left.
    const int x0 = luma.x + (pu.mv[l].hor >> 4), y0 = luma.y + (pu.mv[l].ver >> 4);
    if (x0 < left || y0 < top || x0 + int(luma.width) - 1 > right || y0 + int(luma.height) - 1 > bottom)
    {
      return true;
    }
  }
  return false;
}

// Returns false at the first 4x4 subblock and list that leave the tile; field coordinates count
// 4x4 subblocks, hence the factor 4.
bool MCTSHelper::checkMvBufferForMCTSConstraint(const PredictionUnit& pu, bool msgFlag)
{
  const AreaBuf<const MotionInfo> field = pu.getMotionBuf();
  const Area&                     tile  = tileAreaOf(pu);
  const CompArea&                 luma  = pu.Y();
  for (int y = 0; y < int(field.height); y++)
  {
    for (int x = 0; x < int(field.width); x++)
    {
      const MotionInfo& mi = field.at(x, y);
      for (int l = 0; l < 2; l++)
      {
        if (pu.refIdx[l] < 0 && mi.refIdx[l] < 0)
        {
          continue;
        }
        const Mv& mv = mi.mv[l];
        const int x0 = luma.x + 4 * x + (mv.hor >> 4), y0 = luma.y + 4 * y + (mv.ver >> 4);
        if (!rangeTest(mv, x0, x0 + 3, y0, y0 + 3, LUMA_MARGINS, tile, msgFlag))
        {
          return false;
        }
        // Affine units test chroma once per 8x8 group; other units retest the same 4x4 range with
        // the chroma unit and margins.
        if (pu.cu->affine)
        {
          // Only subblocks at even coordinates start an 8x8 group.
          if (x % 2 != 0 || y % 2 != 0)
          {
            continue;
          }
          // An affine chroma block of 8x8 luma samples moves by the rounded
          // mean of two of its 4x4 vectors.
          const MotionInfo& diag = field.at(std::min(x + 1, int(field.width) - 1), std::min(y + 1, int(field.height) - 1));
          int hor = mv.hor + diag.mv[l].hor, ver = mv.ver + diag.mv[l].ver;
          roundAffineMv(hor, ver, 1);
          const Mv  chromaMv(hor, ver);
          const int cx0 = luma.x + 4 * x + (hor >> 4), cy0 = luma.y + 4 * y + (ver >> 4);
          // The chroma block spans the whole 8x8 luma group, hence x0..x0+7.
          if (!rangeTest(chromaMv, cx0, cx0 + 7, cy0, cy0 + 7, CHROMA_MARGINS, tile, msgFlag))
          {
            return false;
          }
        }
        else if (!rangeTest(mv, x0, x0 + 3, y0, y0 + 3, CHROMA_MARGINS, tile, msgFlag))
        {
          return false;
        }
      }
    }
  }
  return true;
}

// Rounds the vector to whole samples, then requires the whole moved luma block to lie inside area.
bool MCTSHelper::checkMvIsNotInRestrictedArea(const PredictionUnit& pu, const Mv& mv, const Area& area,
                                              MvPrecision precision)
{
  // Precisions coarser than whole samples are rejected.
  CHECK(precision < MV_PRECISION_INT, "Wrong MV precision!");
  int hor = mv.hor, ver = mv.ver;
  if (precision > MV_PRECISION_INT)
  {
    const int shift = precision - 2;
    // Adds half, minus one for non-negative values, so halves round toward zero: with shift 2, 6
    // gives 1 and -6 gives -1.
    const auto round = [shift](int v) { return (v + (1 << (shift - 1)) - (v >= 0 ? 1 : 0)) >> shift; };
    hor = round(hor);
    ver = round(ver);
  }
  const CompArea& luma = pu.Y();
  const int       x0 = luma.x + hor, y0 = luma.y + ver;
  const int       x1 = x0 + int(luma.width) - 1, y1 = y0 + int(luma.height) - 1;
  // The right and bottom bounds are exclusive.
  return area.x <= x0 && x1 < area.x + int(area.width) && area.y <= y0 && y1 < area.y + int(area.height);
}

bool MCTSHelper::checkMvForMCTSConstraint(const PredictionUnit& pu, const Mv& mv, MvPrecision precision)
{
  // Uses the tile shrunk by 3 and 4 samples, so even fractional vectors keep their interpolation
  // samples inside the tile.
  return checkMvIsNotInRestrictedArea(pu, mv, pu.cs->picture->mctsInfo.getTileAreaSubPelRestricted(pu), precision);
}
