/*
 * Tests weighted sample prediction. A fixture sets up a slice whose sequence and picture
 * parameters carry the bit depth and the weighted-prediction flags, places one 8x8 coding unit
 * with a luma prediction unit at (8,8), and lets each test write coded weights, offsets and
 * denominators into the slice's table per list, reference index and component. getWpScaling is
 * checked for the derived offset, shift and round fields, and inconsistent configurations are
 * checked for their error text. The uni and bi sample routines are compared with plain integer
 * formulas on random intermediate predictions. Planes owns one vector per component and views it
 * through a PelUnitBuf, so results are read straight from the vectors.
 */
#include "CommonLib/WeightPrediction.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Path prefix that expectCheckIn looks for in errors raised by the weighting code.
const std::string WP_PATH = "../source/Lib/CommonLib/WeightPrediction";

// A B or P slice with one reference per list and a 8x8 unit, plus three
// planes per prediction.
struct WpFixture
{
  TestStructure   ts;
  // Set by the constructor to the luma prediction unit added to ts.cs.
  PredictionUnit* pu = nullptr;
  WeightPrediction wp;

  // Luma and chroma get the same bit depth; setDefaultClpRng is called after those writes so the
  // slice's clipping ranges follow the chosen depth.
  WpFixture(ChromaFormat fmt, int bitDepth, SliceType type, bool weightedPred, bool weightedBipred)
    : ts(fmt, 64, 64, 64, type)
  {
    ts.ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bitDepth;
    ts.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    ts.ps.pps->pps_weighted_pred_flag         = weightedPred;
    ts.ps.pps->pps_weighted_bipred_flag       = weightedBipred;
    ts.slice.setDefaultClpRng(*ts.ps.sps);
    CodingUnit& cu = ts.addCU(Area(8, 8, 8, 8));
    pu             = &ts.cs.addPU(cu, CHANNEL_TYPE_LUMA);
  }

  // Returns the slice's parameter array for one list and reference index, indexed by component;
  // getWpScaling hands the pointer back through its last argument.
  WPScalingParam* table(RefPicList list, int refIdx)
  {
    WPScalingParam* p = nullptr;
    ts.slice.getWpScaling(list, refIdx, p);
    return p;
  }
  // Marks one component's entry present and stores the coded values only; the derived fields are
  // left for getWpScaling to fill.
  void setParams(RefPicList list, int refIdx, int comp, int denom, int weight, int offset)
  {
    WPScalingParam& p = table(list, refIdx)[comp];
    p.presentFlag     = true;
    p.log2WeightDenom = uint32_t(denom);
    p.codedWeight     = weight;
    p.codedOffset     = offset;
  }
};

struct Planes
{
  std::vector<std::vector<Pel>> data;
  PelUnitBuf                    buf;

  // The buffer starts with no planes; each component of the unit area gets a zero-filled vector
  // and a PelBuf over its storage is appended in component order, so data[c] and buf.bufs[c] are
  // the same samples, e.g. 64, 16 and 16 samples for 4:2:0 at 8x8.
  Planes(ChromaFormat fmt, int w, int h) : buf(fmt, PelUnitBuf::UnitBufBuffers())
  {
    const UnitArea area(fmt, Area(0, 0, SizeType(w), SizeType(h)));
    for (const CompArea& b: area.blocks)
    {
      data.emplace_back(b.width * b.height, Pel(0));
      buf.bufs.push_back(PelBuf(data.back().data(), b.width, b.height));
    }
  }
  // Intermediate predictions of samples of the bit depth, a little beyond it.
  void randomise(KernelCheck::Random& rng, int bitDepth)
  {
    // Shift from sample precision up to the 14-bit intermediate precision, at least 2: 6 for
    // 8-bit, 4 for 10-bit, 2 for 12-bit.
    const int hr = std::max(2, 14 - bitDepth);
    for (auto& d: data)
    {
      for (Pel& v: d)
      {
        // Values run from about 20 below zero to 20 above the maximum before scaling, so weighted
        // results reach both clipping bounds; the checks add the 8192 back before applying their
        // formulas.
        v = Pel(rng.uniform(-20, (1 << bitDepth) + 20) * (1 << hr) - 8192);
      }
    }
  }
};
}   // namespace

TEST(WeightPrediction, DerivesUniAndBiParameters)
{
  // Bi-prediction weighting only; list-0 luma gets denominator 0, weight 1, offset 3; list-1 luma
  // denominator 2, weight 5, offset -1; list-0 Cb denominator 3, weight 9, offset -2.
  WpFixture f(CHROMA_420, 10, B_SLICE, false, true);
  f.setParams(REF_PIC_LIST_0, 0, COMPONENT_Y, 0, 1, 3);
  f.setParams(REF_PIC_LIST_1, 0, COMPONENT_Y, 2, 5, -1);
  f.setParams(REF_PIC_LIST_0, 0, COMPONENT_Cb, 3, 9, -2);

  WPScalingParam* wp0 = nullptr;
  WPScalingParam* wp1 = nullptr;
  int             r0 = 0, r1 = -1;
  // r1 = -1 asks for list 0 alone, so wp1 stays null and wp0 gets the uni-prediction fields.
  f.wp.getWpScaling(&f.ts.slice, r0, r1, wp0, wp1, COMPONENT_Cr);
  ASSERT_NE(wp0, nullptr);
  EXPECT_EQ(wp1, nullptr);
  EXPECT_EQ(wp0[0].offset, 12) << "10 bits scale the offset by 4";
  EXPECT_EQ(wp0[0].shift, 0);
  EXPECT_EQ(wp0[0].round, 0) << "denominator 0 rounds with 0 in the table";
  // Cb: offset -2 times 4 gives -8, the shift is its denominator 3 and round is 1 << (3 - 1) = 4.
  EXPECT_EQ(wp0[1].offset, -8);
  EXPECT_EQ(wp0[1].shift, 3);
  EXPECT_EQ(wp0[1].round, 4);

  r1 = 0;
  // With both indices valid the bi form applies: o keeps each list's scaled offset (3 * 4 = 12, -1
  // * 4 = -4), offset holds their sum 8 in both entries, and the shift is list 0's luma
  // denominator plus one.
  f.wp.getWpScaling(&f.ts.slice, r0, r1, wp0, wp1, COMPONENT_Cr);
  EXPECT_EQ(wp0[0].o, 12);
  EXPECT_EQ(wp1[0].o, -4);
  EXPECT_EQ(wp0[0].offset, 8);
  EXPECT_EQ(wp1[0].offset, 8);
  EXPECT_EQ(wp0[0].shift, 1) << "list-0 denominator + 1 in both entries";
  EXPECT_EQ(wp1[0].shift, 1);
  // Round is 1 << (shift - 1), so 1 for shift 1.
  EXPECT_EQ(wp1[0].round, 1);
  EXPECT_EQ(wp1[0].w, 5);

  // Highest component 0: chroma entries keep what they held.
  wp0[1].offset = 1234;
  r1            = -1;
  f.wp.getWpScaling(&f.ts.slice, r0, r1, wp0, wp1, COMPONENT_Y);
  EXPECT_EQ(wp0[1].offset, 1234);
}

TEST(WeightPrediction, MonochromeDerivesLumaOnly)
{
  // Monochrome: only the luma entry is derived even though COMPONENT_Cr is passed, so the preset
  // Cb offset -99 survives.
  WpFixture f(CHROMA_400, 8, B_SLICE, false, true);
  f.setParams(REF_PIC_LIST_0, 0, COMPONENT_Cb, 1, 3, 7);
  f.table(REF_PIC_LIST_0, 0)[COMPONENT_Cb].offset = -99;
  WPScalingParam* wp0 = nullptr;
  WPScalingParam* wp1 = nullptr;
  int             r0 = 0, r1 = 0;
  f.wp.getWpScaling(&f.ts.slice, r0, r1, wp0, wp1, COMPONENT_Cr);
  EXPECT_EQ(wp0[COMPONENT_Cb].offset, -99);
  // Bi form: denominator 0 plus one.
  EXPECT_EQ(wp0[COMPONENT_Y].shift, 1);
}

TEST(WeightPrediction, RefusesInconsistentRequests)
{
  struct Case
  {
    const char* name;
    bool        bipredFlag;
    int         refIdx0, refIdx1;
    int         call;   // 0 getWpScaling, 1 uni with the unit's index, 2 bi
    const char* func;
    const char* text;
  };
  // Each case names the call to make, the function expected in the error and the message text; the
  // indices are stored in the unit and also passed straight to getWpScaling.
  const Case cases[] = {
    { "both negative", true, -1, -1, 0, "getWpScaling", "Both picture reference list indizes smaller than '0'" },
    { "bi without the flag", false, 0, 0, 0, "getWpScaling", "Unsupported WP configuration" },
    { "uni on an unused list", true, 0, -1, 1, "xWeightedPredictionUni", "Negative reference picture list index" },
    { "bi without the flag", false, 0, 0, 2, "xWeightedPredictionBi", "Weighted Bi-prediction disabled" },
  };
  for (const Case& c: cases)
  {
    // The uni weighting flag stays off in every case; only the bi flag varies.
    WpFixture f(CHROMA_420, 8, B_SLICE, false, c.bipredFlag);
    f.pu->refIdx[0] = int16_t(c.refIdx0);
    f.pu->refIdx[1] = int16_t(c.refIdx1);
    Planes           src(CHROMA_420, 8, 8), dst(CHROMA_420, 8, 8);
    // exceptionText collects the text of an error thrown by the lambda, empty when none;
    // expectCheckIn then looks for the function name, source path and message in it.
    const std::string text = exceptionText([&] {
      WPScalingParam* wp0 = nullptr;
      WPScalingParam* wp1 = nullptr;
      if (c.call == 0)
      {
        f.wp.getWpScaling(&f.ts.slice, c.refIdx0, c.refIdx1, wp0, wp1);
      }
      else if (c.call == 1)
      {
        // List 1 has refIdx -1 in the unit, so uni weighting on that list must refuse.
        f.wp.xWeightedPredictionUni(*f.pu, src.buf, REF_PIC_LIST_1, dst.buf);
      }
      else
      {
        f.wp.xWeightedPredictionBi(*f.pu, src.buf, src.buf, dst.buf);
      }
    });
    expectCheckIn(text, c.func, WP_PATH, c.text);
  }
}

// Explicit uni and bi weighting on random predictions against the plain
// formulas, negative weights and offsets included; two pinned samples.
TEST(WeightPrediction, WeightsSamplesWithNegativeOffsets)
{
  struct Case
  {
    const char* name;
    int         bitDepth;
    bool        bi;
    int         denom, w0, o0, w1, o1;
  };
  const Case cases[] = {
    { "uni 8-bit", 8, false, 2, 3, -5, 0, 0 },
    { "uni 10-bit negative weight", 10, false, 3, -4, -20, 0, 0 },
    { "uni unit weight", 10, false, 1, 2, 0, 0, 0 },
    { "bi 8-bit negative offsets", 8, true, 2, 3, -4, 5, -6 },
    { "bi 10-bit mixed", 10, true, 4, 20, -128, -3, 127 },
    { "bi 12-bit", 12, true, 0, 1, -1, 1, -1 },
  };
  uint32_t seed = 5;
  for (const Case& c: cases)
  {
    // Uni cases use a P slice with the uni flag, bi cases a B slice with the bi flag; both lists
    // and all three components get the same parameters, list 1 being unused for uni.
    WpFixture f(CHROMA_420, c.bitDepth, c.bi ? B_SLICE : P_SLICE, !c.bi, c.bi);
    for (int comp = 0; comp < 3; comp++)
    {
      f.setParams(REF_PIC_LIST_0, 0, comp, c.denom, c.w0, c.o0);
      f.setParams(REF_PIC_LIST_1, 0, comp, c.denom, c.w1, c.o1);
    }
    f.pu->refIdx[0] = 0;
    f.pu->refIdx[1] = c.bi ? 0 : -1;
    // The seed advances per case so each case gets different predictions.
    KernelCheck::Random rng(seed++);
    Planes              p0(CHROMA_420, 8, 8), p1(CHROMA_420, 8, 8), dst(CHROMA_420, 8, 8);
    p0.randomise(rng, c.bitDepth);
    p1.randomise(rng, c.bitDepth);
    if (c.bi)
    {
      f.wp.xWeightedPredictionBi(*f.pu, p0.buf, p1.buf, dst.buf);
    }
    else
    {
      f.wp.xWeightedPredictionUni(*f.pu, p0.buf, REF_PIC_LIST_0, dst.buf);
    }
    // Reference values: hr as in randomise; offsets scale by 1 << (bitDepth - 8), e.g. 4 at 10
    // bits; a and b undo the 8192 shift.
    const int64_t hr    = std::max(2, 14 - c.bitDepth);
    const int64_t scale = int64_t(1) << (c.bitDepth - 8);
    const int64_t maxV  = (1 << c.bitDepth) - 1;
    for (size_t comp = 0; comp < 3; comp++)
    {
      for (size_t i = 0; i < dst.data[comp].size(); i++)
      {
        const int64_t a = p0.data[comp][i] + 8192;
        const int64_t b = p1.data[comp][i] + 8192;
        int64_t       expected;
        if (c.bi)
        {
          // Bi: one more bit of shift for the average, both offsets summed and pre-shifted so they
          // round with the samples. E.g. 'bi 10-bit mixed': s = 4 + 1 + 4 = 9, offset term (-128 +
          // 127) * 4 * 256 = -1024.
          const int64_t s = c.denom + 1 + hr;
          expected = (c.w0 * a + c.w1 * b + (c.o0 + c.o1) * scale * (int64_t(1) << (s - 1)) + (int64_t(1) << (s - 1)))
                     >> s;
        }
        else
        {
          // Uni: round and shift the weighted sample, then add the scaled offset. Pinned example:
          // 8-bit, a = 6400, s = 2 + 6 = 8, (3 * 6400 + 128) >> 8 = 75, minus 5 gives 70.
          const int64_t s = c.denom + hr;
          expected        = ((c.w0 * a + (int64_t(1) << (s - 1))) >> s) + c.o0 * scale;
        }
        expected = std::clamp<int64_t>(expected, 0, maxV);
        ASSERT_EQ(dst.data[comp][i], expected) << c.name << " component " << comp << " sample " << i;
      }
    }
  }

  // Pinned: 8-bit uni, weight 3/4, offset -5, sample 100 gives 70; bi with
  // weights 3/8 and 5/8, offsets -4 and -6, samples 100 and 50 gives 64.
  WpFixture uni(CHROMA_420, 8, P_SLICE, true, false);
  uni.setParams(REF_PIC_LIST_0, 0, COMPONENT_Y, 2, 3, -5);
  uni.pu->refIdx[0] = 0;
  Planes src(CHROMA_420, 8, 8), src1(CHROMA_420, 8, 8), out(CHROMA_420, 8, 8);
  std::fill(src.data[0].begin(), src.data[0].end(), Pel(100 * 64 - 8192));
  std::fill(src1.data[0].begin(), src1.data[0].end(), Pel(50 * 64 - 8192));
  // Only luma has parameters here and only luma is checked.
  uni.wp.xWeightedPredictionUni(*uni.pu, src.buf, REF_PIC_LIST_0, out.buf, -1, COMPONENT_Y);
  EXPECT_EQ(out.data[0][0], 70);

  WpFixture bi(CHROMA_420, 8, B_SLICE, false, true);
  bi.setParams(REF_PIC_LIST_0, 0, COMPONENT_Y, 2, 3, -4);
  bi.setParams(REF_PIC_LIST_1, 0, COMPONENT_Y, 2, 5, -6);
  bi.pu->refIdx[0] = 0;
  bi.pu->refIdx[1] = 0;
  // Bi: s = 9, (3 * 6400 + 5 * 3200 - 10 * 256 + 256) >> 9 = 32896 >> 9 = 64.
  bi.wp.xWeightedPredictionBi(*bi.pu, src.buf, src1.buf, out.buf, COMPONENT_Y);
  EXPECT_EQ(out.data[0][0], 64);
}

TEST(WeightPrediction, BiWithOneListUsesTheUniForm)
{
  WpFixture f(CHROMA_420, 8, B_SLICE, false, true);
  f.setParams(REF_PIC_LIST_1, 0, COMPONENT_Y, 2, 3, -5);
  // Only list 1 is used, so the bi entry point must give the uni result; the same numbers as the
  // pinned uni example on list 1 give 70.
  f.pu->refIdx[0] = -1;
  f.pu->refIdx[1] = 0;
  Planes p0(CHROMA_420, 8, 8), p1(CHROMA_420, 8, 8), dst(CHROMA_420, 8, 8);
  std::fill(p1.data[0].begin(), p1.data[0].end(), Pel(100 * 64 - 8192));
  f.wp.xWeightedPredictionBi(*f.pu, p0.buf, p1.buf, dst.buf, COMPONENT_Y);
  // A shift of 2 is the bare denominator, without the bi extra bit.
  EXPECT_EQ(f.table(REF_PIC_LIST_1, 0)[0].shift, 2) << "the denominator, not one more";
  EXPECT_EQ(dst.data[0][5], 70);
}

TEST(WeightPrediction, BiRoundingFlagAffectsLumaOnly)
{
  WpFixture f(CHROMA_420, 8, B_SLICE, false, true);
  for (int comp = 0; comp < 3; comp++)
  {
    f.setParams(REF_PIC_LIST_0, 0, comp, 0, 1, 0);
    f.setParams(REF_PIC_LIST_1, 0, comp, 0, 1, 0);
  }
  WPScalingParam* wp0 = nullptr;
  WPScalingParam* wp1 = nullptr;
  int             r0 = 0, r1 = 0;
  // Denominator 0, weight 1 and offset 0 on all components make addWeightBi a plain average of the
  // two predictions.
  f.wp.getWpScaling(&f.ts.slice, r0, r1, wp0, wp1);
  // Samples 10 and 11: the average 10.5 rounds up only with rounding.
  Planes p0(CHROMA_420, 8, 8), p1(CHROMA_420, 8, 8), dst(CHROMA_420, 8, 8);
  for (int comp = 0; comp < 3; comp++)
  {
    std::fill(p0.data[comp].begin(), p0.data[comp].end(), Pel(10 * 64 - 8192));
    std::fill(p1.data[comp].begin(), p1.data[comp].end(), Pel(11 * 64 - 8192));
  }
  // Last argument false: the test expects luma truncated, (640 + 704) >> 7 = 10, while chroma
  // still rounds, (640 + 704 + 64) >> 7 = 11.
  f.wp.addWeightBi(p0.buf, p1.buf, f.ts.slice.clpRngs(), wp0, wp1, dst.buf, false);
  EXPECT_EQ(dst.data[0][0], 10);
  EXPECT_EQ(dst.data[1][0], 11);
  EXPECT_EQ(dst.data[2][0], 11);
}
