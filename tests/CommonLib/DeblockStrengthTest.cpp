/*
 * Builds small coding scenes, runs the deblocking probe over one CTU and checks the boundary
 * strengths, edge flags and filter lengths it leaves in its maps. Most tests are tables of cases,
 * and each case builds a fresh scene because units added to a structure stay there. EdgePair is
 * the common shape: two 16x16 coding units side by side, with the vertical direction run and the
 * strength read at the first 4-sample segment of their shared edge at x = 16. Other tests place
 * their own units to cover slice, tile and virtual-boundary switches, transform-size lengths,
 * affine sub-block lines, map capacity and strengths that change along an edge.
 */
#include "DeblockFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

namespace {
// Everything place() writes onto one side's coding unit; mi is stored only when the mode is not
// intra, so intra sides can leave it default.
struct SideSetup
{
  PredMode   mode;
  int        bdpcm;
  bool       ciip;
  uint8_t    cbfY;
  uint8_t    cbfCb;
  uint8_t    joint;
  MotionInfo mi;
};

// Intra block copy motion is uni-directional list-0 motion with reference index 16 and isIBC set;
// the non-B motion test relies on that index to keep these units away from its raise.
MotionInfo ibcMotion(const Mv& bv)
{
  MotionInfo mi = uniMotion(16, bv);
  mi.isIBC      = true;
  return mi;
}

// Intra sides carry a default MotionInfo because place() never writes motion for MODE_INTRA.
SideSetup intra(int bdpcm = 0) { return { MODE_INTRA, bdpcm, false, 0, 0, 0, MotionInfo() }; }
// Defaults give an inter side with no coefficients, no joint Cb-Cr and no CIIP, so each case sets
// only what it tests.
SideSetup inter(const MotionInfo& mi, uint8_t cbfY = 0, uint8_t cbfCb = 0, uint8_t joint = 0, bool ciip = false)
{
  return { MODE_INTER, 0, ciip, cbfY, cbfCb, joint, mi };
}

// Two 16x16 coding units side by side; the strength of their shared edge.
struct EdgePair
{
  DeblockScene s;
  Picture      own, refA, refB;

  // List 1 holds the same two pictures as list 0 in reverse order, so list-0 index 0 and list-1
  // index 1 name refA. The crossed bi cases depend on this: P (refA zero, refB 32) against Q (refB
  // 32, refA zero) pairs equal motion once the lists are swapped, so the expected strength is 0.
  explicit EdgePair(SliceType type) : s(CHROMA_420, 64, 64, 64, type)
  {
    s.t.slice.setPic(&own);
    s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &refA);
    s.t.slice.setRefPic(REF_PIC_LIST_0, 1, &refB);
    s.t.slice.setRefPic(REF_PIC_LIST_1, 0, &refB);
    s.t.slice.setRefPic(REF_PIC_LIST_1, 1, &refA);
  }

  // addCU already made one prediction unit and one transform unit over the area, so firstPU and
  // firstTU are those units.
  void place(const Area& area, const SideSetup& side)
  {
    CodingUnit& cu                = s.addCU(area, side.mode);
    cu.bdpcmMode                  = side.bdpcm;
    cu.firstPU->mhIntraFlag       = side.ciip;
    cu.firstTU->cbf[COMPONENT_Y]  = side.cbfY;
    cu.firstTU->cbf[COMPONENT_Cb] = side.cbfCb;
    cu.firstTU->jointCbCr         = side.joint;
    if (side.mode != MODE_INTRA)
    {
      s.setMotion(cu, side.mi);
    }
  }

  // P goes left and Q right, so their shared edge is the vertical line x = 16 and only EDGE_VER is
  // run. A pair is meant for one call, since a second call would add units over the same area.
  unsigned strength(const SideSetup& p, const SideSetup& q)
  {
    place(Area(0, 0, 16, 16), p);
    place(Area(16, 0, 16, 16), q);
    s.lf->runCtu(s.t.cs, EDGE_VER);
    // The value read is the strength of the segment starting at (16, 0), the top 4 samples of the
    // edge.
    return s.lf->bs(s.t.cs, EDGE_VER, Position(16, 0));
  }
};
}   // namespace

TEST(DeblockStrength, CodingStructuresGiveDraftStrengths)
{
  const Mv zero(0, 0);
  // Numbers expected here are compared as the probe stores them. For example, "uni, vectors 7
  // apart" against "8 apart" shows the motion threshold falls between a horizontal difference of 7
  // and 8. "luma coefficients" expects 1 and "Cb coefficients only" expects 4.
  const struct
  {
    const char* name;
    SliceType   type;
    SideSetup    p;
    SideSetup    q;
    unsigned    expected;
  } cases[] = {
    { "intra P side", P_SLICE, intra(), inter(uniMotion(0, zero)), 42 },
    { "intra Q side", P_SLICE, inter(uniMotion(0, zero)), intra(), 42 },
    { "both intra BDPCM", I_SLICE, intra(1), intra(2), 0 },
    { "BDPCM only on P", I_SLICE, intra(1), intra(0), 42 },
    { "CIIP on a transform edge", P_SLICE, inter(uniMotion(0, zero), 0, 0, 0, true), inter(uniMotion(0, zero)), 42 },
    { "luma coefficients", P_SLICE, inter(uniMotion(0, zero), 1), inter(uniMotion(0, zero)), 1 },
    { "Cb coefficients only", P_SLICE, inter(uniMotion(0, zero), 0, 1), inter(uniMotion(0, zero)), 4 },
    { "joint Cb-Cr without flags", P_SLICE, inter(uniMotion(0, zero)), inter(uniMotion(0, zero), 0, 0, 2), 20 },
    { "joint Cb-Cr and motion", P_SLICE, inter(uniMotion(0, zero)), inter(uniMotion(1, zero), 0, 0, 1), 21 },
    { "uni, vectors 7 apart", P_SLICE, inter(uniMotion(0, Mv(16, 0))), inter(uniMotion(0, Mv(23, 0))), 0 },
    { "uni, vectors 8 apart", P_SLICE, inter(uniMotion(0, Mv(16, 0))), inter(uniMotion(0, Mv(24, 0))), 1 },
    { "uni, vertical 8 apart", P_SLICE, inter(uniMotion(0, Mv(0, -8))), inter(uniMotion(0, zero)), 1 },
    { "uni, other reference", P_SLICE, inter(uniMotion(0, zero)), inter(uniMotion(1, zero)), 1 },
    { "IBC, same block vector",
      P_SLICE,
      { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(Mv(-256, 0)) },
      { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(Mv(-256, 0)) },
      0 },
    { "IBC, block vectors apart",
      P_SLICE,
      { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(Mv(-256, 0)) },
      { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(Mv(-256, -16)) },
      1 },
    { "IBC next to inter", P_SLICE, inter(uniMotion(0, zero)), { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(zero) }, 1 },
    { "bi, same pair", B_SLICE, inter(biMotion(0, zero, 0, Mv(32, 0))), inter(biMotion(0, zero, 0, Mv(32, 0))), 0 },
    { "bi, crossed pair", B_SLICE, inter(biMotion(0, zero, 0, Mv(32, 0))), inter(biMotion(1, Mv(32, 0), 1, zero)), 0 },
    { "bi, crossed pair moved", B_SLICE, inter(biMotion(0, zero, 0, Mv(32, 0))),
      inter(biMotion(1, Mv(32, 0), 1, Mv(8, 0))), 1 },
    { "bi, one reference differs", B_SLICE, inter(biMotion(0, zero, 0, zero)), inter(biMotion(0, zero, 1, zero)), 1 },
    { "bi, both references one picture, crossed equal", B_SLICE, inter(biMotion(0, zero, 1, Mv(16, 0))),
      inter(biMotion(0, Mv(16, 0), 1, zero)), 0 },
    { "bi, both references one picture, both pairings differ", B_SLICE, inter(biMotion(0, zero, 1, Mv(16, 0))),
      inter(biMotion(0, Mv(16, 0), 1, Mv(16, 0))), 1 },
    { "uni against bi", B_SLICE, inter(uniMotion(0, zero)), inter(biMotion(0, zero, 0, zero)), 1 },
  };
  for (const auto& c: cases)
  {
    // A fresh pair per case keeps units and motion from earlier cases out of the scene.
    EdgePair pair(c.type);
    EXPECT_EQ(pair.strength(c.p, c.q), c.expected) << c.name;
  }
}

// The non-B motion rule raises when an inter P side lacks list-0 motion,
// and its second test reads the Q side's motion under the P side's mode.
// Palette units keep the zeroed motion of the field and intra block copy
// units carry reference index 16, so neither reaches that raise.
TEST(DeblockStrength, NonBMotionRuleAndItsQSideTest)
{
  {
    // A P side marked inter but with reference index -1 raises during the first motion test of the
    // non-B rule.
    EdgePair   pair(P_SLICE);
    MotionInfo none        = uniMotion(0, Mv());
    none.refIdx[0]         = -1;
    // exceptionText returns the caught message, and checkMessage builds the text a check with that
    // function, path and message produces.
    const std::string text = exceptionText([&] { pair.strength(inter(none), inter(uniMotion(0, Mv()))); });
    EXPECT_EQ(text, checkMessage("xGetBoundaryStrengthSingle", "../source/Lib/CommonLib/LoopFilter", 842,
                                 "Invalid reference picture list index"));
  }
  {
    // The same missing motion on the Q side raises at the second test, a different check site with
    // the same message.
    EdgePair   pair(P_SLICE);
    MotionInfo none        = uniMotion(0, Mv());
    none.refIdx[0]         = -1;
    const std::string text = exceptionText([&] { pair.strength(inter(uniMotion(0, Mv())), inter(none)); });
    EXPECT_EQ(text, checkMessage("xGetBoundaryStrengthSingle", "../source/Lib/CommonLib/LoopFilter", 843,
                                 "Invalid reference picture list index"));
  }
  {
    EdgePair pair(P_SLICE);
    // P moves 64 while the palette Q keeps cleared motion. No raise is expected and the edge still
    // gets strength 1.
    pair.place(Area(0, 0, 16, 16), inter(uniMotion(0, Mv(64, 0))));
    // A palette unit's motion is never spanned: the field keeps its cleared state.
    pair.s.setMotion(pair.s.addCU(Area(16, 0, 16, 16), MODE_PLT), MotionInfo());
    pair.s.lf->runCtu(pair.s.t.cs, EDGE_VER);
    EXPECT_EQ(pair.s.lf->bs(pair.s.t.cs, EDGE_VER, Position(16, 0)), 1u) << "palette Q side";
  }
  {
    EdgePair pair(P_SLICE);
    // An IBC Q side against list-0 inter motion also stays clear of the raise and compares as
    // strength 1.
    EXPECT_EQ(pair.strength(inter(uniMotion(0, Mv())), { MODE_IBC, 0, false, 0, 0, 0, ibcMotion(Mv(-64, 0)) }), 1u)
        << "IBC Q side";
  }
}

// The shared edge at x = 16 is either filtered with the intra strength or has its flag cleared and
// strength 0, depending on slice membership, tile index, PPS cross-boundary flags and a vertical
// virtual boundary.
TEST(DeblockStrength, EdgeSwitchesOfSlicesTilesAndVirtualBoundaries)
{
  struct Setup
  {
    const char* name;
    bool        secondSlice;
    bool        acrossSlices;
    bool        secondTile;
    bool        acrossBricks;
    bool        disabledQ;
    int         verticalBoundary;   // 0: none
    bool        filtered;
  } cases[] = {
    { "same slice and tile", false, false, false, true, false, 0, true },
    { "other slice", true, false, false, true, false, 0, false },
    { "other slice, filtering across", true, true, false, true, false, 0, true },
    { "other tile", false, false, true, false, false, 0, false },
    { "other tile, filtering across bricks", false, false, true, true, false, 0, true },
    { "deblocking disabled in the Q slice", false, false, false, true, true, 0, false },
    { "virtual boundary on the edge", false, false, false, true, false, 16, false },
    { "virtual boundary elsewhere", false, false, false, true, false, 8, true },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64);
    // A second slice on the same SPS and PPS with slice index 1; only Q is moved into it.
    Slice        other;
    other.setSPS(s.t.ps.sps);
    other.setPPS(s.t.ps.pps);
    other.setSliceType(I_SLICE);
    other.setSliceIndex(1);
    other.setDefaultClpRng(*s.t.ps.sps);
    // The bricks flag is set in every case, so the cases that keep the tile index at 0 run with it
    // true.
    s.t.ps.pps->loop_filter_across_bricks_enabled_flag = c.acrossBricks;
    if (c.verticalBoundary != 0)
    {
      // A boundary at 16 lies on the tested edge and turns it off; one at 8 lies inside P and
      // leaves the edge alone.
      s.t.ps.pps->pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
      s.t.ps.pps->pps_num_ver_virtual_boundaries                          = 1;
      s.t.ps.pps->setVirtualBoundaryPosX(0, unsigned(c.verticalBoundary));
    }
    s.addCU(Area(0, 0, 16, 16), MODE_INTRA);
    CodingUnit& q = s.addCU(Area(16, 0, 16, 16), MODE_INTRA);
    // The disabled-deblocking case also needs Q in the other slice, since that flag is read from
    // the Q unit's slice.
    if (c.secondSlice || c.disabledQ)
    {
      q.slice = &other;
    }
    // These flags are set after Q points at the slice; that is enough because they are only read
    // when runCtu runs.
    other.setLFCrossSliceBoundaryFlag(c.acrossSlices);
    other.setDeblockingFilterDisable(c.disabledQ);
    q.tileIdx = c.secondTile ? 1 : 0;
    s.lf->runCtu(s.t.cs, EDGE_VER);
    EXPECT_EQ(s.lf->edgeFlag(s.t.cs, EDGE_VER, Position(16, 0)), c.filtered) << c.name;
    // The strength is checked alongside the flag because an unfiltered edge must also leave 0 in
    // the strength map.
    EXPECT_EQ(s.lf->bs(s.t.cs, EDGE_VER, Position(16, 0)), c.filtered ? 42u : 0u) << c.name;
  }
}

// Lengths follow the transform width on each side of the edge. For example, 16|32 gives luma 3 on
// P and 7 on Q but chroma 3 on both, 16|4 gives 1 on both sides everywhere, and 8|16 keeps luma at
// 3 but drops chroma to 1.
TEST(DeblockLengths, TransformSizesSetLumaAndChromaLengths)
{
  const struct
  {
    SizeType pWidth, qWidth;
    int      lenPY, lenQY, lenPC, lenQC;
  } cases[] = {
    { 16, 16, 3, 3, 3, 3 }, { 16, 4, 1, 1, 1, 1 }, { 16, 32, 3, 7, 3, 3 },
    { 32, 16, 7, 3, 3, 3 }, { 8, 16, 3, 3, 1, 1 }, { 32, 32, 7, 7, 3, 3 },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64);
    s.addCU(Area(0, 0, c.pWidth, 32), MODE_INTRA);
    s.addCU(Area(int(c.pWidth), 0, c.qWidth, 32), MODE_INTRA);
    s.lf->runCtu(s.t.cs, EDGE_VER);
    const std::string name = std::to_string(c.pWidth) + "|" + std::to_string(c.qWidth);
    const Position    y(int(c.pWidth), 8);
    // In 4:2:0 the Cb position halves both luma coordinates, so (16, 8) in luma is (8, 4) in Cb.
    const Position    cb(int(c.pWidth) / 2, 4);
    EXPECT_EQ(s.lf->lenP(COMPONENT_Y, y), c.lenPY) << name;
    EXPECT_EQ(s.lf->lenQ(COMPONENT_Y, y), c.lenQY) << name;
    EXPECT_EQ(s.lf->lenP(COMPONENT_Cb, cb), c.lenPC) << name;
    EXPECT_EQ(s.lf->lenQ(COMPONENT_Cb, cb), c.lenQC) << name;
  }
}

// Q's inner transform edge is only a transform edge, so its strength comes from coefficients. P
// and Q share motion and have no coefficients at their coding-unit edge, so that edge gets 0.
TEST(DeblockLengths, TransformEdgesInsideACodingUnitNeedCoefficients)
{
  // Q: a 32x16 inter CU with two 16x16 transform units; the right one has luma coefficients.
  DeblockScene s(CHROMA_420, 64, 64, 64, P_SLICE);
  Picture      ref;
  s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &ref);
  CodingUnit& p = s.addCU(Area(0, 0, 16, 16), MODE_INTER);
  CodingUnit& q = s.addCUWithTUs(Area(16, 0, 32, 16), MODE_INTER, Size(16, 16));
  s.setMotion(p, uniMotion(0, Mv()));
  s.setMotion(q, uniMotion(0, Mv()));
  q.lastTU->cbf[COMPONENT_Y] = 1;
  s.lf->runCtu(s.t.cs, EDGE_VER);
  EXPECT_EQ(s.lf->bs(s.t.cs, EDGE_VER, Position(16, 0)), 0u) << "CU edge without coefficients";
  // Q's right transform unit has luma coefficients, so its left edge at x = 32 gets 1.
  EXPECT_EQ(s.lf->bs(s.t.cs, EDGE_VER, Position(32, 0)), 1u) << "TU edge with coefficients";
  EXPECT_TRUE(s.lf->edgeFlag(s.t.cs, EDGE_VER, Position(32, 4)));
  // No flag is set at x = 24 because that column lies inside Q's left transform unit.
  EXPECT_FALSE(s.lf->edgeFlag(s.t.cs, EDGE_VER, Position(24, 0))) << "no edge inside a transform unit";
  EXPECT_EQ(s.lf->lenQ(COMPONENT_Y, Position(32, 0)), 3);
}

TEST(DeblockLengths, MotionSubBlockLinesOfAffineCodingUnits)
{
  const struct
  {
    SizeType size;
    int      line;
    int      lenP, lenQ;
    bool     transform;
  } cases[] = {
    { 16, 8, 2, 2, false },  { 32, 8, 2, 2, false }, { 32, 16, 3, 3, false },
    { 32, 24, 2, 2, false }, { 32, 0, 7, 5, true },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64, 64, P_SLICE);
    Picture      ref;
    s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &ref);
    s.addCU(Area(0, 0, 32, 32), MODE_INTRA);
    CodingUnit& cu = s.addCU(Area(0, 32, c.size, c.size), MODE_INTER);
    cu.affine      = true;
    s.setMotion(cu, uniMotion(0, Mv()));
    s.lf->runCtu(s.t.cs, EDGE_HOR);
    const std::string name = std::to_string(c.size) + " line " + std::to_string(c.line);
    const Position    pos(4, 32 + c.line);
    EXPECT_TRUE(s.lf->edgeFlag(s.t.cs, EDGE_HOR, pos)) << name;
    EXPECT_EQ(s.lf->lenP(COMPONENT_Y, pos), c.lenP) << name;
    EXPECT_EQ(s.lf->lenQ(COMPONENT_Y, pos), c.lenQ) << name;
    // Uniform motion across the sub-block lines leaves them at 0 even though their flags are set.
    EXPECT_EQ(s.lf->bs(s.t.cs, EDGE_HOR, pos), c.transform ? 42u : 0u) << name;
  }
}

TEST(DeblockMaps, SizedForTheCtuDepth)
{
  // The maps have a fixed capacity: depth 5 fits, while 6 and 40 make create raise the "capacity
  // exceeded" check from resize.
  auto lf = std::make_unique<LoopFilter>();
  EXPECT_NO_THROW(lf->create(5));
  for (unsigned depth: { 6u, 40u })
  {
    EXPECT_EQ(exceptionText([&] { lf->create(depth); }),
              checkMessage("resize", "../source/Lib/CommonLib/TypeDef", 1386, "capacity exceeded"))
        << "depth " << depth;
  }
}

// Motion sub-block edges inside an affine unit are filtered but are not
// transform edges: coefficients never set their strength, motion and CIIP do.
TEST(DeblockStrength, SubBlockEdgesAreNotTransformEdges)
{
  // The affine unit has one transform unit, so its line at x = 8 separates motion sub-blocks only.
  const struct
  {
    const char* name;
    bool        cbf;
    bool        ciip;
    int         rightMv;
    unsigned    expected;
  } cases[] = {
    { "same motion", false, false, 0, 0 },
    { "luma coefficients", true, false, 0, 0 },
    { "CIIP flag", false, true, 0, 1 },
    { "sub-block vectors 16 apart", false, false, 16, 1 },
  };
  for (const auto& c: cases)
  {
    DeblockScene s(CHROMA_420, 64, 64, 64, P_SLICE);
    Picture      ref;
    s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &ref);
    CodingUnit& cu               = s.addCU(Area(0, 0, 16, 16), MODE_INTER);
    cu.affine                    = true;
    cu.firstPU->mhIntraFlag      = c.ciip;
    cu.firstTU->cbf[COMPONENT_Y] = c.cbf ? 1 : 0;
    s.setMotion(cu, uniMotion(0, Mv()));
    // Overwriting the right half's motion after setMotion makes the two sub-blocks differ by
    // rightMv. A value of 16 gives strength 1 and 0 gives none.
    s.t.cs.getMotionBuf(Area(8, 0, 8, 16)).fill(uniMotion(0, Mv(c.rightMv, 0)));
    s.lf->runCtu(s.t.cs, EDGE_VER);
    EXPECT_TRUE(s.lf->edgeFlag(s.t.cs, EDGE_VER, Position(8, 4))) << c.name;
    EXPECT_EQ(s.lf->bs(s.t.cs, EDGE_VER, Position(8, 4)), c.expected) << c.name;
  }
}

// Motion that changes along an edge within one unit on either side (sub-block
// motion) sets the strength of every 4-sample segment by its own vectors and
// references, also where a neighbouring segment compared equal.
TEST(DeblockStrength, MotionChangesAlongAnEdgeCountPerSegment)
{
  // Segments 0 and 2 match the other side's zero list-0 motion and get 0. Segment 1 is 16 apart
  // and segment 3 uses reference 1, and each of those gets 1.
  const MotionInfo rows[4]     = { uniMotion(0, Mv()), uniMotion(0, Mv(16, 0)), uniMotion(0, Mv()),
                                   uniMotion(1, Mv()) };
  const unsigned   expected[4] = { 0, 1, 0, 1 };
  for (const SliceType type: { P_SLICE, B_SLICE })
  {
    for (const bool varyP: { true, false })
    {
      EdgePair pair(type);
      pair.place(Area(0, 0, 16, 16), inter(uniMotion(0, Mv())));
      pair.place(Area(16, 0, 16, 16), inter(uniMotion(0, Mv())));
      for (int r = 0; r < 4; r++)
      {
        // Each 4-row band of one side gets its own motion, so every segment of the edge faces a
        // different motion on that side only.
        pair.s.t.cs.getMotionBuf(Area(varyP ? 0 : 16, 4 * r, 16, 4)).fill(rows[r]);
      }
      pair.s.lf->runCtu(pair.s.t.cs, EDGE_VER);
      for (int r = 0; r < 4; r++)
      {
        EXPECT_EQ(pair.s.lf->bs(pair.s.t.cs, EDGE_VER, Position(16, 4 * r)), expected[r])
            << (type == B_SLICE ? "B" : "P") << (varyP ? " P side" : " Q side") << " row " << r;
      }
    }
  }
}

// One Q unit against several P units along its edge: every 4-sample segment
// takes the strength of the units on its own two sides (P intra, P
// coefficients, Q coefficients in one of its transform units, neither),
// in both directions.
TEST(DeblockStrength, SegmentsFollowTheUnitsOnBothSidesAlongAnEdge)
{
  // Q's upper transform unit has Cb coefficients, its lower one has none. Segments 0 and 1 face
  // intra P. Segments 2 and 3 face P with luma coefficients, giving 5 with Q's Cb. Segments 4 and
  // 5 face split's first transform unit with luma coefficients, giving 1. Segments 6 and 7 face
  // uncoded units on both sides, giving 0.
  const unsigned expected[8] = { 42, 42, 5, 5, 1, 1, 0, 0 };
  for (const DeblockEdgeDir dir: { EDGE_VER, EDGE_HOR })
  {
    // Areas given for the vertical edge, transposed for the horizontal one.
    const auto at = [&](int x, int y, SizeType w, SizeType h) {
      return dir == EDGE_VER ? Area(x, y, w, h) : Area(y, x, h, w);
    };
    DeblockScene s(CHROMA_420, 64, 64, 64, P_SLICE);
    Picture      ref;
    s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &ref);
    s.addCU(at(0, 0, 16, 8), MODE_INTRA);
    CodingUnit& coded = s.addCU(at(0, 8, 16, 8), MODE_INTER);
    // Split's transform units are transposed with the direction so that in both runs they stack
    // along the edge, one per pair of segments.
    const Size  tuP   = dir == EDGE_VER ? Size(16, 8) : Size(8, 16);
    CodingUnit& split = s.addCUWithTUs(at(0, 16, 16, 16), MODE_INTER, tuP);
    CodingUnit& q     = s.addCUWithTUs(at(16, 0, 16, 32), MODE_INTER, Size(16, 16));
    coded.firstTU->cbf[COMPONENT_Y] = 1;
    split.firstTU->cbf[COMPONENT_Y] = 1;
    q.firstTU->cbf[COMPONENT_Cb]    = 1;
    for (const CodingUnit* cu: { &coded, &split, &q })
    {
      s.setMotion(*cu, uniMotion(0, Mv()));
    }
    s.lf->runCtu(s.t.cs, dir);
    for (int k = 0; k < 8; k++)
    {
      const Position pos = dir == EDGE_VER ? Position(16, 4 * k) : Position(4 * k, 16);
      EXPECT_EQ(s.lf->bs(s.t.cs, dir, pos), expected[k])
          << (dir == EDGE_VER ? "vertical" : "horizontal") << " segment " << k;
    }
  }
}
