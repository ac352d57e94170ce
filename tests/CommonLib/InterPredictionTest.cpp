/*
 * Tests InterPrediction on InterFixture setups whose reference planes hold a known function of
 * position. It covers the route motionCompensation picks, vector clipping and horizontal
 * wrap-around, the check on reference windows, fractional filtering, explicit weighting,
 * averaging, GBi and triangle blending, the optical-flow blocks and sub-block temporal units. It
 * also covers the IBC buffer: its validity test, wrap-around copy and rebuild per CTU size. Most
 * tests predict into a PelStorage at the origin and compare each sample with the fixture's sample
 * function at the offset position, so integer vectors make the expectation a shifted read. The
 * current picture at POC 8 lies midway between the list-0 reference at 4 and the list-1 reference
 * at 12.
 */
#include "CommonLib/InterPrediction.h"
#include "InterPredictionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// The source path the raised check texts must name.
const std::string IP_PATH = "../source/Lib/CommonLib/InterPrediction";

// Names the route so a mismatch prints readable text instead of enum numbers.
const char* routeName(InterRoute r)
{
  switch (r)
  {
  case InterRoute::IntraBlockCopy: return "IntraBlockCopy";
  case InterRoute::UniOneChannel: return "UniOneChannel";
  case InterRoute::UniList: return "UniList";
  case InterRoute::WeightedUniList: return "WeightedUniList";
  case InterRoute::SubPuBio: return "SubPuBio";
  case InterRoute::SubPuMc: return "SubPuMc";
  case InterRoute::IdenticalMotion: return "IdenticalMotion";
  case InterRoute::Bi: return "Bi";
  }
  return "?";
}

// Shift from sample precision to intermediate precision, never below 2: 6 for 8-bit samples,
// matching the << 6 in the expected intermediate values below.
int headroomOf(int bd) { return std::max(2, 14 - bd); }
}   // namespace

TEST(InterPrediction, DispatcherChoosesTheRoute)
{
  struct Case
  {
    const char*                                          name;
    SliceType                                            sliceType;
    Area                                                 area;
    RefPicList                                           list;
    bool                                                 luma, chroma, dstTmp;
    // Runs on the fresh fixture and unit before the dispatch, to set flags, vectors and POCs.
    std::function<void(InterFixture&, PredictionUnit&)> setup;
    InterRoute                                           expected;
    const char*                                          error;   // text of the expected refusal, or null
  };
  // In sixteenths: a is one sample right, b two left and one down.
  const Mv   a(16, 0), b(-32, 16);
  auto       bdofSps = [](InterFixture& f) { f.ts.ps.sps->sps_bdof_enabled_flag = true; };
  // Each case gets an 8x8 or larger unit at the origin of a 64x64 4:2:0 picture, with references
  // at POC 4 and 12 around the current 8.
  const Case cases[] = {
    { "IBC unit", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, false,
      [](InterFixture&, PredictionUnit& pu) { pu.cu->predMode = MODE_IBC; }, InterRoute::IntraBlockCopy, nullptr },
    { "IBC without luma", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, false, true, false,
      [](InterFixture&, PredictionUnit& pu) { pu.cu->predMode = MODE_IBC; }, InterRoute::IntraBlockCopy,
      "IBC only for Chroma is not allowed." },
    { "CIIP with a second destination", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, true,
      [](InterFixture&, PredictionUnit& pu) { pu.mhIntraFlag = true; }, InterRoute::Bi, "the case should not happen!" },
    { "list 0, luma only", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_0, true, false, false,
      [](InterFixture&, PredictionUnit&) {}, InterRoute::UniOneChannel, nullptr },
    { "list 1, no weighting", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_1, false, true, false,
      [](InterFixture&, PredictionUnit&) {}, InterRoute::UniList, nullptr },
    { "list 0 of a P slice with weighted prediction", P_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_0, true, true, false,
      [](InterFixture& f, PredictionUnit&) { f.ts.ps.pps->pps_weighted_pred_flag = true; },
      InterRoute::WeightedUniList, nullptr },
    { "list 1 of a B slice with weighted bi-prediction", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_1, true, true, false,
      [](InterFixture& f, PredictionUnit&) { f.ts.ps.pps->pps_weighted_bipred_flag = true; },
      InterRoute::WeightedUniList, nullptr },
    { "one list with a second destination", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_1, true, true, true,
      [](InterFixture&, PredictionUnit&) {}, InterRoute::UniList, "the case should not happen!" },
    { "bi-predicted 8x4", B_SLICE, Area(0, 0, 8, 4), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture&, PredictionUnit& pu) { setBi(pu, a, b); }, InterRoute::Bi,
      "invalid 4x8/8x4 bi-predicted blocks" },
    { "affine bi-predicted 8x4", B_SLICE, Area(0, 0, 8, 4), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture&, PredictionUnit& pu) {
        setBi(pu, a, b);
        pu.cu->affine = true;
        pu.cu->affineType = 2;
      },
      InterRoute::Bi, nullptr },
    { "identical motion, equal POCs", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        setBi(pu, a, a);
        // Moving the list-1 reference to POC 4 makes both lists point at equal POCs, which with
        // equal vectors allows the IdenticalMotion route.
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
      },
      InterRoute::IdenticalMotion, nullptr },
    { "identical motion with weighted bi-prediction", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        setBi(pu, a, a);
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
        // Weighted bi-prediction keeps the Bi route even for identical motion.
        f.ts.ps.pps->pps_weighted_bipred_flag = true;
      },
      InterRoute::Bi, nullptr },
    { "identical vectors, different POCs", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture&, PredictionUnit& pu) { setBi(pu, a, a); }, InterRoute::Bi, nullptr },
    { "affine 4-parameter, control points 0 and 1 equal", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true,
      false,
      [&](InterFixture& f, PredictionUnit& pu) {
        setBi(pu, a, b);
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
        pu.cu->affine     = true;
        pu.cu->affineType = 0;
        pu.mvAffi[0][0] = pu.mvAffi[1][0] = a;
        pu.mvAffi[0][1] = pu.mvAffi[1][1] = b;
        pu.mvAffi[0][2]                    = a;
        // Control points 0 and 1 match across the lists and type 0 leaves point 2 out, so the
        // motion counts as identical even though mv[0] and mv[1] differ.
        pu.mvAffi[1][2]                    = b;
      },
      InterRoute::IdenticalMotion, nullptr },
    { "affine 6-parameter, control point 2 differs", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        setBi(pu, a, b);
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
        pu.cu->affine     = true;
        pu.cu->affineType = 1;
        pu.mvAffi[0][0] = pu.mvAffi[1][0] = a;
        pu.mvAffi[0][1] = pu.mvAffi[1][1] = b;
        pu.mvAffi[0][2]                    = a;
        // The same points, but type 1 also compares point 2, which is a in list 0 and b in list 1.
        pu.mvAffi[1][2]                    = b;
      },
      InterRoute::Bi, nullptr },
    { "32x32 with optical flow", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        // Optical flow applies here, with the references on both sides of POC 8 at equal distance.
        bdofSps(f);
        setBi(pu, a, b);
      },
      InterRoute::SubPuBio, nullptr },
    { "16x16 with optical flow", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        // The same settings at 16x16 stay on Bi; only the 32x32 case goes to SubPuBio.
        bdofSps(f);
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "32x32 with optical flow and refinement", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        f.ts.ps.sps->sps_dmvr_enabled_flag = true;
        setBi(pu, a, b);
        pu.mergeFlag = true;
        // A merged unit with refinement allowed goes to Bi instead of SubPuBio.
        pu.mvRefine  = true;
      },
      InterRoute::Bi, nullptr },
    { "32x32 with refinement allowed but not merged", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        f.ts.ps.sps->sps_dmvr_enabled_flag = true;
        setBi(pu, a, b);
        pu.mvRefine = true;
      },
      InterRoute::SubPuBio, nullptr },
    { "32x32, references on one side", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        setBi(pu, a, b);
        // A list-1 reference at POC 6 puts both references before the current POC 8, so optical
        // flow is not used.
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 6);
      },
      InterRoute::Bi, nullptr },
    { "32x32 with a GBi weight", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        f.ts.ps.sps->sps_bcw_enabled_flag = true;
        // A GBi index with the flag enabled also keeps the route on Bi.
        pu.cu->gbiIdx                     = 3;
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "32x32 with optical flow switched off in the slice", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true,
      false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        f.ts.slice.setDisBdofDmvrFlag(true);
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "32x32 weighted luma in a B slice", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        WPScalingParam* wp = nullptr;
        f.ts.slice.getWpScaling(REF_PIC_LIST_1, 0, wp);
        // Weights present for list-1 luma are enough to keep the route on Bi.
        wp[COMPONENT_Y].presentFlag = true;
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "sub-block temporal unit", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture&, PredictionUnit& pu) {
        setBi(pu, a, b);
        // mergeType 1 marks the sub-block temporal merge, which has its own route.
        pu.mergeType = 1;
      },
      InterRoute::SubPuMc, nullptr },
    { "sub-block temporal unit with a second destination", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true,
      true,
      [&](InterFixture&, PredictionUnit& pu) {
        setBi(pu, a, b);
        pu.mergeType = 1;
      },
      InterRoute::SubPuMc, "the case should not happen!" },
  };
  for (const Case& c: cases)
  {
    // A new fixture per case, so no flag or POC set by one case leaks into the next.
    InterFixture    f(CHROMA_420, 64, 64, 64, c.sliceType);
    PredictionUnit& pu = f.addUnit(c.area);
    c.setup(f, pu);
    if (c.error != nullptr)
    {
      // For refusals the raised text is captured and checked for the function name, the source
      // path and the message; the route is not compared.
      const std::string text = exceptionText([&] { f.ip.xSelectRoute(pu, c.list, c.luma, c.chroma, c.dstTmp); });
      expectCheckIn(text, "motionCompensation", IP_PATH, c.error);
      continue;
    }
    EXPECT_STREQ(routeName(f.ip.xSelectRoute(pu, c.list, c.luma, c.chroma, c.dstTmp)), routeName(c.expected))
      << c.name;
  }
}

namespace
{
// Predicts a uni-predicted list-0 luma block and compares every sample with
// the reference plane at an integer offset.
::testing::AssertionResult predictsFrom(InterFixture& f, PredictionUnit& pu, int picture, int dx, int dy)
{
  PelStorage pred;
  // The destination is unit-sized at the origin, so pred (x, y) matches picture (lx + x, ly + y).
  pred.create(UnitArea(pu.chromaFormat, Area(0, 0, pu.lwidth(), pu.lheight())));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, true, nullptr);
  for (int y = 0; y < int(pu.lheight()); y++)
  {
    for (int x = 0; x < int(pu.lwidth()); x++)
    {
      // dx and dy are the expected whole-sample displacement after any clipping or wrapping.
      const int expected = f.sample(picture, 0, pu.lx() + x + dx, pu.ly() + y + dy);
      if (pred.bufs[0].at(x, y) != expected)
      {
        return ::testing::AssertionFailure() << "sample (" << x << ", " << y << ") is " << pred.bufs[0].at(x, y)
                                             << ", expected " << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void enableWrap(InterFixture& f, int offset)
{
  f.ts.ps.sps->sps_ref_wraparound_enabled_flag = true;
  // The offset is the horizontal period in samples used for wrapping.
  f.ts.ps.sps->m_wraparoundOffset              = offset;
  PelStorage& wrap                             = f.refs[0].buffers[PIC_RECON_WRAP];
  // The wrap planes of reference 0 get their own content, sample picture 2, so a test can tell
  // which planes a prediction read.
  wrap.create(f.refs[0].chromaFormat, f.refs[0].Y(), unsigned(f.ctuSize), f.refs[0].margin, 32, true);
  f.fill(wrap, 2);
}
}   // namespace

// Vectors are clipped to one CTU plus 8 samples around the picture, or
// wrapped horizontally; the draft fetches from the wrap-around planes when
// no wrap was applied and from the reconstruction when it was.
TEST(InterPrediction, ClipsAndWrapsVectorsAtPictureEdges)
{
  struct Case
  {
    const char* name;
    Area        area;
    Mv          mv;
    int         wrapOffset;   // 0: wrap-around off
    int         picture, dx, dy;
  };
  // Far left: with CTU 32, corner 0 moves no further than -(32 + 8) + 1 = -39; far right: 64 + 8 -
  // 48 - 1 = 23; far up: -32 - 8 - 16 + 1 = -55. With offset 64, 704 / 16 = 44 from x 48 gives 92,
  // wrapped to 28, a displacement of -20; -800 / 16 = -50 from x 0 wraps to 14.
  const Case cases[] = {
    { "inside", Area(16, 16, 8, 8), Mv(32, -16), 0, 0, 2, -1 },
    { "far left", Area(0, 0, 16, 16), Mv(-100000, 0), 0, 0, -39, 0 },
    { "far right and down", Area(48, 48, 16, 16), Mv(100000, 100000), 0, 0, 23, 23 },
    { "far up", Area(0, 16, 8, 8), Mv(0, -100000), 0, 0, 0, -55 },
    { "wrap: inside reads the wrap planes", Area(16, 16, 8, 8), Mv(32, 0), 64, 2, 2, 0 },
    { "wrap: far right wraps to the reconstruction", Area(48, 0, 16, 16), Mv(704, 0), 64, 0, -20, 0 },
    { "wrap: far left wraps", Area(0, 0, 16, 16), Mv(-800, 0), 64, 0, 14, 0 },
    { "wrap: vertical still clamps", Area(16, 48, 8, 16), Mv(0, 100000), 64, 2, 0, 23 },
  };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32);
    if (c.wrapOffset != 0)
    {
      enableWrap(f, c.wrapOffset);
    }
    PredictionUnit& pu = f.addUnit(c.area);
    pu.interDir        = 1;
    pu.refIdx[0]       = 0;
    pu.mv[0]           = c.mv;
    EXPECT_TRUE(predictsFrom(f, pu, c.picture, c.dx, c.dy)) << c.name;
  }
}

// Any vector, at any picture edge, for the largest units: the reads stay
// inside the reference planes (the sanitizer build checks every access).
// Clipped vectors land on whole samples, so the cases also take fractional
// vectors just inside the clipping and wrapping bounds.
TEST(InterPrediction, ExtremeVectorsStayInsideTheReferencePlanes)
{
  const int picture = 256;
  const int ctu     = 128;
  for (bool wrap: { false, true })
  {
    // CTU 128 and 128x128 units, the largest, at picture corners.
    InterFixture f(CHROMA_420, picture, picture, ctu);
    if (wrap)
    {
      enableWrap(f, picture);
    }
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, 128, 128)));
    for (const Position& pos: { Position(0, 0), Position(128, 128), Position(128, 0) })
    {
      PredictionUnit& pu = f.addUnit(Area(pos, Size(128, 128)));
      pu.interDir        = 1;
      pu.refIdx[0]       = 0;
      // Bounds in sixteenths, one sample inside the clipping limits traced in
      // ClipsAndWrapsVectorsAtPictureEdges; with CTU 128 the wrap term ctu - 128 adds nothing.
      const int horMin   = (-ctu - 8 - pos.x + 1) * 16;
      const int horMax   = (picture + (wrap ? ctu - 128 : 0) + 8 - pos.x - 1) * 16;
      const int verMin   = (-ctu - 8 - pos.y + 1) * 16;
      const int verMax   = (picture + 8 - pos.y - 1) * 16;
      // Besides the extreme values, the +1 and +9 offsets from the bounds give fractional vectors,
      // so the interpolation filter's extra taps are read right at the limits.
      const int hors[]   = { -131072, -131063, 131071, horMin + 1, horMin + 9, horMax - 1, horMax - 9, 9 };
      const int vers[]   = { -131072, 131063, verMin + 1, verMin + 9, verMax - 1, verMax - 9, 9 };
      for (int h: hors)
      {
        for (int v: vers)
        {
          pu.mv[0] = Mv(h, v);
          // Only the absence of a raise is checked; sample values are not compared.
          EXPECT_NO_THROW(f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, true, nullptr))
            << "wrap " << wrap << " at (" << pos.x << ", " << pos.y << ") vector (" << h << ", " << v << ")";
        }
      }
    }
  }
}

// A reference picture without the margin the vectors need is refused, not
// read outside its planes.
TEST(InterPrediction, RefusesReferenceWindowsOutsideThePlanes)
{
  InterFixture f(CHROMA_420, 64, 64, 32);
  f.refs[0].destroy();
  // Margin 4 instead of the fixture's ctu + 16, so vectors more than 4 samples past the edge need
  // samples the planes do not hold.
  f.refs[0].create(CHROMA_420, Size(64, 64), 32, 4, true);
  PredictionUnit& pu = f.addUnit(Area(0, 0, 16, 16));
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));

  // One sample left of the picture stays inside the 4-sample margin, luma only.
  pu.mv[0] = Mv(-1 * 16, 0);
  EXPECT_NO_THROW(f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, false, nullptr));
  // Twenty samples left lies outside; the message quotes the integer position.
  pu.mv[0] = Mv(-20 * 16, 0);
  const std::string text = exceptionText([&] { f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, true, nullptr); });
  expectCheckIn(text, "xCheckReferenceWindow", IP_PATH, "Reference block at (-20, 0) lies outside the reference picture");
}

// Fractional luma and chroma positions run the filter on the window the
// vector addresses: two passes for luma, one for a chroma vector of 33.
TEST(InterPrediction, FractionalVectorsFilterTheAddressedWindow)
{
  InterFixture    f(CHROMA_420, 64, 64, 32);
  PredictionUnit& pu = f.addUnit(Area(8, 8, 16, 8));
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  // 53 = 3 * 16 + 5 and -21 = -2 * 16 + 11: integer part (3, -2), fractions 5 and 11.
  pu.mv[0]           = Mv(16 * 3 + 5, -16 * 2 + 11);   // (3 + 5/16, -2 + 11/16)
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, false, nullptr);

  InterpolationFilter filter;
  const ClpRng&       clp = f.ts.slice.clpRng(COMPONENT_Y);
  const CPelBuf       ref = static_cast<const Picture&>(f.refs[0]).getRecoBuf(COMPONENT_Y);
  std::vector<Pel>    tmp(16 * 15), expected(16 * 8);
  // The horizontal pass, with fraction 5, starts 3 rows above the integer row (8 - 2 - 3) and runs
  // 8 + 7 = 15 rows, so the vertical pass has its neighbours.
  filter.filterHor(COMPONENT_Y, ref.bufAt(8 + 3, 8 - 2 - 3), ref.stride, tmp.data(), 16, 16, 15, 5, false, CHROMA_420, clp);
  // The vertical pass starts at tmp row 3, the block's own top row, applies fraction 11 and writes
  // the final samples.
  filter.filterVer(COMPONENT_Y, tmp.data() + 3 * 16, 16, expected.data(), 16, 16, 8, 11, false, true, CHROMA_420, clp);
  for (int i = 0; i < 16 * 8; i++)
  {
    ASSERT_EQ(pred.bufs[0].at(i % 16, i / 16), expected[i]) << "luma sample " << i;
  }

  // Chroma: 33/16 luma samples are one chroma sample plus 1/32.
  pu.mv[0] = Mv(33, 0);
  // In 4:2:0 the unit's chroma is 8x4 at (4, 4); the vertical part is 0, so one horizontal pass
  // with integer 1 and fraction 1 gives the expectation.
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, false, true, nullptr);
  const CPelBuf refCb = static_cast<const Picture&>(f.refs[0]).getRecoBuf(COMPONENT_Cb);
  std::vector<Pel> expectedCb(8 * 4);
  filter.filterHor(COMPONENT_Cb, refCb.bufAt(4 + 1, 4), refCb.stride, expectedCb.data(), 8, 8, 4, 1, true, CHROMA_420,
                   f.ts.slice.clpRng(COMPONENT_Cb));
  for (int i = 0; i < 8 * 4; i++)
  {
    ASSERT_EQ(pred.bufs[1].at(i % 8, i / 8), expectedCb[i]) << "chroma sample " << i;
  }
}

TEST(InterPrediction, WeightedUniPredictionThroughTheDispatcher)
{
  InterFixture f(CHROMA_420, 64, 64, 32, P_SLICE);
  f.ts.ps.pps->pps_weighted_pred_flag = true;
  WPScalingParam* wp                  = nullptr;
  f.ts.slice.getWpScaling(REF_PIC_LIST_0, 0, wp);
  for (int c = 0; c < 3; c++)
  {
    wp[c].presentFlag     = true;
    // Log2 denominator 2, weight 3, offset -5 for all three components.
    wp[c].log2WeightDenom = 2;
    wp[c].codedWeight     = 3;
    wp[c].codedOffset     = -5;
  }
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  // One sample right, two down.
  pu.mv[0]           = Mv(16, 32);
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, true, nullptr);
  for (int y = 0; y < 8; y++)
  {
    for (int x = 0; x < 8; x++)
    {
      const int s        = f.sample(0, 0, 16 + x + 1, 16 + y + 2);
      // The intermediate sample s << 6 is weighted with shift 2 + 6 = 8 and rounding 128, the
      // offset is added after the shift, and the result is clamped to 8 bits; for s = 100, (19200
      // + 128) >> 8 = 75, minus 5 gives 70.
      const int expected = std::clamp(((3 * (s << 6) + 128) >> 8) - 5, 0, 255);
      ASSERT_EQ(pred.bufs[0].at(x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
}

// Integer bi-prediction averages the two references; a one-list unit of a
// triangle CU stays at intermediate precision for the blend.
TEST(InterPrediction, BiAverageAndTriangleIntermediate)
{
  InterFixture    f(CHROMA_420, 64, 64, 32);
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  setBi(pu, Mv(16, 0), Mv(-32, 16));
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
  for (int i = 0; i < 64; i++)
  {
    const int x = i % 8, y = i / 8;
    const int a = f.sample(0, 0, 16 + x + 1, 16 + y);
    const int b = f.sample(1, 0, 16 + x - 2, 16 + y + 1);
    // List 0 reads one sample right, list 1 two left and one down, averaged with rounding.
    ASSERT_EQ(pred.bufs[0].at(x, y), (a + b + 1) >> 1) << "sample " << i;
  }

  for (bool triangle: { false, true })
  {
    pu.cu->triangle = triangle;
    // Turns the unit into a list-0-only one.
    pu.refIdx[1]    = -1;
    pu.mv[1]        = Mv();
    pu.interDir     = 1;
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    const int s = f.sample(0, 0, 16 + 1, 16);
    // For a triangle CU the output stays at intermediate precision, s << 6 minus 8192; otherwise
    // it is the sample itself.
    EXPECT_EQ(pred.bufs[0].at(0, 0), triangle ? (s << headroomOf(8)) - 8192 : s) << "triangle " << triangle;
  }
}

TEST(InterPrediction, TrianglePredictionBlendsBothCandidates)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_400 })
  {
    InterFixture    f(fmt, 64, 64, 32);
    PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
    pu.cu->triangle    = true;
    const Mv cand[2]   = { Mv(16, 0), Mv(-16, 32) };
    // apply turns the unit into a uni-prediction of candidate idx; motionCompensation4Triangle is
    // given candidates 0 and 1.
    auto     apply     = [&](PredictionUnit& unit, uint8_t idx) {
      unit.interDir  = 1;
      unit.refIdx[0] = 0;
      unit.refIdx[1] = -1;
      unit.mv[0]     = cand[idx];
    };
    // false selects one split direction; the expected blend below uses the same.
    f.ip.motionCompensation4Triangle(*pu.cu, apply, false, 0, 1);

    // Expected: the luma blend of the two intermediate predictions.
    std::vector<Pel> p0(64), p1(64), out(64);
    for (int i = 0; i < 64; i++)
    {
      const int x = i % 8, y = i / 8;
      p0[i]       = Pel((f.sample(0, 0, 16 + x + 1, 16 + y) << 6) - 8192);
      // Candidate 0 (16, 0) is one sample right, candidate 1 (-16, 32) one left and two down, both
      // at intermediate precision.
      p1[i]       = Pel((f.sample(0, 0, 16 + x - 1, 16 + y + 2) << 6) - 8192);
    }
    PelUnitBuf dst(CHROMA_400, PelBuf(out.data(), 8, 8)), s0(CHROMA_400, PelBuf(p0.data(), 8, 8)),
      s1(CHROMA_400, PelBuf(p1.data(), 8, 8));
    // The expectation comes from the same blend function on hand-built intermediates, so the test
    // checks the two predictions and how they reach the blend, not the blend weights.
    InterpolationFilter::xWeightedTriangleBlk(pu, 8, 8, COMPONENT_Y, false, dst, s0, s1);
    // The triangle prediction lands in the structure's prediction buffer, which is read here.
    const CPelBuf pred = f.ts.cs.getPredBuf(pu.Y());
    for (int i = 0; i < 64; i++)
    {
      ASSERT_EQ(pred.at(i % 8, i / 8), out[i]) << "format " << fmt << " sample " << i;
    }
  }
}

namespace
{
// The low 8 bits of a linear function, so it fits 8-bit samples at any x of the 512-wide picture.
int recoSample(int c, int x, int y) { return (x * 7 + y * 3 + c * 11) & 255; }

// A 512x64 4:2:0 structure with CTU 64 (IBC buffer 256x64) whose
// reconstruction holds recoSample; CUs with one TU are filled into the
// IBC buffer.
struct IbcFixture : InterFixture
{
  explicit IbcFixture(ChromaFormat fmt = CHROMA_420) : InterFixture(fmt, 512, 64, 64)
  {
    // The whole reconstruction gets recoSample, but the IBC buffer only receives what
    // reconstructed copies into it.
    PelUnitBuf reco = ts.cs.getRecoBuf(ts.cs.area);
    for (size_t c = 0; c < reco.bufs.size(); c++)
    {
      for (SizeType y = 0; y < reco.bufs[c].height; y++)
      {
        for (SizeType x = 0; x < reco.bufs[c].width; x++)
        {
          reco.bufs[c].at(int(x), int(y)) = Pel(recoSample(int(c), int(x), int(y)));
        }
      }
    }
    // Marks the whole IBC buffer as unavailable (-1, as the validity test reads) before any CU is
    // filled in.
    ip.resetIBCBuffer(fmt, 64);
  }

  void reconstructed(const Area& area)
  {
    CodingUnit& cu = ts.addCU(area);
    cu.predMode    = MODE_INTRA;
    ts.cs.addTU(cu, CHANNEL_TYPE_LUMA);
    // Only CUs passed through here become valid reference regions.
    ip.xFillIBCBuffer(cu);
  }
};
}   // namespace

TEST(InterPrediction, IbcBlockVectorValidity)
{
  IbcFixture f;
  // With CTU 64 the buffer is 256 wide and 64 high.
  EXPECT_EQ(f.ip.getIbcBufferWidth(), 256);
  const PelBuf& luma = f.ip.getIbcBuffer().bufs[0];
  EXPECT_EQ(luma.height, 64u);
  EXPECT_EQ(luma.at(100, 50), -1);
  f.reconstructed(Area(0, 0, 16, 16));
  f.reconstructed(Area(256, 16, 16, 16));   // wraps onto buffer columns 0..15
  EXPECT_EQ(luma.at(3, 2), recoSample(0, 3, 2));
  // Picture column 259 sits at buffer column 3, because 259 mod 256 = 3.
  EXPECT_EQ(luma.at(3, 20), recoSample(0, 259, 20));

  struct Case
  {
    const char* name;
    int         x, y, w, h, bvX, bvY;
    bool        valid;
  };
  // Vectors in whole samples: from (16, 0), -16 reads the CU at (0, 0) and -8 reads half of the
  // unit itself; 272 - 16 = 256 lands on buffer column 0, filled from the CU at (256, 16); (64,
  // 16) was never filled.
  const Case cases[] = {
    { "into a reconstructed CU", 16, 0, 16, 16, -16, 0, true },
    { "half into the current, unreconstructed CU", 16, 0, 16, 16, -8, 0, false },
    { "row 60 of 64 with height 8", 0, 56, 8, 8, 0, 4, false },
    { "wrapping to the buffer's start", 272, 16, 16, 16, -16, 0, true },
    { "into a reset region", 32, 0, 8, 8, 32, 16, false },
    { "zero width passes the row test", 0, 0, 0, 8, 0, 0, true },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(f.ip.isLumaBvValid(64, c.x, c.y, c.w, c.h, c.bvX, c.bvY), c.valid) << c.name;
  }
  // Resets the 64x64 VPDU at (0, 0) in luma and chroma, so the CU filled there is no longer a
  // valid reference.
  f.ip.resetVPDUforIBC(CHROMA_420, 64, 64, 0, 0);
  EXPECT_FALSE(f.ip.isLumaBvValid(64, 16, 0, 16, 16, -16, 0)) << "after the VPDU reset";
  EXPECT_EQ(f.ip.getIbcBuffer().bufs[1].at(3, 3), -1) << "chroma is reset too";
}

// A 16x8 block whose reference starts 8 columns before the buffer's end is
// copied in two parts; chroma takes the luma vector scaled like its grid:
// halved both ways in 4:2:0, halved horizontally only in 4:2:2, where the
// chroma rows keep the full CTU height in filling, copying and resetting.
TEST(InterPrediction, IbcCopyWrapsAroundTheBuffer)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_422 })
  {
    IbcFixture f(fmt);
    f.reconstructed(Area(240, 0, 16, 8));
    f.reconstructed(Area(256, 0, 16, 8));
    // From x 320 the vector -72 reads from 248, buffer columns 248 to 255 and then 0 to 7, the
    // latter filled from the CU at x 256.
    PredictionUnit& pu = f.addUnit(Area(320, 8, 16, 8), MODE_IBC);
    pu.interDir        = 1;
    // MAX_NUM_REF as the list-0 reference index marks an IBC reference here.
    pu.refIdx[0]       = MAX_NUM_REF;
    pu.mv[0]           = Mv(-72 * 16, -8 * 16);
    PelStorage pred;
    pred.create(UnitArea(fmt, Area(0, 0, 16, 8)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    // motionCompensation stores the whole-sample block vector, mv / 16.
    EXPECT_EQ(pu.bv, Mv(-72, -8));
    for (int y = 0; y < 8; y++)
    {
      for (int x = 0; x < 16; x++)
      {
        ASSERT_EQ(pred.bufs[0].at(x, y), recoSample(0, 248 + x, y)) << fmt << " luma (" << x << ", " << y << ")";
      }
    }
    const int chromaHeight = fmt == CHROMA_420 ? 4 : 8;
    for (int c = 1; c < 3; c++)
    {
      ASSERT_EQ(int(pred.bufs[c].height), chromaHeight);
      for (int y = 0; y < chromaHeight; y++)
      {
        for (int x = 0; x < 8; x++)
        {
          // Chroma x starts at 124 = 248 / 2 in both formats, and at row 0: 4:2:0 halves the
          // vertical -8 to -4 from chroma row 4, and 4:2:2 keeps -8 from row 8.
          ASSERT_EQ(pred.bufs[c].at(x, y), recoSample(c, 124 + x, y))
            << fmt << " chroma " << c << " (" << x << ", " << y << ")";
        }
      }
    }
    // The check reads the last chroma row of the unit's height, row 7 in 4:2:2, which is reset
    // only when chroma rows span the full CTU height.
    f.ip.resetVPDUforIBC(fmt, 64, 64, 256, 0);
    EXPECT_EQ(f.ip.getIbcBuffer().bufs[1].at(4, chromaHeight - 1), -1) << fmt;
  }
}

TEST(InterPrediction, IbcBlockVectorsRoundTowardZero)
{
  struct Case
  {
    Mv mv, bv;
  };
  // Exact halves go toward zero (-24 gives -1, -8 gives 0), and fractions past a half go to the
  // nearer integer (-9 gives -1, 9 gives 1).
  const Case cases[] = { { Mv(-24, 8), Mv(-1, 0) }, { Mv(24, -24), Mv(1, -1) }, { Mv(-36 * 16, -8 * 16), Mv(-36, -8) },
                         { Mv(-8, 7), Mv(0, 0) },   { Mv(-9, 9), Mv(-1, 1) } };
  IbcFixture f;
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  PredictionUnit& pu = f.addUnit(Area(128, 32, 8, 8), MODE_IBC);
  for (const Case& c: cases)
  {
    pu.mv[0] = c.mv;
    // Called for luma alone, the copy still writes pu.bv.
    f.ip.xIntraBlockCopy(pu, pred, COMPONENT_Y);
    EXPECT_EQ(pu.bv, c.bv) << c.mv.hor << ", " << c.mv.ver;
  }
}

// The IBC buffer follows the CTU size of each activation; a buffer kept
// from a stream with 64-sample CTUs would address a later stream's
// 128-sample CTUs outside its rows, and a 32-sample stream with the wrong
// masks.
TEST(InterPrediction, IbcBufferIsRebuiltForANewCtuSize)
{
  InterPrediction ip;
  ip.init(nullptr, CHROMA_420, 64);
  // Buffer width times CTU size stays at 16384 luma samples: 256 wide for CTU 64, 128 for 128, 512
  // for 32.
  EXPECT_EQ(ip.getIbcBufferWidth(), 256);
  ip.init(nullptr, CHROMA_420, 128);
  EXPECT_EQ(ip.getIbcBufferWidth(), 128);
  EXPECT_EQ(ip.getIbcBuffer().bufs[0].height, 128u);
  EXPECT_NO_THROW(ip.resetIBCBuffer(CHROMA_420, 128));
  // With CTU 128, positions at 64 lie inside the 128-row buffer and must not raise.
  EXPECT_NO_THROW(ip.resetVPDUforIBC(CHROMA_420, 128, 64, 64, 64));
  // A block at (64, 64) reading 32 rows up in a just-reset buffer is invalid.
  EXPECT_FALSE(ip.isLumaBvValid(128, 64, 64, 16, 16, 0, -32));

  ip.init(nullptr, CHROMA_420, 32);
  EXPECT_EQ(ip.getIbcBufferWidth(), 512);
  EXPECT_EQ(ip.getIbcBuffer().bufs[0].height, 32u);
  EXPECT_EQ(ip.getIbcBuffer().bufs[1].width, 256u);
  ip.resetIBCBuffer(CHROMA_420, 32);
  // After the reset, a vector of 400 to the right from (0, 0) is refused.
  EXPECT_FALSE(ip.isLumaBvValid(32, 0, 0, 8, 8, 400, 0));

  // The same size keeps the buffer and its samples; another format remakes it.
  const Pel* before = ip.getIbcBuffer().bufs[0].buf;
  ip.init(nullptr, CHROMA_420, 32);
  // The same format and CTU size keep the buffer allocation.
  EXPECT_EQ(ip.getIbcBuffer().bufs[0].buf, before);
  EXPECT_EQ(ip.getBdofBlock(0) != nullptr, true);
  const Pel* bdof = ip.getBdofBlock(0);
  ip.init(nullptr, CHROMA_420, 32);
  EXPECT_EQ(ip.getBdofBlock(0), bdof) << "scratch planes are kept for the same format";
  ip.init(nullptr, CHROMA_444, 32);
  EXPECT_EQ(ip.getIbcBuffer().chromaFormat, CHROMA_444);
  // In 4:4:4, chroma is as wide as luma, 512.
  EXPECT_EQ(ip.getIbcBuffer().bufs[1].width, 512u);

  // A CTU size of 0 is refused by init.
  const std::string text = exceptionText([&] { ip.init(nullptr, CHROMA_420, 0); });
  expectCheckIn(text, "init", IP_PATH, "Invalid CTU size 0");
}

namespace
{
// List 0 only, reference 0.
MotionInfo uniMotion(const Mv& mv)
{
  MotionInfo mi;
  mi.isInter   = true;
  mi.interDir  = 1;
  mi.refIdx[0] = 0;
  mi.refIdx[1] = -1;
  mi.mv[0]     = mv;
  return mi;
}
}   // namespace

// Each 8x8 part of a sub-block temporal unit is predicted with the motion
// stored at it, into its own place of the destination; the unit's affine
// flag and the engine's sub-PU state come back afterwards.
TEST(InterPrediction, SubBlockTemporalUnitsPredictEachPart)
{
  struct Case
  {
    const char* name;
    Area        area;
  };
  const Case cases[] = { { "32x16", Area(16, 16, 32, 16) }, { "16x32", Area(16, 16, 16, 32) },
                         { "8x16", Area(16, 16, 8, 16) } };
  const Mv   vectors[3] = { Mv(16, 0), Mv(-32, 16), Mv(0, -48) };
  for (const Case& c: cases)
  {
    InterFixture    f(CHROMA_420, 64, 64, 32);
    PredictionUnit& pu = f.addUnit(c.area);
    setBi(pu, vectors[0], vectors[1]);
    pu.mergeType = 1;
    // Set so the test can check it is restored after prediction.
    pu.cu->affine = true;
    // Motion per 8x8 part: a pattern with equal runs and breaks.
    auto vectorAt = [&](int x, int y) { return vectors[((x / 8) + (y / 8 == 1 ? 1 : 0) * (x / 8 % 2)) % 3]; };
    for (int y = 0; y < int(c.area.height); y += 8)
    {
      for (int x = 0; x < int(c.area.width); x += 8)
      {
        // Every case is at least 8 wide, so w is always 8 here.
        const int w = std::min(8, int(c.area.width));
        f.ts.cs.getMotionBuf(Area(c.area.x + x, c.area.y + y, SizeType(w), 8)).fill(uniMotion(vectorAt(x, y)));
      }
    }
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, c.area.width, c.area.height)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    for (int y = 0; y < int(c.area.height); y++)
    {
      for (int x = 0; x < int(c.area.width); x++)
      {
        const Mv& mv = vectorAt(x / 8 * 8, y / 8 * 8);
        // All vectors are whole samples, so mv / 16 is the exact displacement.
        ASSERT_EQ(pred.bufs[0].at(x, y), f.sample(0, 0, c.area.x + x + mv.hor / 16, c.area.y + y + mv.ver / 16))
          << c.name << " (" << x << ", " << y << ")";
      }
    }
    EXPECT_TRUE(pu.cu->affine) << c.name;
    EXPECT_EQ(f.ip.xIsBdofApplicable(pu), false);
  }
}

// With optical flow each list is predicted into its extended block: the
// block 2 rows and 2 columns in, a ring of the nearest integer samples
// around it. The flow step that follows overwrites the ring, so the lists
// are predicted here one at a time.
TEST(InterPrediction, OpticalFlowBlocksCarryTheIntegerRing)
{
  struct ListProbe : InterPrediction
  {
    // Exposes the protected list index, so each list can be predicted alone.
    void setList(int list) { m_refListIdx = list; }
  };
  InterFixture f(CHROMA_420, 64, 64, 32);
  f.ts.ps.sps->sps_bdof_enabled_flag = true;
  PredictionUnit& pu                 = f.addUnit(Area(16, 16, 16, 8));
  // Half a sample for list 0 and 7/16 for list 1, with references on both sides.
  setBi(pu, Mv(8, 0), Mv(7, 0));
  ASSERT_TRUE(f.ip.xIsBdofApplicable(pu));
  ListProbe probe;
  probe.init(nullptr, CHROMA_420, 32);
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 8)));

  // 16 + 4: two columns on each side of the 16-wide block.
  const int stride = 20;
  // The intermediate value of a whole sample, the precision the extended block stores.
  auto      inter  = [&](int p, int x, int y) { return (f.sample(p, 0, x, y) << 6) - 8192; };
  for (int list = 0; list < 2; list++)
  {
    probe.setList(list);
    probe.xPredInterUni(pu, RefPicList(list), pred, true, true, true, true);
    const Pel* ext  = probe.getBdofBlock(list);
    const int  xOff = list == 0 ? 0 : 1;   // fraction 8 rounds to column 0, fraction 7 to column -1
    for (int r = 0; r < 8; r++)
    {
      // Columns 1 and 18 are the ring beside the block, whose samples occupy columns 2 to 17.
      EXPECT_EQ(ext[(r + 2) * stride + 1], inter(list, 16 - xOff, 16 + r)) << "list " << list << " row " << r;
      EXPECT_EQ(ext[(r + 2) * stride + 18], inter(list, 16 + 17 - xOff, 16 + r)) << "list " << list << " row " << r;
    }
    for (int k = 1; k <= 18; k++)
    {
      // Rows 1 and 10 are the ring above and below the block's rows 2 to 9; k from 1 to 18 covers
      // the ring's corners too.
      EXPECT_EQ(ext[1 * stride + k], inter(list, 16 + k - 1 - xOff, 16 - 1)) << "list " << list << " top " << k;
      EXPECT_EQ(ext[10 * stride + k], inter(list, 16 + k - 1 - xOff, 16 + 8)) << "list " << list << " bottom " << k;
    }
  }
  // The full bi-prediction with flow also runs without raising.
  EXPECT_NO_THROW(f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr));
}

// A luma-only or chroma-only request for list 0 of a unit that uses only
// list 1 predicts from list 1; a unit with no list is refused.
TEST(InterPrediction, OneChannelRequestUsesTheListTheUnitHas)
{
  InterFixture    f(CHROMA_420, 64, 64, 32);
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  // interDir 2 means list 1 only.
  pu.interDir        = 2;
  pu.refIdx[1]       = 0;
  pu.mv[1]           = Mv(32, 16);
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, false, nullptr);
  // Reads picture 1 two samples right and one down.
  EXPECT_EQ(pred.bufs[0].at(3, 4), f.sample(1, 0, 16 + 3 + 2, 16 + 4 + 1));

  pu.refIdx[1]           = -1;
  const std::string text = exceptionText([&] { f.ip.motionCompensation(pu, pred, REF_PIC_LIST_0, true, false, nullptr); });
  // With no reference in either list, the request is refused.
  expectCheckIn(text, "xPredInterUni", IP_PATH, "No reference picture for list 0 index -1");
}

// Explicit weighting of a B slice: both lists, and one list, which still
// takes the weighted route; a GBi weight averages with its own weights.
TEST(InterPrediction, WeightedAndGbiBiPrediction)
{
  InterFixture f(CHROMA_420, 64, 64, 32);
  f.ts.ps.pps->pps_weighted_bipred_flag = true;
  for (int list = 0; list < 2; list++)
  {
    WPScalingParam* wp = nullptr;
    f.ts.slice.getWpScaling(RefPicList(list), 0, wp);
    for (int c = 0; c < 3; c++)
    {
      wp[c].presentFlag     = true;
      wp[c].log2WeightDenom = 2;
      wp[c].codedWeight     = list == 0 ? 3 : 5;
      wp[c].codedOffset     = list == 0 ? -4 : -6;
    }
  }
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  setBi(pu, Mv(16, 0), Mv(-32, 16));
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
  for (int i = 0; i < 64; i++)
  {
    const int x = i % 8, y = i / 8;
    const int a = f.sample(0, 0, 16 + x + 1, 16 + y) << 6;
    const int b = f.sample(1, 0, 16 + x - 2, 16 + y + 1) << 6;
    // Weights 3 and 5, with log2 denominator 2 plus intermediate shift 6 giving 8: the summed
    // offsets -10 go in shifted by 8, rounding is 256 and the final shift 9; for a = b = 6400,
    // (19200 + 32000 - 2560 + 256) >> 9 = 95.
    ASSERT_EQ(pred.bufs[0].at(x, y), std::clamp((3 * a + 5 * b - 10 * 256 + 256) >> 9, 0, 255)) << "bi sample " << i;
  }

  pu.refIdx[0] = -1;
  // List 1 only, still taking the weighted route.
  pu.interDir  = 2;
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
  const int b = f.sample(1, 0, 16 - 2, 16 + 1) << 6;
  EXPECT_EQ(pred.bufs[0].at(0, 0), std::clamp(((5 * b + 128) >> 8) - 6, 0, 255)) << "one list, weighted";

  f.ts.ps.pps->pps_weighted_bipred_flag = false;
  f.ts.ps.sps->sps_bcw_enabled_flag     = true;
  setBi(pu, Mv(16, 0), Mv(-32, 16));
  pu.cu->gbiIdx = 3;   // weights 3/8 and 5/8
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
  const int ga = f.sample(0, 0, 16 + 1, 16 + 2);
  const int gb = f.sample(1, 0, 16 - 2, 16 + 2 + 1);
  // At (0, 2), list 0 reads one right and two down, list 1 two left and three down.
  EXPECT_EQ(pred.bufs[0].at(0, 2), (3 * ga + 5 * gb + 4) >> 3) << "GBi";
}
