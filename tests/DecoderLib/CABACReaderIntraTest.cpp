/*
 * Tests intra CU parsing by hand-writing the bins of one 32x32 CTU split into four 16x16 CUs and
 * decoding it with parseCtu. The first three CUs are plain and carry a 0 bin for each tool the
 * case enables. The fourth, at (16, 16), carries the case's own bins, and the case's check
 * inspects it after parsing. Context-coded and bypass bins are written one at a time, so they must
 * follow the reader's order exactly; each case then expects the parse to succeed and the contexts
 * to match.
 */
#include "CtuReaderFixture.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/UnitTools.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
typedef ContextSetCfg Cfg;

// The intra tools a case switches on in the SPS; each one also decides which 0 bins the plain CUs
// must carry.
struct Tools
{
  bool mip   = false;
  bool isp   = false;
  bool cclm  = false;
  bool bdpcm = false;
  bool mts   = false;
  bool lfnst = false;
  bool joint = false;
};

// A 16x16 intra CU of planar luma and direct chroma without residual, with a
// 0 bin for every tool the sequence enables.
void writePlainCu(CtuReaderFixture& f, const Tools& t, bool belowCtuTop)
{
  // Tool bins follow the reader's order: BDPCM, MIP, reference line and ISP, then the luma MPM and
  // planar flags.
  if (t.bdpcm)
  {
    f.bin(Cfg::BDPCMMode, 0, 0);
  }
  if (t.mip)
  {
    f.bin(Cfg::MipFlag, 0, 0);
  }
  // Of the plain CUs, only the third, at (0, 16), lies below the CTU's top row; the two CUs on
  // that row read no reference-line bin.
  if (belowCtuTop)
  {
    f.bin(Cfg::MultiRefLineIdx, 0, 0);
  }
  if (t.isp)
  {
    f.bin(Cfg::ISPMode, 0, 0);
  }
  // An MPM flag of 1 followed by 0 on the planar context selects planar luma.
  f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
  f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
  if (t.cclm)
  {
    f.bin(Cfg::CclmModeFlag, 0, 0);
  }
  // Chroma mode bin 0 selects the direct mode, and the chroma CBFs come before the luma CBF, all
  // of them 0.
  f.bin(Cfg::IntraChromaPredMode, 0, 0);
  f.bin(Cfg::QtCbf[1], 0, 0);
  f.bin(Cfg::QtCbf[2], 0, 0);
  f.bin(Cfg::QtCbf[0], 0, 0);
}

// Like the tail of writePlainCu but without the luma CBF, so a case can follow with its own luma
// flag and residual.
void writeDirectChromaNoCbf(CtuReaderFixture& f, const Tools& t)
{
  if (t.cclm)
  {
    f.bin(Cfg::CclmModeFlag, 0, 0);
  }
  f.bin(Cfg::IntraChromaPredMode, 0, 0);
  f.bin(Cfg::QtCbf[1], 0, 0);
  f.bin(Cfg::QtCbf[2], 0, 0);
}

// A 16x16 luma block with one coefficient, 1 at DC.
void writeLumaDc16(CtuReaderFixture& f)
{
  // Last-position bins of 0 in both directions put the last coefficient at DC.
  f.bin(Cfg::LastX[0], 6, 0);
  f.bin(Cfg::LastY[0], 6, 0);
  f.bin(Cfg::GtxFlag[2], 0, 0);
  f.bypass(0, 1);
}

struct IntraCase
{
  const char*                              name;
  Tools                                    tools;
  // The check lambda runs on the CU at (16, 16) after parsing.
  std::function<void(CtuReaderFixture&)>   write;   // the bins of the CU at (16, 16)
  std::function<void(const CodingUnit&)>   check;
};

TEST(CABACReaderIntra, EveryIntraToolOfTheFourthCodingUnit)
{
  Tools none;
  Tools mip;
  mip.mip = true;
  Tools isp;
  isp.isp = true;
  Tools cclm;
  cclm.cclm = true;
  Tools bdpcm;
  bdpcm.bdpcm = true;
  Tools mts;
  mts.mts = true;
  Tools lfnst;
  lfnst.lfnst = true;
  Tools joint;
  joint.joint = true;

  // The cases for the CU at (16, 16) start with the reference-line bin because it lies below the
  // CTU top, except where a MIP or BDPCM flag of 1 comes first.
  const IntraCase cases[] = {
    { "reference line 1: no MPM or planar flag, MPM index 2", none,
      [](CtuReaderFixture& f) {
        // A nonzero reference line skips the MPM and planar flags, so the MPM index follows
        // directly as bypass bins.
        f.bin(Cfg::MultiRefLineIdx, 0, 1);
        f.bin(Cfg::MultiRefLineIdx, 1, 0);
        f.bypass(2, 2);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) {
        EXPECT_EQ(cu.firstPU->multiRefIdx, 1);
        EXPECT_EQ(cu.firstPU->intraDir[0], VER_IDX);
      } },
    { "reference line 3, MPM index 1", none,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 1);
        f.bin(Cfg::MultiRefLineIdx, 1, 1);
        f.bypass(0, 1);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) {
        EXPECT_EQ(cu.firstPU->multiRefIdx, 3);
        EXPECT_EQ(cu.firstPU->intraDir[0], DC_IDX);
      } },
    { "remaining mode 60 before the MPM adjustment is 66", none,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 0);
        f.bypass(63, 6);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) { EXPECT_EQ(cu.firstPU->intraDir[0], 66u); } },
    { "MIP on 16x16: three bins 7 and a fourth 1 give mode 10", mip,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MipFlag, 0, 1);
        f.bypass(15, 4);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) {
        EXPECT_TRUE(cu.mipFlag);
        EXPECT_EQ(cu.firstPU->intraDir[0], 10u);
        EXPECT_EQ(cu.firstPU->multiRefIdx, 0);
      } },
    { "ISP in rows: four 16x4 parts, chroma flags with the last part", isp,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::ISPMode, 0, 1);
        f.bin(Cfg::ISPMode, 1, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 0, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[0], 2, 1);   // part 0, then its 16x4 DC coefficient
        f.bin(Cfg::LastX[0], 6, 0);
        f.bin(Cfg::LastY[0], 0, 0);
        f.bin(Cfg::GtxFlag[2], 0, 0);
        f.bypass(1, 1);
        f.bin(Cfg::QtCbf[0], 3, 0);   // part 1 after a coded part
        f.bin(Cfg::QtCbf[0], 2, 0);   // part 2
        f.bin(Cfg::QtCbf[1], 0, 0);   // last part: chroma first,
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 2, 0);   // then luma, read because part 0 was coded
      },
      [](const CodingUnit& cu) {
        // ispMode 1 is the row split and 2 the column split, as the two ISP cases expect.
        EXPECT_EQ(cu.ispMode, 1);
        EXPECT_EQ(cu.firstPU->intraDir[0], PLANAR_IDX);
        int parts = 0;
        for (const TransformUnit& tu: CU::traverseTUs(cu))
        {
          EXPECT_EQ(tu.Y().size(), Size(16, 4));
          parts++;
        }
        EXPECT_EQ(parts, 4);
        EXPECT_EQ(cu.firstTU->getCoeffs(COMPONENT_Y).at(0, 0), -1);
      } },
    { "ISP in columns whose first three parts are not coded: the last infers its flag", isp,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::ISPMode, 0, 1);
        f.bin(Cfg::ISPMode, 1, 1);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 0, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[0], 2, 0);
        f.bin(Cfg::QtCbf[0], 2, 0);
        f.bin(Cfg::QtCbf[0], 2, 0);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::LastX[0], 0, 0);   // 4x16 DC coefficient of the last part
        f.bin(Cfg::LastY[0], 6, 0);
        f.bin(Cfg::GtxFlag[2], 0, 0);
        f.bypass(0, 1);
      },
      [](const CodingUnit& cu) {
        EXPECT_EQ(cu.ispMode, 2);
        EXPECT_EQ(cu.lastTU->Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(28, 16, 4, 16)));
        EXPECT_EQ(cu.lastTU->getCoeffs(COMPONENT_Y).at(0, 0), 1);
      } },
    { "CCLM flag, then 1 and 1: the third CCLM mode", cclm,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::CclmModeFlag, 0, 1);
        f.bin(Cfg::IntraChromaPredMode, 0, 1);
        f.bypass(1, 1);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) { EXPECT_EQ(cu.firstPU->intraDir[1], MDLM_T_IDX); } },
    { "CCLM flag, then 0: the CCLM mode", cclm,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::CclmModeFlag, 0, 1);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) { EXPECT_EQ(cu.firstPU->intraDir[1], LM_CHROMA_IDX); } },
    { "chroma candidate 0 replaced by 66 under planar luma", none,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 1);
        f.bypass(0, 2);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 0, 0);
      },
      [](const CodingUnit& cu) { EXPECT_EQ(cu.firstPU->intraDir[1], VDIA_IDX); } },
    { "BDPCM vertical: luma 50 without mode bins, transform-skip residual", bdpcm,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::BDPCMMode, 0, 1);
        f.bin(Cfg::BDPCMMode, 1, 1);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 1, 1);
        // Fifteen sub-block flags and fifteen significance flags of 0; the last of each is left to
        // be inferred, leaving one coefficient at (15, 15).
        for (int sb = 0; sb < 15; sb++)
        {
          f.bin(Cfg::TsSigCoeffGroup, 0, 0);
        }
        for (int pos = 0; pos < 15; pos++)
        {
          f.bin(Cfg::TsSigFlag, 0, 0);
        }
        // Sign 1 and a greater-than-1 flag of 0 make that coefficient -1.
        f.bin(Cfg::TsResidualSign, 3, 1);
        f.bin(Cfg::TsLrg1Flag, 3, 0);
      },
      [](const CodingUnit& cu) {
        EXPECT_EQ(cu.bdpcmMode, 2);
        EXPECT_EQ(cu.firstPU->intraDir[0], VER_IDX);
        EXPECT_EQ(cu.firstTU->mtsIdx, 1);
        EXPECT_EQ(cu.firstTU->getCoeffs(COMPONENT_Y).at(15, 15), -1);
      } },
    { "explicit MTS index 3", mts,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 1);
        // MTS bins 1, 1 and 0 give index 3.
        f.bin(Cfg::MTSIndex, 0, 1);
        f.bin(Cfg::MTSIndex, 7, 1);
        f.bin(Cfg::MTSIndex, 8, 0);
        writeLumaDc16(f);
      },
      [](const CodingUnit& cu) { EXPECT_EQ(cu.firstTU->mtsIdx, 3); } },
    { "LFNST index 2 after a last position beyond DC", lfnst,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        writeDirectChromaNoCbf(f, Tools());
        f.bin(Cfg::QtCbf[0], 0, 1);
        f.bin(Cfg::LastX[0], 6, 0);
        f.bin(Cfg::LastY[0], 6, 1);
        f.bin(Cfg::LastY[0], 6, 0);
        f.bin(Cfg::GtxFlag[2], 0, 0);
        f.bin(Cfg::SigFlag[0], 9, 0);
        f.bypass(0, 1);
        f.bin(Cfg::LFNSTIdx, 0, 1);
        f.bypass(1, 1);
      },
      [](const CodingUnit& cu) {
        EXPECT_EQ(cu.lfnstIdx, 2u);
        EXPECT_EQ(cu.firstTU->getCoeffs(COMPONENT_Y).at(0, 1), 1);
      } },
    { "joint Cb-Cr with both chroma flags: Cr is not coded", joint,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[1], 0, 1);
        f.bin(Cfg::QtCbf[2], 1, 1);
        f.bin(Cfg::QtCbf[0], 0, 0);
        f.bin(Cfg::JointCbCrFlag, 2, 1);
        f.bin(Cfg::LastX[1], 0, 0);
        f.bin(Cfg::LastY[1], 0, 0);
        f.bin(Cfg::GtxFlag[3], 0, 0);
        f.bypass(0, 1);
      },
      [](const CodingUnit& cu) {
        // Both chroma flags set give jointCbCr 3; only Cb residual is coded, yet Cr keeps its
        // flag.
        EXPECT_EQ(cu.firstTU->jointCbCr, 3);
        EXPECT_EQ(cu.firstTU->getCoeffs(COMPONENT_Cb).at(0, 0), 1);
        EXPECT_EQ(cu.firstTU->cbf[COMPONENT_Cr], 1);
      } },
  };
  for (const IntraCase& c: cases)
  {
    CtuReaderFixture f(CHROMA_420, 32, 32, 32);
    SPS&             sps                    = *f.ps.sps;
    sps.sps_mip_enabled_flag                = c.tools.mip;
    sps.sps_isp_enabled_flag                = c.tools.isp;
    sps.sps_cclm_enabled_flag               = c.tools.cclm;
    sps.sps_bdpcm_enabled_flag              = c.tools.bdpcm;
    // Transform skip is enabled together with BDPCM, whose residual in this case is coded as
    // transform skip.
    sps.sps_transform_skip_enabled_flag     = c.tools.bdpcm;
    sps.sps_mts_enabled_flag                = c.tools.mts;
    sps.sps_explicit_mts_intra_enabled_flag = c.tools.mts;
    sps.sps_lfnst_enabled_flag              = c.tools.lfnst;
    sps.sps_joint_cbcr_enabled_flag         = c.tools.joint;
    if (c.tools.bdpcm)
    {
      // A log2 size of 4 lets 16x16 blocks use transform skip.
      f.ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 4;
    }
    f.activate();
    // Split 1 divides the CTU into four 16x16 CUs, and each of them then ends its splitting with a
    // 0.
    f.bin(Cfg::SplitFlag, 0, 1);
    f.bin(Cfg::SplitFlag, 0, 0);
    writePlainCu(f, c.tools, false);
    f.bin(Cfg::SplitFlag, 0, 0);
    writePlainCu(f, c.tools, false);
    f.bin(Cfg::SplitFlag, 0, 0);
    writePlainCu(f, c.tools, true);
    f.bin(Cfg::SplitFlag, 0, 0);
    c.write(f);
    f.startReading();

    int qps[2] = { 32, 32 };
    EXPECT_TRUE(f.parseCtu(0, qps)) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
    // Four CUs confirm the split; index 3 is the CU at (16, 16) in coding order.
    ASSERT_EQ(f.cs().cus.size(), 4u) << c.name;
    const CodingUnit& cu = *f.cs().cus[3];
    EXPECT_EQ(cu.Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(16, 16, 16, 16))) << c.name;
    // The trace labels any failure inside check with the case name.
    SCOPED_TRACE(c.name);
    c.check(cu);
  }
}
}   // namespace
