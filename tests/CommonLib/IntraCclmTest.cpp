#include "IntraFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const Area CORNER(0, 0, 16, 16);
const Area ABOVE(16, 0, 16, 16);
const Area ABOVE_RIGHT(32, 0, 32, 16);
const Area LEFT(0, 16, 16, 16);
const Area BELOW_LEFT(0, 32, 16, 32);

// Luma above the block 200, left of it 203, elsewhere 202; chroma above 300,
// left 400 + row.
void paintRegions(IntraScene& s)
{
  s.paint(COMPONENT_Y, [](int x, int y) { return y < 16 ? 200 : x < 16 ? 203 : 202; });
  const int sx = s.fmt() == CHROMA_444 ? 0 : 1;
  const int sy = s.fmt() == CHROMA_420 ? 1 : 0;
  for (ComponentID c : { COMPONENT_Cb, COMPONENT_Cr })
  {
    s.paint(c, [&](int x, int y) { return y < (16 >> sy) ? 300 : x < (16 >> sx) ? 400 + y : 0; });
  }
}

struct LmResult
{
  int a = 0, b = 0, shift = 0;
  Pel first = 0, last = 0;
  bool flat = true;
};

LmResult runLm(IntraScene& s, CodingUnit& cu, uint32_t mode)
{
  PredictionUnit& pu = *cu.firstPU;
  pu.intraDir[CHANNEL_TYPE_CHROMA] = mode;
  const CompArea& cb = cu.Cb();
  s.ip.initIntraPatternChType(cu, cb);
  s.ip.xGetLumaRecPixels(pu, cb);
  LmResult r;
  s.ip.xGetLMParameters(pu, COMPONENT_Cb, cb, r.a, r.b, r.shift);
  std::vector<Pel> samples(cb.area());
  PelBuf           pred(samples.data(), cb.width, cb.height);
  s.ip.predIntraChromaLM(COMPONENT_Cb, pred, pu, cb, int(mode));
  r.first = samples.front();
  r.last  = samples.back();
  for (Pel v : samples)
  {
    r.flat = r.flat && v == r.first;
  }
  return r;
}
}   // namespace

TEST(IntraCclm, ModelPerFormatAndEdge)
{
  struct Case
  {
    const char*       name;
    ChromaFormat      fmt;
    std::vector<Area> neighbours;
    uint32_t          mode;
    int               a, b, shift;
    int               pred;
  };
  // Top pairs (luma 200, chroma 300), left pairs (luma 203, chroma 400 + row):
  // diff 3 against the chroma difference; a = 15 after the shift clamp.
  const std::vector<Area> all = { CORNER, ABOVE, ABOVE_RIGHT, LEFT, BELOW_LEFT };
  const std::vector<Case> cases = {
    // Left rows 2 and 6 of the 8 (chroma rows 10, 14): maxC = (410 + 414 + 1) >> 1 = 412, diffC 112.
    { "4:2:0 both sides", CHROMA_420, all, 67, 15, 300 - ((15 * 200) >> 1), 1, ((202 * 15) >> 1) - 1200 },
    // Left rows 4 and 12 of 16 (chroma rows 20, 28).
    { "4:2:2 both sides", CHROMA_422, all, 67, 15, 300 - ((15 * 200) >> 1), 1, ((202 * 15) >> 1) - 1200 },
    { "4:4:4 both sides", CHROMA_444, all, 67, 15, 300 - ((15 * 200) >> 1), 1, ((202 * 15) >> 1) - 1200 },
    // Only the left side: four pairs at rows 1, 3, 5, 7; equal luma keeps the
    // order, so minC = (chroma row 1 + chroma row 5 + 1) >> 1 = (409 + 413 + 1) >> 1.
    { "4:2:0 left only", CHROMA_420, { LEFT, BELOW_LEFT }, 67, 0, 411, 0, 411 },
    // Mode 68 extends the left side by the below-left: nL = 2 x (4 + 4) = 16,
    // pairs at rows 2, 6, 10, 14; minC from rows 2 and 10: (410 + 418 + 1) >> 1.
    { "4:2:0 left mode 68", CHROMA_420, all, 68, 0, 414, 0, 414 },
    { "no neighbour", CHROMA_420, {}, 67, 0, 512, 0, 512 },
  };
  for (const Case& c : cases)
  {
    IntraScene s(c.fmt, 64, 64);
    paintRegions(s);
    for (const Area& a : c.neighbours)
    {
      s.place(a, MODE_INTRA);
    }
    CodingUnit&    cu = s.place(Area(16, 16, 16, 16), MODE_INTRA, false);
    const LmResult r  = runLm(s, cu, c.mode);
    EXPECT_EQ(r.a, c.a) << c.name;
    EXPECT_EQ(r.b, c.b) << c.name;
    EXPECT_EQ(r.shift, c.shift) << c.name;
    EXPECT_TRUE(r.flat) << c.name;
    EXPECT_EQ(r.first, c.pred) << c.name;
  }
}

TEST(IntraCclm, OneSidedTemplateAndCtuRow)
{
  // Mode 69 on a 4x4 chroma block: nT = 2 x (2 + min(2, 2)) = 8, pairs at
  // 1, 3, 5, 7 of a top line of 300 + column: minC from columns 1 and 5.
  IntraScene s(CHROMA_420, 64, 64);
  s.paint(COMPONENT_Y, [](int, int y) { return y < 16 ? 200 : 202; });
  s.paint(COMPONENT_Cb, [](int x, int) { return 300 + x; });
  s.place(Area(0, 0, 16, 16), MODE_INTRA);
  s.place(ABOVE, MODE_INTRA);
  CodingUnit&    cu = s.place(Area(16, 16, 8, 8), MODE_INTRA, false);
  const LmResult r  = runLm(s, cu, 69);
  EXPECT_EQ(r.b, (309 + 313 + 1) >> 1);
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(s.ip.getLumaTemp(true)[1 + 7], 200) << "the above-right extension is down-sampled";

  // First chroma row of a CTU: the top line is the [1 2 1] of the single luma row above.
  IntraScene t(CHROMA_420, 64, 128);
  t.paint(COMPONENT_Y, [](int x, int y) { return y == 63 ? 100 + 4 * x : y < 64 ? 900 : 202; });
  t.place(Area(0, 0, 64, 64), MODE_INTRA);
  t.place(Area(0, 64, 16, 16), MODE_INTRA);
  CodingUnit& row = t.place(Area(16, 64, 16, 16), MODE_INTRA, false);
  runLm(t, row, 67);
  const Pel* top = t.ip.getLumaTemp(false);
  for (int i = 0; i < 8; i++)
  {
    EXPECT_EQ(top[1 + i], 100 + 4 * (16 + 2 * i)) << "top line " << i;
  }
}

TEST(IntraCclm, Mends)
{
  // The luma above is not decoded (never marked, as for PCM) while its
  // chroma is: the fit must not read the line that was not down-sampled.
  IntraScene s(CHROMA_420, 64, 64);
  paintRegions(s);
  s.place(CORNER, MODE_INTRA);
  CodingUnit& above = s.place(ABOVE, MODE_INTRA, false);
  s.pic.cs->setDecomp(above.Cb());
  s.pic.cs->setDecomp(above.Cr());
  s.place(LEFT, MODE_INTRA);
  CodingUnit& cu = s.place(Area(16, 16, 16, 16), MODE_INTRA, false);
  EXPECT_TRUE(raisesCheck([&] { runLm(s, cu, 67); },
                          "Cross-component model reads a luma neighbour that was not down-sampled"));

  // In a chroma tree both steps test the chroma block, so the same
  // neighbourhood gives the full model.
  IntraScene dual(CHROMA_420, 64, 64);
  paintRegions(dual);
  dual.place(CORNER, MODE_INTRA);
  CodingUnit& dualAbove = dual.place(ABOVE, MODE_INTRA, false);
  dual.pic.cs->setDecomp(dualAbove.Cb());
  dual.pic.cs->setDecomp(dualAbove.Cr());
  dual.place(LEFT, MODE_INTRA);
  dual.place(BELOW_LEFT, MODE_INTRA);
  CodingUnit&    chromaCu = dual.place(Area(16, 16, 16, 16), MODE_INTRA, false, CHANNEL_TYPE_CHROMA);
  const LmResult r        = runLm(dual, chromaCu, 67);
  EXPECT_EQ(r.a, 15);
  EXPECT_EQ(r.shift, 1);
  EXPECT_EQ(r.b, 300 - ((15 * 200) >> 1));

  // Reference lines shorter than the template.
  int a = 0, b = 0, shift = 0;
  const CompArea bigger(COMPONENT_Cb, CHROMA_420, Area(8, 8, 16, 8));
  EXPECT_TRUE(raisesCheck([&] { s.ip.xGetLMParameters(*cu.firstPU, COMPONENT_Cb, bigger, a, b, shift); },
                          "Reference line shorter than the model template: m_topRefLength >= topTemplateSampNum"));
  EXPECT_TRUE(raisesCheck([&] { s.ip.xGetLumaRecPixels(*cu.firstPU, CompArea(COMPONENT_Cb, CHROMA_420, Area(8, 8, 8, 16))); },
                          "Reference line shorter than the model template: m_leftRefLength >= leftTemplateSampNum"));
  EXPECT_TRUE(raisesCheck([&] { s.ip.xGetLMParameters(*cu.firstPU, COMPONENT_Y, cu.Cb(), a, b, shift); },
                          "The cross-component model predicts chroma only"));

  IntraScene  mono(CHROMA_400, 64, 64);
  CodingUnit& monoCu = mono.place(Area(16, 16, 16, 16), MODE_INTRA, false);
  EXPECT_TRUE(raisesCheck(
    [&] { mono.ip.xGetLumaRecPixels(*monoCu.firstPU, CompArea(COMPONENT_Cb, CHROMA_400, Area(8, 8, 8, 8))); },
    "Luma block size does not fit the chroma format of the cross-component model"));
}
