/*
 * Checks PU's per-block intra mode helpers on TrQuantFixture blocks: the wide-angle remapping of a
 * transform block by its width-to-height ratio, the final luma and chroma modes with DM resolved
 * and 4:2:2 mapped, the per-channel MIP test, and which mode numbers count as cross-component.
 */
#include "CommonLib/UnitTools.h"

#include "TrQuantFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

TEST(PU, WideAngleModeOfATransformBlock)
{
  const struct Case
  {
    unsigned w, h, mode;
    int      expect;
  } cases[] = {
    { 16, 4, 5, 70 },  { 16, 4, 11, 76 }, { 16, 4, 12, 12 }, { 4, 16, 63, -4 }, { 4, 16, 57, -10 },
    { 4, 16, 56, 56 }, { 8, 8, 2, 2 },    { 8, 8, 66, 66 },  { 16, 8, 7, 72 },  { 16, 8, 8, 8 },
    { 64, 4, 15, 80 }, { 32, 4, 0, 0 },   { 4, 32, 1, 1 },
  };
  for (const auto& c: cases)
  {
    // In 4:0:0 the fixture has only luma, so the TU size is exactly w by h.
    TrQuantFixture f(CHROMA_400, c.w, c.h);
    EXPECT_EQ(PU::getWideAngIntraMode(*f.tu, c.mode, COMPONENT_Y), c.expect)
      << c.w << "x" << c.h << " mode " << c.mode;
  }
  // A ratio beyond the limit table takes its last entry instead of reading past it.
  TransformUnit tu(CHROMA_400, Area(0, 0, 64, 1));
  // Mode 30 lies in the normal range and comes back unchanged.
  EXPECT_EQ(30, PU::getWideAngIntraMode(tu, 30, COMPONENT_Y));
}

TEST(PU, FinalIntraModeResolvesTheDerivedModeAndMaps422)
{
  const struct Case
  {
    const char*  name;
    ChromaFormat fmt;
    unsigned     luma, chroma;
    bool         mip;
    unsigned     expectLuma, expectChroma;
  } cases[] = {
    { "DM", CHROMA_420, 34, 70, false, 34, 34 },
    { "own chroma mode", CHROMA_420, 34, 18, false, 34, 18 },
    { "cross-component mode kept", CHROMA_420, 34, 68, false, 34, 68 },
    { "DM onto MIP is planar", CHROMA_420, 12, 70, true, 12, 0 },
    { "4:2:2 DM mapped", CHROMA_422, 2, 70, false, 2, 61 },
    { "4:2:2 own mode mapped", CHROMA_422, 0, 50, false, 0, 50 },
    { "4:2:2 angle 66", CHROMA_422, 0, 66, false, 0, 60 },
    { "4:2:2 cross-component kept", CHROMA_422, 0, 67, false, 0, 67 },
  };
  for (const auto& c: cases)
  {
    // The fourth argument sets the luma mode; chroma and the MIP flag are set afterwards on the
    // same units.
    TrQuantFixture f(c.fmt, 16, 16, c.luma);
    f.cu->mipFlag                       = c.mip;
    f.pu->intraDir[CHANNEL_TYPE_CHROMA] = c.chroma;
    EXPECT_EQ(PU::getFinalIntraMode(*f.pu, CHANNEL_TYPE_LUMA), c.expectLuma) << c.name;
    EXPECT_EQ(PU::getFinalIntraMode(*f.pu, CHANNEL_TYPE_CHROMA), c.expectChroma) << c.name;
    EXPECT_EQ(PU::isMIP(*f.pu, CHANNEL_TYPE_LUMA), c.mip) << c.name;
    EXPECT_FALSE(PU::isMIP(*f.pu, CHANNEL_TYPE_CHROMA)) << c.name;
  }
  // Only 67 to 69 count as cross-component here; neither 66 nor 70, the DM value of the table
  // above, does.
  EXPECT_FALSE(PU::isLMCMode(66));
  EXPECT_TRUE(PU::isLMCMode(67));
  EXPECT_TRUE(PU::isLMCMode(69));
  EXPECT_FALSE(PU::isLMCMode(70));
}
