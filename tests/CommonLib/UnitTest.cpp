/*
 * Tests the coding, prediction and transform unit records and the motion-vector helpers. They
 * check the values each record starts with and returns to after initData, and what assignment
 * copies and what it leaves in place. They also check derived queries over SBT, coefficient
 * zero-out, CCLM under a dual tree and vector clipping. Most tests place units in a TestStructure
 * so they see a coding structure, slice and parameter sets, and raisesCheck and exceptionText
 * match failing checks by their message text.
 */
#include "CommonLib/MotionInfo.h"
#include "CommonLib/Mv.h"
#include "CommonLib/Unit.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

namespace
{
// One list of start values shared by the constructor path and the initData path, so both are held
// to the same fields, including palette cells deep inside their arrays.
void expectCodingUnitStart(const CodingUnit& cu)
{
  EXPECT_EQ(cu.predMode, NUMBER_OF_PREDICTION_MODES);
  EXPECT_TRUE(cu.rootCbf);
  EXPECT_EQ(cu.gbiIdx, 2);
  EXPECT_EQ(cu.sharedRegionPos, Position(-1, -1));
  EXPECT_EQ(cu.sharedRegionSize, Size(~0u, ~0u));
  EXPECT_EQ(cu.splitSeries, 0u);
  EXPECT_EQ(cu.ispMode, 0);
  EXPECT_EQ(cu.sbtInfo, 0);
  EXPECT_FALSE(cu.paletteData().paletteReuseFlags[2][62]);
  EXPECT_EQ(cu.paletteData().palette[1][30], 0);
}
}   // namespace

TEST(Unit, CodingUnitStartValuesSurviveReuseButLinksDoNot)
{
  CodingUnit cu(CHROMA_420, Area(0, 0, 16, 8));
  expectCodingUnitStart(cu);
  // In 4:2:0 chroma is half width and half height, so the 16x8 luma area gives an 8x4 Cb area at
  // (0, 0).
  EXPECT_EQ(cu.Cb(), CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 8, 4)));

  CodingUnit other;
  cu.predMode             = MODE_INTER;
  cu.rootCbf              = false;
  cu.gbiIdx               = 4;
  cu.sharedRegionPos      = Position(8, 8);
  cu.splitSeries          = 0x21;
  cu.ispMode              = 2;
  cu.sbtInfo              = 0x13;
  cu.paletteData().paletteReuseFlags[2][62] = true;
  cu.paletteData().palette[1][30]       = 7;
  cu.chType               = CHANNEL_TYPE_CHROMA;
  cu.idx                  = 5;
  cu.next                 = &other;
  // Every field dirtied above goes back to its start value here, while chType, idx and next keep
  // what was set.
  cu.initData();
  expectCodingUnitStart(cu);
  // Owner, channel, index and links are the structure's business.
  EXPECT_EQ(cu.chType, CHANNEL_TYPE_CHROMA);
  EXPECT_EQ(cu.idx, 5u);
  EXPECT_EQ(cu.next, &other);
}

TEST(Unit, CodingUnitAssignmentCopiesDataNotPlace)
{
  Slice      slice;
  CodingUnit src(CHROMA_420, Area(16, 16, 8, 8));
  src.slice    = &slice;
  src.predMode = MODE_IBC;
  src.treeType = TREE_C;
  src.paletteData().palette[2][3] = 9;
  src.idx      = 3;
  src.chType   = CHANNEL_TYPE_CHROMA;

  CodingUnit dst(CHROMA_420, Area(0, 0, 32, 32));
  dst.idx = 7;
  // dst takes slice, mode, tree type and palette contents from src, but keeps its own 32x32 area
  // at (0, 0), its idx 7 and a luma channel type, although src covers 8x8 at (16, 16) with idx 3
  // and chroma.
  dst     = src;
  EXPECT_EQ(dst.slice, &slice);
  EXPECT_EQ(dst.predMode, MODE_IBC);
  EXPECT_EQ(dst.treeType, TREE_C);
  EXPECT_EQ(dst.paletteData().palette[2][3], 9);
  EXPECT_EQ(dst.Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 32, 32)));
  EXPECT_EQ(dst.idx, 7u);
  EXPECT_EQ(dst.chType, CHANNEL_TYPE_LUMA);
}

TEST(Unit, PredictionAndTransformUnitStartValues)
{
  PredictionUnit pu(CHROMA_420, Area(0, 0, 8, 8));
  EXPECT_EQ(pu.intraDir[0], 1u);
  EXPECT_EQ(pu.intraDir[1], 0u);
  EXPECT_EQ(pu.mergeIdx, 255);
  EXPECT_EQ(pu.interDir, 255);
  EXPECT_EQ(pu.mmvdMergeIdx, ~0u);
  EXPECT_EQ(pu.refIdx[1], -1);
  EXPECT_EQ(pu.mvpNum[0], 255);

  pu.intraDir[0] = 50;
  pu.mergeFlag   = true;
  pu.mvd[1]      = Mv(3, 4);
  pu.sharedRegionPos = Position(4, 4);
  // initData resets intra direction, merge flag, MVD and shared-region position alike to the
  // constructor's values.
  pu.initData();
  EXPECT_EQ(pu.intraDir[0], 1u);
  EXPECT_FALSE(pu.mergeFlag);
  EXPECT_EQ(pu.mvd[1], Mv(0, 0));
  EXPECT_EQ(pu.sharedRegionPos, Position(-1, -1));

  MotionInfo mi;
  mi.interDir  = 3;
  mi.mv[0]     = Mv(1, 2);
  mi.mv[1]     = Mv(-3, -4);
  mi.refIdx[0] = 0;
  mi.refIdx[1] = 2;
  // Assigning a MotionInfo copies its direction, both vectors and both reference indices into the
  // prediction unit.
  pu           = mi;
  EXPECT_EQ(pu.interDir, 3);
  EXPECT_EQ(pu.mv[1], Mv(-3, -4));
  EXPECT_EQ(pu.refIdx[1], 2);

  TransformUnit tu(CHROMA_420, Area(0, 0, 8, 8));
  // rdpcm entries start at 3 and initData puts them back to 3, while cbf, MTS index, the
  // no-residual flag and the chroma adjustment return to zero or false.
  EXPECT_EQ(tu.rdpcm[2], 3);
  tu.cbf[1]     = 3;
  tu.rdpcm[0]   = 1;
  tu.mtsIdx     = 4;
  tu.noResidual = true;
  tu.chromaAdj  = 11;
  tu.initData();
  EXPECT_EQ(tu.cbf[1], 0);
  EXPECT_EQ(tu.rdpcm[0], 3);
  EXPECT_EQ(tu.mtsIdx, 0);
  EXPECT_FALSE(tu.noResidual);
  EXPECT_EQ(tu.getChromaAdj(), 0);
}

// Refinement offsets and palettes live apart from the records: a record
// keeps what it took, but reuse and copies must still read what a record of
// its own would hold.
TEST(Unit, DataApartFromTheRecordFollowsReuseAndCopies)
{
  // Both units cover the same 32x32 area; only refined has its sub-block offsets written, so they
  // differ only in that data.
  PredictionUnit refined(CHROMA_420, Area(0, 0, 32, 32));
  PredictionUnit plain(CHROMA_420, Area(0, 0, 32, 32));
  // An entry never written, here index 63, reads as a zero Mv.
  EXPECT_EQ(refined.mvdL0SubPu[63], Mv());
  refined.mvdL0SubPu[3] = Mv(-32, 16);

  PredictionUnit copy;
  // After copy = refined, writing copy leaves refined at (-32, 16), and copying from plain then
  // zeroes copy's entry instead of keeping (1, 1).
  copy = refined;
  EXPECT_EQ(copy.mvdL0SubPu[3], Mv(-32, 16));
  copy.mvdL0SubPu[3] = Mv(1, 1);
  EXPECT_EQ(refined.mvdL0SubPu[3], Mv(-32, 16)) << "a copy holds values of its own";
  copy = plain;
  EXPECT_EQ(copy.mvdL0SubPu[3], Mv()) << "a unit never refined copies as zero";
  refined.initData();
  // Read through a const reference so the const overload of mvdL0SubPu is the one checked after
  // initData.
  EXPECT_EQ(static_cast<const PredictionUnit&>(refined).mvdL0SubPu[3], Mv());

  CodingUnit withPalette(CHROMA_444, Area(0, 0, 8, 8));
  withPalette.paletteData().paletteSize[0] = 3;
  const CodingUnit without(CHROMA_444, Area(0, 0, 8, 8));
  EXPECT_EQ(without.paletteData().paletteSize[0], 0u);
  // Assigning from a unit without a palette brings the target's palette size from 3 back to 0.
  withPalette = without;
  EXPECT_EQ(withPalette.paletteData().paletteSize[0], 0u);
}

TEST(Unit, MotionRecordStartAndSetMvField)
{
  MotionInfo mi;
  EXPECT_FALSE(mi.isInter);
  EXPECT_EQ(mi.refIdx[0], -1);
  EXPECT_EQ(mi.refIdx[1], -1);

  MvField field;
  // A zero vector with refIdx -1 is accepted; the same -1 with a non-zero vector raises "Must not
  // happen.", and the exception text names MotionInfo.h.
  field.setMvField(Mv(0, 0), -1);
  field.setMvField(Mv(5, -5), 2);
  EXPECT_EQ(field, MvField(Mv(5, -5), 2));
  EXPECT_TRUE(raisesCheck([&] { field.setMvField(Mv(1, 0), -1); }, "Must not happen."));
  EXPECT_NE(exceptionText([&] { field.setMvField(Mv(1, 0), -1); }).find("MotionInfo.h:82"), std::string::npos);
}

TEST(Unit, SbtSplitOfCodingUnit)
{
  // sbtInfo keeps the SBT index in the low bits and the position at 0x10, as getSbtInfo(3, 1) ==
  // 0x13 shows in UnitToolsTest, so 0x01 and 0x11 differ only in position.
  const struct
  {
    uint8_t   sbtInfo;
    PartSplit split;
  } cases[] = { { 0x01, SBT_VER_HALF_POS0_SPLIT }, { 0x11, SBT_VER_HALF_POS1_SPLIT }, { 0x12, SBT_HOR_HALF_POS1_SPLIT },
                { 0x13, SBT_VER_QUAD_POS1_SPLIT }, { 0x04, SBT_HOR_QUAD_POS0_SPLIT } };
  for (const auto& c: cases)
  {
    CodingUnit cu;
    cu.sbtInfo = c.sbtInfo;
    EXPECT_EQ(cu.getSbtTuSplit(), c.split) << "sbtInfo " << int(c.sbtInfo);
  }
}

TEST(Unit, AllowedSbtKinds)
{
  // SBT is on with a maximum of 32 in a 64x64 B slice, so checkAllowedSbt sees these SPS settings
  // through the structure.
  TestStructure t(CHROMA_420, 64, 64, 64, B_SLICE);
  t.ps.sps->sps_sbt_enabled_flag = true;
  t.ps.sps->m_maxSbtSize         = 32;
  const struct
  {
    const char* name;
    Area        area;
    PredMode    mode;
    bool        ciip;
    bool        triangle;
    // expected is the whole returned byte; the 64-wide unit exceeds the maximum of 32 and gets 0.
    uint8_t     expected;
  } cases[] = {
    { "16x8 inter", Area(0, 0, 16, 8), MODE_INTER, false, false, 14 },
    { "8x8 inter", Area(16, 0, 8, 8), MODE_INTER, false, false, 6 },
    { "4x16 inter", Area(24, 0, 4, 16), MODE_INTER, false, false, 20 },
    { "32x32 inter", Area(32, 0, 32, 32), MODE_INTER, false, false, 30 },
    { "64x32 above the maximum", Area(0, 32, 64, 32), MODE_INTER, false, false, 0 },
  };
  for (const auto& c: cases)
  {
    CodingUnit& cu = t.addCU(c.area);
    cu.predMode    = c.mode;
    // addPU gives the unit a firstPU, which the combined inter/intra case below reads.
    t.cs.addPU(cu, CHANNEL_TYPE_LUMA);
    EXPECT_EQ(cu.checkAllowedSbt(), c.expected) << c.name;
  }
  // The first unit, the 16x8 one that returned 14, is reused. Intra mode, mhIntraFlag, triangle
  // and SBT disabled each force 0 alone, and each is undone before the next.
  CodingUnit& cu = *t.cs.cus[0];
  cu.predMode    = MODE_INTRA;
  EXPECT_EQ(cu.checkAllowedSbt(), 0) << "intra";
  cu.predMode            = MODE_INTER;
  cu.firstPU->mhIntraFlag = true;
  EXPECT_EQ(cu.checkAllowedSbt(), 0) << "combined inter/intra";
  cu.firstPU->mhIntraFlag = false;
  cu.triangle             = true;
  EXPECT_EQ(cu.checkAllowedSbt(), 0) << "triangle";
  cu.triangle                    = false;
  t.ps.sps->sps_sbt_enabled_flag = false;
  EXPECT_EQ(cu.checkAllowedSbt(), 0) << "SBT off";
}

TEST(Unit, TransformAreaAfterZeroOut)
{
  TestStructure t(CHROMA_420, 128, 128, 128, B_SLICE);
  CodingUnit&   cu = t.addCU(Area(0, 0, 64, 32));
  const struct
  {
    const char* name;
    uint8_t     mtsIdx;
    uint8_t     sbtInfo;
    bool        mts;
    bool        bypass;
    ComponentID comp;
    // expected counts samples: luma with an explicit kernel keeps 512 of the 64x32 = 1024, Cb's
    // 512 is its whole 32x16 block, and the lossless and SBT cases keep all 1024.
    int         expected;
  } cases[] = {
    { "luma, DCT-II", 0, 0, false, false, COMPONENT_Y, 1024 },
    { "luma, explicit kernel", 2, 0, false, false, COMPONENT_Y, 512 },
    { "chroma, explicit kernel", 2, 0, false, false, COMPONENT_Cb, 512 },
    { "luma, lossless", 2, 0, false, true, COMPONENT_Y, 1024 },
    { "luma, SBT without MTS", 0, 1, false, false, COMPONENT_Y, 1024 },
    { "luma, SBT with MTS but 64 wide", 0, 1, true, false, COMPONENT_Y, 1024 },
  };
  for (const auto& c: cases)
  {
    // Clearing TUs before each case leaves the reused unit with exactly one fresh TU.
    t.cs.clearTUs();
    TransformUnit& tu = t.cs.addTU(cu, CHANNEL_TYPE_LUMA);
    tu.mtsIdx         = c.mtsIdx;
    cu.sbtInfo        = c.sbtInfo;
    cu.transQuantBypass = c.bypass;
    t.ps.sps->sps_mts_enabled_flag = c.mts;
    EXPECT_EQ(tu.getTbAreaAfterCoefZeroOut(c.comp), c.expected) << c.name;
  }
  // A 32x32 block with SBT and MTS zeroes out to 16x16, unless lossless.
  t.cs.initStructData(INT_MAX, false, false);
  CodingUnit& small = t.addCU(Area(0, 0, 32, 32));
  TransformUnit& tu = t.cs.addTU(small, CHANNEL_TYPE_LUMA);
  small.sbtInfo     = 1;
  t.ps.sps->sps_mts_enabled_flag = true;
  EXPECT_EQ(tu.getTbAreaAfterCoefZeroOut(COMPONENT_Y), 256);
  small.transQuantBypass = true;
  EXPECT_EQ(tu.getTbAreaAfterCoefZeroOut(COMPONENT_Y), 1024);
  // Cb's 256 is its whole 16x16 block in 4:2:0, so chroma loses nothing here.
  EXPECT_EQ(tu.getTbAreaAfterCoefZeroOut(COMPONENT_Cb), 256);
}

TEST(Unit, TransformUnitCopies)
{
  // a and b have equal 16x16 sizes at different places and c is 16x8, so copies between a and b
  // succeed and copies into c are refused.
  TestStructure  t(CHROMA_420, 64, 64);
  CodingUnit&    a  = t.addCU(Area(0, 0, 16, 16));
  CodingUnit&    b  = t.addCU(Area(16, 0, 16, 16));
  CodingUnit&    c  = t.addCU(Area(32, 0, 16, 8));
  TransformUnit& ta = t.cs.addTU(a, CHANNEL_TYPE_LUMA);
  TransformUnit& tb = t.cs.addTU(b, CHANNEL_TYPE_LUMA);
  TransformUnit& tc = t.cs.addTU(c, CHANNEL_TYPE_LUMA);
  ta.getCoeffs(COMPONENT_Y).fill(5);
  ta.getCoeffsDQ(COMPONENT_Cr).fill(-7);
  ta.getCoeffsLfnst(COMPONENT_Cb).fill(3);
  ta.cbf[COMPONENT_Cr] = 1;
  ta.depth             = 1;
  ta.jointCbCr         = 2;

  // Coefficients in the plain, dequantised and LFNST planes and the flags are copied, while tb
  // keeps its position (16, 0).
  tb = ta;
  EXPECT_EQ(tb.getCoeffs(COMPONENT_Y).at(15, 15), 5);
  EXPECT_EQ(tb.getCoeffsDQ(COMPONENT_Cr).at(7, 7), -7);
  EXPECT_EQ(tb.getCoeffsLfnst(COMPONENT_Cb).at(0, 0), 3);
  EXPECT_EQ(tb.cbf[COMPONENT_Cr], 1);
  EXPECT_EQ(tb.jointCbCr, 2);
  EXPECT_EQ(tb.Y().pos(), Position(16, 0));
  // Distinct buffer addresses show the coefficients were copied, not shared.
  EXPECT_NE(tb.getCoeffs(COMPONENT_Y).buf, ta.getCoeffs(COMPONENT_Y).buf);

  // tb passed at another position, so the check compares sizes; c's 16x8 against a's 16x16 fails
  // for whole and per-component copies.
  EXPECT_TRUE(raisesCheck([&] { tc = ta; }, "Transformation units cover different areas"));
  EXPECT_TRUE(raisesCheck([&] { tc.copyComponentFrom(ta, COMPONENT_Cb); },
                          "Transformation units cover different areas"));
  TransformUnit mono(CHROMA_400, Area(0, 0, 16, 16));
  // A 4:0:0 unit of the same size is refused on format instead.
  EXPECT_TRUE(raisesCheck([&] { tb = mono; }, "Incompatible formats"));

  tb.jointCbCr = 0;
  tb.mtsIdx    = 0;
  ta.mtsIdx    = 3;
  // Copying the luma component brings the MTS index 3 along but leaves jointCbCr at 0.
  tb.copyComponentFrom(ta, COMPONENT_Y);
  EXPECT_EQ(tb.mtsIdx, 3);
  EXPECT_EQ(tb.jointCbCr, 0);
}

TEST(Unit, NoResidualHalfOfSbt)
{
  const struct
  {
    uint8_t sbtInfo;
    unsigned idx;
    bool    expected;
  } cases[] = { { 0x00, 1, false }, { 0x01, 1, true }, { 0x01, 0, false }, { 0x11, 0, true }, { 0x11, 1, false } };
  for (const auto& c: cases)
  {
    CodingUnit    cu;
    TransformUnit tu;
    cu.sbtInfo = c.sbtInfo;
    // tu.cu links the TU to the unit whose sbtInfo is set.
    tu.cu      = &cu;
    tu.checkTuNoResidual(c.idx);
    EXPECT_EQ(tu.noResidual, c.expected) << "sbtInfo " << int(c.sbtInfo) << " part " << c.idx;
  }
}

TEST(Unit, CclmAllowedUnderDualTree)
{
  TestStructure t(CHROMA_420, 256, 128, 128, I_SLICE);
  t.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  // refresh applies the dual-tree flag; the picture and structure are then linked both ways for
  // checkCCLMAllowed.
  t.refresh();
  Picture pic;
  pic.cs       = &t.cs;
  t.cs.picture = &pic;

  // Luma: a quad split at the 64x64 level on the left CTU, a whole 64x64
  // ISP unit at (64, 0).
  CodingUnit& lumaQuad = t.addCU(Area(0, 0, 32, 32));
  lumaQuad.depth       = 3;
  // Three stored splits of value 1 in five-bit fields at depths 0, 1 and 2; getSplitAtDepth reads
  // 1 as the quad split.
  lumaQuad.splitSeries = 1 | (1 << 5) | (1 << 10);
  CodingUnit& luma64   = t.addCU(Area(64, 0, 64, 64));
  luma64.ispMode       = 1;

  const struct
  {
    const char* name;
    Area        lumaArea;   // of the chroma unit
    uint8_t     depth;
    uint64_t    split;
    bool        expected;
    // When error is set the case expects that check message to be raised instead of a result.
    const char* error;
  } cases[] = {
    { "quad at 64x64, 16x16 chroma, luma quad", Area(0, 0, 32, 32), 3, 1 | (1 << 5) | (1 << 10), true, nullptr },
    { "quad at 64x64, chroma too large", Area(0, 0, 64, 64), 2, 1 | (1 << 5), false,
      "chroma cu size shall be <= 16x16 for YUV420 format" },
    { "no split, 32x32 chroma over 64x64 ISP luma", Area(64, 0, 64, 64), 1, 1, false, nullptr },
    { "no split, chroma not 32x32", Area(64, 0, 32, 32), 1, 1, false, "chroma cu size shall be 32x32 for YUV420 format" },
    { "vertical binary at 64x64", Area(0, 0, 32, 64), 2, 1 | (3 << 5), false, nullptr },
  };
  for (const auto& c: cases)
  {
    // The chroma unit is built from the luma area, so Area(0, 0, 32, 32) gives a 16x16 chroma
    // block, within the 16x16 limit the second case breaks.
    CodingUnit chroma(CHROMA_420, c.lumaArea);
    chroma.cs          = &t.cs;
    chroma.slice       = &t.slice;
    chroma.depth       = c.depth;
    chroma.splitSeries = c.split;
    if (c.error != nullptr)
    {
      EXPECT_TRUE(raisesCheck([&] { chroma.checkCCLMAllowed(); }, c.error)) << c.name;
    }
    else
    {
      EXPECT_EQ(chroma.checkCCLMAllowed(), c.expected) << c.name;
    }
  }
  // In a P slice the dual tree no longer applies, so a 64x64 unit with no split history allows
  // CCLM.
  t.slice.setSliceType(P_SLICE);
  CodingUnit any(CHROMA_420, Area(0, 0, 64, 64));
  any.cs    = &t.cs;
  any.slice = &t.slice;
  EXPECT_TRUE(any.checkCCLMAllowed()) << "no dual tree";
  // The structure's link to the local picture is cleared before the picture is destroyed.
  pic.cs = nullptr;
}

TEST(Mv, RoundingAndClipping)
{
  const struct
  {
    int hor, ver, shift, expHor, expVer;
  } rounding[] = { { 1, -1, 1, 0, 0 }, { 3, -3, 1, 1, -1 }, { 2, -2, 1, 1, -1 }, { 24, -24, 4, 1, -1 },
                   { 40, -40, 4, 2, -2 } };
  for (const auto& c: rounding)
  {
    int h = c.hor;
    int v = c.ver;
    roundAffineMv(h, v, c.shift);
    EXPECT_EQ(h, c.expHor) << c.hor << " >> " << c.shift;
    EXPECT_EQ(v, c.expVer) << c.ver << " >> " << c.shift;
  }

  SPS sps;
  sps.m_maxCuWidth = sps.m_maxCuHeight = 64;
  sps.pic_width_max_in_luma_samples    = 320;
  sps.pic_height_max_in_luma_samples   = 240;
  Mv mv(-100000, 100000);
  clipMv(mv, Position(32, 16), Size(8, 8), sps);
  // Clamped bounds from CTU 64, block 8, position (32, 16) and height 240 in sixteenths:
  // horizontally (-64 - 8 - 32 + 1) * 16 = -1648, vertically (240 + 8 - 16 - 1) * 16 = 3696.
  EXPECT_EQ(mv, Mv((-64 - 8 - 32 + 1) * 16, (240 + 8 - 16 - 1) * 16));

  sps.sps_ref_wraparound_enabled_flag = true;
  sps.m_wraparoundOffset              = 320;
  mv = Mv(-100000, 100000);
  clipMv(mv, Position(32, 16), Size(8, 8), sps);
  // With wraparound on, clipMv leaves both components of this vector unchanged.
  EXPECT_EQ(mv, Mv(-100000, 100000));

  // Beyond the right bound by less than the offset: wrapped, not clamped.
  const int horMax = (320 + 64 - 8 + 8 - 32 - 1) * 16;
  mv               = Mv(horMax + 16, 0);
  EXPECT_FALSE(wrapClipMv(mv, Position(32, 16), Size(8, 8), &sps));
  // horMax is (351) * 16 = 5616; one sample past it, 5632 wraps by 320 * 16 to 512 and wrapClipMv
  // returns false.
  EXPECT_EQ(mv.hor, horMax + 16 - 320 * 16);
  mv = Mv(16, 0);
  // A vector inside the bounds is unchanged and wrapClipMv returns true.
  EXPECT_TRUE(wrapClipMv(mv, Position(32, 16), Size(8, 8), &sps));
  EXPECT_EQ(mv, Mv(16, 0));
}
