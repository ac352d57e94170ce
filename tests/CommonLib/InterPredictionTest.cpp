#include "CommonLib/InterPrediction.h"
#include "InterPredictionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
const std::string IP_PATH = "../source/Lib/CommonLib/InterPrediction";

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

void setBi(PredictionUnit& pu, const Mv& mv0, const Mv& mv1)
{
  pu.interDir  = 3;
  pu.refIdx[0] = 0;
  pu.refIdx[1] = 0;
  pu.mv[0]     = mv0;
  pu.mv[1]     = mv1;
}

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
    std::function<void(InterFixture&, PredictionUnit&)> setup;
    InterRoute                                           expected;
    const char*                                          error;   // text of the expected refusal, or null
  };
  const Mv   a(16, 0), b(-32, 16);
  auto       bdofSps = [](InterFixture& f) { f.ts.ps.sps->sps_bdof_enabled_flag = true; };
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
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
      },
      InterRoute::IdenticalMotion, nullptr },
    { "identical motion with weighted bi-prediction", B_SLICE, Area(0, 0, 8, 8), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        setBi(pu, a, a);
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 4);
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
        pu.mvAffi[1][2]                    = b;
      },
      InterRoute::Bi, nullptr },
    { "32x32 with optical flow", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        setBi(pu, a, b);
      },
      InterRoute::SubPuBio, nullptr },
    { "16x16 with optical flow", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "32x32, references on one side", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        setBi(pu, a, b);
        f.ts.slice.setRefPOC(REF_PIC_LIST_1, 0, 6);
      },
      InterRoute::Bi, nullptr },
    { "32x32 with a GBi weight", B_SLICE, Area(0, 0, 32, 32), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture& f, PredictionUnit& pu) {
        bdofSps(f);
        f.ts.ps.sps->sps_bcw_enabled_flag = true;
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
        wp[COMPONENT_Y].presentFlag = true;
        setBi(pu, a, b);
      },
      InterRoute::Bi, nullptr },
    { "sub-block temporal unit", B_SLICE, Area(0, 0, 16, 16), REF_PIC_LIST_X, true, true, false,
      [&](InterFixture&, PredictionUnit& pu) {
        setBi(pu, a, b);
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
    InterFixture    f(CHROMA_420, 64, 64, 64, c.sliceType);
    PredictionUnit& pu = f.addUnit(c.area);
    c.setup(f, pu);
    if (c.error != nullptr)
    {
      const std::string text = exceptionText([&] { f.ip.xSelectRoute(pu, c.list, c.luma, c.chroma, c.dstTmp); });
      expectCheckIn(text, "motionCompensation", IP_PATH, c.error);
      continue;
    }
    EXPECT_STREQ(routeName(f.ip.xSelectRoute(pu, c.list, c.luma, c.chroma, c.dstTmp)), routeName(c.expected))
      << c.name;
  }
}
