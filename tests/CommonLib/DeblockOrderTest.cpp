// The picture's filtering order and the reuse of the per-CTU maps: the
// horizontal edges of a CTU are filtered as soon as its right neighbour's
// vertical edges are, which must give the picture that filtering every
// vertical edge first gives; and maps kept from one CTU never leak into the
// next.

#include "DeblockFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
const int PIC_W = 128;
const int PIC_H = 96;
const int CTU   = 32;

// Blocky units of 8 to 32 samples with noisy content, intra and inter with
// varied motion, coefficients and QP, some split into several transform units.
void writeScene(DeblockScene& s, unsigned seed)
{
  std::mt19937 rng(seed);
  const auto   pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int y0 = 0; y0 < PIC_H; y0 += CTU)
  {
    for (int x0 = 0; x0 < PIC_W; x0 += CTU)
    {
      const int size = CTU >> pick(0, 2);
      for (int y = 0; y < CTU; y += size)
      {
        for (int x = 0; x < CTU; x += size)
        {
          const Area  a(x0 + x, y0 + y, SizeType(size), SizeType(size));
          const bool  intra = pick(0, 3) == 0;
          const int   qp    = pick(28, 45);
          const bool  split = size >= 16 && pick(0, 2) == 0;
          CodingUnit& cu    = split ? s.addCUWithTUs(a, intra ? MODE_INTRA : MODE_INTER,
                                                     Size(SizeType(size / 2), SizeType(size)), qp)
                                    : s.addCU(a, intra ? MODE_INTRA : MODE_INTER, qp);
          if (!intra)
          {
            s.setMotion(cu, uniMotion(pick(0, 1), Mv(pick(-2, 2) * 8, pick(-1, 1) * 4)));
            cu.firstTU->cbf[COMPONENT_Y] = uint8_t(pick(0, 1));
            cu.lastTU->cbf[COMPONENT_Cb] = uint8_t(pick(0, 1));
          }
          const Pel base = Pel(pick(40, 200));
          PelBuf    luma = s.t.cs.getRecoBuf(cu.Y());
          for (SizeType j = 0; j < luma.height; j++)
          {
            for (SizeType i = 0; i < luma.width; i++)
            {
              luma.at(int(i), int(j)) = Pel(base + pick(-2, 2));
            }
          }
          s.fillChroma(a, Pel(base / 2 + pick(40, 80)));
        }
      }
    }
  }
}

// Every sample of every plane of the picture.
std::vector<Pel> samples(const DeblockScene& s)
{
  std::vector<Pel> r;
  for (const CompArea& blk: s.t.cs.area.blocks)
  {
    const CPelBuf buf = s.t.cs.getRecoBuf(blk);
    for (SizeType y = 0; y < buf.height; y++)
    {
      for (SizeType x = 0; x < buf.width; x++)
      {
        r.push_back(buf.at(int(x), int(y)));
      }
    }
  }
  return r;
}

void restore(DeblockScene& s, const std::vector<Pel>& v)
{
  size_t k = 0;
  for (const CompArea& blk: s.t.cs.area.blocks)
  {
    PelBuf buf = s.t.cs.getRecoBuf(blk);
    for (SizeType y = 0; y < buf.height; y++)
    {
      for (SizeType x = 0; x < buf.width; x++)
      {
        buf.at(int(x), int(y)) = v[k++];
      }
    }
  }
}
}   // namespace

TEST(DeblockOrder, PictureMatchesEveryVerticalEdgeFirst)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_422, CHROMA_444 })
  {
    for (unsigned seed: { 1u, 2u, 3u })
    {
      DeblockScene s(fmt, PIC_W, PIC_H, CTU, P_SLICE);
      Picture      refA, refB;
      s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &refA);
      s.t.slice.setRefPic(REF_PIC_LIST_0, 1, &refB);
      writeScene(s, seed);
      const std::vector<Pel> before = samples(s);

      s.lf->loopFilterPic(s.t.cs);
      const std::vector<Pel> picture = samples(s);

      restore(s, before);
      for (DeblockEdgeDir dir: { EDGE_VER, EDGE_HOR })
      {
        for (int row = 0; row < PIC_H / CTU; row++)
        {
          for (int col = 0; col < PIC_W / CTU; col++)
          {
            s.lf->runCtu(s.t.cs, dir, col, row);
          }
        }
      }
      const std::string name = "format " + std::to_string(int(fmt)) + " seed " + std::to_string(seed);
      EXPECT_TRUE(picture != before) << name << ": the scene has edges to filter";
      EXPECT_TRUE(picture == samples(s)) << name;
    }
  }
}

TEST(DeblockOrder, MapsOfAnEarlierCtuDoNotLeak)
{
  // The first scene has a transform edge at x = 16; the second has none there.
  DeblockScene first(CHROMA_420, 64, 64);
  first.addCU(Area(0, 0, 16, 32), MODE_INTRA);
  first.addCU(Area(16, 0, 16, 32), MODE_INTRA);
  DeblockScene second(CHROMA_420, 64, 64);
  second.addCU(Area(0, 0, 64, 64), MODE_INTRA);

  for (unsigned stampBefore: { 1u, 0xfffeu, 0xffffu })
  {
    LoopFilterProbe& lf = *first.lf;
    lf.runCtu(first.t.cs, EDGE_VER);
    ASSERT_EQ(lf.lenQ(COMPONENT_Y, Position(16, 8)), 3);
    ASSERT_EQ(lf.lenQ(COMPONENT_Cb, Position(8, 4)), 3);
    // The stamps may wrap between two CTUs; a wrap must clear the cells too.
    lf.setStamp(uint16_t(stampBefore));
    lf.runCtu(second.t.cs, EDGE_VER);
    const std::string name = "stamp " + std::to_string(stampBefore);
    EXPECT_EQ(lf.lenP(COMPONENT_Y, Position(16, 8)), 0) << name;
    EXPECT_EQ(lf.lenQ(COMPONENT_Y, Position(16, 8)), 0) << name;
    EXPECT_EQ(lf.lenQ(COMPONENT_Cb, Position(8, 4)), 0) << name;
    EXPECT_FALSE(lf.edgeFlag(second.t.cs, EDGE_VER, Position(16, 8))) << name;
  }
}
