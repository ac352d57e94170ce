// The residual coding context: the scan position of a raster position, which
// the last-position syntax turns into the start of the coefficient loop, is
// the first position of the block's scan holding it, for every block shape
// a luma or 4:2:0 chroma transform block can take.

#include "QuantFixture.h"

#include "CommonLib/ContextModelling.h"

#include <gtest/gtest.h>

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
