// Capture lists of pictures and units whose expected lists are written out
// by hand.

#include "AnalyzerPictures.h"
#include "BlockCapture.h"
#include "Stats.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "support/DecodedPictures.h"

#include <gtest/gtest.h>

namespace
{
// A vector type, so the capture's lists are compared with it through toVector().
typedef QVector<QString> Texts;

// Joins the lines as "(x1,y1)-(x2,y2)" separated by spaces and trims the last space. A whole list
// then compares as one string, and an empty list gives "".
QString lines(const QVector<QLine>& list)
{
  QString s;
  for (const QLine& l: list)
  {
    s += QString::asprintf("(%d,%d)-(%d,%d) ", l.x1(), l.y1(), l.x2(), l.y2());
  }
  return s.trimmed();
}

// A coding unit and its prediction unit built without a decoded picture, used to feed the capture
// with units of any mode.
struct ManualUnit
{
  CodingUnit     cu;
  PredictionUnit pu;

  ManualUnit(ChromaFormat fmt, const Area& luma, PredMode mode) : cu(fmt, luma), pu(fmt, luma)
  {
    cu.predMode = mode;
    // Links the two units both ways, because the capture reaches the prediction unit from the
    // coding unit and back. The pointers refer to this object's own members.
    cu.firstPU  = &pu;
    pu.cu       = &cu;
  }
};

// The quad-split picture decoded, with a capture and its statistics attached.
struct QuadSplitCapture : testing::Test
{
  // Declared before pic, so the stream is decoded before decodedPicture looks up POC 0.
  DecodedPictures decoded{ quadSplitPicture() };
  Picture*        pic = decodedPicture(decoded, 0);
  BlockCapture    cap;
  Stats           stats;

  void SetUp() override
  {
    // Ends the test before pic is used if the picture did not decode.
    ASSERT_NE(nullptr, pic);
    cap.m_picture = pic;
    cap.m_pStats  = &stats;
  }
};
}   // namespace

TEST_F(QuadSplitCapture, ListsAndStatistics)
{
  // One walk fills the lists and the statistics together.
  cap.saveCUinfo();

  EXPECT_EQ((QList<QRect>{ QRect(0, 0, 64, 64), QRect(64, 0, 64, 64) }), cap.m_ctuRects);
  // Each CTU's single quad split draws one vertical and one horizontal line through its middle: x
  // 32 and y 32 in the first CTU, x 96 in the second.
  EXPECT_EQ("(32,0)-(32,64) (0,32)-(64,32) (96,0)-(96,64) (64,32)-(128,32)", lines(cap.m_qtLines[0]));
  // The chroma tree of 4:2:0 splits its 32x32 square the same way, at luma positions.
  EXPECT_EQ(lines(cap.m_qtLines[0]), lines(cap.m_qtLines[1]));
  // With no further splits, and transform units the size of their coding units, the other line
  // lists stay empty.
  EXPECT_TRUE(cap.m_btLines[0].isEmpty() && cap.m_ttLines[0].isEmpty() && cap.m_tuLines[0].isEmpty());

  // Units come per CTU in the order top-left, top-right, bottom-left, bottom-right. Index 1 is
  // therefore the mode-60 block and index 3 the planar block at (32, 32).
  const Texts lumaModes = { "VER", "60", "DC", "PL", "VER", "60", "DC", "PL" };
  EXPECT_EQ(lumaModes, cap.m_intraModeTexts[0].toVector());
  // Direct chroma takes the luma mode and marks it (DM).
  EXPECT_EQ((Texts{ "VER(DM)", "60(DM)", "DC(DM)", "PL(DM)", "VER(DM)", "60(DM)", "DC(DM)", "PL(DM)" }),
            cap.m_intraModeTexts[1].toVector());
  for (int ch = 0; ch < 2; ch++)
  {
    EXPECT_EQ(Texts(8, "INTRA(PDPC)"), cap.m_intraKindTexts[ch].toVector());
    EXPECT_EQ(QRect(32, 32, 32, 32), cap.m_intraRects[ch][3]);
  }
  // Mode 60 in the 32x32 block at (32, 0): angle 16, t = 8 <= 16.
  EXPECT_EQ(QLineF(56, 0, 48, 16), cap.m_intraArrows[0][1]);
  EXPECT_EQ(QLineF(), cap.m_intraArrows[0][0]);
  EXPECT_EQ(QLineF(), cap.m_intraArrows[0][3]);

  for (int comp = 0; comp < 3; comp++)
  {
    // There is no residual anywhere, so every transform unit of every component falls in the class
    // at row 10.
    EXPECT_EQ(Texts(8, "CBF_0"), cap.m_trClassTexts[comp].toVector());
    EXPECT_EQ(Texts(8, "CBF: 0"), cap.m_trTexts[comp]);
    EXPECT_EQ(Texts(8, "QP: 26\n"), cap.m_qpTexts[comp]);
    EXPECT_EQ(8, stats.trTypeCount[comp][10]) << "CBF_0";
    // Areas are counted in 4x4 units: a 32x32 luma block is 64 and its 16x16 chroma block is 16,
    // eight of each.
    EXPECT_EQ(comp == 0 ? 8 * 64 : 8 * 16, stats.trTypeArea[comp][10]);
  }
  EXPECT_EQ(8, cap.m_tuRects[1].size());
  // Chroma transform units are kept at luma positions: unit 1 is 32x32 at (32, 0), not 16x16.
  EXPECT_EQ(QRect(32, 0, 32, 32), cap.m_tuRects[1][1]);
  EXPECT_EQ(Texts(8, "LFNST_OFF"), cap.m_lfnstTexts[0].toVector());
  EXPECT_EQ(8, stats.lfnstCount[0][0]);
  EXPECT_EQ(8, stats.lfnstCount[1][0]);

  EXPECT_EQ(8, stats.predModeCount[0][0]);
  EXPECT_EQ(8, stats.predModeCount[1][0]);
  // The 128x64 luma plane is 512 units of 4x4; the 64x32 chroma plane of 4:2:0 is 128.
  EXPECT_EQ(128 * 64 / 16, stats.predModeArea[0][0]);
  EXPECT_EQ(64 * 32 / 16, stats.predModeArea[1][0]);
  // Modes 0, 1, 50 and 60 each occur once per CTU, so twice in all, with 64 luma units and 16
  // chroma units per block.
  for (int mode: { 0, 1, 50, 60 })
  {
    EXPECT_EQ(2, stats.intraLumaCount[mode]) << mode;
    EXPECT_EQ(2 * 64, stats.intraLumaArea[mode]) << mode;
    EXPECT_EQ(2, stats.pdpcCount[mode]) << mode;
    EXPECT_EQ(2, stats.intraChromaCount[mode]) << "DM resolves to " << mode;
    EXPECT_EQ(2 * 16, stats.intraChromaArea[mode]) << mode;
  }
  for (int comp = 0; comp < 3; comp++)
  {
    // Both CTUs have SAO and ALF off. These land in SAO row 5 and in the last ALF rows, 25 for
    // luma and 8 for chroma.
    EXPECT_EQ(2, stats.saoCount[comp][5]);
    EXPECT_EQ(2, stats.alfCount[comp][comp == 0 ? 25 : 8]);
  }
  EXPECT_EQ("SAO\nY:OFF\nCb:OFF\nCr:OFF\n\nALF\nY:OFF\nCb:OFF\nCr:OFF\n", cap.m_inLoopTexts[0]);
}

TEST_F(QuadSplitCapture, InLoopTextsAndTheirBounds)
{
  // Per-CTU records are made for two CTUs; only CTU 1 gets values, and saveInLoopInfo(1) reads
  // just that CTU.
  pic->saoParams[0].resize(2);
  pic->saoParams[0][1][COMPONENT_Y].mode = SAO_MODE_NEW;
  pic->saoParams[0][1][COMPONENT_Y].type = SAO_TYPE_EO_90;
  pic->saoParams[0][1][COMPONENT_Cb].mode = SAO_MODE_OFF;
  pic->saoParams[0][1][COMPONENT_Cr].mode = SAO_MODE_NEW;
  pic->saoParams[0][1][COMPONENT_Cr].type = SAO_TYPE_BO;
  for (int c = 0; c < 3; c++)
  {
    pic->alfCtuOnFlags[c].assign(2, 0);
    pic->alfCtuChromaAlt[c].assign(2, 0);
  }
  pic->alfCtuFilterSet.assign(2, 0);
  pic->alfCtuOnFlags[0][1] = 1;
  // Luma ALF is named by its filter set and chroma ALF by its alternative, so the text shows 3 and
  // 5.
  pic->alfCtuFilterSet[1]  = 3;
  pic->alfCtuOnFlags[2][1] = 1;
  pic->alfCtuChromaAlt[2][1] = 5;
  cap.saveInLoopInfo(1);
  // The list was empty, so CTU 1's text is entry 0.
  EXPECT_EQ("SAO\nY:Edge Offset(90)\nCb:OFF\nCr:Band Offset\n\nALF\nY:3\nCb:OFF\nCr:5\n", cap.m_inLoopTexts[0]);
  EXPECT_EQ((Texts{ "EO(90)" }), cap.m_saoTypeTexts[0].toVector());
  EXPECT_EQ((Texts{ "BO" }), cap.m_saoTypeTexts[2].toVector());
  EXPECT_EQ((Texts{ "3" }), cap.m_alfFilterTexts[0].toVector());
  EXPECT_EQ((Texts{ "OFF" }), cap.m_alfFilterTexts[1].toVector());
  // Statistics rows follow the texts. For SAO: luma EO(90) in row 1, Cb OFF in row 5, Cr BO in row
  // 4. For ALF: luma set 3 in row 3, Cb OFF in row 8, Cr alternative 5 in row 5.
  EXPECT_EQ(1, stats.saoCount[0][1]);
  EXPECT_EQ(1, stats.saoCount[1][5]);
  EXPECT_EQ(1, stats.saoCount[2][4]);
  EXPECT_EQ(1, stats.alfCount[0][3]);
  EXPECT_EQ(1, stats.alfCount[1][8]);
  EXPECT_EQ(1, stats.alfCount[2][5]);

  // A CTU beyond the per-CTU arrays (a tool the stream never used) reads as
  // off instead of past their ends.
  pic->saoParams[0].clear();
  for (int c = 0; c < 3; c++)
  {
    pic->alfCtuOnFlags[c].clear();
  }
  cap.saveInLoopInfo(1);
  // This second call appends entry 1.
  EXPECT_EQ("SAO\nY:OFF\nCb:OFF\nCr:OFF\n\nALF\nY:OFF\nCb:OFF\nCr:OFF\n", cap.m_inLoopTexts[1]);
  // An ALF filter-set index beyond the statistics row is named but not counted.
  pic->alfCtuOnFlags[0].assign(2, 1);
  // Set 30 lies past the 26 luma rows, which run from 0 to 25.
  pic->alfCtuFilterSet[1] = 30;
  // Zeroes the earlier tallies, so the sum below sees only this call.
  stats.reset();
  cap.saveInLoopInfo(1);
  // This is the third call, so the text is entry 2.
  EXPECT_EQ("30", cap.m_alfFilterTexts[0][2]);
  int counted = 0;
  for (int k = 0; k < 26; k++)
  {
    counted += stats.alfCount[0][k];
  }
  EXPECT_EQ(0, counted);
}

TEST_F(QuadSplitCapture, QuantisationGroupAreaFollowsTheSplitTree)
{
  // The bottom-right quarter of the first CTU, and the first unit of the second CTU.
  CodingStructure& cs          = *pic->cs;
  CodingUnit*      bottomRight = cs.getCU(Position(32, 32), CHANNEL_TYPE_LUMA);
  CodingUnit*      nextCtu     = cs.getCU(Position(64, 0), CHANNEL_TYPE_LUMA);
  // An area that no case can produce. It is reset before every call, so it shows when getQG left
  // m_qgArea alone.
  const QRect      untouched(1, 2, 3, 4);
  struct Case
  {
    const char* name;
    Area        area;   // in samples of ch
    ChannelType ch;
    int         depth;
    int         target;
    CodingUnit* cu;
    QRect       expected;
  };
  // depth is the depth of the starting area and target is the wanted depth. Target 0 returns the
  // starting area, and target 1 returns the quarter holding the unit. A 32x32 chroma area of 4:2:0
  // doubles to luma size. Target 2 is below the single split, and a unit of the other CTU lies in
  // no quarter, so both leave the area untouched.
  const Case cases[] = {
    { "the CTU itself", Area(0, 0, 64, 64), CHANNEL_TYPE_LUMA, 0, 0, bottomRight, QRect(0, 0, 64, 64) },
    { "the quarter holding the unit", Area(0, 0, 64, 64), CHANNEL_TYPE_LUMA, 0, 1, bottomRight,
      QRect(32, 32, 32, 32) },
    { "chroma areas scale to luma", Area(0, 0, 32, 32), CHANNEL_TYPE_CHROMA, 0, 1, bottomRight,
      QRect(32, 32, 32, 32) },
    { "starting below the CTU", Area(32, 32, 32, 32), CHANNEL_TYPE_LUMA, 1, 1, bottomRight, QRect(32, 32, 32, 32) },
    { "deeper than the tree", Area(0, 0, 64, 64), CHANNEL_TYPE_LUMA, 0, 2, bottomRight, untouched },
    { "a unit outside the area", Area(0, 0, 64, 64), CHANNEL_TYPE_LUMA, 0, 1, nextCtu, untouched },
  };
  for (const Case& c: cases)
  {
    cap.m_qgArea = untouched;
    cap.getQG(c.area, c.depth, c.ch, c.target, c.cu);
    EXPECT_EQ(c.expected, cap.m_qgArea) << c.name;
  }
  EXPECT_TRUE(cap.m_qtLines[0].isEmpty() && cap.m_qtLines[1].isEmpty()) << "nothing drawn";
}

TEST_F(QuadSplitCapture, SecondTransformTallyCountsTheMtsIndex)
{
  // The transform unit of the first 32x32 coding unit. Its coding unit gets an LFNST index that
  // the tally below must ignore.
  TransformUnit& tu = *pic->cs->getCU(Position(0, 0), CHANNEL_TYPE_LUMA)->firstTU;
  tu.cu->lfnstIdx   = 1;
  cap.saveTUstatsData(tu, COMPONENT_Y);
  // cbf is still 0, so the class is CBF_0 whatever the index, with 32 * 32 / 16 = 64 units.
  EXPECT_EQ(1, stats.trTypeCount[0][CBF_0_CLASS]) << "no coded coefficients";
  EXPECT_EQ(32 * 32 / 16, stats.trTypeArea[0][CBF_0_CLASS]);

  tu.cbf[COMPONENT_Y] = 1;
  // With a coded luma block, the class row is the MTS index itself: 0, 1 and 3 each get one count
  // and 64 units.
  for (int mts: { 0, 1, 3 })
  {
    tu.mtsIdx = uint8_t(mts);
    cap.saveTUstatsData(tu, COMPONENT_Y);
    EXPECT_EQ(1, stats.trTypeCount[0][mts]) << "class is the MTS index " << mts;
    EXPECT_EQ(64, stats.trTypeArea[0][mts]) << mts;
  }
  // Only the luma cbf was set, so Cb stays in CBF_0 with 16 * 16 / 16 = 16 units.
  cap.saveTUstatsData(tu, COMPONENT_Cb);
  EXPECT_EQ(1, stats.trTypeCount[1][CBF_0_CLASS]) << "Cb has no coded coefficients";
  EXPECT_EQ(16 * 16 / 16, stats.trTypeArea[1][CBF_0_CLASS]);
  for (int k = 0; k < 3; k++)
  {
    EXPECT_EQ(0, stats.lfnstCount[0][k] + stats.lfnstCount[1][k]) << "no LFNST tally";
  }

  // Without a statistics record the call counts nothing, so the MTS-3 row keeps its single count.
  cap.m_pStats = nullptr;
  cap.saveTUstatsData(tu, COMPONENT_Y);
  EXPECT_EQ(1, stats.trTypeCount[0][3]) << "no record attached";
}

TEST(BlockCaptureExact, DirectionLinesAndWideAngles)
{
  // Mode 60 in an 8x8 block: vertical family, d = 10, angle 16, t = 2 <= 4.
  EXPECT_EQ(QLineF(6, 0, 4, 4), intraDirectionLine(0, 0, 8, 8, 60));
  // Mode 2 in a 16x4 block is wide angle 67: d = 17, angle 35, t = 2.1875.
  EXPECT_EQ(67, IntraPrediction::getWideAngle(16, 4, 2));
  EXPECT_EQ(QLineF(10.1875, 0, 8, 2), intraDirectionLine(0, 0, 16, 4, 67));
  // Horizontal family: mode 5 in 8x8, d = 13, angle 23, t = 2.875 <= 4.
  EXPECT_EQ(QLineF(0, 4 + 2.875, 4, 4), intraDirectionLine(0, 0, 8, 8, 5));
  // Mode 10 in a 64x8 block: d = 8, angle 12, t = 12 > 4: enters the bottom.
  EXPECT_EQ(QLineF((12 - 4) * 32 / 12.0, 8, 32, 4), intraDirectionLine(0, 0, 64, 8, 10));

  struct Case
  {
    int w, h, mode, wide;
  };
  // Each remapped mode moves by 65: wide blocks raise low modes (2 + 65 = 67 in 16x4), and tall
  // blocks lower high ones (57 - 65 = -8 in 4x16). 16x4 and 64x4 remap up to 11, 8x4 up to 7, 4x16
  // from 57 and 4x8 from 61. Square blocks keep every mode.
  const Case cases[] = { { 16, 4, 2, 67 }, { 16, 4, 11, 76 }, { 16, 4, 12, 12 }, { 8, 4, 7, 72 },
                         { 8, 4, 8, 8 },   { 4, 16, 66, 1 },  { 4, 16, 57, -8 }, { 4, 16, 56, 56 },
                         { 8, 8, 2, 2 },   { 64, 4, 11, 76 }, { 4, 8, 61, -4 },  { 4, 8, 60, 60 } };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.wide, BlockCapture::getWideAngle(c.w, c.h, c.mode)) << c.w << "x" << c.h << " " << c.mode;
  }
}

TEST(BlockCaptureExact, ArrowsAndChromaBlocksFollowTheFormat)
{
  struct Case
  {
    ChromaFormat fmt;
    QRect        chromaRect;   // of the 16x16 luma unit at (16, 32), in luma samples
  };
  // In every format, the chroma block, given in luma samples, covers the luma unit's own
  // rectangle.
  const Case cases[] = { { CHROMA_420, QRect(16, 32, 16, 16) }, { CHROMA_422, QRect(16, 32, 16, 16) },
                         { CHROMA_444, QRect(16, 32, 16, 16) } };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.fmt);
    // A fresh capture per format, so value(0) reads this format's unit.
    BlockCapture cap;
    Stats        stats;
    cap.m_pStats = &stats;
    ManualUnit ibc(c.fmt, Area(16, 32, 16, 16), MODE_IBC);
    ibc.pu.mv[0] = Mv(-256, 40);   // 16 samples left, 2.5 down
    ManualUnit inter(c.fmt, Area(16, 32, 16, 16), MODE_INTER);
    // 35/16 and -17/16 sample: the L0 arrow from the centre (24, 40) ends at the whole offsets 2
    // and -1.
    inter.pu.mv[0]     = Mv(35, -17);
    inter.pu.mergeFlag = true;
    // A palette unit goes through the same calls and must land in none of the lists checked below.
    ManualUnit palette(c.fmt, Area(16, 32, 16, 16), MODE_PLT);
    for (ChannelType ch: { CHANNEL_TYPE_LUMA, CHANNEL_TYPE_CHROMA })
    {
      for (ManualUnit* u: { &ibc, &inter, &palette })
      {
        cap.savePUinfo(&u->cu, ch);
        cap.savePUstatsData(&u->cu, ch);
      }
      // Block vectors are in 1/16 sample like motion vectors.
      EXPECT_EQ(QLine(24, 40, 8, 42), cap.m_bvArrows[ch].value(0));
      EXPECT_EQ("AMVP", cap.m_ibcModeTexts[ch].value(0));
      EXPECT_EQ(QLineF(24, 40, 26, 39), cap.m_mvArrowsL0[ch].value(0));
      EXPECT_EQ(QLineF(24, 40, 24, 40), cap.m_mvArrowsL1[ch].value(0)) << "unused list: zero arrow";
      EXPECT_EQ("INTER(MERGE)", cap.m_interKindTexts[ch].value(0));
      EXPECT_EQ("", cap.m_interModeTexts[ch].value(0));
    }
    EXPECT_EQ(QRect(16, 32, 16, 16), cap.m_ibcRects[0].value(0));
    EXPECT_EQ(c.chromaRect, cap.m_ibcRects[1].value(0));
    EXPECT_EQ(c.chromaRect, cap.m_interRects[1].value(0));
    // Palette units count as neither inter units nor block copies.
    EXPECT_EQ(1, stats.predModeCount[0][1]);
    EXPECT_EQ(1, stats.predModeCount[0][2]);
    // The kinds take each unit once, with its luma area, whatever its chroma block.
    EXPECT_EQ(1, stats.interModeCount[5]) << "one unit, two passes";
    // 16 units, from 16 * 16 / 16: the luma area, even in the chroma pass.
    EXPECT_EQ(16, stats.interModeArea[5]);
    // Row 2 is the AMVP row, which matches the unit's block-copy mode text.
    EXPECT_EQ(1, stats.ibcModeCount[2]);
    EXPECT_EQ(16, stats.ibcModeArea[2]);
  }
}
