/*
 * Exercises SampleAdaptiveOffset on small FilterPicture pictures. SAOProcess first resolves the
 * coded per-CTU records in place, which covers merges, band pruning and offset scaling, and then
 * filters the planes. offsetBlock and deriveLoopFilterBoundaryAvailibility are called directly and
 * checked against values the tests compute themselves. Each picture test covers the CTUs with
 * coding units, stores records in pic.saoParams[0], calls create through createFor and then
 * SAOProcess. Failures are matched by the text passed to raisesCheck.
 */
#include "CommonLib/SampleAdaptiveOffset.h"
#include "LoopFilterFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
// Builds a NEW record from (class or band index, offset) pairs; indices not listed keep the value
// a default-constructed SAOOffset has.
SAOOffset newOffset(int type, int auxInfo, std::initializer_list<std::pair<int, int>> entries)
{
  SAOOffset o;
  o.mode    = SAO_MODE_NEW;
  o.type    = type;
  o.auxInfo = auxInfo;
  for (const auto& e: entries)
  {
    o.offsets[e.first] = e.second;
  }
  return o;
}

// A merge record carries its direction in the type field; resolution replaces it with the
// neighbour's record, as the Cr checks below show.
SAOOffset mergeOffset(int dir)
{
  SAOOffset o;
  o.mode = SAO_MODE_MERGE;
  o.type = dir;
  return o;
}

// Sizes the filter from the SPS maximum picture size and CTU size; the scales are shifts on the
// coded offsets, and 0 leaves them as coded.
void createFor(SampleAdaptiveOffset& sao, const FilterPicture& f, unsigned lumaScale = 0, unsigned chromaScale = 0)
{
  const SPS& sps = *f.ps.sps;
  sao.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
             unsigned(sps.m_ctuSize), unsigned(sps.m_ctuSize), unsigned(sps.m_maxCuDepth), lumaScale, chromaScale);
}

// Returns -1, 0 or 1; two of these plus 2 give the edge class 0..4.
int sgn(int v) { return (v > 0) - (v < 0); }
}   // namespace

TEST(SampleAdaptiveOffset, ResolvesCodedParameters)
{
  // 48x16 luma with 16-sample CTUs gives three CTUs in one row, indexed 0, 1, 2 from the left.
  FilterPicture f(CHROMA_420, 48, 16, 16);
  f.coverCtus();
  auto& params                 = f.pic.saoParams[0];
  // Band position 30 keeps four bands that wrap past 31: 30, 31, 0 and 1, so the entry for band 5
  // lies outside them.
  params[0][COMPONENT_Y]       = newOffset(SAO_TYPE_BO, 30, { { 30, 1 }, { 31, -3 }, { 0, 2 }, { 1, 0 }, { 5, 9 } });
  // Class 2 is not given, and cbExpected shows it resolves to 0.
  params[0][COMPONENT_Cb]      = newOffset(SAO_TYPE_EO_0, 0, { { 0, 3 }, { 1, 1 }, { 3, -1 }, { 4, -2 } });
  params[0][COMPONENT_Cr]      = newOffset(SAO_TYPE_EO_90, 0, { { 0, 7 }, { 4, -7 } });
  // CTU 1's Cr copies CTU 0's Cr record; its Cb and luma stay at the default, which is expected to
  // be OFF.
  params[1][COMPONENT_Cr]      = mergeOffset(SAO_MERGE_LEFT);
  // CTU 1's luma was never set, so merging onto it yields OFF.
  params[2][COMPONENT_Y]       = mergeOffset(SAO_MERGE_LEFT);   // a merge of a merge copies the resolved record
  SampleAdaptiveOffset sao;
  createFor(sao, f, 2, 0);
  // Records are passed as one array indexed by CTU raster address.
  sao.SAOProcess(*f.pic.cs, params.data());

  const SAOOffset& y = params[0][COMPONENT_Y];
  for (int i = 0; i < MAX_NUM_SAO_CLASSES; i++)
  {
    // Luma scale 2 multiplies by 4: 1 gives 4, -3 gives -12, 2 gives 8; band 1 stays 0 and band 5
    // is expected cleared.
    const int expected = i == 30 ? 4 : i == 31 ? -12 : i == 0 ? 8 : 0;
    EXPECT_EQ(y.offsets[i], expected) << "band entry " << i;
  }
  const int cbExpected[5] = { 3, 1, 0, -1, -2 };   // scale 0 leaves them as coded
  for (int i = 0; i < 5; i++)
  {
    EXPECT_EQ(params[0][COMPONENT_Cb].offsets[i], cbExpected[i]) << "edge class " << i;
  }
  EXPECT_EQ(params[1][COMPONENT_Cr].mode, SAO_MODE_NEW);
  EXPECT_EQ(params[1][COMPONENT_Cr].type, SAO_TYPE_EO_90) << "Cr merges the Cr record, not Cb";
  EXPECT_EQ(params[1][COMPONENT_Cr].offsets[0], 7);
  EXPECT_EQ(params[1][COMPONENT_Cb].mode, SAO_MODE_OFF);
  EXPECT_EQ(params[2][COMPONENT_Y].mode, SAO_MODE_OFF) << "left neighbour's luma is off";
  // Each component counts as on because at least one CTU holds a NEW record for it.
  EXPECT_TRUE(sao.isCompSaoOn(COMPONENT_Y));
  EXPECT_TRUE(sao.isCompSaoOn(COMPONENT_Cb));
  EXPECT_TRUE(sao.isCompSaoOn(COMPONENT_Cr));

  // A second run over the same picture neither resolves nor scales again.
  sao.SAOProcess(*f.pic.cs, params.data());
  // Still -12, not -48: the picture is marked resolved, so the second run neither resolves nor
  // scales again.
  EXPECT_EQ(params[0][COMPONENT_Y].offsets[31], -12);
  EXPECT_EQ(params[0][COMPONENT_Y].offsets[0], 8);
  // The next picture in the same object is resolved afresh.
  f.pic.finalInit(f.ps.sps, f.ps.pps, {}, nullptr);
  EXPECT_FALSE(f.pic.saoResolved);
}

TEST(SampleAdaptiveOffset, ResolutionErrors)
{
  // Each case sets one luma record in an otherwise default picture and names the check it must
  // raise.
  const struct
  {
    const char* name;
    int         ctu;   // in a 3x2 CTU picture whose CTU 4 lies in slice 1 and CTU 5 in tile 1
    SAOOffset   offset;
    const char* text;
  } cases[] = {
    { "merge left in the first column", 3, mergeOffset(SAO_MERGE_LEFT), "Merge target does not exist" },
    { "merge above in the first row", 1, mergeOffset(SAO_MERGE_ABOVE), "Merge target does not exist" },
    { "merge left into another slice", 4, mergeOffset(SAO_MERGE_LEFT), "Merge target does not exist" },
    { "merge above into another tile", 5, mergeOffset(SAO_MERGE_ABOVE), "Merge target does not exist" },
    { "unknown mode", 0, [] { SAOOffset o; o.mode = 3; return o; }(), "Not a supported mode" },
    { "edge offset of class 2", 0, newOffset(SAO_TYPE_EO_45, 0, { { 2, 1 } }), "EO offset is not '0'" },
  };
  for (const auto& c: cases)
  {
    // 48x32 with 16-sample CTUs gives 3 columns by 2 rows, so CTU 3 starts the second row and CTU
    // 1 lies in the top row.
    FilterPicture f(CHROMA_420, 48, 32, 16);
    f.addSlice();
    // CTU 4 goes to the added slice 1 and CTU 5 to tile 1, so left of CTU 4 and above CTU 5 cross
    // those boundaries.
    f.coverCtus([](int a) { return a == 4 ? 1 : 0; }, [](int a) { return a == 5 ? 1u : 0u; });
    f.pic.saoParams[0][size_t(c.ctu)][COMPONENT_Y] = c.offset;
    SampleAdaptiveOffset sao;
    createFor(sao, f);
    EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data()); }, c.text)) << c.name;
  }
  // A 16x16 picture is one CTU, left without coding units until coverCtus further down.
  FilterPicture        f(CHROMA_420, 16, 16, 16);
  SampleAdaptiveOffset sao;
  createFor(sao, f);
  EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, nullptr); }, "No parameters present"));
  EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data()); }, "No coding unit at CTU 0"))
    << "a CTU that no slice covered";
  // create refuses scale 31; 30 is accepted below.
  EXPECT_TRUE(raisesCheck([&] { sao.create(16, 16, CHROMA_420, 16, 16, 2, 31, 0); }, "SAO offset scale 31 exceeds 30"));

  // Unbounded PPS scales and short per-CTU arrays raise instead of
  // overflowing an offset or reading past the array.
  f.coverCtus();
  f.pic.saoParams[0][0][COMPONENT_Y] = newOffset(SAO_TYPE_BO, 0, { { 0, 1 } });
  // Scale 30 shifts offset 1 to 1<<30 = 1073741824, which SAOProcess refuses.
  sao.create(16, 16, CHROMA_420, 16, 16, 2, 30, 0);
  EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data()); },
                          "Scaled SAO offset 1073741824 out of range"));
  // An empty vector holds fewer records than CTUs, so the run raises instead of reading record 0.
  f.pic.saoParams[0].clear();
  EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data()); },
                          "SAO parameters missing for some CTUs"));
}

TEST(SampleAdaptiveOffset, ComponentFlags)
{
  const struct
  {
    ChromaFormat fmt;
    int          lumaMode, cbMode;
    bool         y, cb, cr;
  } cases[] = {
    { CHROMA_420, SAO_MODE_OFF, SAO_MODE_OFF, false, false, false },
    { CHROMA_420, SAO_MODE_OFF, SAO_MODE_NEW, false, true, false },
    { CHROMA_400, SAO_MODE_NEW, SAO_MODE_NEW, true, false, false },
  };
  for (const auto& c: cases)
  {
    // 32x16 gives two CTUs; only CTU 1's record is set, and CTU 0 stays at the default.
    FilterPicture f(c.fmt, 32, 16, 16);
    f.coverCtus();
    // Random 10-bit samples let an unfiltered luma plane be compared sample for sample with its
    // snapshot.
    f.fillRandom(3, 0, 1023);
    const std::vector<Pel> before = f.snapshot(COMPONENT_Y);
    SAOBlkParam&           p      = f.pic.saoParams[0][1];
    if (c.lumaMode == SAO_MODE_NEW)
    {
      p[COMPONENT_Y] = newOffset(SAO_TYPE_BO, 0, { { 0, 1 } });
    }
    if (c.cbMode == SAO_MODE_NEW)
    {
      p[COMPONENT_Cb] = newOffset(SAO_TYPE_BO, 0, { { 0, 1 } });
    }
    SampleAdaptiveOffset sao;
    createFor(sao, f);
    sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data());
    // In 4:0:0 both chroma flags stay false even with a NEW Cb record.
    EXPECT_EQ(sao.isCompSaoOn(COMPONENT_Y), c.y) << c.fmt << " " << c.lumaMode << " " << c.cbMode;
    EXPECT_EQ(sao.isCompSaoOn(COMPONENT_Cb), c.cb) << c.fmt << " " << c.lumaMode << " " << c.cbMode;
    EXPECT_EQ(sao.isCompSaoOn(COMPONENT_Cr), c.cr) << c.fmt << " " << c.lumaMode << " " << c.cbMode;
    // When luma is off, the luma plane must match its snapshot from before the run.
    if (!c.y)
    {
      EXPECT_EQ(f.snapshot(COMPONENT_Y), before);
    }
  }
}

// Every availability combination of the eight neighbours against the rule
// that a sample is filtered when both of its neighbours lie in the block or
// in an available neighbouring CTU; the value is the direct edge formula.
TEST(SampleAdaptiveOffset, EdgeOffsetAvailability)
{
  // The source has a one-sample border around the W x H block, so every neighbour read stays
  // inside src; S is its stride.
  const int W = 8, H = 6, S = W + 2;
  std::vector<Pel> src(size_t(S) * (H + 2));
  std::mt19937     rng(7);
  for (Pel& v: src)
  {
    // Multiples of 100 from 0 to 600 give few distinct values, so equal neighbours, and with them
    // the middle class, occur often.
    v = Pel(std::uniform_int_distribution<int>(0, 6)(rng) * 100);
  }
  const Pel* block = &src[size_t(S) + 1];
  // Class 2 (equal to both neighbours, or above one and below the other) carries offset 0.
  const int  offsets[MAX_NUM_SAO_CLASSES] = { 5, 2, 0, -3, -9 };
  const ClpRng clp{ 0, 1023, 10, 0 };
  // Neighbour pairs per type: 0 left and right, 1 above and below, 2 above-left and below-right, 3
  // above-right and below-left.
  const int  dx[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
  const int  dy[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };
  for (int type = 0; type < 4; type++)
  {
    for (int mask = 0; mask < 256; mask++)
    {
      bool av[8];   // left, right, above, below, above-left, above-right, below-left, below-right
      for (int i = 0; i < 8; i++)
      {
        // Bit i of mask is neighbour i in the order listed, so all 256 combinations run for each
        // type.
        av[i] = (mask >> i) & 1;
      }
      // Maps a coordinate to its neighbour region (-1 inside the block) and reports whether that
      // region is available.
      auto inAvailable = [&](int x, int y) {
        const int col = x < 0 ? 0 : x >= W ? 2 : 1;
        const int row = y < 0 ? 0 : y >= H ? 2 : 1;
        const int region[3][3] = { { 4, 2, 5 }, { 0, -1, 1 }, { 6, 3, 7 } };
        const int r            = region[row][col];
        return r < 0 || av[r];
      };
      // -1 marks samples the kernel leaves unwritten; a result clipped to 0..1023 can never be -1.
      std::vector<Pel> res(size_t(W) * H, -1);
      // The source stride is S and the result stride is W; the false flag after the eight
      // availability flags, the null boundary arrays and the counts of 0 leave virtual boundaries
      // out.
      SampleAdaptiveOffset::offsetBlock(10, clp, type, offsets, block, res.data(), S, W, W, H, av[0], av[1], av[2],
                                        av[3], av[4], av[5], av[6], av[7], false, nullptr, nullptr, 0, 0);
      for (int y = 0; y < H; y++)
      {
        for (int x = 0; x < W; x++)
        {
          const int  ax = x + dx[type][0], ay = y + dy[type][0];
          const int  bx = x + dx[type][1], by = y + dy[type][1];
          const bool processed = inAvailable(ax, ay) && inAvailable(bx, by);
          const int  s         = block[y * S + x];
          // Example: s = 300 between 200 and 400 gives 1 - 1 + 2 = class 2; s below both
          // neighbours gives class 0.
          const int  cls = sgn(s - block[ay * S + ax]) + sgn(s - block[by * S + bx]) + 2;
          // Unprocessed samples must still hold -1; processed ones hold s plus the class offset,
          // clipped to the ClpRng's 0..1023.
          const int  expected = processed ? std::min(std::max(s + offsets[cls], 0), 1023) : -1;
          ASSERT_EQ(res[size_t(y * W + x)], expected) << "type " << type << " mask " << mask << " at " << x << ","
                                                       << y;
        }
      }
    }
  }
}

TEST(SampleAdaptiveOffset, BandOffsetAndVirtualBoundaryColumns)
{
  // Band position 28 at 10 bits: samples 896..1023 carry offsets, the top clipped.
  const Pel    src[6]  = { 895, 896, 927, 950, 1000, 1023 };
  // At 10 bits the band is the sample shifted right by 5: 895 is band 27 and stays, 896 and 927
  // are band 28 (+3), 950 is band 29 (-2), 1000 and 1023 are band 31 (+7), and 1030 clips to 1023.
  Pel          res[6]  = {};
  int          offsets[MAX_NUM_SAO_CLASSES] = {};
  offsets[28] = 3, offsets[29] = -2, offsets[30] = 1, offsets[31] = 7;
  SampleAdaptiveOffset::offsetBlock(10, ClpRng{ 0, 1023, 10, 0 }, SAO_TYPE_BO, offsets, src, res, 6, 6, 6, 1, false,
                                    false, false, false, false, false, false, false, false, nullptr, nullptr, 0, 0);
  const Pel expected[6] = { 895, 899, 930, 948, 1007, 1023 };
  for (int i = 0; i < 6; i++)
  {
    EXPECT_EQ(res[i], expected[i]) << "sample " << src[i];
  }
  EXPECT_TRUE(raisesCheck([&] {
    // Type 5 is neither an edge type 0..3 nor the band type, so offsetBlock raises.
    SampleAdaptiveOffset::offsetBlock(10, ClpRng{ 0, 1023, 10, 0 }, 5, offsets, src, res, 6, 6, 6, 1, false, false,
                                      false, false, false, false, false, false, false, nullptr, nullptr, 0, 0);
  }, "Not a supported SAO types\n"));

  // Virtual boundaries relative to the block: a vertical one at 4 skips
  // columns 3 and 4 for the types that look sideways, a horizontal one at
  // 2 rows 1 and 2 for the types that look up and down.
  const struct
  {
    int  type;
    bool skipCols, skipRows;
  } cases[] = { { 0, true, false }, { 1, false, true }, { 2, true, true }, { 3, true, true } };
  // A 10x8 plane holds the 8x6 block at index 11, one sample in from the top and left, with stride
  // 10.
  std::vector<Pel> plane(10 * 8);
  for (size_t i = 0; i < plane.size(); i++)
  {
    plane[i] = Pel((i * 37) % 11 * 50);
  }
  const int hor[1] = { 2 }, ver[1] = { 4 };
  // The check looks only at whether -1 survives, so every processed sample must be written,
  // whatever its class.
  int       eo[MAX_NUM_SAO_CLASSES] = { 1, 1, 0, 1, 1 };
  for (const auto& c: cases)
  {
    std::vector<Pel> out(8 * 6, -1);
    // With all eight neighbours available, only the virtual boundaries at block column 4 and row 2
    // can skip samples.
    SampleAdaptiveOffset::offsetBlock(10, ClpRng{ 0, 1023, 10, 0 }, c.type, eo, &plane[11], out.data(), 10, 8, 8, 6,
                                      true, true, true, true, true, true, true, true, true, hor, ver, 1, 1);
    for (int y = 0; y < 6; y++)
    {
      for (int x = 0; x < 8; x++)
      {
        // The samples on either side of a boundary have a neighbour across it: columns 3 and 4 for
        // the line at 4, rows 1 and 2 for the line at 2.
        const bool skipped = (c.skipCols && (x == 3 || x == 4)) || (c.skipRows && (y == 1 || y == 2));
        EXPECT_EQ(out[size_t(y * 8 + x)] == -1, skipped) << "type " << c.type << " at " << x << "," << y;
      }
    }
  }
}

TEST(SampleAdaptiveOffset, NeighbourAvailabilityAcrossSlicesAndTiles)
{
  // 3x3 CTUs; the centre CTU 4 is the current one.
  const struct
  {
    const char*        name;
    std::array<int, 9> slice;       // slice of each CTU
    std::array<int, 9> tile;        // tile of each CTU
    bool               acrossSlices[3];
    bool               acrossBricks;
    std::array<bool, 8> expected;   // left, right, above, below, above-left, above-right, below-left, below-right
  } cases[] = {
    { "one slice", { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, {}, { false, false, false }, true,
      { true, true, true, true, true, true, true, true } },
    { "right neighbours in a slice that forbids crossing", { 0, 0, 0, 0, 0, 1, 0, 0, 1 }, {}, { true, false, false },
      true, { true, false, true, true, true, true, true, false } },
    { "earlier slice forbids, later allows", { 0, 0, 0, 0, 1, 1, 1, 1, 1 }, {}, { false, true, false }, true,
      { true, true, true, true, true, true, true, true } },
    { "current slice forbids", { 0, 0, 0, 0, 1, 1, 1, 1, 1 }, {}, { true, false, false }, true,
      { false, true, false, true, false, false, true, true } },
    { "above-right in a later slice decides by its own flag", { 1, 1, 2, 1, 1, 1, 1, 1, 1 }, {},
      { true, true, false }, true, { true, true, true, true, true, false, true, true } },
    { "above-right in an earlier slice decides by the current slice", { 1, 1, 0, 1, 1, 1, 1, 1, 1 }, {},
      { false, true, false }, true, { true, true, true, true, true, true, true, true } },
    { "below-left in a later slice decides by its own flag", { 0, 0, 0, 0, 0, 0, 1, 1, 1 }, {},
      { false, false, false }, true, { true, true, true, false, true, true, false, false } },
    { "tiles without filtering across bricks", { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 1, 1, 0, 1, 1, 0, 1, 1 },
      { true, true, true }, false, { false, true, true, true, false, true, false, true } },
  };
  // Per the cases, a neighbour in an earlier slice is decided by the current slice's flag and one
  // in a later slice by its own flag; tile edges follow loop_filter_across_bricks_enabled_flag.
  for (const auto& c: cases)
  {
    // 48x48 with 16-sample CTUs gives 3x3 CTUs; Position(16,16) is the top-left corner of the
    // centre CTU 4.
    FilterPicture f(CHROMA_420, 48, 48, 16);
    f.addSlice();
    f.addSlice();
    for (int s = 0; s < 3; s++)
    {
      // Slice s's flag allows or forbids loop filtering across that slice's boundaries.
      f.slices[size_t(s)]->setLFCrossSliceBoundaryFlag(c.acrossSlices[s]);
    }
    f.ps.pps->loop_filter_across_bricks_enabled_flag = c.acrossBricks;
    f.coverCtus([&](int a) { return c.slice[size_t(a)]; }, [&](int a) { return uint32_t(c.tile[size_t(a)]); });
    SampleAdaptiveOffset sao;
    std::array<bool, 8>  got;
    sao.deriveLoopFilterBoundaryAvailibility(*f.pic.cs, Position(16, 16), got[0], got[1], got[2], got[3], got[4],
                                             got[5], got[6], got[7]);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // 2x2 CTUs; at the top-left CTU the picture edges make left, above and all four neighbours on
  // those sides unavailable.
  FilterPicture f(CHROMA_420, 32, 32, 16);
  f.coverCtus();
  SampleAdaptiveOffset sao;
  std::array<bool, 8>  got;
  sao.deriveLoopFilterBoundaryAvailibility(*f.pic.cs, Position(0, 0), got[0], got[1], got[2], got[3], got[4], got[5],
                                           got[6], got[7]);
  EXPECT_EQ(got, (std::array<bool, 8>{ false, true, false, true, false, false, false, true })) << "picture corner";
}

// The picture walk: filters from the pre-SAO copy, honours the picture and
// CTU edges and the PPS virtual boundaries, per component.
TEST(SampleAdaptiveOffset, PictureWithVirtualBoundaries)
{
  // 256x128 with 128-sample CTUs gives two CTUs side by side, and only CTU 0 gets records.
  FilterPicture f(CHROMA_420, 256, 128, 128);
  f.coverCtus();
  // Vertical virtual boundaries at luma x 64 and 128 with filtering across them disabled; 128
  // coincides with the CTU edge.
  f.ps.pps->pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
  f.ps.pps->pps_num_ver_virtual_boundaries                          = 2;
  f.ps.pps->setVirtualBoundaryPosX(0, 64);
  f.ps.pps->setVirtualBoundaryPosX(1, 128);
  // Columns alternate, so every sample is a local extreme horizontally.
  for (int c = 0; c < 3; c++)
  {
    PelBuf p = f.plane(ComponentID(c));
    for (SizeType y = 0; y < p.height; y++)
    {
      for (SizeType x = 0; x < p.width; x++)
      {
        // Even columns hold 500 and odd ones 600, so each even sample lies below both horizontal
        // neighbours (class 0, +7) and each odd one above both (class 4, -7).
        p.at(int(x), int(y)) = Pel(500 + (x & 1) * 100);
      }
    }
  }
  for (int c = 0; c < 3; c++)
  {
    // The same EO_0 record goes to luma, Cb and Cr.
    f.pic.saoParams[0][0][c] = newOffset(SAO_TYPE_EO_0, 0, { { 0, 7 }, { 4, -7 } });
  }
  SampleAdaptiveOffset sao;
  createFor(sao, f);
  sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data());
  const struct
  {
    ComponentID comp;
    int         width;   // of the first CTU's block
    int         vb;      // the inner boundary in the block's samples
  } cases[] = { { COMPONENT_Y, 128, 64 }, { COMPONENT_Cb, 64, 32 }, { COMPONENT_Cr, 64, 32 } };
  for (const auto& c: cases)
  {
    const PelBuf p = f.plane(c.comp);
    for (int x = 0; x < c.width + 2; x++)
    {
      const int  original  = 500 + (x & 1) * 100;
      // Unchanged: column 0 at the picture edge, both columns beside the inner boundary (63 and 64
      // in luma, 31 and 32 in chroma), the last column against the boundary at the CTU edge, and
      // CTU 1, whose SAO is off.
      const bool unchanged = x == 0 || x == c.vb - 1 || x == c.vb || x == c.width - 1 || x >= c.width;
      const int  expected  = unchanged ? original : original + (x & 1 ? -7 : 7);
      EXPECT_EQ(p.at(x, 5), expected) << "component " << c.comp << " column " << x;
    }
  }
}

TEST(SampleAdaptiveOffset, RestoresPcmAndLosslessSamples)
{
  const struct
  {
    const char* name;
    bool        pcm;
    bool        lmcs;
    bool        lut;
    int         pcmBitDepth;
    int         expectedLuma;   // -1: raises the text
    const char* text;
  } cases[] = {
    { "PCM samples shifted to the bit depth", true, false, false, 8, 40 << 2, nullptr },
    { "lossless samples from the unit's copy", false, false, false, 8, 40, nullptr },
    { "PCM luma mapped back in an LMCS slice", true, true, true, 8, (40 << 2) + 1, nullptr },
    { "lossless luma of an LMCS slice without a mapping", false, true, false, 8, -1,
      "No inverse luma mapping for the restored samples of an LMCS slice" },
    { "PCM samples deeper than the picture", true, false, false, 12, -1, "PCM sample bit depth 12 above the bit depth 10" },
  };
  for (const auto& c: cases)
  {
    // 32x16 with two 16x16 CUs; the first is the PCM or lossless one, and its PCM buffers are
    // filled with 40.
    FilterPicture f(CHROMA_420, 32, 16, 16);
    f.ps.sps->pcm_enabled_flag                  = true;
    // With these flags, the test expects the special CU's samples to come back from its PCM buffer
    // instead of from the filtered plane.
    f.ps.sps->pcm_loop_filter_disabled_flag     = true;
    f.ps.sps->pcm_sample_bit_depth[0]           = c.pcmBitDepth;
    f.ps.sps->pcm_sample_bit_depth[1]           = c.pcmBitDepth;
    f.ps.pps->transquant_bypass_enabled_flag    = true;
    f.slices[0]->setLmcsEnabledFlag(c.lmcs);
    CodingUnit& special = f.addCU(Area(0, 0, 16, 16));
    f.addCU(Area(16, 0, 16, 16));
    special.ipcm             = c.pcm;
    special.transQuantBypass = !c.pcm;
    TransformUnit& tu        = f.pic.cs->addTU(special, CHANNEL_TYPE_LUMA);
    for (int comp = 0; comp < 3; comp++)
    {
      tu.getPcmbuf(ComponentID(comp)).fill(40);
    }
    f.fillRandom(9, 0, 1023);
    for (int comp = 0; comp < 3; comp++)
    {
      // Luma gets a NEW band record with no entries set; chroma is OFF, yet the Cb check expects
      // restored samples too.
      f.pic.saoParams[0][0][comp] = newOffset(SAO_TYPE_BO, 0, {});
      f.pic.saoParams[0][0][comp].mode = comp == 0 ? SAO_MODE_NEW : SAO_MODE_OFF;
    }
    std::vector<Pel> lut(1024);
    for (int i = 0; i < 1024; i++)
    {
      // The inverse mapping adds 1, capped at 1023, so a mapped sample shows up as +1.
      lut[size_t(i)] = Pel(std::min(i + 1, 1023));
    }
    SampleAdaptiveOffset sao;
    createFor(sao, f);
    if (c.lut)
    {
      sao.setInverseLut(&lut);
    }
    if (c.expectedLuma < 0)
    {
      EXPECT_TRUE(raisesCheck([&] { sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data()); }, c.text)) << c.name;
      continue;
    }
    sao.SAOProcess(*f.pic.cs, f.pic.saoParams[0].data());
    // (3,7) lies in the special CU: PCM 40 shifted from 8 to 10 bits gives 160, mapping makes 161,
    // and lossless keeps 40.
    EXPECT_EQ(f.plane(COMPONENT_Y).at(3, 7), c.expectedLuma) << c.name;
    // Cb (7,7) lies in the special CU's 8x8 chroma area under 4:2:0.
    EXPECT_EQ(f.plane(COMPONENT_Cb).at(7, 7), c.pcm ? 40 << 2 : 40) << c.name;
    // After the run, the structure's slice pointer must still point to the first slice.
    EXPECT_EQ(f.pic.cs->slice, f.slices[0].get()) << c.name;
  }
}
