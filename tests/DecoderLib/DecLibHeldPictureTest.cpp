// A finished picture that the decoder has let go of, as the window keeps the
// pictures it may show again, still reads what it was decoded with after the
// stream has replaced its SPS under the same id and activated its PPS
// again under the new one.

#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "DecoderLib/DecLib.h"
#include "support/UnitDecode.h"

#include <gtest/gtest.h>

TEST(DecLibHeldPicture, KeepsItsDerivedValuesAfterItsSpsIsReplaced)
{
  // SPS (104x96, CTU 32), PPS, IDR, SPS of the same id (160x88, CTU 64), IDR;
  // the second IDR's slice data fails after its parameter sets are active.
  const std::vector<std::vector<uint8_t>> units =
    readUnits(std::string(ORVO_ROBUSTNESS_STREAMS) + "/held-picture-after-sps-replaced.bin");
  Picture* held = nullptr;
  EXPECT_THROW(decodeUnits(units,
                           [&](DecLib& decoder, Picture& pic) {
                             decoder.m_picList.remove(&pic);
                             decoder.m_currentPic = nullptr;
                             pic.isReferenced     = false;
                             held                 = &pic;
                           }),
               Exception);
  ASSERT_NE(nullptr, held);
  const CodingStructure& cs = *held->cs;
  EXPECT_EQ(104, cs.sps->pic_width_max_in_luma_samples);
  EXPECT_TRUE(PreCalcValues(*cs.sps, *cs.pps, false) == *cs.preCalc);
  EXPECT_EQ(32u, held->brickMap->preCalc->ctuWidth);
  // The bottom-right CTU of 4x3 lies in the last brick.
  EXPECT_EQ(held->brickMap->getNumBricks() - 1, held->brickMap->getBrickIdxRsMap(Position(103, 95)));
  held->destroy();
  delete held;
}
