/*
 * Feeds the CABAC reader streams that each carry one out-of-range or inconsistent value and checks
 * the text of the Exception raised. It then parses random bytes under many tool combinations. Each
 * BadStream case runs configure before activate and write after it; startReading and read run
 * inside exceptionText, so any exception becomes a message string. parseFirstCtu and
 * parseChromaTreeFirst are the two read paths, the latter leaving no co-located luma data for
 * chroma to find.
 */
#include "CtuReaderFixture.h"

#include "support/CheckText.h"
#include "support/InterSyntaxWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace
{
typedef ContextSetCfg Cfg;

// One failing stream. configure changes the parameter sets, write fills the encoder, read drives
// the reader, and text is the expected check message.
struct BadStream
{
  const char*                            name;
  std::function<void(CtuReaderFixture&)> configure;   // before activation
  std::function<void(CtuReaderFixture&)> write;
  std::function<void(CtuReaderFixture&)> read;
  std::string                            text;
};

// The parse result is ignored; only the exception matters.
void parseFirstCtu(CtuReaderFixture& f)
{
  int qps[2] = { 32, 32 };
  f.parseCtu(0, qps);
}

// Reads the chroma tree of the first CTU of a dual-tree slice before any luma.
void parseChromaTreeFirst(CtuReaderFixture& f)
{
  // Starts a partitioner on CTU 0 in the chroma channel and parses that coding tree directly, so
  // no luma CU exists where chroma looks for one.
  std::unique_ptr<Partitioner> partitioner(PartitionerFactory::get(f.slice));
  partitioner->initCtu(f.ctuArea(0), CHANNEL_TYPE_CHROMA, f.slice);
  CUCtx cuCtx(32);
  f.reader.coding_tree(f.cs(), *partitioner, cuCtx);
}

// Turns on the intra dual tree with a chroma minimum quad size of 16.
void dualTree(CtuReaderFixture& f)
{
  f.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  f.ps.sps->m_minQtSize[2]             = 16;
}

TEST(CABACReaderErrors, EachBadValueEndsInAnException)
{
  const BadStream cases[] = {
    { "CABAC init swap in an I slice",
      [](CtuReaderFixture& f) { f.ps.pps->cabac_init_present_flag = true; },
      [](CtuReaderFixture& f) { f.slice.setCabacInitFlag(true); }, [](CtuReaderFixture&) {}, "Invalid slice type" },
    { "ALF for Cb without the slice's chroma APS",
      [](CtuReaderFixture& f) { f.ps.sps->sps_alf_enabled_flag = true; },
      [](CtuReaderFixture& f) {
        f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
        f.slice.setTileGroupAlfEnabledFlag(COMPONENT_Cb, true);
        f.slice.setTileGroupApsIdChroma(0);
        f.bin(Cfg::ctbAlfFlag, 0, 0);
        f.bin(Cfg::ctbAlfFlag, 3, 1);
      },
      parseFirstCtu, "APS not initialized" },
    { "delta QP of -132 below the QP range",
      [](CtuReaderFixture& f) { f.ps.pps->cu_qp_delta_enabled_flag = true; },
      [](CtuReaderFixture& f) {
        f.bin(Cfg::SplitFlag, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 0, 1);
        f.bin(Cfg::DeltaQP, 0, 1);
        for (int i = 0; i < 4; i++)
        {
          f.bin(Cfg::DeltaQP, 1, 1);
        }
        f.bypass(0xFE, 8);   // seven ones and a zero: 127 ...
        f.bypass(0, 7);      // ... + 0, so 5 + 127
        f.bypass(1, 1);      // negative
      },
      parseFirstCtu, "delta QP -132 out of range" },
    { "Exp-Golomb prefix of 32 ones", [](CtuReaderFixture&) {},
      [](CtuReaderFixture& f) { f.bypass(0xFFFFFFFFu, 32); }, [](CtuReaderFixture& f) { f.reader.exp_golomb_eqprob(0); },
      "Exp-Golomb code too long" },
    { "chroma QP of a separate tree without its co-located luma CU",
      [](CtuReaderFixture& f) {
        dualTree(f);
        f.ps.pps->cu_qp_delta_enabled_flag = true;
      },
      [](CtuReaderFixture& f) { f.bin(Cfg::SplitFlag, 0, 0); }, parseChromaTreeFirst, "colLumaCU shall exist" },
    { "chroma candidate mode without its co-located luma unit", dualTree,
      [](CtuReaderFixture& f) {
        f.bin(Cfg::SplitFlag, 0, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 1);
        f.bypass(0, 2);
      },
      parseChromaTreeFirst, "colocated luma unit shall exist" },
    { "transform skip on a 64x64 block, beyond the sub-block grid of the scan",
      [](CtuReaderFixture& f) {
        f.ps.sps->sps_transform_skip_enabled_flag          = true;
        f.ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 6;
      },
      [](CtuReaderFixture& f) {
        f.bin(Cfg::SplitFlag, 0, 0);
        f.bin(Cfg::IntraLumaMpmFlag, 0, 1);
        f.bin(Cfg::IntraLumaPlanarFlag, 1, 0);
        f.bin(Cfg::IntraChromaPredMode, 0, 0);
        f.bin(Cfg::QtCbf[1], 0, 0);
        f.bin(Cfg::QtCbf[2], 0, 0);
        f.bin(Cfg::QtCbf[0], 0, 1);
        f.bin(Cfg::MTSIndex, 6, 1);
      },
      parseFirstCtu, "Transform-skip block of 64x64 not supported" },
    { "an inter CU with a vector difference of 2^17", [](CtuReaderFixture&) {},
      [](CtuReaderFixture& f) {
        f.slice.setSliceType(P_SLICE);
        // Resets the encoder's contexts for a P slice, so its bins start from the same states as
        // the reader's.
        f.enc.reset(f.slice.getSliceQp(), int(P_SLICE));
        f.bin(Cfg::SplitFlag, 0, 0);
        f.bin(Cfg::SkipFlag, 0, 0);
        f.bin(Cfg::PredMode, 0, 0);
        f.bin(Cfg::MergeFlag, 0, 0);
        // 131072 lies outside the MVD range the reader accepts.
        writeMvd(f.enc, Mv(131072, 0));
      },
      parseFirstCtu, "Illegal MVD value" },
    { "a palette CU of 32 entries", [](CtuReaderFixture& f) { f.ps.sps->sps_palette_enabled_flag = true; },
      [](CtuReaderFixture& f) {
        // Clears the palette predictor before the palette CU is read.
        f.cs().resetPrevPLT(f.cs().palettePredictor);
        f.bin(Cfg::SplitFlag, 0, 0);
        f.bin(Cfg::PLTFlag, 0, 1);
        writeExpGolomb(f.enc, 32, 0);
      },
      parseFirstCtu, "Palette of 32 entries exceeds 31" },
    { "trailing byte 0x80 after the slice", [](CtuReaderFixture&) {}, [](CtuReaderFixture&) {},
      [](CtuReaderFixture& f) {
        EXPECT_TRUE(f.reader.terminating_bit());
        // Appends a byte after the terminated slice for remaining_bytes(false) to inspect.
        f.in.getFifo().push_back(0x80);
        f.reader.remaining_bytes(false);
      },
      "Trailing byte should be '0', but has a value of 80\n" },
    { "a byte left after a substream", [](CtuReaderFixture&) {}, [](CtuReaderFixture&) {},
      [](CtuReaderFixture& f) {
        EXPECT_TRUE(f.reader.terminating_bit());
        f.in.getFifo().push_back(0);
        f.reader.remaining_bytes(true);
      },
      "Bits left when not supposed" },
  };
  for (const BadStream& c: cases)
  {
    CtuReaderFixture f(CHROMA_420, 64, 64, 64);
    c.configure(f);
    f.activate();
    c.write(f);
    // exceptionText runs the lambda and returns the text of the exception it raises.
    const std::string message = exceptionText([&] {
      f.startReading();
      c.read(f);
    });
    // Rethrows the captured text so raisesCheck can match it against the expected message.
    EXPECT_TRUE(raisesCheck([&] { throw Exception(message); }, c.text)) << c.name << ": " << message;
    // Every message must begin with the ERROR header that names the function.
    EXPECT_EQ(message.find("\nERROR: In function \""), 0u) << c.name;
  }
}

struct RandomConfig
{
  const char*  name;
  ChromaFormat fmt;
  int          width;
  int          height;
  int          ctuSize;
  SliceType    sliceType;
  bool         dualTree;
};

// Random slice data under every tool: each CTU parses or ends in an
// Exception, never in a crash, a hang or an access out of bounds.
TEST(CABACReaderErrors, RandomSliceDataParsesOrRaises)
{
  const RandomConfig configs[] = {
    { "4:2:0 single tree, CTU 64, picture edge inside a CTU", CHROMA_420, 200, 72, 64, I_SLICE, false },
    { "4:2:0 dual tree, CTU 128, implicit splits", CHROMA_420, 200, 136, 128, I_SLICE, true },
    { "4:0:0 dual tree, CTU 128", CHROMA_400, 136, 136, 128, I_SLICE, true },
    { "4:2:2 single tree, CTU 32", CHROMA_422, 72, 40, 32, I_SLICE, false },
    { "4:4:4 dual tree, CTU 64", CHROMA_444, 72, 72, 64, I_SLICE, true },
    { "4:2:0 P slice, CTU 64", CHROMA_420, 136, 72, 64, P_SLICE, false },
  };
  // One generator with a fixed seed serves all configs and iterations, so each iteration gets
  // different bytes but the whole test repeats exactly.
  std::mt19937 rng(12);
  for (const RandomConfig& c: configs)
  {
    // seed only selects the transform-skip size and the quantisation mode; the bytes come from
    // rng.
    for (int seed = 0; seed < 40; seed++)
    {
      CtuReaderFixture f(c.fmt, c.width, c.height, c.ctuSize);
      SPS&             sps = *f.ps.sps;
      PPS&             pps = *f.ps.pps;
      sps.qtbtt_dual_tree_intra_flag = c.dualTree;
      for (int i = 0; i < 3; i++)
      {
        sps.m_minQtSize[i]  = 8;
        sps.m_maxMttDepth[i] = 3;
        sps.m_maxBtSize[i]  = 64;
        sps.m_maxTtSize[i]  = 32;
      }
      sps.sps_sao_enabled_flag = sps.sps_alf_enabled_flag = true;
      sps.sps_mip_enabled_flag = sps.sps_isp_enabled_flag = sps.sps_lfnst_enabled_flag = true;
      sps.sps_mts_enabled_flag = sps.sps_explicit_mts_intra_enabled_flag = true;
      sps.sps_transform_skip_enabled_flag = sps.sps_bdpcm_enabled_flag = true;
      sps.sps_joint_cbcr_enabled_flag = sps.sps_cclm_enabled_flag = sps.sps_sbt_enabled_flag = true;
      sps.pcm_enabled_flag  = true;
      sps.m_pcmLog2MinSize  = 3;
      sps.m_pcmLog2MaxSize  = 5;
      pps.cu_qp_delta_enabled_flag = true;
      pps.cu_qp_delta_subdiv       = 2;
      pps.rangeExtension.chromaQpOffsetListLen = 4;
      // The maximum transform-skip size cycles through 8, 16 and 32 (log2 3 to 5).
      pps.rangeExtension.log2MaxTransformSkipBlockSize = 3 + seed % 3;
      f.alfAps[0] = std::make_shared<APS>();
      f.alfAps[0]->getAlfAPSParam().numAlternativesChroma = 4;
      f.activate(c.sliceType);
      f.slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
      f.slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, true);
      for (int k = 0; k < 3; k++)
      {
        f.slice.setTileGroupAlfEnabledFlag(ComponentID(k), true);
      }
      f.slice.setTileGroupNumAps(3);
      f.slice.setTileGroupApsIdChroma(0);
      f.slice.setUseChromaQpAdj(true);
      // Even iterations use dependent quantisation, odd ones use sign hiding.
      f.slice.setDepQuantEnabledFlag(seed % 2 == 0);
      f.slice.setSignDataHidingEnabledFlag(seed % 2 == 1);

      std::vector<uint8_t>& bytes = f.in.getFifo();
      bytes.resize(2000);
      for (uint8_t& b: bytes)
      {
        b = uint8_t(rng());
      }
      // The random bytes take the place of written bins, so the reader is initialised directly
      // rather than through startReading.
      f.reader.initBitstream(&f.in);
      f.reader.initCtxModels(f.slice);
      int            qps[2] = { 32, 32 };
      const unsigned numCtus = f.ps.pps->pcv->sizeInCtus;
      try
      {
        // Parses CTUs until one ends the slice or the picture's CTUs run out.
        for (unsigned addr = 0; addr < numCtus && !f.parseCtu(addr, qps); addr++)
        {
        }
      }
      catch (const Exception&)
      {
      }
      // The bound is one CU per 4x4 luma area, doubled to allow for a separate chroma tree.
      EXPECT_LE(f.cs().cus.size(), size_t(c.width * c.height / 16 * 2)) << c.name << ", seed " << seed;
    }
  }
}
}   // namespace
