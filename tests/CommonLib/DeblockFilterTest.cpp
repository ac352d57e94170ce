/*
 * Checks the deblocking filter at three levels. The first is the tC and beta derivations, and the
 * second is the single-line luma and chroma filters and segment filters reached through
 * LoopFilterProbe. The third is whole pictures built from DeblockScene units and filtered with
 * loopFilterPic or runCtu. LineBuf gives one 16-sample line with p0 at index 7 and q0 at 8; row,
 * column and snapshotLuma read the reconstructed luma back. Several tests compare paths that must
 * agree: a picture against its transpose, lanes against line-by-line filtering, and whole edges
 * against their segments filtered one at a time. Most inputs are flat sides with a step across the
 * edge, so each output is easy to trace.
 */
#include "DeblockFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {
// One line across an edge: p0 at index 7, q0 at index 8.
struct LineBuf
{
  Pel v[16];
  // Fills indices 0 to 7 with the P value and 8 to 15 with Q, so each side has room for the seven
  // samples the long filters change.
  LineBuf(Pel p, Pel q)
  {
    for (int i = 0; i < 16; i++)
    {
      v[i] = i < 8 ? p : q;
    }
  }
  // The filters take a pointer to q0 and a step of 1, reaching P samples at negative offsets.
  Pel*             q0() { return v + 8; }
  // Returns p0, p1, ... walking away from the edge, the filter's naming order rather than memory
  // order.
  std::vector<int> p(int n) const
  {
    std::vector<int> r;
    for (int i = 0; i < n; i++)
    {
      r.push_back(v[7 - i]);
    }
    return r;
  }
  std::vector<int> q(int n) const
  {
    std::vector<int> r;
    for (int i = 0; i < n; i++)
    {
      r.push_back(v[8 + i]);
    }
    return r;
  }
};

// A clipping range for 8-bit samples, 0 to 255.
const ClpRng g_range8 = { 0, 255, 8, 0 };

// Reads n luma samples down column x from y0, step apart; a step of -1 reads upward, so starting
// on the row above a horizontal edge yields p0, p1, ...
std::vector<int> column(const DeblockScene& s, int x, int y0, int n, int step)
{
  std::vector<int> r;
  for (int i = 0; i < n; i++)
  {
    r.push_back(s.luma(x, y0 + i * step));
  }
  return r;
}

std::vector<int> row(const DeblockScene& s, int x0, int y, int n, int step)
{
  std::vector<int> r;
  for (int i = 0; i < n; i++)
  {
    r.push_back(s.luma(x0 + i * step, y));
  }
  return r;
}
// Copies the luma reconstruction row by row without stride padding, so two snapshots compare
// picture samples only.
std::vector<Pel> snapshotLuma(const DeblockScene& s)
{
  std::vector<Pel> r;
  const CPelBuf    y = s.t.cs.getRecoBuf(s.t.cs.area.Y());
  for (int j = 0; j < int(y.height); j++)
  {
    r.insert(r.end(), y.bufAt(0, j), y.bufAt(0, j) + y.width);
  }
  return r;
}
}   // namespace

// tC and beta come from tables indexed by QP plus offset, then depend on the bit depth. The
// INT_MAX and INT_MIN offsets and a QP of 2^40 must clip the index rather than overflow it. They
// give the table's top (tC 99, beta 88 at 8 bits) or zero.
TEST(DeblockFilter, TcAndBetaFromTablesAndBitDepth)
{
  const struct
  {
    int64_t qp;
    int     bs, offset, bitDepth, tc;
  } tcCases[] = {
    { 16, 2, 0, 8, 1 },        { 16, 2, 0, 12, 12 },     { 16, 1, 0, 10, 0 },   { 37, 2, 0, 8, 5 },
    { 30, 2, INT_MAX, 8, 99 }, { 30, 2, INT_MIN, 8, 0 }, { 63, 2, 1, 10, 395 }, { INT64_C(1) << 40, 1, 0, 8, 99 },
  };
  for (const auto& c: tcCases)
  {
    EXPECT_EQ(LoopFilterProbe::xCalcTc(c.qp, c.bs, c.offset, c.bitDepth), c.tc)
        << "qp " << c.qp << " bs " << c.bs << " offset " << c.offset << " depth " << c.bitDepth;
  }
  const struct
  {
    int64_t qp;
    int     offset, bitDepth, beta;
  } betaCases[] = {
    { 15, 0, 8, 0 },   { 16, 0, 8, 6 },  { 28, 0, 8, 18 },       { 29, 0, 8, 20 },
    { 30, 0, 10, 88 }, { 37, 0, 8, 36 }, { 30, INT_MAX, 8, 88 }, { 30, INT_MIN, 8, 0 },
  };
  for (const auto& c: betaCases)
  {
    EXPECT_EQ(LoopFilterProbe::xCalcBeta(c.qp, c.offset, c.bitDepth), c.beta)
        << "qp " << c.qp << " offset " << c.offset;
  }
}

// On a flat 100/q step the weak correction is (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4. A step of
// 4 gives 32 >> 4 = 2, so p0 and q0 meet at 102. A step of 20 gives 128 >> 4 = 8, clipped to tC 5.
// A step of 40 gives 248 >> 4 = 15, at or above the 10 * tC passed in, so the line is left alone.
// The second samples move by 1, or by tC >> 1 = 2 when clipped.
TEST(DeblockFilter, LumaLineFilters)
{
  const struct
  {
    const char*      name;
    Pel              p, q;
    int              tc;
    bool             strong, secondP, secondQ, noP, noQ;
    std::vector<int> p3, q3;   // p0..p2, q0..q2 after filtering
  } cases[] = {
    { "weak", 100, 104, 4, false, false, false, false, false, { 102, 100, 100 }, { 102, 104, 104 } },
    { "weak with second samples", 100, 104, 4, false, true, true, false, false, { 102, 101, 100 }, { 102, 103, 104 } },
    { "weak clipped to tC", 100, 120, 5, false, true, true, false, false, { 105, 102, 100 }, { 115, 118, 120 } },
    { "weak above the cut-off", 100, 140, 1, false, true, true, false, false, { 100, 100, 100 }, { 140, 140, 140 } },
    { "strong", 100, 110, 5, true, false, false, false, false, { 104, 103, 101 }, { 106, 108, 109 } },
    { "strong within tC", 100, 110, 1, true, false, false, false, false, { 103, 102, 101 }, { 107, 108, 109 } },
    { "strong, P kept", 100, 110, 5, true, false, false, true, false, { 100, 100, 100 }, { 106, 108, 109 } },
    { "weak, Q kept", 100, 104, 4, false, true, true, false, true, { 102, 101, 100 }, { 104, 104, 104 } },
  };
  for (const auto& c: cases)
  {
    LineBuf l(c.p, c.q);
    LoopFilterProbe::xFilterLumaLine(l.q0(), 1, c.tc, c.strong, c.noP, c.noQ, 10 * c.tc, c.secondP, c.secondQ, g_range8,
                                     false, false, 7, 7);
    EXPECT_EQ(l.p(3), c.p3) << c.name;
    EXPECT_EQ(l.q(3), c.q3) << c.name;
  }
}

// Long filters on a 100/110 step with tC 5: each side's length sets how many samples change. The
// one extra expected sample past them, such as p3 of a 3-sample side, keeps its value.
TEST(DeblockFilter, LongFilterByLengths)
{
  const struct
  {
    int              numP, numQ, tc;
    std::vector<int> p, q;
  } cases[] = {
    { 3, 7, 5, { 104, 103, 101, 100 }, { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { 7, 3, 5, { 105, 106, 107, 108, 108, 109, 110, 110 }, { 104, 103, 101, 100 } },
    { 5, 7, 5, { 105, 104, 103, 101, 100, 100 }, { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { 7, 7, 5, { 105, 104, 103, 103, 102, 101, 100, 100 }, { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { 5, 5, 5, { 105, 104, 103, 101, 100, 100 }, { 105, 106, 108, 109, 110, 110 } },
    { 5, 3, 5, { 105, 104, 103, 101, 100, 100 }, { 106, 108, 109, 110 } },
    { 7, 7, 1, { 103, 102, 102, 101, 101, 100, 100, 100 }, { 107, 108, 108, 109, 109, 110, 110, 110 } },
  };
  for (const auto& c: cases)
  {
    // A 7/3 case with the 7-sample side on P mirrors the values: fill P high there.
    const bool mirrored = c.numP == 7 && c.numQ == 3;
    LineBuf    l(mirrored ? 110 : 100, mirrored ? 100 : 110);
    LoopFilterProbe::xFilteringPandQ(l.q0(), 1, c.numP, c.numQ, c.tc);
    const std::string name = std::to_string(c.numP) + "/" + std::to_string(c.numQ) + " tC " + std::to_string(c.tc);
    EXPECT_EQ(l.p(int(c.p.size())), mirrored ? std::vector<int>({ 105, 106, 107, 108, 108, 109, 110, 110 }) : c.p)
        << name;
    EXPECT_EQ(l.q(int(c.q.size())), mirrored ? std::vector<int>({ 104, 103, 101, 100 }) : c.q) << name;
  }
  // Lengths of 3 on both sides belong to the short filters, so the long-filter entry refuses them
  // with a check failure.
  LineBuf l(100, 110);
  EXPECT_EQ(exceptionText([&] { LoopFilterProbe::xFilteringPandQ(l.q0(), 1, 3, 3, 5); }),
            checkMessage("xFilteringPandQ", "../source/Lib/CommonLib/LoopFilter", 1449,
                         "Short filtering in long filtering function"));
}

// One-line chroma filters on a 100/110 step. The normal filter changes only p0 and q0, by 3 with
// tC 3. The strong one changes three samples each side, with its moves limited by tC (p0 reaches
// only 102 with tC 2).
TEST(DeblockFilter, ChromaLineFilters)
{
  const struct
  {
    const char*      name;
    int              tc;
    bool             strong, noP, noQ;
    std::vector<int> p, q;
  } cases[] = {
    { "normal", 3, false, false, false, { 103, 100, 100 }, { 107, 110, 110 } },
    { "strong", 5, true, false, false, { 104, 103, 101 }, { 106, 108, 109 } },
    { "strong within tC", 2, true, false, false, { 102, 102, 101 }, { 108, 108, 109 } },
    { "strong, Q kept", 5, true, false, true, { 104, 103, 101 }, { 110, 110, 110 } },
  };
  for (const auto& c: cases)
  {
    LineBuf l(100, 110);
    LoopFilterProbe::xFilterChromaLine(l.q0(), 1, c.tc, c.strong, c.noP, c.noQ, g_range8, c.strong);
    EXPECT_EQ(l.p(3), c.p) << c.name;
    EXPECT_EQ(l.q(3), c.q) << c.name;
  }
}

// Two 16x16 intra units side by side, every row the same: which filter the
// decisions pick.
TEST(DeblockFilter, LumaDecisionsOnAPicture)
{
  // At QP 37 and 8 bits, tC is 5 and beta 36, as the first test expects. A step of 10 is below (5
  // * 5 + 1) >> 1 = 13 and takes the strong filter. A step of 20 is not, so it takes the normal
  // filter clipped to tC. p1 = 130 gives a second difference |100 - 260 + 100| = 60 on each
  // decision line, 120 in all, above beta.
  const struct
  {
    const char*      name;
    std::vector<Pel> p;   // p3..p0
    Pel              q;
    std::vector<int> expected;   // p2, p1, p0, q0, q1, q2
  } cases[] = {
    { "strong", { 100, 100, 100, 100 }, 110, { 101, 103, 104, 106, 108, 109 } },
    { "weak with second samples", { 100, 100, 100, 100 }, 120, { 100, 102, 105, 115, 118, 120 } },
    { "no filter: d at or above beta", { 100, 100, 130, 100 }, 110, { 100, 130, 100, 110, 110, 110 } },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64);
    // Two intra units meeting at x = 16 give the edge boundary strength 2.
    s.addCU(Area(0, 0, 16, 16), MODE_INTRA, 37);
    s.addCU(Area(16, 0, 16, 16), MODE_INTRA, 37);
    s.fillLuma(Area(16, 0, 16, 16), c.q);
    for (int i = 0; i < 4; i++)
    {
      s.fillLuma(Area(12 + i, 0, 1, 16), c.p[size_t(i)]);
    }
    // Columns 0 to 11 repeat p3, so the P unit is flat beyond the four samples the cases set.
    s.fillLuma(Area(0, 0, 12, 16), c.p[0]);
    s.lf->loopFilterPic(s.t.cs);
    // Every row holds the same samples, so the first, a middle and the last line must all give the
    // same result.
    for (int y: { 0, 5, 15 })
    {
      EXPECT_EQ(row(s, 13, y, 6, 1), c.expected) << c.name << " row " << y;
    }
  }
}

// A 64-wide P above a Q at y = 64 crosses a CTU row when the CTU is 64, where the P side is
// limited to 3 samples; with a 128 CTU the same edge is inside and both sides take 7. The vertical
// cases meet at x = 32 inside the CTU, where an affine P gets 5 samples and a translational one 7.
TEST(DeblockFilter, LongFilterAtTheCtuBoundaryAndForAffineSides)
{
  const struct
  {
    const char*      name;
    int              ctuSize;
    bool             horizontal;
    bool             affineP;
    bool             pcmP;
    std::vector<int> p;   // p0, p1, ...
    std::vector<int> q;   // q0, q1, ...
  } cases[] = {
    { "CTU boundary: 3 P samples",
      64,
      true,
      false,
      false,
      { 104, 103, 101, 100 },
      { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { "inside a CTU: 7 and 7",
      128,
      true,
      false,
      false,
      { 105, 104, 103, 103, 102, 101, 100, 100 },
      { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { "PCM P side keeps all seven",
      128,
      true,
      false,
      true,
      { 100, 100, 100, 100, 100, 100, 100, 100 },
      { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { "affine P side: 5",
      64,
      false,
      true,
      false,
      { 105, 104, 103, 101, 100, 100 },
      { 105, 106, 107, 108, 108, 109, 110, 110 } },
    { "translational P side: 7",
      64,
      false,
      false,
      false,
      { 105, 104, 103, 103, 102, 101, 100, 100 },
      { 105, 106, 107, 108, 108, 109, 110, 110 } },
  };
  for (const auto& c: cases)
  {
    const int    side = c.horizontal ? 64 : 32;
    const Area   pArea(0, 0, SizeType(c.horizontal ? 64 : 32), SizeType(side));
    const Area   qArea(c.horizontal ? 0 : 32, c.horizontal ? 64 : 0, pArea.width, pArea.height);
    // A P slice with a reference in list 0 lets the P unit carry uni-directional motion.
    DeblockScene s(CHROMA_420, 64, c.horizontal ? 128 : 64, c.ctuSize, P_SLICE);
    Picture      ref;
    s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &ref);
    // PCM with its loop filter disabled makes the P unit keep its samples, while Q still takes the
    // long filter.
    s.t.ps.sps->pcm_enabled_flag              = c.pcmP;
    s.t.ps.sps->pcm_loop_filter_disabled_flag = c.pcmP;
    // Horizontal cases use an intra P unless it is affine; vertical cases always use an inter P
    // with zero motion, so affine alone decides between 5 and 7 there.
    CodingUnit& p = s.addCU(pArea, c.affineP || !c.horizontal ? MODE_INTER : MODE_INTRA, 37);
    p.affine      = c.affineP;
    p.ipcm        = c.pcmP;
    if (CU::isInter(p))
    {
      s.setMotion(p, uniMotion(0, Mv()));
    }
    s.addCU(qArea, MODE_INTRA, 37);
    s.fillLuma(pArea, 100);
    s.fillLuma(qArea, 110);
    s.lf->loopFilterPic(s.t.cs);
    // The sample line is taken 8 samples along the edge, away from unit corners.
    const int              x = c.horizontal ? 8 : 32;
    const int              y = c.horizontal ? 64 : 8;
    // Reading with step -1 from the last P line returns p0 first, the order of the expected lists.
    const std::vector<int> pGot
        = c.horizontal ? column(s, x, y - 1, int(c.p.size()), -1) : row(s, x - 1, y, int(c.p.size()), -1);
    const std::vector<int> qGot = c.horizontal ? column(s, x, y, int(c.q.size()), 1) : row(s, x, y, int(c.q.size()), 1);
    EXPECT_EQ(pGot, c.p) << c.name;
    EXPECT_EQ(qGot, c.q) << c.name;
  }
}

// Units meet at luma x = 8 and 16, which in 4:2:0 chroma are x = 4 and 8; only x = 8 lies on the
// 8-sample chroma grid. fillChroma takes a luma area and fills the chroma samples it covers.
TEST(DeblockFilter, ChromaEdgesOnTheChromaGridOnly)
{
  DeblockScene s(CHROMA_420, 64, 64);
  s.addCU(Area(0, 0, 8, 16), MODE_INTRA, 37);
  s.addCU(Area(8, 0, 8, 16), MODE_INTRA, 37);
  s.addCU(Area(16, 0, 16, 16), MODE_INTRA, 37);
  s.fillLuma(Area(0, 0, 8, 16), 100);
  s.fillLuma(Area(8, 0, 8, 16), 110);
  s.fillLuma(Area(16, 0, 16, 16), 120);
  s.fillChroma(Area(0, 0, 8, 16), 100);
  s.fillChroma(Area(8, 0, 8, 16), 110);
  s.fillChroma(Area(16, 0, 16, 16), 120);
  s.lf->loopFilterPic(s.t.cs);
  EXPECT_NE(s.luma(7, 4), 100) << "luma edge at x = 8 is filtered";
  for (ComponentID c: { COMPONENT_Cb, COMPONENT_Cr })
  {
    EXPECT_EQ(s.chroma(c, 3, 2), 100) << "chroma x = 4 is off the 8x8 chroma grid";
    EXPECT_EQ(s.chroma(c, 4, 2), 110) << "chroma x = 4 is off the 8x8 chroma grid";
    EXPECT_EQ(s.chroma(c, 7, 2), 114) << "chroma x = 8: P side 4 wide, normal filter";
    EXPECT_EQ(s.chroma(c, 8, 2), 116) << "chroma x = 8: P side 4 wide, normal filter";
    // p1 at chroma x = 6 keeps 110, so the normal chroma filter changes p0 and q0 only.
    EXPECT_EQ(s.chroma(c, 6, 2), 110);
  }
}

// The edge at luma y = 64 is chroma row 32. With 64 CTUs it is a CTU boundary, and only p0 and q0
// change, to 104 and 106. Inside a 128 CTU the strong filter changes three rows on each side.
TEST(DeblockFilter, ChromaStrongInsideCtuNormalAtCtuBoundary)
{
  const struct
  {
    int              ctuSize;
    std::vector<int> rows;   // chroma rows 29..34 of column 4
  } cases[] = {
    { 64, { 100, 100, 104, 106, 110, 110 } },
    { 128, { 101, 103, 104, 106, 108, 109 } },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 128, c.ctuSize);
    s.addCU(Area(0, 0, 64, 64), MODE_INTRA, 37);
    s.addCU(Area(0, 64, 64, 64), MODE_INTRA, 37);
    s.fillChroma(Area(0, 0, 64, 64), 100);
    s.fillChroma(Area(0, 64, 64, 64), 110);
    s.lf->loopFilterPic(s.t.cs);
    std::vector<int> got;
    for (int y = 29; y <= 34; y++)
    {
      got.push_back(s.chroma(COMPONENT_Cr, 4, y));
    }
    EXPECT_EQ(got, c.rows) << "CTU " << c.ctuSize;
  }
}

// In each case the P unit must keep 100 throughout, while the intra Q unit still takes the strong
// filter (106, 108, 109), so only the marked side is held.
TEST(DeblockFilter, SidesThatKeepTheirSamples)
{
  const struct
  {
    const char* name;
    PredMode    mode;
    bool        pcm, bypass;
  } cases[] = {
    { "PCM", MODE_INTRA, true, false },
    { "transquant bypass", MODE_INTRA, false, true },
    { "palette", MODE_PLT, false, false },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64);
    s.t.ps.sps->pcm_enabled_flag               = c.pcm;
    s.t.ps.sps->pcm_loop_filter_disabled_flag  = c.pcm;
    s.t.ps.pps->transquant_bypass_enabled_flag = c.bypass;
    s.t.ps.sps->sps_palette_enabled_flag       = c.mode == MODE_PLT;
    CodingUnit& p                              = s.addCU(Area(0, 0, 16, 16), c.mode, 37);
    p.ipcm                                     = c.pcm;
    p.transQuantBypass                         = c.bypass;
    s.addCU(Area(16, 0, 16, 16), MODE_INTRA, 37);
    s.fillLuma(Area(0, 0, 16, 16), 100);
    s.fillLuma(Area(16, 0, 16, 16), 110);
    s.fillChroma(Area(0, 0, 32, 16), 100);
    s.lf->loopFilterPic(s.t.cs);
    EXPECT_EQ(row(s, 13, 4, 6, 1), std::vector<int>({ 100, 100, 100, 106, 108, 109 })) << c.name;
  }
}

// The plane is constant, so any luma level the derivation reads equals level in both directions.
// The bounds are the case's value and 200, with offsets -2, 3 and 5. A level equal to a bound
// stays in the interval below it: 100 gives -2 and 101 gives 3. With one interval, only the first
// offset applies.
TEST(DeblockFilter, LadfShiftByLumaLevel)
{
  const struct
  {
    int intervals;
    int lowerBound1;
    Pel level;
    int shift;
  } cases[] = {
    { 1, 100, 250, -2 }, { 3, 100, 100, -2 }, { 3, 100, 101, 3 },
    { 3, 100, 200, 3 },  { 3, 100, 201, 5 },  { 3, -5, 10, -2 },
  };
  for (const auto& c: cases)
  {
    SPS sps;
    sps.setLadfNumIntervals(c.intervals);
    sps.setLadfQpOffset(-2, 0);
    sps.setLadfQpOffset(3, 1);
    sps.setLadfQpOffset(5, 2);
    sps.setLadfIntervalLowerBound(c.lowerBound1, 1);
    sps.setLadfIntervalLowerBound(200, 2);
    std::vector<Pel> plane(64, c.level);
    for (DeblockEdgeDir dir: { EDGE_VER, EDGE_HOR })
    {
      int shift = 0;
      // The pointer starts one row and one column into the 8-wide plane with stride 8, so samples
      // exist on each side of it.
      LoopFilter::deriveLADFShift(plane.data() + 8 + 1, 8, shift, dir, sps);
      EXPECT_EQ(shift, c.shift) << c.intervals << " intervals, level " << c.level << ", bound " << c.lowerBound1;
    }
  }
}

// Offsets the readers leave unbounded, and a chroma QP below the mapping
// table's range, filter as their clipped values do.
TEST(DeblockFilter, UnboundedOffsetsAndChromaQpOutsideTheTable)
{
  {
    // INT_MAX offsets and INT_MAX or INT_MIN LADF entries must not overflow. The 100/110 step
    // still comes out as the strong filter makes it at QP 37.
    DeblockScene s(CHROMA_420, 64, 64);
    s.t.slice.setDeblockingFilterTcOffsetDiv2(INT_MAX);
    s.t.slice.setDeblockingFilterBetaOffsetDiv2(INT_MAX);
    s.t.ps.sps->sps_ladf_enabled_flag = true;
    s.t.ps.sps->setLadfNumIntervals(2);
    s.t.ps.sps->setLadfQpOffset(INT_MAX, 0);
    s.t.ps.sps->setLadfQpOffset(INT_MIN, 1);
    s.t.ps.sps->setLadfIntervalLowerBound(INT_MAX, 1);
    s.addCU(Area(0, 0, 16, 16), MODE_INTRA, 37);
    s.addCU(Area(16, 0, 16, 16), MODE_INTRA, 37);
    s.fillLuma(Area(0, 0, 16, 16), 100);
    s.fillLuma(Area(16, 0, 16, 16), 110);
    s.lf->loopFilterPic(s.t.cs);
    EXPECT_EQ(row(s, 13, 4, 6, 1), std::vector<int>({ 101, 103, 104, 106, 108, 109 }));
  }
  {
    // Luma of 10 bits reaches QP -12; the chroma table of 8-bit chroma starts at 0.
    DeblockScene s(CHROMA_420, 64, 64);
    s.t.ps.sps->bit_depth[CHANNEL_TYPE_LUMA] = 10;
    s.t.slice.setDefaultClpRng(*s.t.ps.sps);
    s.addCU(Area(0, 0, 16, 16), MODE_INTRA, -12);
    s.addCU(Area(16, 0, 16, 16), MODE_INTRA, -12);
    EXPECT_NO_THROW(s.lf->loopFilterPic(s.t.cs));
  }
  {
    DeblockScene s(CHROMA_420, 64, 64);
    // An empty mapping table has no entry for any QP, so the chroma filter's lookup fails with a
    // message naming the QP.
    s.t.ps.sps->m_chromaQpMappingTable = ChromaQpMappingTable();
    s.addCU(Area(0, 0, 16, 16), MODE_INTRA, 30);
    s.addCU(Area(16, 0, 16, 16), MODE_INTRA, 30);
    EXPECT_NE(exceptionText([&] { s.lf->loopFilterPic(s.t.cs); }).find("No chroma QP mapping for QP 30"),
              std::string::npos);
  }
}

// Separate luma and chroma trees of an I slice: each tree is filtered at its
// own unit boundaries, luma before chroma.
TEST(DeblockFilter, SeparateTreesFilterTheirOwnBoundaries)
{
  DeblockScene s(CHROMA_420, 64, 64);
  // Dual-tree intra is switched on before any unit is added, so add builds luma and chroma units
  // on separate trees.
  s.t.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  s.t.refresh();
  // Builds a single-channel coding unit with its prediction and transform units, setting the
  // slice, intra mode and QP 37.
  const auto add = [&](const Area& area, ChannelType ch) {
    const UnitArea unit = UnitArea(CHROMA_420, area).singleChan(ch);
    CodingUnit&    cu   = s.t.cs.addCU(unit, ch);
    cu.slice            = &s.t.slice;
    cu.predMode         = MODE_INTRA;
    cu.qp               = 37;
    s.t.cs.addPU(unit, ch);
    s.t.cs.addTU(unit, ch);
  };
  for (int x: { 0, 16, 32 })
  {
    add(Area(x, 0, 16, 16), CHANNEL_TYPE_LUMA);
  }
  // One chroma unit spans luma x 0 to 32, so the luma edge at 16 has no chroma edge at chroma x 8.
  // The unit edge at luma 32 is chroma x 16.
  add(Area(0, 0, 32, 16), CHANNEL_TYPE_CHROMA);
  add(Area(32, 0, 16, 16), CHANNEL_TYPE_CHROMA);
  s.fillLuma(Area(0, 0, 16, 16), 100);
  s.fillLuma(Area(16, 0, 16, 16), 110);
  s.fillLuma(Area(32, 0, 16, 16), 120);
  s.fillChroma(Area(0, 0, 16, 16), 100);
  s.fillChroma(Area(16, 0, 16, 16), 110);
  s.fillChroma(Area(32, 0, 16, 16), 120);
  s.lf->loopFilterPic(s.t.cs);
  EXPECT_EQ(row(s, 13, 4, 6, 1), std::vector<int>({ 101, 103, 104, 106, 108, 109 })) << "luma tree edge at 16";
  for (ComponentID c: { COMPONENT_Cb, COMPONENT_Cr })
  {
    EXPECT_EQ(s.chroma(c, 7, 2), 100) << "inside the chroma unit";
    EXPECT_EQ(s.chroma(c, 8, 2), 110) << "inside the chroma unit";
    EXPECT_EQ(s.chroma(c, 15, 2), 114) << "chroma tree edge at 16";
    EXPECT_EQ(s.chroma(c, 16, 2), 116) << "chroma tree edge at 16";
  }
}

// Chroma edges lie on an 8x8 grid of chroma samples in every format: a luma
// edge 8 samples into the CTU is a chroma edge only where chroma is not
// subsampled across it.
TEST(DeblockFilter, ChromaGridOfEachFormat)
{
  // In 4:2:0 the unit edge at luma 8 is chroma 4 in both directions. 4:2:2 halves only the width,
  // so the horizontal edge stays at chroma row 8, and 4:4:4 keeps both.
  const struct
  {
    ChromaFormat fmt;
    bool         vertical;
    bool         filtered;
  } cases[] = {
    { CHROMA_420, true, false }, { CHROMA_420, false, false }, { CHROMA_422, true, false },
    { CHROMA_422, false, true }, { CHROMA_444, true, true },   { CHROMA_444, false, true },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(c.fmt, 64, 64);
    const auto   area = [&](int from, int size) {
      return c.vertical ? Area(from, 0, SizeType(size), 16) : Area(0, from, 16, SizeType(size));
    };
    s.addCU(area(0, 8), MODE_INTRA, 37);
    s.addCU(area(8, 8), MODE_INTRA, 37);
    s.addCU(area(16, 16), MODE_INTRA, 37);
    s.fillChroma(Area(0, 0, 32, 32), 100);
    // Chroma is 100 before luma 8 and 110 from there on, so an unfiltered edge keeps exactly 100
    // and 110 on its two sides.
    s.fillChroma(area(8, 24), 110);
    s.lf->loopFilterPic(s.t.cs);
    const int         sx   = getComponentScaleX(COMPONENT_Cb, c.fmt);
    const int         sy   = getComponentScaleY(COMPONENT_Cb, c.fmt);
    // The edge in chroma samples: 8 >> 1 = 4 where chroma is subsampled across the edge, 8
    // otherwise.
    const int         edge = c.vertical ? 8 >> sx : 8 >> sy;
    const Pel         p0   = c.vertical ? s.chroma(COMPONENT_Cr, edge - 1, 1) : s.chroma(COMPONENT_Cr, 1, edge - 1);
    const Pel         q0   = c.vertical ? s.chroma(COMPONENT_Cr, edge, 1) : s.chroma(COMPONENT_Cr, 1, edge);
    const std::string name = std::to_string(int(c.fmt)) + (c.vertical ? " vertical" : " horizontal");
    EXPECT_EQ(p0 != 100, c.filtered) << name;
    EXPECT_EQ(q0 != 110, c.filtered) << name;
  }
}

// A 4-sample unit at the picture's right edge: the filters touch and keep
// only samples that exist, never p3..p6 or q3..q6 of short sides.
TEST(DeblockFilter, ShortUnitAtThePictureEdge)
{
  // A 20-wide picture ends the Q unit after 4 columns. The expected row from x = 14 has only p0
  // and q0 changed (104, 106), with q1 to q3 left at 110.
  DeblockScene s(CHROMA_420, 20, 16);
  s.addCU(Area(0, 0, 16, 16), MODE_INTRA, 37);
  s.addCU(Area(16, 0, 4, 16), MODE_INTRA, 37);
  s.fillLuma(Area(0, 0, 16, 16), 100);
  s.fillLuma(Area(16, 0, 4, 16), 110);
  s.lf->loopFilterPic(s.t.cs);
  for (int y: { 0, 15 })
  {
    EXPECT_EQ(row(s, 14, y, 6, 1), std::vector<int>({ 100, 104, 106, 110, 110, 110 })) << "row " << y;
  }
}

// The filters of horizontal edges handle the four lines of a segment side by
// side; a picture and its transpose must come out transposed, whatever each
// line decides (strong, normal with or without the second samples, left
// alone above the cut-off, long filters of 32-sample units).
TEST(DeblockFilter, HorizontalEdgesFilterAsTheTransposedVerticalOnes)
{
  // Units are size wide and then the rest, so size 16 gives the short filters on the edge and size
  // 32 the long ones.
  const int pic = 64;
  for (int size: { 16, 32 })
  {
    for (unsigned seed: { 1u, 2u, 3u })
    {
      // Per line a step across the edge: small (strong filter), larger (normal
      // filter) or far above the normal filter's cut-off (tC is 21 here), over
      // a little noise and an occasional bump near the edge.
      std::mt19937     rng(seed);
      const auto       pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      std::vector<Pel> content(size_t(pic * pic));
      for (int line = 0; line < pic; line++)
      {
        const int base  = pick(100, 300);
        const int kind  = pick(0, 3);
        const int step  = kind == 0 ? pick(600, 700) : kind == 1 ? pick(60, 300) : pick(0, 24);
        for (int i = 0; i < pic; i++)
        {
          // The bump sits at size - 2, p1 of the edge, on about one line in six. Some lines
          // therefore fail decisions their step alone would pass.
          const int bump = (i == size - 2 && pick(0, 5) == 0) ? pick(-30, 30) : 0;
          content[size_t(line * pic + i)] = Pel(base + (i >= size ? step : 0) + bump + pick(-1, 1));
        }
      }
      DeblockScene ver(CHROMA_420, pic, pic);
      DeblockScene hor(CHROMA_420, pic, pic);
      ver.addCU(Area(0, 0, SizeType(size), pic), MODE_INTRA, 37);
      ver.addCU(Area(size, 0, SizeType(pic - size), pic), MODE_INTRA, 37);
      hor.addCU(Area(0, 0, pic, SizeType(size)), MODE_INTRA, 37);
      hor.addCU(Area(0, size, pic, SizeType(pic - size)), MODE_INTRA, 37);
      for (ComponentID c: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
      {
        PelBuf    v = ver.t.cs.getRecoBuf(ver.t.cs.area.blocks[c]);
        PelBuf    h = hor.t.cs.getRecoBuf(hor.t.cs.area.blocks[c]);
        // Chroma takes every second content sample in each direction, halved, so the chroma planes
        // hold the same pattern at half scale.
        const int k = c == COMPONENT_Y ? 1 : 2;
        for (int y = 0; y < int(v.height); y++)
        {
          for (int x = 0; x < int(v.width); x++)
          {
            // hor gets each sample at (y, x), so before filtering it is ver transposed in every
            // component.
            const Pel s = Pel(content[size_t(y * k * pic + x * k)] / (c == COMPONENT_Y ? 1 : 2));
            v.at(x, y)  = s;
            h.at(y, x)  = s;
          }
        }
      }
      // The snapshot before filtering lets the check fail when no sample changed, which would make
      // the transposition check pass without testing anything.
      const std::vector<Pel> before = snapshotLuma(ver);
      ver.lf->loopFilterPic(ver.t.cs);
      hor.lf->loopFilterPic(hor.t.cs);
      EXPECT_TRUE(snapshotLuma(ver) != before) << "size " << size << " seed " << seed << ": nothing filtered";
      for (ComponentID c: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
      {
        const CPelBuf v = ver.t.cs.getRecoBuf(ver.t.cs.area.blocks[c]);
        const CPelBuf h = hor.t.cs.getRecoBuf(hor.t.cs.area.blocks[c]);
        int           differ = 0;
        for (int y = 0; y < int(v.height); y++)
        {
          for (int x = 0; x < int(v.width); x++)
          {
            // Counting mismatches reports how many samples differ instead of stopping at the
            // first.
            differ += v.at(x, y) != h.at(y, x) ? 1 : 0;
          }
        }
        EXPECT_EQ(differ, 0) << "size " << size << " seed " << seed << " component " << int(c);
      }
    }
  }
}

// The filters take the lines of an edge side by side in 16-bit lanes up to
// some bit depth and line by line above it: at the extremes of every depth
// around those limits, flat sides with a step across the edge come out as
// the one-line filters make them.
TEST(DeblockFilter, SideBySideLinesMatchTheLineFiltersAtEveryBitDepth)
{
  const int qp = 51;
  for (int bd: { 10, 11, 12, 13 })
  {
    const int maxVal = (1 << bd) - 1;
    // A step far beyond the strong filter's reach (normal filter, clipped to
    // tC) and a small one at the top of the range (strong filter).
    for (const std::pair<Pel, Pel>& sides:
         { std::make_pair(Pel(0), Pel(maxVal)), std::make_pair(Pel(maxVal - 40), Pel(maxVal)) })
    {
      // The first pair spans the whole range; the second is a 40 step up to maxVal.
      const Pel side[2] = { sides.first, sides.second };
      for (bool vertical: { true, false })
      {
        DeblockScene s(CHROMA_420, 64, 64);
        s.t.ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bd;
        s.t.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bd;
        s.t.slice.setDefaultClpRng(*s.t.ps.sps);
        const Area p = Area(0, 0, vertical ? 16 : 64, vertical ? 64 : 16);
        const Area q = vertical ? Area(16, 0, 16, 64) : Area(0, 16, 64, 16);
        s.addCU(p, MODE_INTRA, qp);
        s.addCU(q, MODE_INTRA, qp);
        s.fillLuma(p, side[0]);
        s.fillLuma(q, side[1]);
        s.fillChroma(p, side[0]);
        s.fillChroma(q, side[1]);
        s.lf->loopFilterPic(s.t.cs);

        // The step is positive in both pairs, so it equals |q0 - p0|.
        const int         step = side[1] - side[0];
        const std::string name = "depth " + std::to_string(bd) + " step " + std::to_string(step)
                                 + (vertical ? " vertical" : " horizontal");
        // Units of 16 luma samples across the edge take the short luma
        // filters and may take the strong chroma one.
        const int tcY = LoopFilterProbe::xCalcTc(qp, 2, 0, bd);
        LineBuf   lineY(side[0], side[1]);
        // With flat sides every second difference is zero, so the strong choice rests on the step
        // alone: strong when it is below (5 * tC + 1) >> 1. Lengths 3 and 3 are the short filters
        // of 16-sample units.
        LoopFilterProbe::xFilterLumaLine(lineY.q0(), 1, tcY, step < ((5 * tcY + 1) >> 1), false, false, 10 * tcY,
                                         true, true, s.t.slice.clpRng(COMPONENT_Y), false, false, 3, 3);
        // Chroma filters with the mapped chroma QP, so its tC can differ from luma's at the same
        // QP.
        const int qpC = s.t.ps.sps->m_chromaQpMappingTable.getMappedChromaQpValue(COMPONENT_Cb, qp);
        const int tcC = LoopFilterProbe::xCalcTc(qpC, 2, 0, bd);
        const bool strongC = step < ((5 * tcC + 1) >> 1);
        LineBuf    lineC(side[0], side[1]);
        LoopFilterProbe::xFilterChromaLine(lineC.q0(), 1, tcC, strongC, false, false, s.t.slice.clpRng(COMPONENT_Cb),
                                           strongC);
        for (int along: { 0, 13, 31 })
        {
          std::vector<int> y, cb, cr;
          // i from -3 to 2 reads p2, p1, p0, q0, q1, q2 across luma 16 and chroma 8, where the
          // 4:2:0 chroma edge lies.
          for (int i = -3; i < 3; i++)
          {
            y.push_back(vertical ? s.luma(16 + i, along) : s.luma(along, 16 + i));
            cb.push_back(vertical ? s.chroma(COMPONENT_Cb, 8 + i, along) : s.chroma(COMPONENT_Cb, along, 8 + i));
            cr.push_back(vertical ? s.chroma(COMPONENT_Cr, 8 + i, along) : s.chroma(COMPONENT_Cr, along, 8 + i));
          }
          // The expected line is p2, p1, p0 and then q0 to q2, so the P part is reversed from
          // LineBuf's order.
          std::vector<int> expectedY = lineY.p(3), expectedC = lineC.p(3);
          std::reverse(expectedY.begin(), expectedY.end());
          std::reverse(expectedC.begin(), expectedC.end());
          for (int v: lineY.q(3))
          {
            expectedY.push_back(v);
          }
          for (int v: lineC.q(3))
          {
            expectedC.push_back(v);
          }
          EXPECT_EQ(y, expectedY) << name << " luma line " << along;
          EXPECT_EQ(cb, expectedC) << name << " Cb line " << along;
          EXPECT_EQ(cr, expectedC) << name << " Cr line " << along;
        }
      }
    }
  }
}

// A luma segment up to LUMA_LANES_MAX_BIT_DEPTH bits decides and filters its
// four lines side by side in lanes, deeper ones line by line: the same
// samples and clipping range must come out the same either way, for lines
// that decide differently (strong, normal with or without the second
// samples, above the cut-off, left alone) and samples at the extremes.
TEST(DeblockFilter, LumaSegmentsInLanesMatchTheLineByLineSegments)
{
  const int side = 16;   // samples of a line; the edge lies before sample 8
  for (int bd: { 10, 11 })
  {
    const int      maxVal = (1 << bd) - 1;
    // Both ranges clip to 0..maxVal; the lines range only claims bit depth 12, so the segment
    // filter takes its line-by-line path with identical clipping.
    const ClpRng   lanesRange{ 0, maxVal, bd, 0 };
    const ClpRng   linesRange{ 0, maxVal, 12, 0 };
    std::mt19937   rng{ unsigned(bd) };
    const auto     pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const std::pair<int, int>& lens: { std::make_pair(3, 3), std::make_pair(2, 3), std::make_pair(3, 1),
                                            std::make_pair(1, 1) })
    {
      for (int qp: { 25, 37, 51 })
      {
        for (bool horizontal: { false, true })
        {
          for (int trial = 0; trial < 40; trial++)
          {
            // Per line a step across the edge over a little noise; some
            // lines zigzag over the whole range.
            std::vector<Pel> content(size_t(side * side));
            for (int line = 0; line < 4; line++)
            {
              // kind 0 is a small step, 1 a step up to 80, 2 up to half the range, 3 flat, and 4 a
              // 0/maxVal zigzag over the whole line.
              const int kind = pick(0, 4);
              const int base = pick(0, maxVal / 2);
              const int step = kind == 0 ? pick(0, 8) : kind == 1 ? pick(0, 80) : kind == 2 ? pick(0, maxVal / 2) : 0;
              for (int i = 0; i < side; i++)
              {
                const int v = kind == 4 ? ((i & 1) != 0 ? maxVal : 0) : base + (i >= side / 2 ? step : 0) + pick(-2, 2);
                // Horizontal segments store each line as a column, so the same lines cross a
                // horizontal edge. Values are clamped into 0..maxVal.
                content[size_t(horizontal ? i * side + line : line * side + i)] = Pel(std::min(maxVal, std::max(0, v)));
              }
            }
            LoopFilterProbe::LumaSegment seg;
            seg.tc   = LoopFilterProbe::xCalcTc(qp, 2, 0, bd);
            seg.beta = LoopFilterProbe::xCalcBeta(qp, 0, bd);
            seg.lenP = lens.first;
            seg.lenQ = lens.second;
            std::vector<Pel> lanes = content, lines = content;
            // The edge pointer is q0 of the first line: row 8 for a horizontal edge, column 8 for
            // a vertical one.
            const ptrdiff_t  edge  = horizontal ? side / 2 * side : side / 2;
            seg.range              = &lanesRange;
            (horizontal ? LoopFilterProbe::xFilterLumaSegment<true> : LoopFilterProbe::xFilterLumaSegment<false>)(
                lanes.data() + edge, side, seg);
            seg.range = &linesRange;
            (horizontal ? LoopFilterProbe::xFilterLumaSegment<true> : LoopFilterProbe::xFilterLumaSegment<false>)(
                lines.data() + edge, side, seg);
            EXPECT_EQ(lanes, lines) << "depth " << bd << " lengths " << lens.first << "/" << lens.second << " qp " << qp
                                    << (horizontal ? " horizontal" : " vertical") << " trial " << trial;
          }
        }
      }
    }
  }
}

// Along a whole edge, adjacent segments with the same parameters are
// filtered side by side in pairs, each deciding for itself: the picture's
// edge must come out as its segments filtered line by line, whatever each
// segment decides.
TEST(DeblockFilter, LumaEdgesInLanesMatchTheLineByLineSegments)
{
  // Two units of 16 samples across the edge (the short filters), 64 along.
  const int along = 64, size = 16, qp = 37, bd = 10;
  for (bool horizontal: { false, true })
  {
    for (unsigned seed: { 1u, 2u, 3u })
    {
      std::mt19937 rng(seed);
      const auto   pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      // Width is along samples for a horizontal edge, or two 16-sample units for a vertical one.
      const int    width = horizontal ? along : 2 * size;
      DeblockScene s(CHROMA_420, width, horizontal ? 2 * size : along);
      s.t.ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bd;
      s.t.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bd;
      s.t.slice.setDefaultClpRng(*s.t.ps.sps);
      s.addCU(horizontal ? Area(0, 0, along, size) : Area(0, 0, size, along), MODE_INTRA, qp);
      s.addCU(horizontal ? Area(0, size, along, size) : Area(size, 0, size, along), MODE_INTRA, qp);
      PelBuf y = s.t.cs.getRecoBuf(s.t.cs.area.Y());
      // Per segment a step of its own (strong, normal or no filter), per line
      // a little noise and now and then a bump that changes its decisions.
      for (int seg = 0; seg < along / 4; seg++)
      {
        const int kind = pick(0, 3);
        const int base = pick(100, 600);
        // kind 0 is a small step, 1 a moderate one, 2 a large one and 3 none, so neighbouring
        // segments can differ in their decisions.
        const int step = kind == 0 ? pick(0, 12) : kind == 1 ? pick(20, 120) : kind == 2 ? pick(300, 400) : 0;
        for (int line = 4 * seg; line < 4 * seg + 4; line++)
        {
          for (int i = 0; i < 2 * size; i++)
          {
            // The bump at p1 hits about one line in five, changing that line's decision inside its
            // segment.
            const int bump = (i == size - 2 && pick(0, 4) == 0) ? pick(-20, 20) : 0;
            const Pel v    = Pel(base + (i >= size ? step : 0) + bump + pick(-1, 1));
            (horizontal ? y.at(line, i) : y.at(i, line)) = v;
          }
        }
      }
      // The expected picture filters the same samples one 4-line segment at a time. It uses the
      // line-by-line range, tC and beta of QP 37 at 10 bits, and the short lengths 3/3.
      std::vector<Pel> expected = snapshotLuma(s);
      LoopFilterProbe::LumaSegment seg;
      const ClpRng                 linesRange{ 0, (1 << bd) - 1, 12, 0 };
      seg.tc    = LoopFilterProbe::xCalcTc(qp, 2, 0, bd);
      seg.beta  = LoopFilterProbe::xCalcBeta(qp, 0, bd);
      seg.lenP  = 3;
      seg.lenQ  = 3;
      seg.range = &linesRange;
      for (int n = 0; n < along / 4; n++)
      {
        if (horizontal)
        {
          LoopFilterProbe::xFilterLumaSegment<true>(expected.data() + size * width + 4 * n, width, seg);
        }
        else
        {
          LoopFilterProbe::xFilterLumaSegment<false>(expected.data() + 4 * n * width + size, width, seg);
        }
      }
      s.lf->loopFilterPic(s.t.cs);
      EXPECT_TRUE(snapshotLuma(s) == expected) << (horizontal ? "horizontal" : "vertical") << " seed " << seed;
    }
  }
}

// Chroma lines are filtered side by side in runs of up to 16 lines, deciding
// per segment on two of its lines, and one segment at a time where a side
// keeps its samples. Over lines that change from strong to normal filtering
// from one segment to the next, in runs of 4, 8, 16 and 32 lines, every
// format and direction comes out as the segment filter makes a copy.
TEST(DeblockFilter, ChromaRunsMatchTheSegmentFilterInEveryFormat)
{
  const int qp = 45;
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_422, CHROMA_444 })
  {
    for (bool vertical: { true, false })
    {
      DeblockScene s(fmt, 64, 64);
      const auto   area = [&](int across, int along, int width, int length) {
        return vertical ? Area(across, along, SizeType(width), SizeType(length))
                        : Area(along, across, SizeType(length), SizeType(width));
      };
      // The P side changes halfway; the Q units along the edge end the runs.
      s.addCU(area(0, 0, 16, 32), MODE_INTRA, qp);
      // The P side is two 32-sample units along the edge and Q is four units of 8, 8, 16 and 32.
      // Boundaries along the edge therefore cut the chroma runs at different places in each
      // format.
      s.addCU(area(0, 32, 16, 32), MODE_INTRA, qp);
      int along = 0;
      for (int length: { 8, 8, 16, 32 })
      {
        s.addCU(area(16, along, 16, length), MODE_INTRA, qp);
        along += length;
      }
      const int       sx      = getComponentScaleX(COMPONENT_Cb, fmt);
      const int       sy      = getComponentScaleY(COMPONENT_Cb, fmt);
      // In chroma samples: the edge lies 16 >> s across, 64 >> s lines run along it, and each
      // 4-luma segment holds perSeg lines (2 where chroma is subsampled along the edge, else 4).
      const int       edge    = vertical ? 16 >> sx : 16 >> sy;
      const int       lines   = vertical ? 64 >> sy : 64 >> sx;
      const int       perSeg  = vertical ? 4 >> sy : 4 >> sx;
      // The index of the segment's last line, the second line it decides on: 1 for 2-line
      // segments, 3 for 4-line ones.
      const int       second  = (vertical ? sy : sx) != 0 ? 1 : 3;
      const int       bd      = s.t.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA];
      const int       qpC     = s.t.ps.sps->m_chromaQpMappingTable.getMappedChromaQpValue(COMPONENT_Cb, qp);
      const int       tc      = LoopFilterProbe::xCalcTc(qpC, 2, 0, bd);
      const int       beta    = LoopFilterProbe::xCalcBeta(qpC, 0, bd);
      std::mt19937    rng(unsigned(fmt) * 2 + (vertical ? 1 : 0));
      const auto      pick    = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
      std::vector<Pel> expected[2];
      int              strong = 0, normal = 0;   // lines of the copies each filter changed
      for (int c = 0; c < 2; c++)
      {
        PelBuf buf = s.t.cs.getRecoBuf(s.t.cs.area.blocks[COMPONENT_Cb + c]);
        // Per line: flat sides with a small step (strong filter), a step
        // beyond it (normal filter) or a ramp (too active for the strong one).
        for (int l = 0; l < lines; l++)
        {
          const int base = pick(60, 120);
          const int kind = pick(0, 2);
          const int step = kind == 1 ? pick(30, 60) : pick(0, 6);
          for (int i = 0; i < 2 * edge; i++)
          {
            // kind 2 adds a 0, 3, 6, 9 ramp across each side, too active for the strong filter;
            // the other kinds add 0 or 1 of noise.
            const int v = base + (i >= edge ? step : 0) + (kind == 2 ? 3 * (i % 4) : pick(0, 1));
            (vertical ? buf.at(i, l) : buf.at(l, i)) = Pel(v);
          }
        }
        // Copies the whole buffer including its stride, so offsets computed with buf.stride index
        // expected directly.
        expected[c].assign(buf.buf, buf.buf + size_t(buf.stride) * buf.height);
        const int stride = int(buf.stride);
        for (int l = 0; l < lines; l += perSeg)
        {
          Pel* src = expected[c].data() + (vertical ? l * stride + edge : edge * stride + l);
          // Filters each segment of the copy. Across the edge the step is 1 for vertical edges and
          // a stride for horizontal ones, and along it the other way round.
          LoopFilterProbe::xFilterChromaSegment(src, vertical ? 1 : stride, vertical ? stride : 1, perSeg, second, tc,
                                                beta, true, false, false,
                                                s.t.slice.clpRng(ComponentID(COMPONENT_Cb + c)));
        }
        for (int l = 0; l < lines; l++)
        {
          const auto changed = [&](int i) {
            const int at = vertical ? l * stride + i : i * stride + l;
            return expected[c][size_t(at)] != (vertical ? buf.at(i, l) : buf.at(l, i));
          };
          // Here only the strong filter changes p1, so a changed p1 counts a strong line and a
          // changed p0 alone counts a normal one.
          strong += changed(edge - 2) ? 1 : 0;
          normal += changed(edge - 1) && !changed(edge - 2) ? 1 : 0;
        }
      }
      const std::string name = "format " + std::to_string(int(fmt)) + (vertical ? " vertical" : " horizontal");
      // Both counts must be positive, or the comparison would not cover the switch between
      // filters.
      EXPECT_GT(strong, 0) << name;
      EXPECT_GT(normal, 0) << name;
      // runCtu is given the direction, and the copy holds only that direction's edge filtered.
      s.lf->runCtu(s.t.cs, vertical ? EDGE_VER : EDGE_HOR);
      for (int c = 0; c < 2; c++)
      {
        const CPelBuf buf = s.t.cs.getRecoBuf(s.t.cs.area.blocks[COMPONENT_Cb + c]);
        int           differ = 0;
        for (int l = 0; l < lines; l++)
        {
          for (int i = 0; i < 2 * edge; i++)
          {
            const int at = vertical ? l * int(buf.stride) + i : i * int(buf.stride) + l;
            differ += (vertical ? buf.at(i, l) : buf.at(l, i)) != expected[c][size_t(at)] ? 1 : 0;
          }
        }
        EXPECT_EQ(differ, 0) << name << " component " << c;
      }
    }
  }
}
