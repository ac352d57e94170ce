/*
 * Checks luma mapping with chroma scaling tables. A slice model of per-bin code word deltas is
 * built into forward and inverse lookup tables, per-bin scales, pivots and a chroma scale table,
 * and queries then map values to bins and bins to chroma scales. The helper build fixes the call
 * order: create tables for a bit depth, set the model, then construct; constructing before
 * creating is refused. A scene fixture places luma coding units in a structure so the chroma scale
 * can come from neighbouring reconstructed luma, which is cached per unit until a reset.
 */
#include "CommonLib/Reshape.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <numeric>

namespace {
// Builds an enabled model with its present flag set over bins minBin..maxBin; bins left out of
// deltas keep the default-constructed delta, which the identity test shows gives 64 code words per
// bin.
SliceReshapeInfo model(unsigned minBin, unsigned maxBin, const std::map<int, int>& deltas)
{
  SliceReshapeInfo info;
  info.enabled      = true;
  info.modelPresent = true;
  info.minBinIdx    = minBin;
  info.maxBinIdx    = maxBin;
  for (const auto& d: deltas)
  {
    info.binCodewordDelta[d.first] = d.second;
  }
  return info;
}

// Bins 0 and 1 trade 32 code words, bin 8 doubles and bins 9 and 10 halve.
SliceReshapeInfo unevenModel() { return model(0, 15, { { 0, 32 }, { 1, -32 }, { 8, 64 }, { 9, -32 }, { 10, -32 } }); }

// Creates, sets and constructs in this order; calling it again on the same object rebuilds it for
// the new depth.
void build(Reshape& r, int bitDepth, const SliceReshapeInfo& info)
{
  r.createDec(bitDepth);
  r.setSliceReshapeModelInfo(info);
  r.constructReshaper();
}
}   // namespace

TEST(Reshape, IdentityModelGivesIdentityTables)
{
  Reshape r;
  // At 10 bits the 16 bins get 1024 / 16 = 64 code words each, so both lookup tables are the
  // identity.
  build(r, 10, model(0, 15, {}));
  ASSERT_EQ(r.getFwdLUT().size(), 1024u);
  for (int x = 0; x < 1024; x++)
  {
    ASSERT_EQ(r.getFwdLUT()[size_t(x)], x) << x;
    ASSERT_EQ(r.getInvLUT()[size_t(x)], x) << x;
  }
  for (int i = 0; i < 16; i++)
  {
    // 2048 is the unit scale: a bin of 64 code words gives 64 * 2048 / 64 = 2048 forward and
    // inverse.
    EXPECT_EQ(r.getForwardScales()[size_t(i)], 2048) << i;
    EXPECT_EQ(r.getInverseScales()[size_t(i)], 2048) << i;
    EXPECT_EQ(r.getChromaScaleLUT()[size_t(i)], 2048) << i;
    EXPECT_EQ(r.getBinCodeWords()[size_t(i)], 64) << i;
  }
  for (int i = 0; i <= 16; i++)
  {
    // Pivots are cumulative: pivot i is the sum of the code words of all bins below i.
    EXPECT_EQ(r.getInputPivots()[size_t(i)], 64 * i) << i;
    EXPECT_EQ(r.getMappedPivots()[size_t(i)], 64 * i) << i;
  }
}

TEST(Reshape, TablesOfGivenModels)
{
  Reshape partial;
  // Bins 0, 1 and 13 to 15 get no code words; the 11 coded bins of 64 each cover mapped values
  // below 704.
  build(partial, 10, model(2, 12, {}));
  Reshape uneven;
  build(uneven, 10, unevenModel());
  const struct
  {
    const char* name;
    Reshape&    r;
    int         x;
    int         fwd, inv;
  } lutCases[] = {
    { "below the first coded bin", partial, 100, 0, 228 },
    { "first coded bin", partial, 191, 63, 319 },
    { "last coded bin", partial, 703, 575, 831 },
    { "beyond the last coded bin", partial, 704, 576, 832 },
    { "top of the range", partial, 1023, 704, 832 },
    { "wide bin 0", uneven, 32, 48, 21 },
    { "narrow bin 1", uneven, 100, 114, 72 },
    { "bin 8 doubled", uneven, 544, 576, 528 },
    { "inverse of a forward value", uneven, 48, 72, 32 },
    { "inverse into bin 8", uneven, 576, 640, 544 },
  };
  // Value 100 sits in uncoded bin 1 and maps forward to 0; mapped 100 maps back to 128 + 100 =
  // 228, because coded input starts at bin 2's pivot 128 and the slope is one.
  for (const auto& c: lutCases)
  {
    EXPECT_EQ(c.r.getFwdLUT()[size_t(c.x)], c.fwd) << c.name;
    EXPECT_EQ(c.r.getInvLUT()[size_t(c.x)], c.inv) << c.name;
  }
  // Chroma scale is 64 * 2048 divided by a bin's code words: bin 0 with 96 gives 1365, bins 1, 9
  // and 10 with 32 give 4096, and bin 8 with 128 gives 1024.
  const std::vector<int> unevenChroma
      = { 1365, 4096, 2048, 2048, 2048, 2048, 2048, 2048, 1024, 4096, 4096, 2048, 2048, 2048, 2048, 2048 };
  EXPECT_EQ(uneven.getChromaScaleLUT(), unevenChroma);
  EXPECT_EQ(uneven.getForwardScales()[0], 3072);
  EXPECT_EQ(uneven.getForwardScales()[1], 1024);
  EXPECT_EQ(uneven.getInverseScales()[0], 1365);
  // Mapped pivot 9 sums bins 0 to 8: 96 + 32 + 6 * 64 + 128 = 640.
  EXPECT_EQ(uneven.getMappedPivots()[9], 640);
  const std::vector<int> partialChroma
      = { 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048 };
  // Bins with no code words keep the unit chroma scale 2048, while their inverse scale is 0.
  EXPECT_EQ(partial.getChromaScaleLUT(), partialChroma);
  EXPECT_EQ(partial.getBinCodeWords()[1], 0);
  EXPECT_EQ(partial.getBinCodeWords()[13], 0);
  EXPECT_EQ(partial.getInverseScales()[13], 0);

  const struct
  {
    int value, bin;
  } bins[] = { { 0, 0 }, { 95, 0 }, { 96, 1 }, { 512, 8 }, { 639, 8 }, { 640, 9 }, { 1023, 15 }, { 5000, 15 } };
  // The bin is found by mapped pivot: 95 is under pivot 1 at 96, 640 starts bin 9, and values past
  // 1023 land in bin 15.
  for (const auto& b: bins)
  {
    EXPECT_EQ(uneven.getPWLIdxInv(b.value), b.bin) << b.value;
  }
  // 900 lies above the coded mapped range, which ends below 704, and gets bin 13, one past the
  // last coded bin.
  EXPECT_EQ(partial.getPWLIdxInv(900), 13) << "past the last coded bin";
  EXPECT_EQ(uneven.calculateChromaAdj(-5), 1365) << "clipped to 0";
  // 600 falls in bin 8 (mapped 512 to 639), whose chroma scale is 1024.
  EXPECT_EQ(uneven.calculateChromaAdj(600), 1024);
}

TEST(Reshape, TablesFollowALaterDeeperBitDepth)
{
  Reshape r;
  build(r, 8, model(0, 15, {}));
  EXPECT_EQ(r.getFwdLUT().size(), 256u);
  // Rebuilding the same object at 10 bits after 8 resizes the tables from 256 to 1024 entries.
  build(r, 10, model(0, 15, {}));
  ASSERT_EQ(r.getFwdLUT().size(), 1024u);
  ASSERT_EQ(r.getInvLUT().size(), 1024u);
  EXPECT_EQ(r.getFwdLUT()[1023], 1023);
  EXPECT_EQ(r.getInvLUT()[700], 700);
  EXPECT_EQ(r.getInputPivots()[16], 1024);
  // A depth of 17 bits is refused at creation.
  EXPECT_TRUE(raisesCheck([&] { r.createDec(17); }, "Unsupported luma bit depth 17 for LMCS"));
}

TEST(Reshape, HostileModelsAreRefused)
{
  {
    Reshape r;
    EXPECT_TRUE(raisesCheck(
        [&] {
          // Bin 0 gets 64 - 65 = -1 code words, stored as 65535 in 16 bits, so the running sum
          // already passes the 1024 values.
          build(r, 10, model(0, 15, { { 0, -65 } }));
        },
        "LMCS model: the code words up to bin 0 sum to 65535, beyond the sample range"));
  }
  {
    Reshape r;
    EXPECT_TRUE(raisesCheck(
        [&] {
          // At 16 bits each bin has 65536 / 16 = 4096 code words; this delta leaves bin 15 with a
          // single code word.
          build(r, 16, model(15, 15, { { 15, 1 - 4096 } }));
        },
        "LMCS model: the slope of bin 15 overflows the mapping"));
  }
  {
    // A delta beyond any code word count keeps only its low 16 bits, as the tables store them.
    Reshape r;
    build(r, 10, model(3, 3, { { 3, INT_MAX } }));
    // 64 plus INT_MAX's low 16 bits, 65535, is 65599, whose low 16 bits are 63.
    EXPECT_EQ(r.getBinCodeWords()[3], 63);
  }
  {
    Reshape r;
    // No createDec call comes first, so constructing is refused.
    r.setSliceReshapeModelInfo(model(0, 15, {}));
    EXPECT_TRUE(raisesCheck([&] { r.constructReshaper(); }, "LMCS tables are not created"));
  }
}

namespace {
// A 10-bit picture of luma coding units, each with one transform unit.
struct LmcsScene
{
  TestStructure t;
  Reshape       r;

  // A CHROMA_420 picture at 10 bits with the uneven model; all luma reconstruction starts at 0.
  LmcsScene(int width, int height, int ctuSize) : t(CHROMA_420, width, height, ctuSize)
  {
    t.ps.sps->bit_depth[CHANNEL_TYPE_LUMA] = 10;
    t.slice.setDefaultClpRng(*t.ps.sps);
    build(r, 10, unevenModel());
    t.cs.getRecoBuf(t.cs.area.Y()).fill(0);
  }

  // Adds an intra coding unit with one luma prediction unit and one luma transform unit over the
  // area, and returns the transform unit.
  TransformUnit& addCU(const Area& area)
  {
    CodingUnit& cu = t.addCU(area);
    cu.predMode    = MODE_INTRA;
    t.cs.addPU(UnitArea(CHROMA_420, area), CHANNEL_TYPE_LUMA);
    return t.cs.addTU(UnitArea(CHROMA_420, area), CHANNEL_TYPE_LUMA);
  }
  void fillLuma(const Area& area, Pel v) { t.cs.getRecoBuf(CompArea(COMPONENT_Y, CHROMA_420, area)).fill(v); }
};
}   // namespace

TEST(Reshape, ChromaScalePerVpdu)
{
  // A 128x64 picture with CTUs of 64 holds two side-by-side units; only column 63, just left of b,
  // gets filled.
  LmcsScene      s(128, 64, 64);
  TransformUnit& a = s.addCU(Area(0, 0, 64, 64));
  TransformUnit& b = s.addCU(Area(64, 0, 64, 64));
  s.fillLuma(Area(63, 0, 1, 64), 100);
  EXPECT_EQ(s.r.calculateChromaAdjVpduNei(a, a.Y()), 1024) << "no neighbours: 512, bin 8";
  EXPECT_EQ(s.r.calculateChromaAdjVpduNei(b, b.Y()), 4096) << "left column 100, bin 1";
  // Changing b's left column leaves its scale unchanged until the cache is reset.
  s.fillLuma(Area(63, 0, 1, 64), 600);
  EXPECT_EQ(s.r.calculateChromaAdjVpduNei(b, CompArea(COMPONENT_Y, CHROMA_420, Area(96, 32, 8, 8))), 4096)
      << "same unit: the cached scale";
  // Resetting drops the cached unit, so the next call reads the neighbours again.
  s.r.resetVPDUPos();
  EXPECT_EQ(s.r.calculateChromaAdjVpduNei(b, b.Y()), 1024) << "left column 600 after a reset";
}

TEST(Reshape, ChromaScaleOfSmallCtusAtThePictureEdge)
{
  // CTUs of 32: the unit is the CTU and each side gives 32 samples; rows
  // past the picture's last row repeat it.
  LmcsScene s(64, 40, 32);
  s.addCU(Area(0, 0, 32, 32));
  s.addCU(Area(32, 0, 32, 32));
  s.addCU(Area(0, 32, 32, 8));
  TransformUnit& c = s.addCU(Area(32, 32, 32, 8));
  // Only the samples that c reads to its left and above get 96; all others stay 0.
  s.fillLuma(Area(31, 39, 1, 1), 96);
  s.fillLuma(Area(32, 31, 32, 1), 96);
  // left: 25 x 96 (row 39 repeated), above: 32 x 96; (2400 + 3072 + 32) >> 6 = 86, bin 0
  EXPECT_EQ(s.r.calculateChromaAdjVpduNei(c, c.Y()), 1365);
}
