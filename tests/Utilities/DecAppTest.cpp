/*
 * Tests the decoder application's layer filters and its picture-list output by calling them
 * directly. A fixture fills a PicList with 2x2 4:0:0 pictures that share one SPS and whose luma
 * value equals their POC. The tests then run lookups, bumping (xWriteOutput) and flushes on that
 * list. They check which pictures still wait for output, m_lastDisplayedPOC and the bytes in the
 * reconstruction file. Tests that read output call openRecon first, and the destructor flushes
 * whatever the list still holds.
 */
#include "Utilities/DecApp.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// A decoder application whose picture list is built by hand: small 4:0:0
// pictures of one flat value each, sharing one SPS.
class DecAppList : public testing::Test
{
protected:
  // Reorder limit 1 and buffering 16 at temporal layer 0; the bumping tests change the reorder
  // limit on this shared SPS.
  DecAppList() : m_sps(std::make_shared<SPS>())
  {
    m_sps->chroma_format_idc = CHROMA_400;
    m_sps->m_maxTLayers      = 1;
    m_sps->setMaxNumReorderPics(1, 0);
    m_sps->setMaxDecPicBuffering(16, 0);
  }
  ~DecAppList() override { m_app.xFlushOutput(&m_list); }

  Picture* add(int poc, bool neededForOutput, bool referenced = false, bool field = false)
  {
    Picture* pic = new Picture();
    pic->create(CHROMA_400, Size(2, 2), 16, 0, true);
    pic->getRecoBuf(COMPONENT_Y).fill(Pel(poc));
    // Each picture's cs points to m_sps, so a reorder limit changed on m_sps after pictures are
    // added still governs bumping.
    pic->cs = new CodingStructure(g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool);
    pic->cs->sps           = m_sps;
    pic->poc               = poc;
    pic->isReconstructed   = true;
    pic->isNeededForOutput = neededForOutput;
    pic->isReferenced      = referenced;
    pic->isField           = field;
    // An even-POC field is a top field and an odd one a bottom field, so POCs 2 and 3 form a
    // top-then-bottom pair and 5 and 6 do not.
    pic->isTopField        = field && poc % 2 == 0;
    m_list.push_back(pic);
    return pic;
  }
  std::vector<int> stillWaiting() const
  {
    std::vector<int> pocs;
    for (const Picture* pic: m_list)
    {
      if (pic->isNeededForOutput)
      {
        pocs.push_back(pic->poc);
      }
    }
    return pocs;
  }
  // Output goes to a reconstruction file of 8-bit samples; its bytes.
  void openRecon()
  {
    m_app.m_reconFile = testFileName(".yuv");
    const int d[2]    = { 8, 8 };
    // File, MSB and internal depths are all 8, so each 2x2 picture adds four bytes of its POC
    // value.
    m_app.m_reconWriter.open(m_app.m_reconFile, true, d, d, d);
  }
  std::vector<uint8_t> reconBytes()
  {
    m_app.m_reconWriter.close();
    return readFileBytes(m_app.m_reconFile);
  }

  std::shared_ptr<SPS> m_sps;
  DecApp               m_app;
  PicList              m_list;
};
}   // namespace

TEST(DecApp, LayerFilters)
{
  DecApp       app;
  InputNALUnit layer1;
  layer1.m_nuhLayerId = 1;
  layer1.m_temporalId = 3;
  // Layer id 1 with temporal id 3 is refused by the default target layer but kept by the default
  // decoding layer set. With target -1 it passes until the temporal limit 2 falls below 3, and the
  // set {0, 2} excludes layer 1.
  EXPECT_FALSE(app.isNaluTheTargetLayer(&layer1)) << "the analyzer decodes layer 0";
  EXPECT_TRUE(app.isNaluWithinTargetDecLayerIdSet(&layer1));
  app.m_targetLayer = -1;
  EXPECT_TRUE(app.isNaluDecoded(&layer1));
  app.m_maxTemporalLayer = 2;
  EXPECT_FALSE(app.isNaluDecoded(&layer1));
  app.m_maxTemporalLayer    = -1;
  app.m_targetDecLayerIdSet = { 0, 2 };
  EXPECT_FALSE(app.isNaluWithinTargetDecLayerIdSet(&layer1));
}

TEST_F(DecAppList, Lookups)
{
  Picture* first = add(4, true);
  add(4, true);
  Picture* unfinished = add(6, true);
  unfinished->isReconstructed = false;
  first->decodingOrderIndex   = 7;
  m_app.m_lastDisplayedPOC    = 1;

  // The first reconstructed picture of POC 4 is returned, not the later duplicate, and its POC
  // becomes the last displayed; the failed lookups leave that at 4.
  EXPECT_EQ(first, m_app.xGetOnePicture(&m_list, 4));
  EXPECT_EQ(4, m_app.m_lastDisplayedPOC);
  EXPECT_EQ(nullptr, m_app.xGetOnePicture(&m_list, 6)) << "not finished";
  EXPECT_EQ(nullptr, m_app.xGetOnePicture(nullptr, 4));
  EXPECT_EQ(4, m_app.m_lastDisplayedPOC);
  m_app.m_lastDisplayedPOC = 0;
  EXPECT_EQ(first, m_app.xGetOnePictureDec(&m_list, 7));
  EXPECT_EQ(4, m_app.m_lastDisplayedPOC);
}

TEST_F(DecAppList, FrameBumpingWithTheCountsAsTheyFall)
{
  openRecon();
  m_sps->setMaxNumReorderPics(2, 0);
  add(0, true, true);
  add(1, true);
  add(2, true);
  // Reorder limit 2: with three frames waiting exactly the first goes out.
  m_app.xWriteOutput(&m_list);
  EXPECT_EQ((std::vector<int>{ 1, 2 }), stillWaiting());
  EXPECT_EQ(0, m_app.m_lastDisplayedPOC);
  EXPECT_TRUE(m_list.front()->isReconstructed) << "output but still referenced";

  // Reorder limit 0: the counts fall as frames go out, the test follows them.
  m_sps->setMaxNumReorderPics(0, 0);
  m_app.xWriteOutput(&m_list);
  EXPECT_EQ((std::vector<int>{}), stillWaiting());
  // POC 1 is unreferenced, so writing it also clears isReconstructed, whereas referenced POC 0
  // kept it.
  EXPECT_FALSE((*std::next(m_list.begin()))->isReconstructed) << "output and not referenced";

  m_app.xFlushOutput(&m_list);
  EXPECT_TRUE(m_list.empty());
  // Flushing empties the list and resets the last displayed POC to -INT_MAX.
  EXPECT_EQ(-INT_MAX, m_app.m_lastDisplayedPOC);
  // Every output frame reached the file once, in output order.
  EXPECT_EQ((std::vector<uint8_t>{ 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2 }), reconBytes());
}

TEST_F(DecAppList, FlushOfNothingChangesNothing)
{
  m_app.m_lastDisplayedPOC = 5;
  m_app.xFlushOutput(nullptr);
  m_app.xFlushOutput(&m_list);
  EXPECT_EQ(5, m_app.m_lastDisplayedPOC);
}

TEST_F(DecAppList, FlushKeepsThePictureTheCallerHolds)
{
  add(0, false);
  Picture* shown = add(1, true);
  // The held picture leaves the list without being destroyed, so the test destroys and deletes it.
  m_app.xFlushOutput(&m_list, shown);
  EXPECT_TRUE(m_list.empty());
  EXPECT_EQ(1, shown->getRecoBuf(COMPONENT_Y).at(1, 1)) << "still readable";
  shown->destroy();
  delete shown;
}

TEST_F(DecAppList, FieldFlushWritesOnlyEvenOddPairs)
{
  openRecon();
  add(2, true, false, true);
  add(3, true, false, true);
  add(5, true, false, true);
  add(6, true, false, true);
  // Only the 2/3 pair is written; 5 and 6 are dropped, so the file holds one 2x4 frame of 8 bytes.
  m_app.xFlushOutput(&m_list);
  EXPECT_TRUE(m_list.empty());
  // Top field (POC 2) first: rows of 2, 3, 2, 3.
  EXPECT_EQ((std::vector<uint8_t>{ 2, 2, 3, 3, 2, 2, 3, 3 }), reconBytes());
}

TEST_F(DecAppList, FieldBumpingWaitsForMoreThanTwoPictures)
{
  m_sps->setMaxNumReorderPics(2, 0);
  add(0, true, false, true);
  add(1, true, false, true);
  // Two waiting fields under reorder limit 2 do not bump; with four, the first pair goes out and
  // POC 1 is last displayed.
  m_app.xWriteOutput(&m_list);
  EXPECT_EQ((std::vector<int>{ 0, 1 }), stillWaiting());
  add(2, true, false, true);
  add(3, true, false, true);
  m_app.xWriteOutput(&m_list);
  EXPECT_EQ((std::vector<int>{ 2, 3 }), stillWaiting());
  EXPECT_EQ(1, m_app.m_lastDisplayedPOC);
}
