/*
 * Builds CTU bitstreams bin by bin with the fixture's encoder, has the CABAC reader parse them
 * through parseCtu, and checks what lands in the picture and the coding structure. Each test
 * follows one order: set SPS or PPS fields, call activate, set slice flags, write bins exactly in
 * the order the reader consumes them, call startReading, then parse. The context index passed with
 * each bin is the one the reader must pick for that element, and every test checks
 * f.sameContexts() after parsing. writeIntraMpm and writePlanarCu write the recurring intra CU
 * syntax.
 */
#include "CtuReaderFixture.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/UnitTools.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
typedef ContextSetCfg Cfg;

// The bins of an intra CU that takes MPM index idx (1 to 5) without MIP,
// reference lines or ISP, then the direct chroma mode.
void writeIntraMpm(CtuReaderFixture& f, unsigned idx, bool chroma = true)
{
  // The MPM flag comes first, then the planar flag in context 1, which is 0 for planar (idx 0) and
  // 1 for any later MPM.
  f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
  f.bin(Cfg::IntraLumaPlanarFlag, 1, idx > 0);
  if (idx > 0)
  {
    // MPM indices 1 to 5 are coded as the values 0 to 4 in a unary bypass code capped at 4.
    f.unaryBypass(idx - 1, 4);
  }
  if (chroma)
  {
    // Chroma mode bin 0 selects the direct mode, DM_CHROMA_IDX.
    f.bin(Cfg::IntraChromaPredMode, 0, 0);
  }
}

// Copies the first count offsets of p so that they compare as one vector.
std::vector<int> offsetsOf(const SAOOffset& p, int count)
{
  return std::vector<int>(p.offsets, p.offsets + count);
}

// A single 16x16 CTU carrying SAO for all three components, ALF for luma and Cb, and one intra CU
// without residual.
TEST(CABACReaderCtu, SaoAlfAndOneIntraCodingUnit)
{
  CtuReaderFixture f(CHROMA_420, 16, 16, 16);
  SPS&             sps        = *f.ps.sps;
  sps.sps_sao_enabled_flag    = true;
  sps.sps_alf_enabled_flag    = true;
  // Chroma ALF in this slice reads the APS in slot 2. With two chroma alternatives, a single
  // ctbAlfAlternative bin selects between them.
  f.alfAps[2]                 = std::make_shared<APS>();
  f.alfAps[2]->getAlfAPSParam().numAlternativesChroma = 2;
  f.activate();
  f.slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
  f.slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, true);
  f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Cb, true);
  f.slice.setTileGroupApsIdChroma(2);

  // SAO luma: band offset 1, 0, 7, 2 with signs +, -, + from band position 30.
  f.bin(Cfg::SaoTypeIdx, 0, 1);
  // Bypass 0 after SaoTypeIdx selects band offset. The four magnitudes follow, each as unary
  // bypass capped at 7.
  f.bypass(0, 1);
  f.unaryBypass(1, 7);
  f.unaryBypass(0, 7);
  f.unaryBypass(7, 7);
  f.unaryBypass(2, 7);
  // Signs are written only for the three nonzero magnitudes (1, 7, 2): the 3 bits of 2 are 010,
  // giving +, -, +. The 5-bit band position 30 follows.
  f.bypass(2, 3);
  f.bypass(30, 5);
  // SAO Cb: edge offset 1, 2, 3, 4 in class 2; Cr takes the class with zero offsets.
  f.bin(Cfg::SaoTypeIdx, 0, 1);
  // Bypass 1 selects edge offset. Edge offsets are written without sign bits, and the 2-bit class
  // follows the four magnitudes.
  f.bypass(1, 1);
  for (unsigned o: { 1, 2, 3, 4 })
  {
    f.unaryBypass(o, 7);
  }
  f.bypass(2, 2);
  // Cr reuses Cb's type and class, so only its four magnitudes are written.
  for (int i = 0; i < 4; i++)
  {
    f.unaryBypass(0, 7);
  }
  // ALF: luma on with fixed set 9; Cb on with alternative 1.
  f.bin(Cfg::ctbAlfFlag, 0, 1);
  // With no luma APS count set on the slice, the filter index is read directly as 4 bypass bits.
  f.bypass(9, 4);
  // Cb's ALF flag takes context 3, while the luma flag above took context 0.
  f.bin(Cfg::ctbAlfFlag, 3, 1);
  f.bin(Cfg::ctbAlfAlternative, 0, 1);
  // One 16x16 CU, MPM index 2 (vertical), direct chroma mode, no residual.
  f.bin(Cfg::SplitFlag, 0, 0);
  writeIntraMpm(f, 2);
  // CBFs are read in the order Cb, Cr, then luma.
  f.bin(Cfg::QtCbf[1], 0, 0);
  f.bin(Cfg::QtCbf[2], 0, 0);
  f.bin(Cfg::QtCbf[0], 0, 0);
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_TRUE(f.parseCtu(0, qps));
  // Every written bin has been consumed, so remaining_bytes must not throw.
  EXPECT_NO_THROW(f.reader.remaining_bytes(false));
  EXPECT_TRUE(f.sameContexts());

  const SAOBlkParam& sao = f.pic.saoParams[0][0];
  // Mode 1 carries newly coded parameters. Band offset is stored as type 4, and auxInfo holds the
  // band position.
  EXPECT_EQ(sao.offsetParam[0].mode, 1);
  EXPECT_EQ(sao.offsetParam[0].type, 4);
  EXPECT_EQ(sao.offsetParam[0].auxInfo, 30);
  // Band position 30 places the four offsets at bands 30, 31, 0 and 1, wrapping at 32. With their
  // signs, band 0 gets -7 and band 1 gets 2.
  EXPECT_EQ(sao.offsetParam[0].offsets[30], 1);
  EXPECT_EQ(sao.offsetParam[0].offsets[31], 0);
  EXPECT_EQ(sao.offsetParam[0].offsets[0], -7);
  EXPECT_EQ(sao.offsetParam[0].offsets[1], 2);
  EXPECT_EQ(sao.offsetParam[1].mode, 1);
  EXPECT_EQ(sao.offsetParam[1].type, 2);
  EXPECT_EQ(sao.offsetParam[1].auxInfo, 0);
  // Edge magnitudes 1, 2, 3, 4 spread over five categories: the middle one is zero and the last
  // two are negated, giving 1, 2, 0, -3, -4.
  EXPECT_EQ(offsetsOf(sao.offsetParam[1], 5), std::vector<int>({ 1, 2, 0, -3, -4 }));
  EXPECT_EQ(sao.offsetParam[2].mode, 1);
  EXPECT_EQ(sao.offsetParam[2].type, 2);
  EXPECT_EQ(offsetsOf(sao.offsetParam[2], 5), std::vector<int>({ 0, 0, 0, 0, 0 }));

  // ALF results are stored per CTU address 0: the luma flag with fixed set 9, and the Cb flag with
  // alternative 1.
  EXPECT_EQ(f.pic.alfCtuOnFlags[0][0], 1);
  EXPECT_EQ(f.pic.alfCtuFilterSet[0], 9);
  EXPECT_EQ(f.pic.alfCtuOnFlags[1][0], 1);
  EXPECT_EQ(f.pic.alfCtuChromaAlt[1][0], 1);

  ASSERT_EQ(f.cs().cus.size(), 1u);
  const CodingUnit& cu = *f.cs().cus[0];
  EXPECT_EQ(cu.predMode, MODE_INTRA);
  EXPECT_EQ(cu.Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 16, 16)));
  // MPM index 2 of this CU's list is the vertical mode.
  EXPECT_EQ(cu.firstPU->intraDir[CHANNEL_TYPE_LUMA], VER_IDX);
  EXPECT_EQ(cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA], DM_CHROMA_IDX);
  EXPECT_EQ(cu.firstTU->cbf[0] | cu.firstTU->cbf[1] | cu.firstTU->cbf[2], 0);
  // No delta QP is coded, so the CU keeps the 32 passed in qps.
  EXPECT_EQ(cu.qp, 32);
}

// One 16x16 intra CU whose luma and Cb blocks each hold a single DC coefficient. The CU delta QP
// and the chroma QP offset are read after the CBFs and before the residuals.
TEST(CABACReaderCtu, DeltaQpChromaQpOffsetAndResidualsOfOneTransformUnit)
{
  CtuReaderFixture f(CHROMA_420, 16, 16, 16);
  PPS&             pps                          = *f.ps.pps;
  pps.cu_qp_delta_enabled_flag                  = true;
  pps.rangeExtension.chromaQpOffsetListLen      = 3;
  f.activate();
  f.slice.setUseChromaQpAdj(true);
  // With sign hiding off, the DC signs below are coded explicitly as bypass bins.
  f.slice.setSignDataHidingEnabledFlag(false);

  f.bin(Cfg::SplitFlag, 0, 0);
  writeIntraMpm(f, 0);
  f.bin(Cfg::QtCbf[1], 0, 1);
  // Cr's CBF uses context 1 because Cb's CBF was 1.
  f.bin(Cfg::QtCbf[2], 1, 0);
  f.bin(Cfg::QtCbf[0], 0, 1);
  // Delta QP magnitude 7: five context-coded ones, the suffix 1, 0, 1, then the sign (negative).
  f.bin(Cfg::DeltaQP, 0, 1);
  for (int i = 0; i < 4; i++)
  {
    f.bin(Cfg::DeltaQP, 1, 1);
  }
  // The bits 101 are Exp-Golomb order 0 for 2, which is added to the prefix's 5 to give a
  // magnitude of 7.
  f.bypass(5, 3);
  // Sign 1 makes the delta -7, so the QP becomes 32 - 7 = 25.
  f.bypass(1, 1);
  // Chroma QP offset: flag, then index 1 of a list of 3.
  f.bin(Cfg::ChromaQpAdjFlag, 0, 1);
  // Index bins 1 then 0 give index 1, which the CU stores plus one as 2.
  f.bin(Cfg::ChromaQpAdjIdc, 0, 1);
  f.bin(Cfg::ChromaQpAdjIdc, 0, 0);
  // Luma 16x16 and Cb 8x8: DC only, positive and negative.
  f.bin(Cfg::LastX[0], 6, 0);
  f.bin(Cfg::LastY[0], 6, 0);
  f.bin(Cfg::GtxFlag[2], 0, 0);
  f.bypass(0, 1);
  // The 8x8 Cb block uses the chroma sets LastX[1], LastY[1] and GtxFlag[3]. Sign 1 makes its DC
  // -1.
  f.bin(Cfg::LastX[1], 0, 0);
  f.bin(Cfg::LastY[1], 0, 0);
  f.bin(Cfg::GtxFlag[3], 0, 0);
  f.bypass(1, 1);
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_TRUE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.sameContexts());
  const CodingUnit&    cu = *f.cs().cus[0];
  const TransformUnit& tu = *cu.firstTU;
  EXPECT_EQ(cu.firstPU->intraDir[CHANNEL_TYPE_LUMA], PLANAR_IDX);
  EXPECT_EQ(cu.qp, 25);
  // parseCtu writes the CU's new QP back into qps[0].
  EXPECT_EQ(qps[0], 25);
  EXPECT_EQ(cu.chromaQpAdj, 2);
  EXPECT_EQ(f.cs().chromaQpAdj, 2);
  EXPECT_EQ(tu.cbf[0], 1);
  EXPECT_EQ(tu.cbf[1], 1);
  EXPECT_EQ(tu.cbf[2], 0);
  EXPECT_EQ(tu.getCoeffs(COMPONENT_Y).at(0, 0), 1);
  EXPECT_EQ(tu.getCoeffs(COMPONENT_Cb).at(0, 0), -1);
}

// Two CTUs side by side. CTU 1 merges SAO from the left, takes its ALF flag context from CTU 0's
// flag, and finds CTU 0's mode as its MPM index 1.
TEST(CABACReaderCtu, SecondCtuMergesSaoAndTakesNeighbourContexts)
{
  CtuReaderFixture f(CHROMA_420, 32, 16, 16);
  f.ps.sps->sps_sao_enabled_flag = true;
  f.ps.sps->sps_alf_enabled_flag = true;
  f.activate();
  f.slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
  f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  f.slice.setTileGroupNumAps(1);

  // CTU 0: SAO off; ALF on with the latest APS filter; a CU with remaining mode 0, which is mode 2.
  f.bin(Cfg::SaoTypeIdx, 0, 0);
  f.bin(Cfg::ctbAlfFlag, 0, 1);
  f.bin(Cfg::AlfUseLatestFilt, 0, 1);
  f.bin(Cfg::SplitFlag, 0, 0);
  f.bin(Cfg::IntraLumaMpmFlag, 0, 0);
  // The non-MPM remaining mode is 5 bypass bits. Value 0 is the lowest mode outside the MPM list,
  // which is mode 2 here.
  f.bypass(0, 5);
  f.bin(Cfg::IntraChromaPredMode, 0, 0);
  f.bin(Cfg::QtCbf[1], 0, 0);
  f.bin(Cfg::QtCbf[2], 0, 0);
  f.bin(Cfg::QtCbf[0], 0, 0);
  // An end-of-slice bin of 0 continues the slice, so the first parseCtu returns false.
  f.enc.encodeBinTrm(0);
  // CTU 1: SAO merged from the left; ALF context from the left flag; MPM index 1 is the left mode.
  f.bin(Cfg::SaoMergeFlag, 0, 1);
  // Context 1 because the left CTU's luma ALF flag was 1. Flag 0 turns ALF off for CTU 1, so no
  // filter index follows.
  f.bin(Cfg::ctbAlfFlag, 1, 0);
  f.bin(Cfg::SplitFlag, 0, 0);
  writeIntraMpm(f, 1);
  f.bin(Cfg::QtCbf[1], 0, 0);
  f.bin(Cfg::QtCbf[2], 0, 0);
  f.bin(Cfg::QtCbf[0], 0, 0);
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_FALSE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.parseCtu(1, qps));
  EXPECT_TRUE(f.sameContexts());
  // The latest APS filter is index 16, the first after the fixed sets 0 to 15.
  EXPECT_EQ(f.pic.alfCtuFilterSet[0], 16);
  EXPECT_EQ(f.pic.alfCtuOnFlags[0][1], 0);
  // CTU 1's merged SAO reads as mode 2, while CTU 0's own SAO stays mode 0 (off).
  EXPECT_EQ(f.pic.saoParams[0][1].offsetParam[0].mode, 2);
  EXPECT_EQ(f.pic.saoParams[0][1].offsetParam[0].type, 0);
  EXPECT_EQ(f.pic.saoParams[0][0].offsetParam[0].mode, 0);
  ASSERT_EQ(f.cs().cus.size(), 2u);
  EXPECT_EQ(f.cs().cus[0]->firstPU->intraDir[CHANNEL_TYPE_LUMA], 2u);
  EXPECT_EQ(f.cs().cus[1]->firstPU->intraDir[CHANNEL_TYPE_LUMA], 2u);
}

// Checks the ALF filter index against the slice's APS count. Fixed sets 0 to 15 take 4 bypass
// bits, the latest APS filter is 16, and temporal APS filters follow from 17.
TEST(CABACReaderCtu, AlfFilterSetIndex)
{
  struct Case
  {
    const char*                            name;
    int                                    numAps;
    std::function<void(CtuReaderFixture&)> write;
    int                                    index;
  } cases[] = {
    { "one APS, latest filter", 1, [](CtuReaderFixture& f) { f.bin(Cfg::AlfUseLatestFilt, 0, 1); }, 16 },
    { "one APS, not the latest: a 4-bin fixed set", 1,
      [](CtuReaderFixture& f) { f.bin(Cfg::AlfUseLatestFilt, 0, 0); f.bypass(5, 4); }, 5 },
    { "two APSs, temporal filter without further bins", 2,
      [](CtuReaderFixture& f) { f.bin(Cfg::AlfUseLatestFilt, 0, 0); f.bin(Cfg::AlfUseTemporalFilt, 0, 1); }, 17 },
    { "three APSs, temporal filter with one bin", 3,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::AlfUseLatestFilt, 0, 0);
        f.bin(Cfg::AlfUseTemporalFilt, 0, 1);
        // With three APSs, one bypass bin selects among the temporal filters: 1 gives 17 + 1 = 18.
        f.bypass(1, 1);
      },
      18 },
    { "three APSs, neither: fixed set 15", 3,
      [](CtuReaderFixture& f) {
        // Neither APS choice is taken, so a 4-bit fixed set follows.
        f.bin(Cfg::AlfUseLatestFilt, 0, 0);
        f.bin(Cfg::AlfUseTemporalFilt, 0, 0);
        f.bypass(15, 4);
      },
      15 },
    { "no APS: fixed set", 0, [](CtuReaderFixture& f) { f.bypass(3, 4); }, 3 },
  };
  for (const auto& c: cases)
  {
    CtuReaderFixture f(CHROMA_420, 64, 64, 64);
    f.activate();
    f.slice.setTileGroupNumAps(c.numAps);
    c.write(f);
    f.startReading();
    // Only the filter index of CTU 0 is read, so no flags or CU bins are written.
    f.reader.readAlfCtuFilterIndex(f.cs(), 0);
    EXPECT_EQ(f.pic.alfCtuFilterSet[0], c.index) << c.name;
    // The next bin must be the terminating one, showing the reader consumed exactly the written
    // bins.
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// A 16x16 PCM CU in 4:0:0 and in 4:2:0, with luma samples at 8 bits and chroma at 6. Each sample's
// value comes from its position, so the buffers show where every sample landed.
TEST(CABACReaderCtu, PcmSamplesOfEveryPresentComponent)
{
  for (const ChromaFormat fmt: { CHROMA_400, CHROMA_420 })
  {
    CtuReaderFixture f(fmt, 16, 16, 16);
    SPS&             sps  = *f.ps.sps;
    sps.pcm_enabled_flag  = true;
    // PCM sizes from 8 to 32 (log2 3 to 5) include the 16x16 CU.
    sps.m_pcmLog2MinSize  = 3;
    sps.m_pcmLog2MaxSize  = 5;
    sps.pcm_sample_bit_depth[0] = 8;
    sps.pcm_sample_bit_depth[1] = 6;
    f.activate();
    f.bin(Cfg::SplitFlag, 0, 0);
    // The PCM flag 1 is a terminating-coded bin. The substream is then finished so the samples
    // follow as raw bits.
    f.enc.encodeBinTrm(1);
    f.enc.finishSubstream();
    // 256 luma samples in raster order with value i, so the last one, at (15, 15), is 255.
    for (unsigned i = 0; i < 256; i++)
    {
      f.enc.encodeBinsPCM(i, 8);
    }
    if (fmt != CHROMA_400)
    {
      // Two 8x8 chroma blocks of 64 samples each, Cb first, with values i & 63. Cr (1, 0) is
      // therefore sample 65, with value 1.
      for (unsigned i = 0; i < 128; i++)
      {
        f.enc.encodeBinsPCM(i & 63, 6);
      }
    }
    // Restarts the arithmetic coder after the raw PCM bits.
    f.enc.start();
    f.startReading();

    int qps[2] = { 32, 32 };
    EXPECT_TRUE(f.parseCtu(0, qps)) << fmt;
    const CodingUnit& cu = *f.cs().cus[0];
    EXPECT_TRUE(cu.ipcm) << fmt;
    // A PCM CU carries DC as its luma mode.
    EXPECT_EQ(cu.firstPU->intraDir[CHANNEL_TYPE_LUMA], DC_IDX) << fmt;
    EXPECT_EQ(cu.firstTU->getPcmbuf(COMPONENT_Y).at(15, 15), 255) << fmt;
    if (fmt != CHROMA_400)
    {
      EXPECT_EQ(cu.firstTU->getPcmbuf(COMPONENT_Cb).at(7, 7), 63) << fmt;
      EXPECT_EQ(cu.firstTU->getPcmbuf(COMPONENT_Cr).at(1, 0), (64 + 1) & 63) << fmt;
    }
    EXPECT_TRUE(f.sameContexts()) << fmt;
  }
}

// Intra CU bins of planar luma (MPM index 0), and for a chroma-carrying CU
// the direct chroma mode; all CBFs 0. A luma CU below the top of its CTU
// first reads reference line 0.
void writePlanarCu(CtuReaderFixture& f, bool luma, bool chroma, bool belowCtuTop = false)
{
  // The luma mode comes before the chroma mode, but the luma CBF comes after both chroma CBFs.
  if (luma)
  {
    if (belowCtuTop)
    {
      f.bin(Cfg::MultiRefLineIdx, 0, 0);
    }
    f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
    f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
  }
  if (chroma)
  {
    f.bin(Cfg::IntraChromaPredMode, 0, 0);
    f.bin(Cfg::QtCbf[1], 0, 0);
    f.bin(Cfg::QtCbf[2], 0, 0);
  }
  if (luma)
  {
    f.bin(Cfg::QtCbf[0], 0, 0);
  }
}

TEST(CABACReaderCtu, EightByEightQuadSplitOpensALocalDualTree)
{
  CtuReaderFixture f(CHROMA_420, 16, 16, 16);
  // A luma minimum quad size of 4 allows the quad split down to 4x4.
  f.ps.sps->m_minQtSize[0] = 4;
  f.activate();
  f.bin(Cfg::SplitFlag, 0, 1);   // 16x16: quad split inferred after the flag
  f.bin(Cfg::SplitFlag, 0, 1);   // first 8x8: quad split, intra only, chroma kept whole
  for (int i = 0; i < 4; i++)
  {
    // 4x4 CUs 2 and 3 sit at y = 4, below the CTU top, so they read the reference line index.
    writePlanarCu(f, true, false, i >= 2);
  }
  // The chroma CU of the first 8x8 follows all four of its luma CUs.
  writePlanarCu(f, false, true);
  f.bin(Cfg::SplitFlag, 1, 0);   // left neighbour is 4 high
  writePlanarCu(f, true, true);
  f.bin(Cfg::SplitFlag, 1, 0);   // above neighbour is 4 wide
  writePlanarCu(f, true, true, true);
  // The fourth 8x8 sits at (8, 8) with 8x8 neighbours on both sides, so context 0.
  f.bin(Cfg::SplitFlag, 0, 0);
  writePlanarCu(f, true, true, true);
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_TRUE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.sameContexts());
  ASSERT_EQ(f.cs().cus.size(), 8u);
  for (int i = 0; i < 4; i++)
  {
    const CodingUnit& cu = *f.cs().cus[size_t(i)];
    EXPECT_EQ(cu.chType, CHANNEL_TYPE_LUMA) << i;
    EXPECT_EQ(cu.treeType, TREE_L) << i;
    EXPECT_EQ(cu.modeType, MODE_TYPE_INTRA) << i;
    EXPECT_EQ(cu.Y().size(), Size(4, 4)) << i;
  }
  const CodingUnit& chroma = *f.cs().cus[4];
  EXPECT_EQ(chroma.chType, CHANNEL_TYPE_CHROMA);
  EXPECT_EQ(chroma.treeType, TREE_C);
  EXPECT_FALSE(chroma.Y().valid());
  EXPECT_EQ(chroma.Cb(), CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 4, 4)));
  EXPECT_EQ(chroma.firstPU->intraDir[CHANNEL_TYPE_CHROMA], DM_CHROMA_IDX);
  EXPECT_EQ(f.cs().cus[5]->treeType, TREE_D);
  EXPECT_EQ(f.cs().cus[7]->Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(8, 8, 8, 8)));
  // After the local dual tree of the first 8x8, the structure is back in TREE_D.
  EXPECT_EQ(f.cs().treeType, TREE_D);
}

// A 64x64 CTU of an intra dual tree: the whole luma tree is read first, then the whole chroma
// tree, each as a single unsplit CU.
TEST(CABACReaderCtu, DualTreeReadsTheLumaTreeThenTheChromaTree)
{
  CtuReaderFixture f(CHROMA_420, 64, 64, 64);
  f.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  f.ps.sps->m_minQtSize[2]             = 16;
  f.activate();
  f.bin(Cfg::SplitFlag, 0, 0);
  writePlanarCu(f, true, false);
  f.bin(Cfg::SplitFlag, 0, 0);
  writePlanarCu(f, false, true);
  f.startReading();

  // Luma and chroma QPs are kept apart; the chroma CU takes qps[1], which is 30.
  int qps[2] = { 32, 30 };
  EXPECT_TRUE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.sameContexts());
  ASSERT_EQ(f.cs().cus.size(), 2u);
  EXPECT_EQ(f.cs().cus[0]->chType, CHANNEL_TYPE_LUMA);
  EXPECT_EQ(f.cs().cus[1]->chType, CHANNEL_TYPE_CHROMA);
  EXPECT_EQ(f.cs().cus[1]->Cb(), CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 32, 32)));
  EXPECT_EQ(f.cs().cus[1]->qp, 30);
  EXPECT_EQ(qps[1], 30);
}

// A CTU of another slice is no neighbour: no SAO merge flag, no ALF context
// from it, no split context from its CUs.
TEST(CABACReaderCtu, NeighboursOfAnotherSliceAreUnavailable)
{
  // Runs once with CTU 1 in the same slice and once with CTU 1 in another slice.
  for (const bool otherSlice: { false, true })
  {
    CtuReaderFixture f(CHROMA_400, 32, 16, 16);
    f.ps.sps->sps_sao_enabled_flag = true;
    f.ps.sps->sps_alf_enabled_flag = true;
    f.activate();
    f.slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
    f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
    // The second slice shares the parameter sets and the picture but has slice index 1.
    Slice second;
    second.setSPS(f.ps.sps);
    second.setPPS(f.ps.pps);
    second.setSliceType(I_SLICE);
    second.setSliceQp(32);
    second.setPic(&f.pic);
    second.setSliceIndex(1);
    second.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
    second.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);

    f.bin(Cfg::SaoTypeIdx, 0, 0);
    f.bin(Cfg::ctbAlfFlag, 0, 1);
    f.bypass(0, 4);
    f.bin(Cfg::SplitFlag, 0, 1);   // four 8x8 CUs of planar luma
    for (int i = 0; i < 4; i++)
    {
      if (i >= 2)
      {
        f.bin(Cfg::MultiRefLineIdx, 0, 0);
      }
      f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
      f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
      f.bin(Cfg::QtCbf[0], 0, 0);
    }
    f.enc.encodeBinTrm(0);
    // The SAO merge-left flag is present only when the left CTU belongs to the same slice.
    if (!otherSlice)
    {
      f.bin(Cfg::SaoMergeFlag, 0, 0);
    }
    f.bin(Cfg::SaoTypeIdx, 0, 0);
    f.bin(Cfg::ctbAlfFlag, otherSlice ? 0 : 1, 0);
    f.bin(Cfg::SplitFlag, otherSlice ? 0 : 1, 0);   // the left CUs are 8 high
    f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
    f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
    f.bin(Cfg::QtCbf[0], 0, 0);
    f.startReading();

    int qps[2] = { 32, 32 };
    EXPECT_FALSE(f.parseCtu(0, qps)) << otherSlice;
    if (otherSlice)
    {
      // Pointing the structure at the second slice before CTU 1 puts CTU 1 in that slice.
      f.cs().slice = &second;
    }
    EXPECT_TRUE(f.parseCtu(1, qps)) << otherSlice;
    EXPECT_TRUE(f.sameContexts()) << otherSlice;
    EXPECT_EQ(f.cs().cus.back()->slice, otherSlice ? &second : &f.slice);
  }
}

// With 128x128 CTUs the two trees of a dual tree alternate per 64x64
// quadrant; the CU list is then re-linked to all luma CUs before all chroma CUs.
TEST(CABACReaderCtu, DualTreeOf128InterleavesQuadrantsAndRelinksTheList)
{
  CtuReaderFixture f(CHROMA_420, 128, 128, 128);
  f.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  f.ps.sps->m_minQtSize[2]             = 64;
  f.activate();
  // Each 64x64 quadrant gives one luma CU and then its chroma CU. The bottom quadrants are below
  // the CTU top, so they read the reference line.
  for (int q = 0; q < 4; q++)
  {
    f.bin(Cfg::SplitFlag, 0, 0);
    writePlanarCu(f, true, false, q >= 2);
    writePlanarCu(f, false, true);
  }
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_TRUE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.sameContexts());
  ASSERT_EQ(f.cs().cus.size(), 8u);
  for (size_t i = 0; i < 8; i++)
  {
    EXPECT_EQ(f.cs().cus[i]->chType, i % 2 == 0 ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA) << i;
  }
  // The next pointers visit luma CUs 0, 2, 4, 6, then chroma CUs 1, 3, 5, 7, and end in null.
  const size_t linked[8] = { 0, 2, 4, 6, 1, 3, 5, 7 };
  const CodingUnit* cu = f.cs().cus[0];
  for (size_t i = 0; i < 8; i++, cu = cu->next)
  {
    ASSERT_EQ(cu, f.cs().cus[linked[i]]) << i;
  }
  EXPECT_EQ(cu, nullptr);
}

// CTUs that reach beyond the picture split implicitly down to nodes inside
// it, without split flags; binary splits larger than 8 are not allowed, so
// the implicit splits are quad splits.
TEST(CABACReaderCtu, ImplicitSplitsAtThePictureBorderReadNoFlags)
{
  // A 72x16 picture with 64x64 CTUs: CTU 0 covers x 0 to 63, and CTU 1 covers only an 8-wide
  // strip.
  CtuReaderFixture f(CHROMA_400, 72, 16, 64);
  f.ps.sps->m_maxBtSize[0] = 8;
  f.activate();
  // In CTU 0, nodes of 64 and 32 cross the bottom edge at 16. Two implicit quad splits leave four
  // 16x16 CUs in the top row, each with an explicit split flag 0.
  for (int i = 0; i < 4; i++)
  {
    f.bin(Cfg::SplitFlag, 0, 0);
    writePlanarCu(f, true, false);
  }
  // CTU 1 splits implicitly down to 8x8 CUs at (64, 0) and (64, 8); the second is below the CTU
  // top.
  f.enc.encodeBinTrm(0);
  writePlanarCu(f, true, false);
  writePlanarCu(f, true, false, true);
  f.startReading();

  int qps[2] = { 32, 32 };
  EXPECT_FALSE(f.parseCtu(0, qps));
  EXPECT_TRUE(f.parseCtu(1, qps));
  EXPECT_TRUE(f.sameContexts());
  ASSERT_EQ(f.cs().cus.size(), 6u);
  EXPECT_EQ(f.cs().cus[3]->Y(), CompArea(COMPONENT_Y, CHROMA_400, Area(48, 0, 16, 16)));
  EXPECT_EQ(f.cs().cus[4]->Y(), CompArea(COMPONENT_Y, CHROMA_400, Area(64, 0, 8, 8)));
  EXPECT_EQ(f.cs().cus[5]->Y(), CompArea(COMPONENT_Y, CHROMA_400, Area(64, 8, 8, 8)));
}
}   // namespace
