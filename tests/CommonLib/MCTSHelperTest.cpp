/*
 * Tests the MCTS checks that keep motion inside the current tile. TilePu builds a one-unit P
 * picture whose tile is (16, 16, 64, 64) and fills the unit's motion field with a single list-0
 * vector. Its check call runs the buffer check with stdout captured, so each test compares both
 * the verdict and the printed message. Further tests cover the rounding in
 * checkMvIsNotInRestrictedArea, its precision check, the sub-sample-restricted tile area and
 * clipMvToArea.
 */
#include "CommonLib/MCTSHelper.h"
#include "support/CheckText.h"

#include "UnitFixture.h"

#include <gtest/gtest.h>

namespace
{
// One 16x16 PU at (32, 32) of a picture whose current tile is (16, 16, 64, 64).
struct TilePu
{
  TestStructure   t{ CHROMA_420, 128, 128, 32, P_SLICE };
  Picture         pic;
  PredictionUnit* pu = nullptr;

  explicit TilePu(bool affine = false)
  {
    // The coding structure points at this local picture; the destructor clears the pointer because
    // t is destroyed after pic.
    t.cs.picture               = &pic;
    pic.mctsInfo.tileArea      = Area(16, 16, 64, 64);
    const UnitArea area(CHROMA_420, Area(32, 32, 16, 16));
    CodingUnit&    cu = t.cs.addCU(area, CHANNEL_TYPE_LUMA);
    cu.affine         = affine;
    pu                = &t.cs.addPU(area, CHANNEL_TYPE_LUMA);
    pu->refIdx[0]     = 0;
    setMotion(Mv(0, 0));
  }
  ~TilePu() { t.cs.picture = nullptr; }

  // Every motion entry of the unit gets the same list-0 vector with reference 0; list 1 is left as
  // it is.
  void setMotion(const Mv& mv)
  {
    AreaBuf<MotionInfo> field = pu->getMotionBuf();
    for (uint32_t y = 0; y < field.height; y++)
    {
      for (uint32_t x = 0; x < field.width; x++)
      {
        field.at(int(x), int(y)).mv[0]     = mv;
        field.at(int(x), int(y)).refIdx[0] = 0;
      }
    }
  }
  std::pair<bool, std::string> check()
  {
    // Capture starts before the call and ends after it, so anything the check prints in between
    // becomes the returned message.
    testing::internal::CaptureStdout();
    const bool ok = MCTSHelper::checkMvBufferForMCTSConstraint(*pu, true);
    return { ok, testing::internal::GetCapturedStdout() };
  }
};
}   // namespace

TEST(MCTSHelper, MotionFieldAgainstTheTile)
{
  struct Case
  {
    Mv          mv;
    bool        ok;
    const char* line;
  };
  // Vectors are in sixteenths of a luma sample. −16·16 moves the block from x 32 to 16, the tile's
  // left edge. −17·16 reaches x 15, outside it. −16·16+8 is fractional and needs interpolation
  // margins. 32·16 down puts the bottom at 79, the tile's last row, while 33·16 puts it at 80.
  const Case cases[] = {
    { Mv(-16 * 16, 0), true, "" },                                   // integer, block at the tile's left edge
    { Mv(-17 * 16, 0), false, "LUMA: pu motion vector across tile boundaries MV(-272,0) RangeLR(16,79) PredLR(15,18)\n" },
    { Mv(-16 * 16 + 8, 0), false, "LUMA: pu motion vector across tile boundaries MV(-248,0) RangeLR(19,75) PredLR(16,19)\n" },
    { Mv(0, 32 * 16), true, "" },                                    // down to the tile's last row
    { Mv(0, 33 * 16), false, "LUMA: pu motion vector across tile boundaries MV(0,528) RangeTB(16,79) PredTB(77,80)\n" },
  };
  for (const Case& c: cases)
  {
    // A fresh unit per case, so no motion or captured output carries over.
    TilePu p;
    p.setMotion(c.mv);
    const auto result = p.check();
    EXPECT_EQ(c.ok, result.first) << c.mv.hor << "," << c.mv.ver;
    EXPECT_EQ(c.line, result.second) << c.mv.hor << "," << c.mv.ver;
  }
}

TEST(MCTSHelper, ChromaMarginsApplyToLumaIntegerVectors)
{
  // 16 is one luma sample but half a chroma sample: the chroma test needs
  // its margins, which a block at the tile's right edge does not have.
  TilePu p;
  // In luma the block spans 63 to 78, inside the tile's last column 79, but the chroma check still
  // rejects it.
  p.setMotion(Mv(31 * 16, 0));
  const auto result = p.check();
  EXPECT_FALSE(result.first);
  EXPECT_EQ("CHROMA: pu motion vector across tile boundaries MV(496,0) RangeLR(18,76) PredLR(75,78)\n", result.second);
  // 32·16 is 32 luma and 16 whole chroma samples, and the block ends exactly at column 79.
  p.setMotion(Mv(32 * 16, 0));
  EXPECT_TRUE(p.check().first) << "a multiple of 32 has no chroma fraction";
}

TEST(MCTSHelper, RestrictedAreaRounding)
{
  TilePu         p;
  const Area     area(0, 0, 128, 128);
  struct Case
  {
    int  hor;
    int  expectedShift;
  };
  // With precision 6 the vector rounds to whole samples, halves toward zero.
  const Case cases[] = { { 8, 0 }, { 24, 1 }, { -8, 0 }, { -24, -1 } };
  for (const Case& c: cases)
  {
    // 24 is one and a half samples, so the rounded block starts at 33; −24 gives 31 and ±8 stays
    // at 32.
    const Area shifted(32 + c.expectedShift, 32, 16, 16);
    EXPECT_TRUE(MCTSHelper::checkMvIsNotInRestrictedArea(*p.pu, Mv(c.hor, 0), shifted, MV_PRECISION_INTERNAL)) << c.hor;
    // One sample past the rounded position is rejected.
    const Area other(32 + c.expectedShift + 1, 32, 16, 16);
    EXPECT_FALSE(MCTSHelper::checkMvIsNotInRestrictedArea(*p.pu, Mv(c.hor, 0), other, MV_PRECISION_INTERNAL)) << c.hor;
  }
  EXPECT_TRUE(raisesCheck([&] { MCTSHelper::checkMvIsNotInRestrictedArea(*p.pu, Mv(), area, MV_PRECISION_4PEL); },
                          "Wrong MV precision!"));
  // The restricted area starts 3 samples inside the tile on the left and top, and its size is 7
  // smaller, so it ends 4 samples inside on the right and bottom.
  EXPECT_EQ(Area(19, 19, 57, 57), p.pic.mctsInfo.getTileAreaSubPelRestricted(*p.pu));
  Mv mv(-1000, 1000);
  // −1000 is clipped to −256, putting the block at x 16, the tile's left edge; 1000 is clipped to
  // 512, putting its bottom at 79.
  MCTSHelper::clipMvToArea(mv, Area(32, 32, 16, 16), Area(16, 16, 64, 64), *p.t.ps.sps, 4);
  EXPECT_EQ(Mv(-16 * 16, 32 * 16), mv);
}
