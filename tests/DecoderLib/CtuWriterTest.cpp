// The test writer of the CTU syntax on its own: its bins read back with the
// bin decoder in the order and with the contexts the syntax prescribes, and
// the worked values of the intra mode lists and the residual binarisation.

#include "DecoderLib/BinDecoder.h"

#include "CommonLib/UnitTools.h"
#include "support/CtuStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// One expected bin: context coded (ctx >= 0), bypass (-1) or terminating (-2).
struct Bin
{
  int         ctx;
  unsigned    value;
  const char* what;
};

// Sentinels kept in Bin::ctx; expectBins takes any value of zero or more as a context index
// instead.
const int BYPASS = -1;
const int TRM    = -2;

// Decodes the bytes with a fresh bin decoder and compares each decoded bin with the list in order,
// choosing the context, bypass or terminating engine from ctx. Only the listed bins are read, so a
// list may pin just a prefix of the stream. ASSERT_EQ stops at the first mismatch, since every
// later bin would come from a desynchronised engine.
void expectBins(const std::vector<uint8_t>& bytes, int qp, const std::vector<Bin>& bins)
{
  InputBitstream bitstream;
  bitstream.getFifo() = bytes;
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&bitstream);
  decoder.reset(qp, I_SLICE);
  for (size_t i = 0; i < bins.size(); i++)
  {
    const Bin& b = bins[i];
    const unsigned v = b.ctx >= 0 ? decoder.decodeBin(unsigned(b.ctx)) : b.ctx == BYPASS ? decoder.decodeBinEP()
                                                                                      : decoder.decodeBinTrm();
    ASSERT_EQ(v, b.value) << "bin " << i << ": " << b.what;
  }
}

struct IntraSlice
{
  CtuParams ps;
  Slice     slice;

  IntraSlice(ChromaFormat fmt, int width, int height, int ctuSize) : ps(fmt, width, height, ctuSize)
  {
    slice.setSPS(ps.sps);
    slice.setPPS(ps.pps);
    slice.setSliceType(I_SLICE);
    slice.setSliceQp(32);
  }

  // Each CTU gets the next address in order and only the first opens a substream, so a one-slice
  // write is expected to come back as one byte vector.
  std::vector<std::vector<uint8_t>> write(const std::vector<CtuDecision>& ctus, CtuStreamWriter& writer)
  {
    SliceCtus s;
    s.slice = &slice;
    for (unsigned i = 0; i < ctus.size(); i++)
    {
      s.ctuAddrs.push_back(i);
      s.newSubstream.push_back(i == 0);
    }
    s.decisions = ctus;
    return writer.writeSlice(s);
  }
};

// Direction 0, which the tests read back as the planar mode.
CuDecision planarCu()
{
  CuDecision cu;
  cu.lumaDir = 0;
  return cu;
}
}   // namespace

TEST(CtuWriter, QuadTreeOfPlanarUnitsReadsBackBinByBin)
{
  IntraSlice      t(CHROMA_420, 64, 64, 64);
  CtuStreamWriter writer(t.ps);
  CtuDecision     ctu;
  // Split decisions in depth-first order: a quad split at the root, then one don't-split for each
  // of the four 32x32 quadrants, each holding one planar unit.
  ctu.splits = { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT };
  ctu.cus.assign(4, planarCu());
  const auto streams = t.write({ ctu }, writer);
  ASSERT_EQ(streams.size(), 1u);

  // 64x64 with every split allowed: n = 2 + 4, so the split context is 6.
  std::vector<Bin> bins = { { Ctx::SplitFlag(6), 1, "split" }, { Ctx::SplitQtFlag(0), 1, "quad" } };
  for (int i = 0; i < 4; i++)
  {
    // Neighbours of the same size add nothing to the split context.
    bins.push_back({ Ctx::SplitFlag(6), 0, "no split" });
    // The upper two quadrants lie on the CTU's top row, where the reference line index is not
    // coded; the lower two at y = 32 code it.
    if (i >= 2)
    {
      bins.push_back({ Ctx::MultiRefLineIdx(0), 0, "reference line 0" });
    }
    bins.push_back({ Ctx::IntraLumaMpmFlag(0), 1, "mpm" });
    bins.push_back({ Ctx::IntraLumaPlanarFlag(1), 0, "planar" });
    bins.push_back({ Ctx::IntraChromaPredMode(0), 0, "DM" });
    // The chroma cbfs come before the luma cbf; all three are zero, so no residual bins follow.
    bins.push_back({ Ctx::QtCbf[COMPONENT_Cb](0), 0, "cbf Cb" });
    bins.push_back({ Ctx::QtCbf[COMPONENT_Cr](0), 0, "cbf Cr" });
    bins.push_back({ Ctx::QtCbf[COMPONENT_Y](0), 0, "cbf Y" });
  }
  // A terminating bin of 1 after the only CTU ends the slice.
  bins.push_back({ TRM, 1, "end of slice" });
  expectBins(streams[0], 32, bins);

  // The writer keeps the structure it coded, with its units in coding order, so the fourth is the
  // bottom-right quadrant one quadtree level down.
  const CodingStructure& cs = writer.picture().cs();
  ASSERT_EQ(cs.cus.size(), 4u);
  EXPECT_EQ(cs.cus[3]->lumaPos(), Position(32, 32));
  EXPECT_EQ(cs.cus[3]->qtDepth, 1);
}

namespace
{
// A picture whose structure holds hand-placed intra units.
struct UnitPicture
{
  CtuParams  ps;
  Slice      slice;
  CtuPicture picture;

  // The comma expression runs finishSlice before picture is built from ps; members are initialised
  // in declaration order, so ps and slice already exist at that point.
  UnitPicture(int width, int height) : ps(CHROMA_420, width, height, 64), picture((finishSlice(), ps))
  {
    picture.useSlice(slice);
  }

  void finishSlice()
  {
    slice.setSPS(ps.sps);
    slice.setPPS(ps.pps);
    slice.setSliceType(I_SLICE);
    slice.setSliceQp(32);
  }

  // Adds a luma coding unit with one prediction unit over the area, intra and optionally MIP, and
  // returns the prediction unit so that a caller may use it as the current unit.
  PredictionUnit& add(const Area& area, uint32_t lumaDir, bool mip = false)
  {
    CodingStructure& cs = picture.cs();
    CodingUnit&      cu = cs.addCU(UnitArea(CHROMA_420, area), CHANNEL_TYPE_LUMA);
    cu.slice            = &slice;
    cu.predMode         = MODE_INTRA;
    cu.mipFlag          = mip;
    PredictionUnit& pu  = cs.addPU(cu, CHANNEL_TYPE_LUMA);
    pu.intraDir[CHANNEL_TYPE_LUMA] = lumaDir;
    return pu;
  }
};

const uint32_t NONE = 1000;   // no neighbour unit
}   // namespace

TEST(CtuWriter, MostProbableModesOfTheWorkedNeighbourPairs)
{
  struct Case
  {
    uint32_t left, above;
    uint32_t mpm[6];
  } cases[] = {
    { NONE, NONE, { 0, 1, 50, 18, 46, 54 } }, { 50, 50, { 0, 50, 49, 51, 48, 52 } },
    { 2, 2, { 0, 2, 65, 3, 64, 4 } },         { 18, 50, { 0, 18, 50, 17, 19, 49 } },
    { 2, 66, { 0, 2, 66, 3, 65, 4 } },        { 30, 31, { 0, 30, 31, 29, 32, 28 } },
    { 30, 32, { 0, 30, 32, 31, 29, 33 } },    { 0, 34, { 0, 34, 33, 35, 32, 36 } },
    { 1, 0, { 0, 1, 50, 18, 46, 54 } },
  };
  // Left neighbours sit at (0, 8) and above neighbours at (8, 0), next to the current 8x8 unit at
  // (8, 8). For 50 and 50 the list is planar, then 50, 49, 51, 48, 52: the mode and its neighbours
  // at distances 1 and 2. For 2 and 2 the lower ones wrap round to 65 and 64.
  for (const Case& c: cases)
  {
    // A fresh picture per case, so no neighbour of an earlier case remains.
    UnitPicture t(64, 64);
    if (c.left != NONE)
    {
      t.add(Area(0, 8, 8, 8), c.left);
    }
    if (c.above != NONE)
    {
      t.add(Area(8, 0, 8, 8), c.above);
    }
    uint32_t mpm[6];
    WriterIntraModes::mostProbableModes(t.add(Area(8, 8, 8, 8), 0), mpm);
    EXPECT_EQ(std::vector<uint32_t>(mpm, mpm + 6), std::vector<uint32_t>(c.mpm, c.mpm + 6))
      << "left " << c.left << " above " << c.above;
  }
}

TEST(CtuWriter, AboveNeighbourInTheCtuRowAboveCountsAsPlanarAndMipAsPlanar)
{
  // A picture two CTUs high, so the current unit at (8, 64) opens the second CTU row.
  UnitPicture t(64, 128);
  // The left neighbour is MIP with mode 34, and the above neighbour at (8, 56) lies in the CTU row
  // above; both count as planar, which leaves the default list of the neighbourless case.
  t.add(Area(0, 64, 8, 8), 34, true);
  t.add(Area(8, 56, 8, 8), 50);
  uint32_t mpm[6];
  WriterIntraModes::mostProbableModes(t.add(Area(8, 64, 8, 8), 0), mpm);
  EXPECT_EQ(std::vector<uint32_t>(mpm, mpm + 6), std::vector<uint32_t>({ 0, 1, 50, 18, 46, 54 }));
}

TEST(CtuWriter, ResidualBinarisationTables)
{
  using namespace ResidualBinarisation;
  EXPECT_EQ(groupIdx(0), 0u);
  EXPECT_EQ(groupIdx(15), 7u);
  EXPECT_EQ(groupIdx(31), 9u);
  EXPECT_EQ(minInGroup(9), 24u);
  EXPECT_EQ(riceParam(6), 0u);
  EXPECT_EQ(riceParam(7), 1u);
  EXPECT_EQ(riceParam(27), 2u);
  EXPECT_EQ(riceParam(31), 3u);
  EXPECT_EQ(pos0(0, 5), 1u);
  EXPECT_EQ(pos0(2, 31), 16u);
  // 8x8: sub-blocks (0,0), (0,1), (1,0), (1,1); inside each the diagonals
  // from their bottom-left ends.
  const std::vector<uint32_t> scan = groupedDiagScan(8, 8, 2, 2);
  ASSERT_EQ(scan.size(), 64u);
  // Inside the first sub-block the diagonals run from their bottom-left ends: raster 0, then 8
  // (below it) and 1, then 16.
  EXPECT_EQ(std::vector<uint32_t>(scan.begin(), scan.begin() + 4), std::vector<uint32_t>({ 0, 8, 1, 16 }));
  // Scan position 16 opens the second sub-block at raster 32, the one below the first, and
  // position 32 opens the third at raster 4, to the right of the first.
  EXPECT_EQ(scan[16], 32u);
  EXPECT_EQ(scan[32], 4u);
  // Only the top-left 32x32 region of a 64x64 block is scanned.
  const std::vector<uint32_t> big = groupedDiagScan(64, 64, 2, 2);
  ASSERT_EQ(big.size(), 1024u);
  // The last scanned entry is raster 31 * 64 + 31, the bottom-right sample of the top-left 32x32
  // region.
  EXPECT_EQ(big.back(), 31u * 64 + 31);
}

namespace
{
// Writes the luma levels of one 4x4 intra TU with the residual writer alone.
std::vector<uint8_t> writeLumaBlock(UnitPicture& t, const std::vector<TCoeff>& levels, WriterCuState& state,
                                    uint8_t mtsIdx = 0)
{
  CodingStructure& cs = t.picture.cs();
  PredictionUnit&  pu = t.add(Area(0, 0, 4, 4), 0);
  TransformUnit&   tu = cs.addTU(*pu.cu, CHANNEL_TYPE_LUMA);
  tu.mtsIdx           = mtsIdx;
  std::copy(levels.begin(), levels.end(), tu.getCoeffs(COMPONENT_Y).buf);
  OutputBitstream bitstream;
  BinEncoder      bins;
  bins.init(&bitstream);
  bins.reset(32, I_SLICE);
  ResidualWriter writer(bins);
  writer.residual_coding(tu, COMPONENT_Y, state, 0);
  bins.encodeBinTrm(1);
  bins.finishSubstream();
  return bitstream.getFifo();
}
}   // namespace

TEST(CtuWriter, DcOnlyBlockCodesPrefixesGreaterThanOneAndSign)
{
  UnitPicture         t(64, 64);
  std::vector<TCoeff> levels(16, 0);
  levels[0] = -1;
  WriterCuState state;
  // The only level, -1 at the DC, is the last position. Both last prefixes are a single 0, the
  // significance of the last position is not coded, the greater-than-1 flag is 0 and the sign is a
  // bypass 1 for negative.
  expectBins(writeLumaBlock(t, levels, state), 32,
             { { Ctx::LastX[0](0), 0, "last x prefix" },
               { Ctx::LastY[0](0), 0, "last y prefix" },
               { Ctx::GtxFlag[2](0), 0, "greater than 1" },
               { BYPASS, 1, "sign" },
               { TRM, 1, "end" } });
  // The flag stays unset when the last position is the DC.
  EXPECT_FALSE(state.lfnstLastPosSeen);
}

TEST(CtuWriter, SignHidingNeedsFourScanPositionsBetweenFirstAndLast)
{
  struct Case
  {
    const char* name;
    uint32_t    lowPos;   // raster position of the lower scan position
    TCoeff      lowLevel;
    bool        codable;
  } cases[] = {
    // Scan positions 15 (raster 15) and 11 (raster 10): the sign of 11 is
    // hidden and must follow the parity of the sum, 2 here.
    { "hidden and matching", 10, 1, true },
    { "hidden and not matching", 10, -1, false },
    // Scan positions 15 and 14 (raster 14): both signs are coded.
    { "too close", 14, -1, true },
  };
  for (const Case& c: cases)
  {
    UnitPicture t(64, 64);
    t.slice.setSignDataHidingEnabledFlag(true);
    std::vector<TCoeff> levels(16, 0);
    levels[15]       = -1;
    levels[c.lowPos] = c.lowLevel;
    // The writer raises Exception when a hidden sign disagrees with the parity of the sum, and
    // this loop counts that case as not codable.
    bool thrown      = false;
    try
    {
      WriterCuState state;
      writeLumaBlock(t, levels, state);
    }
    catch (const Exception&)
    {
      thrown = true;
    }
    EXPECT_EQ(thrown, !c.codable) << c.name;
  }
}

TEST(CtuWriter, RandomDecisionsCoverThePictureInEveryTreeKind)
{
  struct Case
  {
    const char*  name;
    ChromaFormat fmt;
    int          ctuSize;
    bool         dualTree;
  } cases[] = {
    { "4:2:0 single tree", CHROMA_420, 64, false },
    { "4:2:0 dual tree, 128 CTUs", CHROMA_420, 128, true },
    { "4:2:0 dual tree, 64 CTUs", CHROMA_420, 64, true },
    { "4:0:0", CHROMA_400, 64, false },
  };
  for (const Case& c: cases)
  {
    for (uint32_t seed = 1; seed <= 3; seed++)
    {
      // Neither 64 nor 128 divides 200x136, so the right and bottom CTUs are partial and must
      // still be covered.
      CtuParams ps(c.fmt, 200, 136, c.ctuSize);
      ps.sps->qtbtt_dual_tree_intra_flag = c.dualTree;
      ps.enableIntraTools();
      Slice slice;
      initSlice(slice, ps, I_SLICE, 30, true);
      CtuStreamWriter writer(ps, true);
      const auto      streams = writer.writeSlice(randomSlice(slice, ps, seed, 80));
      ASSERT_EQ(streams.size(), 1u) << c.name;
      CodingStructure& cs = writer.picture().cs();
      // Every 4x4 luma position needs a unit, and for 4:2:0 so does its chroma position at half
      // the coordinates; 4:0:0 has no chroma to check.
      for (PosType y = 0; y < 136; y += 4)
      {
        for (PosType x = 0; x < 200; x += 4)
        {
          ASSERT_NE(cs.getCU(Position(x, y), CHANNEL_TYPE_LUMA), nullptr) << c.name << " seed " << seed;
          if (c.fmt != CHROMA_400)
          {
            ASSERT_NE(cs.getCU(Position(x / 2, y / 2), CHANNEL_TYPE_CHROMA), nullptr) << c.name << " seed " << seed;
          }
        }
      }
    }
  }
}

namespace
{
// One 64x64 CTU of a 64x64 picture, coded as the case's decisions, read
// back bin by bin up to the bins the case pins.
struct PinnedCase
{
  const char*                                      name;
  std::function<void(CtuParams&, Slice&)>          setUp;
  std::function<void(CtuDecision&)>                decide;
  std::vector<Bin>                                 bins;
};

// The split flag context of a 64x64 CTU, 6, as worked out in the quadtree test, together with the
// bins for a unit whose mode is planar or another entry of the list.
const Bin NO_SPLIT_64 = { Ctx::SplitFlag(6), 0, "no split" };
const Bin MPM_FLAG    = { Ctx::IntraLumaMpmFlag(0), 1, "mpm flag" };
const Bin NOT_PLANAR  = { Ctx::IntraLumaPlanarFlag(1), 1, "not planar" };
const Bin PLANAR      = { Ctx::IntraLumaPlanarFlag(1), 0, "planar" };

CuDecision lumaMode(uint32_t dir)
{
  CuDecision cu;
  cu.lumaDir = dir;
  return cu;
}

std::vector<Bin> concat(std::vector<Bin> a, const std::vector<Bin>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Bin> bypassBins(const std::vector<unsigned>& values, const char* what)
{
  std::vector<Bin> bins;
  for (unsigned v: values)
  {
    bins.push_back({ BYPASS, v, what });
  }
  return bins;
}
}   // namespace

TEST(CtuWriter, WorkedValuesOfTheIntraAndCtuSyntax)
{
  const auto none     = [](CtuParams&, Slice&) {};
  // One CTU-sized unit with the given luma mode and no split.
  const auto oneCu    = [](uint32_t dir) { return [dir](CtuDecision& d) { d.cus = { lumaMode(dir) }; }; };
  // Enables ALF in the SPS and for luma in the slice, with the given number of APSs.
  const auto alfSetUp = [](int numAps) {
    return [numAps](CtuParams& ps, Slice& slice) {
      ps.sps->sps_alf_enabled_flag = true;
      slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
      slice.setTileGroupNumAps(numAps);
    };
  };
  // One planar unit with ALF on for luma in the CTU and the given filter set.
  const auto alfSet = [](int set) {
    return [set](CtuDecision& d) {
      d.cus          = { lumaMode(0) };
      d.alfOn[0]     = true;
      d.alfFilterSet = set;
    };
  };
  // The mpm index after the planar flag is truncated unary with at most four bins, so mode 54 at
  // index 5 gives four 1s and no closing 0. A remainder, the mode less the list entries below it
  // (66 - 6 = 60), is truncated binary over 61 values: values below 3 take five bins (0 is 00000),
  // the others value + 3 in six (60 is 111111). Delta QP -7 codes five context prefix bins, then 7
  // - 5 = 2 as the order-0 Exp-Golomb bins 1, 0, 1, then the sign 1.
  const PinnedCase cases[] = {
    // Default list 0, 1, 50, 18, 46, 54.
    { "mpm index 5", none, oneCu(54), concat({ NO_SPLIT_64, MPM_FLAG, NOT_PLANAR }, bypassBins({ 1, 1, 1, 1 }, "index")) },
    { "mpm index 1", none, oneCu(1), concat({ NO_SPLIT_64, MPM_FLAG, NOT_PLANAR }, bypassBins({ 0 }, "index")) },
    { "mpm index 2", none, oneCu(50), concat({ NO_SPLIT_64, MPM_FLAG, NOT_PLANAR }, bypassBins({ 1, 0 }, "index")) },
    { "remainder 0 is mode 2", none, oneCu(2),
      concat({ NO_SPLIT_64, { Ctx::IntraLumaMpmFlag(0), 0, "mpm flag" } }, bypassBins({ 0, 0, 0, 0, 0 }, "r")) },
    { "remainder 60 is mode 66", none, oneCu(66),
      concat({ NO_SPLIT_64, { Ctx::IntraLumaMpmFlag(0), 0, "mpm flag" } }, bypassBins({ 1, 1, 1, 1, 1, 1 }, "r")) },
    { "16x16 MIP mode 10",
      [](CtuParams& ps, Slice&) { ps.sps->sps_mip_enabled_flag = true; },
      [](CtuDecision& d) {
        // Quad splits at the root and at the first 32x32 node, then a don't-split, so the first
        // unit is the 16x16 MIP one; only the bins up to its mode are pinned.
        d.splits = { CU_QUAD_SPLIT, CU_QUAD_SPLIT, CU_DONT_SPLIT };
        CuDecision cu;
        cu.mip     = true;
        cu.lumaDir = 10;
        d.cus      = { cu };
        d.cus.resize(7, lumaMode(0));
      },
      concat({ { Ctx::SplitFlag(6), 1, "split" }, { Ctx::SplitQtFlag(0), 1, "quad" }, { Ctx::SplitFlag(6), 1, "split" },
               { Ctx::SplitQtFlag(0), 1, "quad at depth 1" }, { Ctx::SplitFlag(6), 0, "no split" },
               { Ctx::MipFlag(0), 1, "mip" } },
             bypassBins({ 1, 1, 1, 1 }, "mip mode")) },
    { "delta QP 7",
      [](CtuParams& ps, Slice&) { ps.pps->cu_qp_delta_enabled_flag = true; },
      [](CtuDecision& d) {
        CuDecision cu = lumaMode(0);
        TuDecision tu;
        tu.cbf[0] = true;
        // A 64x64 luma level plane with a single 1 at the DC, so the luma cbf is 1 and the delta
        // QP gets coded.
        tu.levels[0].assign(64 * 64, 0);
        tu.levels[0][0] = 1;
        tu.deltaQp      = -7;
        cu.tus          = { tu };
        d.cus           = { cu };
      },
      concat({ NO_SPLIT_64, MPM_FLAG, PLANAR, { Ctx::IntraChromaPredMode(0), 0, "DM" },
               { Ctx::QtCbf[1](0), 0, "cbf Cb" }, { Ctx::QtCbf[2](0), 0, "cbf Cr" }, { Ctx::QtCbf[0](0), 1, "cbf Y" },
               { Ctx::DeltaQP(0), 1, "delta" }, { Ctx::DeltaQP(1), 1, "delta" }, { Ctx::DeltaQP(1), 1, "delta" },
               { Ctx::DeltaQP(1), 1, "delta" }, { Ctx::DeltaQP(1), 1, "delta" } },
             bypassBins({ 1, 0, 1, 1 }, "suffix and sign")) },
    { "third CCLM mode",
      [](CtuParams& ps, Slice&) { ps.sps->sps_cclm_enabled_flag = true; },
      [](CtuDecision& d) {
        d.cus              = { lumaMode(0) };
        d.cus[0].chromaDir = 69;
      },
      { NO_SPLIT_64, MPM_FLAG, PLANAR, { Ctx::CclmModeFlag(0), 1, "cclm" }, { Ctx::IntraChromaPredMode(0), 1, "not LM" },
        { BYPASS, 1, "third" } } },
    { "one ALF APS: fixed set after the latest-filter bin", alfSetUp(1), alfSet(9),
      concat({ { Ctx::ctbAlfFlag(0), 1, "alf" }, { Ctx::AlfUseLatestFilt(0), 0, "latest" } },
             bypassBins({ 1, 0, 0, 1 }, "fixed set")) },
    { "two ALF APSs: temporal set 17 without further bins", alfSetUp(2), alfSet(17),
      { { Ctx::ctbAlfFlag(0), 1, "alf" }, { Ctx::AlfUseLatestFilt(0), 0, "latest" },
        { Ctx::AlfUseTemporalFilt(0), 1, "temporal" }, NO_SPLIT_64 } },
    { "three ALF APSs: one bypass bin for the temporal set", alfSetUp(3), alfSet(18),
      { { Ctx::ctbAlfFlag(0), 1, "alf" }, { Ctx::AlfUseLatestFilt(0), 0, "latest" },
        { Ctx::AlfUseTemporalFilt(0), 1, "temporal" }, { BYPASS, 1, "t" }, NO_SPLIT_64 } },
  };
  // The ALF bins of a CTU come before its coding tree, so the two- and three-APS cases end on the
  // root's split flag. With one APS, fixed set 9 follows the latest-filter bin as the four bypass
  // bins 1001.
  for (const PinnedCase& c: cases)
  {
    SCOPED_TRACE(c.name);
    IntraSlice t(CHROMA_420, 64, 64, 64);
    // setUp changes the parameter sets before finish, so whatever finish derives includes those
    // changes; the writer is built only afterwards.
    c.setUp(t.ps, t.slice);
    t.ps.finish();
    CtuStreamWriter writer(t.ps);
    CtuDecision     ctu;
    c.decide(ctu);
    const auto streams = t.write({ ctu }, writer);
    expectBins(streams[0], 32, c.bins);
  }
}

TEST(CtuWriter, SaoBandOffsetsWrapAroundTheBands)
{
  IntraSlice t(CHROMA_420, 64, 64, 64);
  t.ps.sps->sps_sao_enabled_flag = true;
  t.slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, true);
  CtuStreamWriter writer(t.ps);
  CtuDecision     ctu;
  ctu.cus                      = { lumaMode(0) };
  // Type 1 is band offset: the context-coded on bin, then a bypass 0 that selects band.
  ctu.sao.comp[0].typeIdc      = 1;
  ctu.sao.comp[0].bandPos      = 30;
  // Magnitudes 1, 2 and 3 are unary with closing 0s, and 7 is seven 1s without one, the largest
  // magnitude here. Then come the signs of the four non-zero offsets, 0 1 0 1, and band position
  // 30 in five bins, 11110.
  const int offsets[4]         = { 1, -2, 3, -7 };
  std::copy(offsets, offsets + 4, ctu.sao.comp[0].offsets);
  const auto streams = t.write({ ctu }, writer);
  expectBins(streams[0], 32,
             concat(concat({ { Ctx::SaoTypeIdx(0), 1, "on" }, { BYPASS, 0, "band" } },
                           bypassBins({ 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1 }, "offsets")),
                    bypassBins({ 0, 1, 0, 1, 1, 1, 1, 1, 0 }, "signs and band position 30")));
  // The picture's SAO parameters keep the offsets at the band indices from the band position on,
  // wrapping past band 31 to 0 and 1.
  const SAOOffset& o = writer.picture().pic.saoParams[0][0].offsetParam[0];
  EXPECT_EQ(o.mode, 1);
  EXPECT_EQ(o.type, 4);
  EXPECT_EQ(o.auxInfo, 30);
  EXPECT_EQ(std::vector<int>({ o.offsets[30], o.offsets[31], o.offsets[0], o.offsets[1] }),
            std::vector<int>({ 1, -2, 3, -7 }));
}

TEST(CtuWriter, TransformSkipLevelsAreCodedAgainstTheLargerNeighbour)
{
  UnitPicture t(64, 64);
  t.ps.sps->sps_transform_skip_enabled_flag = true;
  // Raster 0 is 3; raster 4 (below it) is 2 and raster 1 (right of it) 3,
  // both next to a neighbour of 3: coded as 3 and as 1.
  std::vector<TCoeff> levels(16, 0);
  levels[0] = 3;
  levels[4] = 2;
  levels[1] = -3;
  WriterCuState state;
  // mtsIdx 1 makes the unit transform skip, with its first bin coded in MTSIndex context 6. Only
  // the bins up to the third position's greater-than-1 flag are pinned.
  expectBins(writeLumaBlock(t, levels, state, 1), 32,
             { { Ctx::MTSIndex(6), 1, "transform skip" },
               { Ctx::TsSigFlag(0), 1, "significant (0, 0)" },
               { Ctx::TsResidualSign(0), 0, "sign" },
               { Ctx::TsLrg1Flag(0), 1, "greater than 1" },
               { Ctx::TsParFlag(0), 1, "parity: 3" },
               { Ctx::TsSigFlag(1), 1, "significant (0, 1)" },
               { Ctx::TsResidualSign(1), 0, "sign next to a positive level" },
               { Ctx::TsLrg1Flag(1), 1, "greater than 1" },
               { Ctx::TsParFlag(0), 1, "parity: 2 next to 3 is coded as 3" },
               { Ctx::TsSigFlag(1), 1, "significant (1, 0)" },
               { Ctx::TsResidualSign(1), 1, "negative" },
               { Ctx::TsLrg1Flag(1), 0, "3 next to 3 is coded as 1" } });
}

TEST(CtuWriter, DependentQuantisationStateChoosesTheSignificanceContextSet)
{
  // A level 1 at the last position (0, 1) moves the state from 0 to 2: the
  // DC's significance comes from the second set, offset 1 + 4 + 4 for a
  // template sum of 1 on the first diagonal.
  UnitPicture t(64, 64);
  t.slice.setDepQuantEnabledFlag(true);
  std::vector<TCoeff> levels(16, 0);
  // Raster 4 is column 0, row 1: the last x prefix is 0, and the last y prefix is 1 then 0 for y =
  // 1.
  levels[4] = 1;
  WriterCuState state;
  expectBins(writeLumaBlock(t, levels, state), 32,
             { { Ctx::LastX[0](0), 0, "last x prefix" },
               { Ctx::LastY[0](0), 1, "last y prefix" },
               { Ctx::LastY[0](1), 0, "last y prefix end" },
               { Ctx::GtxFlag[2](0), 0, "greater than 1" },
               { Ctx::SigFlag[2](9), 0, "DC not significant, state 2" },
               { BYPASS, 0, "sign" } });
  // A last position past the DC sets the flag.
  EXPECT_TRUE(state.lfnstLastPosSeen);
}
