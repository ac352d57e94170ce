#include "IntraFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// One intra block of a 64x64 picture with its reference array written by
// hand after the parameters are derived.
struct KernelBlock
{
  IntraScene      scene;
  CodingUnit*     cu = nullptr;
  ComponentID     comp;
  std::vector<Pel> samples;
  PelBuf          pred;

  KernelBlock(ChromaFormat fmt, ComponentID c, const Area& lumaArea, uint32_t mode, int refLine = 0)
    : scene(fmt, 64, 64), comp(c)
  {
    cu = &scene.place(lumaArea, MODE_INTRA, false);
    cu->firstPU->intraDir[toChannelType(c)] = mode;
    cu->firstPU->multiRefIdx                = refLine;
    const CompArea& block                   = cu->blocks[c];
    scene.ip.initPredIntraParams(*cu->firstPU, block, *scene.ps.sps);
    scene.ip.setReferenceArrayLengths(block);
    samples.assign(block.area(), -1);
    pred = PelBuf(samples.data(), block.width, block.height);
  }

  // Writes both reference arrays: top(j) at column j, left(i) at row i, corner at 0.
  void refs(const std::function<int(int)>& top, const std::function<int(int)>& left)
  {
    OpenIntraPrediction& ip = scene.ip;
    const int            L  = ip.getSetup().refLineIdx;
    for (bool filtered : { false, true })
    {
      for (int j = 0; j <= ip.m_topRefLength + L; j++)
      {
        ip.ref(comp, j, 0, filtered) = Pel(top(j));
      }
      for (int i = 1; i <= ip.m_leftRefLength + L; i++)
      {
        ip.ref(comp, 0, i, filtered) = Pel(left(i));
      }
    }
  }

  void predict() { scene.ip.predIntraAng(comp, pred, *cu->firstPU); }
};
}   // namespace

TEST(IntraPredictors, DcValue)
{
  OpenIntraPrediction ip;
  std::vector<Pel>    array(40 * 40, 0);
  const PelBuf        src(array.data(), 40, 40, 40);
  for (int k = 1; k < 40; k++)
  {
    src.at(k, 0) = Pel(10 * k);
    src.at(0, k) = Pel(1000 + 7 * k);
  }
  struct Case
  {
    SizeType w, h;
    int      refLine;
    int      dc;
  };
  const Case cases[] = {
    { 4, 4, 0, (100 + 4070 + 4) >> 3 },   // both sides
    { 8, 4, 0, (360 + 4) >> 3 },          // only the longer top side
    { 4, 16, 0, (16952 + 8) >> 4 },       // only the longer left side
    { 4, 4, 1, (140 + 4098 + 4) >> 3 },   // the samples of line 1 beside the block
  };
  for (const Case& c : cases)
  {
    ip.m_setup.refLineIdx = c.refLine;
    EXPECT_EQ(ip.xGetPredValDc(src, Size(c.w, c.h)), c.dc) << c.w << "x" << c.h << " line " << c.refLine;
  }
  EXPECT_TRUE(raisesCheck([&] { ip.xGetPredValDc(src, Size(0, 4)); }, "Empty area provided"));
}

TEST(IntraPredictors, PlanarDcAndPdpc)
{
  // DC 4x4 with PDPC: scale 0, weights 32, 8, 2, 0 by row and by column.
  KernelBlock dc(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 4), 1);
  dc.refs([](int j) { return j == 0 ? 200 : 100; }, [](int) { return 300; });
  dc.predict();
  const int expectedDc[4][4] = { { 200, 163, 153, 150 }, { 238, 200, 191, 188 }, { 247, 209, 200, 197 },
                                 { 250, 213, 203, 200 } };
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(dc.pred.at(x, y), expectedDc[y][x]) << "DC+PDPC at " << x << "," << y;
    }
  }

  // Planar on flat references stays flat, with and without PDPC.
  for (int refLine : { 0, 1 })
  {
    KernelBlock planar(CHROMA_420, COMPONENT_Y, Area(16, 16, 8, 8), 0, refLine);
    EXPECT_EQ(planar.scene.ip.getSetup().applyPdpc, refLine == 0);
    planar.refs([](int) { return 300; }, [](int) { return 300; });
    planar.predict();
    for (int y = 0; y < 8; y++)
    {
      for (int x = 0; x < 8; x++)
      {
        ASSERT_EQ(planar.pred.at(x, y), 300) << "planar line " << refLine << " at " << x << "," << y;
      }
    }
  }

  // Planar 4x4 without PDPC: the H.266 weights of both directions.
  KernelBlock ramp(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 4), 0);
  ramp.scene.ip.m_setup.applyPdpc = false;
  ramp.refs([](int j) { return 8 * j; }, [](int) { return 100; });
  ramp.predict();
  // top[k] = 8 (k + 1), topRight 40, left 100, bottomLeft 100.
  EXPECT_EQ(ramp.pred.at(0, 0), ((3 * 100 + 1 * 40) * 4 + (3 * 8 + 1 * 100) * 4 + 16) >> 5);
  EXPECT_EQ(ramp.pred.at(3, 3), ((0 * 100 + 4 * 40) * 4 + (0 * 32 + 4 * 100) * 4 + 16) >> 5);
}

TEST(IntraPredictors, Angular)
{
  // Pure vertical on 16x16 luma with PDPC: scale 1, six columns move, clipped.
  KernelBlock ver(CHROMA_420, COMPONENT_Y, Area(16, 16, 16, 16), 50);
  ver.refs([](int j) { return j == 0 ? 0 : 1000; }, [](int) { return 1023; });
  ver.predict();
  const int verRow[8] = { 1023, 1023, 1023, 1023, 1023, 1016, 1000, 1000 };
  for (int y = 0; y < 16; y += 5)
  {
    for (int x = 0; x < 8; x++)
    {
      EXPECT_EQ(ver.pred.at(x, y), verRow[x]) << "vertical at " << x << "," << y;
    }
  }

  // Pure horizontal on 4x8, computed on transposed lines.
  KernelBlock hor(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 8), 18);
  hor.refs([](int j) { return j == 0 ? 400 : 600; }, [](int) { return 400; });
  hor.predict();
  const int horRow[4] = { 500, 425, 406, 400 };
  for (int y = 0; y < 8; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(hor.pred.at(x, y), horRow[std::min(y, 3)]) << "horizontal at " << x << "," << y;
    }
  }

  // Mode 66 (angle 32) copies main[x + y + 2]; mirrored lines leave PDPC without effect.
  KernelBlock diag(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 4), 66);
  EXPECT_TRUE(diag.scene.ip.getSetup().applyPdpc);
  diag.refs([](int j) { return 10 * j + 5; }, [](int i) { return 10 * i + 5; });
  diag.predict();
  // Mode 34 (angle -32) projects the left line onto the top line.
  KernelBlock both(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 4), 34);
  both.refs([](int j) { return j == 0 ? 50 : 100 + j; }, [](int i) { return 200 + i; });
  both.predict();
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(diag.pred.at(x, y), 10 * (x + y + 2) + 5) << "mode 66 at " << x << "," << y;
      const int expected = x > y ? 100 + x - y : x == y ? 50 : 200 + y - x;
      EXPECT_EQ(both.pred.at(x, y), expected) << "mode 34 at " << x << "," << y;
    }
  }

  // Wide angles: 8x4 mode 7 becomes 72 and 4x8 mode 61 becomes -4, both of
  // angle 64, two samples per row (PDPC off to show the rows alone).
  KernelBlock wideVer(CHROMA_420, COMPONENT_Y, Area(16, 16, 8, 4), 7);
  KernelBlock wideHor(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 8), 61);
  for (KernelBlock* k : { &wideVer, &wideHor })
  {
    EXPECT_EQ(k->scene.ip.getSetup().predAngle, 64);
    EXPECT_FALSE(k->scene.ip.getSetup().useFilteredRef);
    k->scene.ip.m_setup.applyPdpc = false;
    k->refs([](int j) { return 100 + j; }, [](int i) { return 300 + i; });
    k->predict();
  }
  EXPECT_TRUE(wideVer.scene.ip.getSetup().isVertical);
  EXPECT_FALSE(wideHor.scene.ip.getSetup().isVertical);
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 8; x++)
    {
      EXPECT_EQ(wideVer.pred.at(x, y), 100 + x + 2 * y + 3) << "mode 72 at " << x << "," << y;
      EXPECT_EQ(wideHor.pred.at(y, x), 300 + x + 2 * y + 3) << "mode -4 at " << y << "," << x;
    }
  }

  // Chroma fractions use the 2-tap linear filter: angle 1 moves 1/32 per row.
  KernelBlock cb(CHROMA_420, COMPONENT_Cb, Area(16, 16, 8, 8), 51);
  EXPECT_FALSE(cb.scene.ip.getSetup().applyPdpc);
  cb.refs([](int j) { return 32 * j; }, [](int) { return 0; });
  cb.predict();
  // The 4-tap filters of luma give other values on the same lines.
  KernelBlock luma(CHROMA_420, COMPONENT_Y, Area(16, 16, 4, 4), 51);
  luma.scene.ip.m_setup.applyPdpc = false;
  luma.refs([](int j) { return j % 2 == 0 ? 0 : 640; }, [](int) { return 0; });
  luma.predict();
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(cb.pred.at(x, y), 32 * (x + 1) + y + 1) << "chroma at " << x << "," << y;
    }
  }
  // Row 0, fraction 1: taps -1, 63, 2, 0 on main[x .. x + 3].
  EXPECT_EQ(luma.pred.at(0, 0), (63 * 640 + 32) >> 6);
  EXPECT_EQ(luma.pred.at(1, 0), (-1 * 640 + 2 * 640 + 32) >> 6);
  // Row 3, fraction 4: taps -2, 58, 10, -2.
  EXPECT_EQ(luma.pred.at(0, 3), (58 * 640 - 2 * 640 + 32) >> 6);
}

TEST(IntraPredictors, BlendsAlikeInNarrowAndWideLanes)
{
  // Samples of eight bits blend in 16-bit lanes, larger ones in 32-bit
  // lanes: a block whose references move by an offset moves by it, every
  // sum weighing the samples 64 or 2 W H in all. The pure modes take
  // 16-bit lanes up to 511 only; their results stay clear of the clipping.
  struct Case
  {
    uint32_t mode;
    Area     area;
    int      offset;
  };
  const Case cases[] = {
    { 0, Area(16, 16, 16, 16), 1500 }, { 1, Area(16, 16, 16, 8), 1500 }, { 0, Area(16, 16, 4, 32), 1500 },
    { 50, Area(16, 16, 16, 16), 600 }, { 18, Area(16, 16, 8, 16), 600 }, { 50, Area(16, 16, 32, 4), 600 },
  };
  for (const Case& c : cases)
  {
    KernelBlock narrow(CHROMA_420, COMPONENT_Y, c.area, c.mode);
    KernelBlock wide(CHROMA_420, COMPONENT_Y, c.area, c.mode);
    ASSERT_TRUE(narrow.scene.ip.getSetup().applyPdpc);
    const auto top  = [](int j) { return 100 + (37 * j) % 61; };
    const auto left = [](int i) { return 130 + (53 * i) % 29; };
    narrow.refs(top, left);
    wide.refs([&](int j) { return top(j) + c.offset; }, [&](int i) { return left(i) + c.offset; });
    narrow.predict();
    wide.predict();
    for (int y = 0; y < int(c.area.height); y++)
    {
      for (int x = 0; x < int(c.area.width); x++)
      {
        ASSERT_EQ(wide.pred.at(x, y), narrow.pred.at(x, y) + c.offset) << "mode " << c.mode << " at " << x << "," << y;
      }
    }
  }
}

TEST(IntraPredictors, Bdpcm)
{
  for (int dir : { 1, 2, 3 })
  {
    KernelBlock b(CHROMA_420, COMPONENT_Y, Area(16, 16, 8, 4), 30);
    b.cu->bdpcmMode = dir;
    b.refs([](int j) { return 10 + j; }, [](int i) { return 500 + i; });
    if (dir == 3)
    {
      EXPECT_TRUE(raisesCheck([&] { b.predict(); }, "Incorrect BDPCM mode parameter."));
      continue;
    }
    b.predict();
    for (int y = 0; y < 4; y++)
    {
      for (int x = 0; x < 8; x++)
      {
        EXPECT_EQ(b.pred.at(x, y), dir == 1 ? 501 + y : 11 + x) << "direction " << dir << " at " << x << "," << y;
      }
    }
  }
}

TEST(IntraPredictors, SizeChecks)
{
  KernelBlock b(CHROMA_420, COMPONENT_Y, Area(0, 0, 64, 64), 1);
  std::vector<Pel> wide(256 * 4);
  PelBuf           tooWide(wide.data(), 256, 4);
  EXPECT_TRUE(raisesCheck([&] { b.scene.ip.predIntraAng(COMPONENT_Y, tooWide, *b.cu->firstPU); }, "Size not allowed"));
  std::vector<Pel> tall(4 * 256);
  PelBuf           tooTall(tall.data(), 4, 256);
  b.scene.ip.m_setup.predAngle = 0;
  EXPECT_TRUE(raisesCheck([&] { b.scene.ip.xPredIntraAng(CPelBuf(tall.data(), 4, 4), tooTall, CHANNEL_TYPE_LUMA, ClpRng()); },
                          "Size not allowed"));
}

TEST(IntraPredictors, FinalModes)
{
  struct Case
  {
    ChromaFormat fmt;
    uint32_t     luma, chroma;
    bool         mip;
    uint32_t     expected;
  };
  const Case cases[] = {
    { CHROMA_420, 30, DM_CHROMA_IDX, false, 30 },   // DM takes the co-located luma mode
    { CHROMA_422, 30, DM_CHROMA_IDX, false, 36 },   // then the 4:2:2 mapping
    { CHROMA_422, 5, 2, false, 61 },
    { CHROMA_422, 30, 67, false, 67 },                  // CCLM modes are not mapped
    { CHROMA_420, 7, DM_CHROMA_IDX, true, 0 },      // a MIP luma block counts as planar
  };
  for (const Case& c : cases)
  {
    IntraScene  s(c.fmt, 64, 64);
    CodingUnit& cu                           = s.place(Area(0, 0, 16, 16), MODE_INTRA, false);
    cu.mipFlag                               = c.mip;
    cu.firstPU->intraDir[CHANNEL_TYPE_LUMA]   = c.luma;
    cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA] = c.chroma;
    EXPECT_EQ(PU::getFinalIntraMode(*cu.firstPU, CHANNEL_TYPE_CHROMA), c.expected)
      << "format " << c.fmt << " luma " << c.luma << " chroma " << c.chroma;
    EXPECT_EQ(PU::getFinalIntraMode(*cu.firstPU, CHANNEL_TYPE_LUMA), c.luma);
    EXPECT_EQ(PU::isMIP(*cu.firstPU, CHANNEL_TYPE_LUMA), c.mip);
    EXPECT_FALSE(PU::isMIP(*cu.firstPU, CHANNEL_TYPE_CHROMA));
  }

  // A chroma-tree unit with DM and no luma unit at its centre.
  IntraScene     s(CHROMA_420, 64, 64);
  const UnitArea chromaOnly = UnitArea(CHROMA_420, Area(16, 16, 16, 16)).singleChan(CHANNEL_TYPE_CHROMA);
  CodingUnit&    cu         = s.pic.cs->addCU(chromaOnly, CHANNEL_TYPE_CHROMA);
  cu.slice                  = s.slice;
  cu.predMode               = MODE_INTRA;
  cu.treeType               = TREE_C;
  PredictionUnit& pu        = s.pic.cs->addPU(chromaOnly, CHANNEL_TYPE_CHROMA);
  pu.intraDir[CHANNEL_TYPE_CHROMA] = DM_CHROMA_IDX;
  EXPECT_TRUE(raisesCheck([&] { PU::getFinalIntraMode(pu, CHANNEL_TYPE_CHROMA); },
                          "colocated luma unit shall exist"));
}
