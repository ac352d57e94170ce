// The residual coding context: the scan position of a raster position, which
// the last-position syntax turns into the start of the coefficient loop, is
// the first position of the block's scan holding it, for every block shape
// a luma or 4:2:0 chroma transform block can take; and the template of
// capped absolute levels the parser keeps gives the same contexts and Rice
// sums as the levels themselves, large levels of either parity included.

#include "QuantFixture.h"

#include "CommonLib/ContextModelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace
{
// What a search of the scan finds: the first scan position holding blkPos,
// the last one when the scan never does.
int searchedScanPos(const CoeffCodingContext& cctx, uint32_t blkPos)
{
  int scanPos = 0;
  while (scanPos < cctx.m_numCoeff - 1 && cctx.m_scan[scanPos].idx != blkPos)
  {
    scanPos++;
  }
  return scanPos;
}
}   // namespace

TEST(CoeffCodingContext, ScanPositionOfEveryRasterPositionOfEveryShape)
{
  const unsigned sides[] = { 4, 8, 16, 32, 64 };
  for (unsigned w: sides)
  {
    for (unsigned h: sides)
    {
      QuantFixture f(CHROMA_420, w, h);
      for (ComponentID c: { COMPONENT_Y, COMPONENT_Cb })
      {
        const CoeffCodingContext cctx(f.tu, c, false, false);
        for (uint32_t p = 0; p < uint32_t(cctx.m_numCoeff); p++)
        {
          ASSERT_EQ(searchedScanPos(cctx, p), cctx.scanPosOf(p))
            << "component " << c << ", " << cctx.m_width << "x" << cctx.m_height << ", position " << p;
        }
      }
    }
  }
}

TEST(CoeffCodingContext, LevelTemplateGivesTheContextsOfTheLevels)
{
  // Small levels, the context's parity cut, and levels around the cap.
  const TCoeff   magnitudes[] = { 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 253, 254, 255, 256, 257, 1000, 32767 };
  const unsigned sides[]      = { 4, 8, 16, 32, 64 };
  std::mt19937   rng(27);
  for (unsigned w: sides)
  {
    for (unsigned h: sides)
    {
      QuantFixture f(CHROMA_420, w, h);
      for (ComponentID c: { COMPONENT_Y, COMPONENT_Cb })
      {
        CoeffCodingContext cctx(f.tu, c, false, false);
        TCoeff*            coeff = f.levels[c].data();
        AbsLevelTemplate   levels;
        levels.reset(cctx.m_width, cctx.m_height);
        const int scanned = cctx.numSb() << cctx.m_log2SbSize;
        for (int k = 0; k < scanned; k++)
        {
          const TCoeff a = magnitudes[rng() % (sizeof(magnitudes) / sizeof(magnitudes[0]))];
          coeff[cctx.m_scan[k].idx] = rng() % 2 ? -a : a;
          levels.set(cctx.m_scan[k], a);
        }
        for (int k = 0; k < scanned; k++)
        {
          const int      state        = k % 4;
          const unsigned fromCoeff    = cctx.significanceCtx(k, coeff, state);
          const unsigned gtxFromCoeff = cctx.gtxCtxOffset();
          ASSERT_EQ(fromCoeff, cctx.significanceCtx(k, levels, state))
            << "component " << c << ", " << cctx.m_width << "x" << cctx.m_height << ", scan position " << k;
          ASSERT_EQ(gtxFromCoeff, cctx.gtxCtxOffset()) << "scan position " << k;
          // The Rice parameters read the sum up to 51.
          ASSERT_EQ(std::min(cctx.templateAbsSum(k, coeff), 51), std::min(cctx.templateAbsSum(k, levels), 51))
            << "scan position " << k;
        }
      }
    }
  }
}
