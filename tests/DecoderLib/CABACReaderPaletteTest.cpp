#include "CtuReaderFixture.h"

#include "support/CheckText.h"
#include "support/InterSyntaxWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A palette CU at (8, 8) of a joint tree, its predictor and the test writer.
struct PaletteFixture : CtuReaderFixture
{
  // Point at the CU and TU the constructor adds; the parsed palette is read from cu and the sample
  // maps from tu.
  CodingUnit*    cu = nullptr;
  TransformUnit* tu = nullptr;

  // The predictor is filled from predictor while the writer learns its size from c.predSize, and
  // every case here keeps the two equal. All three components are stored for each entry, even for
  // a format without chroma.
  PaletteFixture(ChromaFormat fmt, const PaletteConditions& c, const std::vector<std::array<int, 3>>& predictor)
    : CtuReaderFixture(fmt, 64, 64, 64)
  {
    ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = c.bitDepth[0];
    ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = c.bitDepth[1];
    ps.sps->sps_palette_enabled_flag       = true;
    activate(I_SLICE);
    PLTBuf& pred       = cs().palettePredictor;
    cs().resetPrevPLT(pred);
    pred.curPLTSize[0] = uint32_t(predictor.size());
    for (size_t i = 0; i < predictor.size(); i++)
    {
      for (int comp = 0; comp < 3; comp++)
      {
        pred.curPLT[comp][i] = Pel(predictor[i][comp]);
      }
    }
    // The CU sits at (8, 8) with the case's width and height in a joint tree, and its single
    // luma-channel TU receives the index, run and escape maps.
    cu           = &addIntraCu(Area(8, 8, c.width, c.height));
    cu->predMode = MODE_PLT;
    tu           = &cs().addTU(*cu, CHANNEL_TYPE_LUMA);
  }

  // The default of 3 components parses Y, Cb and Cr as one joint palette, which the 4:0:0 case
  // relies on to fail.
  void read(uint32_t numComp = 3)
  {
    CUCtx cuCtx(32);
    reader.cu_palette_info(*cu, COMPONENT_Y, numComp, cuCtx);
  }
};

// One table row: a label, the chroma format, the block's conditions, the predictor contents and
// the decisions the writer encodes.
struct PaletteCase
{
  const char*                     name;
  ChromaFormat                    fmt;
  PaletteConditions               cond;
  std::vector<std::array<int, 3>> predictor;
  PaletteDecisions                dec;
};

// Components grow by 1, 2 and 3 per index, so entries(4, 100) gives {100,100,100}, {101,102,103},
// {102,104,106} and {103,106,109}.
std::vector<std::array<int, 3>> entries(unsigned n, int base)
{
  std::vector<std::array<int, 3>> e;
  for (unsigned i = 0; i < n; i++)
  {
    e.push_back({ base + int(i), base + 2 * int(i), base + 3 * int(i) });
  }
  return e;
}

// count escape values per component, the first of each the largest the bit depth allows.
std::array<std::vector<uint32_t>, 3> escapes(const std::array<unsigned, 3>& counts, const std::array<int, 3>& bitDepth)
{
  std::array<std::vector<uint32_t>, 3> values;
  for (int comp = 0; comp < 3; comp++)
  {
    for (unsigned i = 0; i < counts[comp]; i++)
    {
      // The first value is 2047 at 10 bits and 511 at 8 bits, and later values stay below 400,
      // e.g. i = 1 of component 2 is (37 + 22) % 400 = 59.
      values[comp].push_back(i == 0 ? (2u << bitDepth[comp]) - 1 : (37 * i + 11 * comp) % 400);
    }
  }
  return values;
}

// Only the size and predictor size are set, so bit depths, chroma shifts, component count and tree
// kind keep PaletteConditions' defaults.
PaletteConditions block(unsigned w, unsigned h, unsigned predSize)
{
  PaletteConditions c;
  c.width    = w;
  c.height   = h;
  c.predSize = predSize;
  return c;
}

// Two reused and two new entries with escape, 8x8, in rows or columns.
PaletteCase mixedRuns(const char* name, bool rotation)
{
  PaletteCase c{ name, CHROMA_444, block(8, 8, 4), entries(4, 100), {} };
  // A 10-bit luma lets the new entry 1023 use its full range, while chroma stays at 8 bits.
  c.cond.bitDepth = { 10, 8, 8 };
  // Reusing predictor entries 1 and 3 puts {101,102,103} and {103,106,109} at palette indices 0
  // and 1 and the new entries at 2 and 3, which leaves 4 as the escape index.
  c.dec.reused    = { 1, 3 };
  c.dec.newEntries = { { 1023, 10, 20 }, { 7, 255, 0 } };
  c.dec.escape     = true;
  c.dec.rotation   = rotation;
  // Each run reads as {copy above, index, length}; the lengths 3+2+3+10+6+8+16+8+8 fill the 64
  // samples, and the index runs of 4 are escape runs.
  c.dec.runs       = { { false, 0, 3 },  { false, 4, 2 }, { false, 2, 3 }, { true, 0, 10 }, { false, 3, 6 },
                       { false, 1, 8 },  { true, 0, 16 }, { false, 4, 8 }, { true, 0, 8 } };
  c.dec.escapes    = escapes({ 20, 20, 20 }, c.cond.bitDepth);
  return c;
}

std::vector<PaletteCase> paletteCases()
{
  std::vector<PaletteCase> cases;
  cases.push_back(mixedRuns("4:4:4 rows: reuse by skips, new 10-bit entries, index, copy and escape runs", false));
  cases.push_back(mixedRuns("4:4:4 columns: the same runs rotated", true));

  PaletteCase one{ "one entry without escape: no index count, one run", CHROMA_444, block(8, 8, 0), {}, {} };
  one.dec.newEntries = { { 9, 8, 7 } };
  // A single entry without escape leaves one possible index, so the whole 64-sample block is one
  // run.
  one.dec.runs       = { { false, 0, 64 } };
  cases.push_back(one);

  PaletteCase escapeOnly{ "empty palette: every sample escaped", CHROMA_444, block(4, 4, 0), {}, {} };
  // With no entries the only index, 0, is the escape index, so the 16-sample run escapes every
  // sample. The loop below expects paletteEscape from the empty size even though dec.escape stays
  // false.
  escapeOnly.dec.runs    = { { false, 0, 16 } };
  escapeOnly.dec.escapes = escapes({ 16, 16, 16 }, escapeOnly.cond.bitDepth);
  cases.push_back(escapeOnly);

  PaletteCase full{ "31 reused entries: no count of new entries", CHROMA_444, block(4, 4, 40), entries(40, 3), {} };
  // Taking 31 of the 40 predictor entries reaches the 31-entry limit, and the runs use index 30, a
  // copied row and index 7 for 4 + 4 + 8 = 16 samples.
  for (unsigned i = 0; i < 31; i++)
  {
    full.dec.reused.push_back(i);
  }
  full.dec.runs = { { false, 30, 4 }, { true, 0, 4 }, { false, 7, 8 } };
  cases.push_back(full);

  PaletteCase ended{ "reuse ended by a symbol before the predictor's end", CHROMA_444, block(4, 4, 6), entries(6, 50),
                     {} };
  // Entries 0 and 4 of six are reused, so the palette becomes {50,50,50}, {54,58,62} and then the
  // new {1,2,3}.
  ended.dec.reused     = { 0, 4 };
  ended.dec.newEntries = { { 1, 2, 3 } };
  ended.dec.runs       = { { false, 2, 4 }, { true, 0, 4 }, { false, 1, 8 } };
  cases.push_back(ended);

  PaletteCase adjusted{ "five symbols: index 4 first, a 3 after a 2 is coded as 2", CHROMA_444, block(4, 4, 0), {},
                        {} };
  adjusted.dec.newEntries = entries(4, 20);
  adjusted.dec.escape     = true;
  // Four entries plus escape give indices 0 to 4, and the runs cover 1+1+2+4+8 = 16 samples.
  adjusted.dec.runs       = { { false, 4, 1 }, { false, 2, 1 }, { false, 3, 2 }, { true, 0, 4 }, { false, 0, 8 } };
  adjusted.dec.escapes    = escapes({ 2, 2, 2 }, adjusted.cond.bitDepth);
  cases.push_back(adjusted);

  PaletteCase sub{ "4:2:0: chroma escapes only at even positions; the top index after an escape above is not adjusted", CHROMA_420,
                   block(8, 8, 0), {}, {} };
  // A shift of 1 in both directions halves the chroma grid, so only samples at even x and even y
  // carry chroma escapes.
  sub.cond.chromaShiftX = sub.cond.chromaShiftY = 1;
  sub.dec.newEntries = entries(3, 60);
  sub.dec.escape     = true;
  // Index 3 is the escape index of three entries. The first row's 3 escapes and their copy in row
  // 1 give 6 luma escapes, while only (0,0) and (2,0) are even in both coordinates, giving 2 per
  // chroma component.
  sub.dec.runs       = { { false, 3, 3 }, { false, 0, 5 }, { true, 0, 8 }, { false, 2, 48 } };
  sub.dec.escapes    = escapes({ 6, 2, 2 }, sub.cond.bitDepth);
  cases.push_back(sub);
  return cases;
}

TEST(CABACReaderPalette, PaletteCodingUnitsReadBackTheWrittenDecisions)
{
  for (const PaletteCase& c: paletteCases())
  {
    // A new fixture per case gives each case its own encoder, reader and coding structure.
    PaletteFixture    f(c.fmt, c.cond, c.predictor);
    const PaletteMaps maps = writePalette(f.enc, c.cond, c.dec);
    f.startReading();
    f.read();
    const CodingUnit& cu   = *f.cu;
    // The parsed palette holds the reused entries first, in predictor order, then the new ones, so
    // its size is the sum of the two counts.
    const unsigned    size = unsigned(c.dec.reused.size() + c.dec.newEntries.size());
    ASSERT_EQ(cu.paletteData().paletteSize[0], size) << c.name;
    EXPECT_EQ(cu.paletteData().reusedPaletteSize[0], c.dec.reused.size()) << c.name;
    EXPECT_EQ(cu.paletteData().lastPaletteSize[0], c.predictor.size()) << c.name;
    // An empty palette is expected to be escape-coded even when dec.escape is false.
    EXPECT_EQ(cu.paletteData().paletteEscape[0], size == 0 || c.dec.escape) << c.name;
    EXPECT_EQ(cu.paletteData().paletteTransposed[0], c.dec.rotation) << c.name;
    for (unsigned i = 0; i < c.predictor.size(); i++)
    {
      // Every predictor entry gets a reuse flag, true only for the indices listed in dec.reused.
      const bool reused = std::find(c.dec.reused.begin(), c.dec.reused.end(), i) != c.dec.reused.end();
      EXPECT_EQ(cu.paletteData().paletteReuseFlags[0][i], reused) << c.name << " predictor entry " << i;
    }
    for (int comp = 0; comp < 3; comp++)
    {
      for (unsigned i = 0; i < size; i++)
      {
        // Position i maps to predictor[reused[i]] below the reuse count and to newEntries[i -
        // reuse count] above it; in the mixedRuns cases index 1 is predictor entry 3,
        // {103,106,109}.
        const int expected =
          i < c.dec.reused.size() ? c.predictor[c.dec.reused[i]][comp] : c.dec.newEntries[i - c.dec.reused.size()][comp];
        EXPECT_EQ(cu.paletteData().palette[comp][i], expected) << c.name << " component " << comp << " entry " << i;
      }
    }
    const TransformUnit& tu = *f.tu;
    for (unsigned y = 0; y < c.cond.height; y++)
    {
      for (unsigned x = 0; x < c.cond.width; x++)
      {
        // The writer's maps are indexed by block position in raster order, r = y * width + x, and
        // the rotated case is compared the same way.
        const unsigned r = y * c.cond.width + x;
        EXPECT_EQ(tu.getcurPLTIdx(COMPONENT_Y).at(int(x), int(y)), maps.index[r]) << c.name << " at " << x << "," << y;
        EXPECT_EQ(int(tu.getrunType(COMPONENT_Y).at(int(x), int(y))), maps.copy[r]) << c.name << " at " << x << "," << y;
        EXPECT_EQ(tu.getrunLength(COMPONENT_Y).at(int(x), int(y)), maps.length[r]) << c.name << " at " << x << "," << y;
      }
    }
    // Escape buffers are checked only for an escape-coded CU and only where the map holds a
    // non-negative value; negative entries mark samples with no escape value.
    for (int comp = 0; comp < 3 && cu.paletteData().paletteEscape[0]; comp++)
    {
      const CCoeffBuf values = tu.getescapeValue(ComponentID(comp));
      for (unsigned i = 0; i < maps.escape[comp].size(); i++)
      {
        if (maps.escape[comp][i] >= 0)
        {
          // The flat index is turned into a position with the component buffer's own width, so a
          // subsampled chroma buffer is walked in its own raster order.
          EXPECT_EQ(values.at(int(i % values.width), int(i / values.width)), maps.escape[comp][i])
            << c.name << " component " << comp << " sample " << i;
        }
      }
    }
    // The terminating bit and matching contexts show that the reader stopped exactly at the end of
    // the written bins and updated each context as the encoder did.
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

TEST(CABACReaderPalette, ChromaTreePaletteCodesCbAndCrInTheChromaBlock)
{
  // A 16x16 CU of a 4:2:0 chroma tree: an 8x8 block, the chroma predictor and no subsampling of escapes.
  PaletteConditions c = block(8, 8, 3);
  c.numComp           = 2;
  // Two components in a separate tree make the writer code only Cb and Cr against the chroma
  // predictor.
  c.joint             = false;
  PaletteDecisions d;
  // Reusing chroma entry 2 makes palette index 0 equal to (12, 22); the new {44, 55, 0} becomes
  // index 1, and its third value goes unused with two components.
  d.reused     = { 2 };
  d.newEntries = { { 44, 55, 0 } };
  d.escape     = true;
  // Index 2 is the escape index of the two-entry palette, so 8 escapes in row 0 and their copy in
  // row 1 give 16 Cb and 16 Cr escapes, with 8 + 8 + 48 = 64 samples.
  d.runs       = { { false, 2, 8 }, { true, 0, 8 }, { false, 0, 48 } };
  d.escapes    = escapes({ 16, 16, 0 }, c.bitDepth);

  CtuReaderFixture f(CHROMA_420, 64, 64, 64);
  f.ps.sps->sps_palette_enabled_flag = true;
  f.activate(I_SLICE);
  PLTBuf& pred = f.cs().palettePredictor;
  f.cs().resetPrevPLT(pred);
  pred.curPLTSize[0] = 5;   // the luma predictor plays no part
  pred.curPLTSize[1] = 3;
  // The chroma predictor holds three entries: Cb 10 to 12 and Cr 20 to 22.
  for (int i = 0; i < 3; i++)
  {
    pred.curPLT[1][i] = Pel(10 + i);
    pred.curPLT[2][i] = Pel(20 + i);
  }
  // The 16x16 luma area at (16, 16) holds an 8x8 chroma block in 4:2:0, matching block(8, 8, 3).
  CodingUnit& cu    = f.addIntraCu(Area(16, 16, 16, 16), CHANNEL_TYPE_CHROMA);
  cu.predMode       = MODE_PLT;
  cu.treeType       = TREE_C;
  TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_CHROMA);
  const PaletteMaps maps = writePalette(f.enc, c, d);
  f.startReading();
  CUCtx cuCtx(32);
  // Starting at COMPONENT_Cb with two components puts the results in the channel-type 1 entries of
  // paletteData.
  f.reader.cu_palette_info(cu, COMPONENT_Cb, 2, cuCtx);

  EXPECT_EQ(cu.paletteData().lastPaletteSize[1], 3u);
  ASSERT_EQ(cu.paletteData().paletteSize[1], 2u);
  EXPECT_TRUE(cu.paletteData().paletteReuseFlags[1][2]);
  EXPECT_EQ(cu.paletteData().palette[1][0], 12);
  EXPECT_EQ(cu.paletteData().palette[2][0], 22);
  EXPECT_EQ(cu.paletteData().palette[1][1], 44);
  EXPECT_EQ(cu.paletteData().palette[2][1], 55);
  for (unsigned r = 0; r < 64; r++)
  {
    const int x = int(r % 8), y = int(r / 8);
    EXPECT_EQ(tu.getcurPLTIdx(COMPONENT_Cb).at(x, y), maps.index[r]) << r;
    for (int comp = 0; comp < 2; comp++)
    {
      if (maps.escape[comp][r] >= 0)
      {
        EXPECT_EQ(tu.getescapeValue(ComponentID(COMPONENT_Cb + comp)).at(x, y), maps.escape[comp][r]) << comp << " " << r;
      }
    }
  }
  EXPECT_TRUE(f.reader.terminating_bit());
  EXPECT_TRUE(f.sameContexts());
}

TEST(CABACReaderPalette, EscapesBringTheDeltaQpAndChromaQpOffset)
{
  struct QpCase
  {
    const char* name;
    bool        escape;
    // dqpCoded stands for a delta QP already read in the group; qp and chromaQpAdj are the values
    // expected after the read.
    bool        dqpCoded;   // already read in the quantisation group
    int         qp;
    int         chromaQpAdj;
  };
  const QpCase cases[] = {
    { "escape: delta QP +2 and chroma offset 2", true, false, 34, 2 },
    { "escape in a group whose delta QP is read", true, true, 32, 2 },
    { "no escape: nothing", false, false, 32, 0 },
  };
  for (const QpCase& q: cases)
  {
    // Two new entries, one index run over the first row, the rest copied.
    PaletteFixture f(CHROMA_444, block(4, 4, 0), {});
    // Delta QP and a chroma QP offset list of three entries are enabled, so an escape-coded CU
    // carries both syntax elements.
    f.ps.pps->cu_qp_delta_enabled_flag                 = true;
    f.ps.pps->rangeExtension.chromaQpOffsetListLen     = 3;
    f.slice.setUseChromaQpAdj(true);
    // The maps and escapes follow the QP syntax, so the writer runs in two parts around it.
    BinEncoder& e = f.enc;
    // Two new entries come first, then 48 bypass bins with their 8-bit components, then the escape
    // flag.
    writeExpGolomb(e, 2, 0);
    e.encodeBinsEP(0x050505, 24);
    e.encodeBinsEP(0x060708, 24);
    e.encodeBinEP(q.escape);
    // Two entries plus escape give three index values; without the escape there are two.
    const unsigned maxIdx = q.escape ? 3 : 2;
    // The coded value 0 means one index, since 16 reads as 17 in the malformed cases, and the Rice
    // parameter is (maxIdx >> 3) + 3 = 3.
    e.encodeRemAbsEP(0, (maxIdx >> 3) + 3, 2);
    // That one index is the escape index 2, or entry 1 when there is no escape.
    writeTruncBinary(e, q.escape ? 2 : 1, maxIdx);
    // The last run type is copy above, so rows 1 to 3 copy the first row.
    e.encodeBin(1, ContextSetCfg::RunTypeFlag(0));
    e.encodeBin(0, ContextSetCfg::RotationFlag(0));
    if (q.escape && !q.dqpCoded)
    {
      // Unary bins 1, 1, 0 with a bypass sign of 0 give a delta QP of +2, taking QP 32 to 34.
      e.encodeBin(1, ContextSetCfg::DeltaQP(0));
      e.encodeBin(1, ContextSetCfg::DeltaQP(1));
      e.encodeBin(0, ContextSetCfg::DeltaQP(1));
      e.encodeBinEP(0);
    }
    if (q.escape)
    {
      // The flag and the unary index bins 1, 0 are expected to read back as chromaQpAdj 2.
      e.encodeBin(1, ContextSetCfg::ChromaQpAdjFlag(0));
      e.encodeBin(1, ContextSetCfg::ChromaQpAdjIdc(0));
      e.encodeBin(0, ContextSetCfg::ChromaQpAdjIdc(0));
    }
    // Run value 3 is a run of 4 samples, the whole first row of the 4x4 block.
    writePaletteRunValue(e, 3, 14, false, 1);
    // With an escape, every sample is escaped, so 16 values per component follow, each i + 1 in
    // order-3 Exp-Golomb; Cr at (3, 0) is sample 3 and reads back as 4.
    for (int comp = 0; comp < 3 && q.escape; comp++)
    {
      for (unsigned i = 0; i < 16; i++)
      {
        writeExpGolomb(e, i + 1, 3);
      }
    }
    f.startReading();
    CUCtx cuCtx(32);
    cuCtx.m_dqpCoded = q.dqpCoded;
    // With the delta QP already read, the CU QP and cuCtx.m_qp are expected to stay at 32.
    f.cu->qp         = 32;
    f.reader.cu_palette_info(*f.cu, COMPONENT_Y, 3, cuCtx);
    EXPECT_EQ(f.cu->qp, q.qp) << q.name;
    EXPECT_EQ(cuCtx.m_qp, q.qp) << q.name;
    EXPECT_EQ(cuCtx.m_dqpCoded, q.escape || q.dqpCoded) << q.name;
    EXPECT_EQ(int(f.cu->chromaQpAdj), q.chromaQpAdj) << q.name;
    EXPECT_EQ(cuCtx.m_chromaQpAdjCoded, q.escape) << q.name;
    if (q.escape)
    {
      EXPECT_EQ(f.tu->getescapeValue(COMPONENT_Cr).at(3, 0), 4) << q.name;
    }
    EXPECT_TRUE(f.reader.terminating_bit()) << q.name;
    EXPECT_TRUE(f.sameContexts()) << q.name;
  }
}

TEST(CABACReaderPalette, MalformedPalettesRaiseException)
{
  struct BadCase
  {
    const char*                     name;
    unsigned                        predSize;
    std::function<void(BinEncoder&)> write;
    std::string                     text;
  };
  // One new entry of three 8-bit components and an escape flag: two symbols.
  auto twoSymbols = [](BinEncoder& e) {
    writeExpGolomb(e, 1, 0);
    e.encodeBinsEP(0x123456, 24);
    e.encodeBinEP(1);
  };
  const BadCase cases[] = {
    { "17 indices in 16 samples", 0,
      [&](BinEncoder& e) {
        twoSymbols(e);
        // The coded 16 means 17 indices, one more than the 16 samples.
        e.encodeRemAbsEP(16, 3, 2);
      },
      "Palette index count 17 exceeds the block's 16 samples" },
    { "forced index runs past the index count lead to a run past the block's end", 0,
      [&](BinEncoder& e) {
        twoSymbols(e);
        e.encodeRemAbsEP(0, 3, 2);
        writeTruncBinary(e, 0, 2);
        e.encodeBin(1, ContextSetCfg::RunTypeFlag(0));   // the last run copies
        e.encodeBin(0, ContextSetCfg::RotationFlag(0));
        writePaletteRunValue(e, 0, 14, false, 0);
        writePaletteRunValue(e, 0, 14, false, 0);
        // Run value 14 is a run of 15, which cannot fit in the 16 samples after the earlier runs.
        writePaletteRunValue(e, 14, 14, false, 0);
      },
      "Palette run of 15 passes the block's end" },
    { "escape value 2^9 at bit depth 8", 0,
      [](BinEncoder& e) {
        // No new entries and an empty predictor leave an escape-only block; 512 exceeds the 8-bit
        // limit of (2 << 8) - 1 = 511.
        writeExpGolomb(e, 0, 0);
        writeExpGolomb(e, 512, 3);
      },
      "Palette escape value 512 out of range for bit depth 8" },
    { "32 entries", 0, [](BinEncoder& e) { writeExpGolomb(e, 32, 0); }, "Palette of 32 entries exceeds 31" },
    { "predictor reuse skipping past the last flag", 63,
      [](BinEncoder& e) {
        // A predictor of 63 entries has indices 0 to 62, and the reuse skips 0 then 64 land past
        // that.
        writeExpGolomb(e, 0, 0);
        writeExpGolomb(e, 64, 0);
      },
      "Palette predictor entry 64 beyond 62" },
  };
  for (const BadCase& c: cases)
  {
    // Each case gets a 4x4 4:4:4 block and a predictor of predSize entries from entries(predSize,
    // 1).
    PaletteFixture f(CHROMA_444, block(4, 4, c.predSize), entries(c.predSize, 1));
    c.write(f.enc);
    f.startReading();
    EXPECT_TRUE(raisesCheck([&] { f.read(); }, c.text)) << c.name;
  }
  // A joint palette of a 4:0:0 picture has no chroma blocks to hold chroma escapes.
  PaletteFixture mono(CHROMA_400, block(4, 4, 0), {});
  // No bins are written, and the three-component read of a 4:0:0 CU is expected to fail.
  mono.startReading();
  EXPECT_TRUE(raisesCheck([&] { mono.read(); }, "Palette components beyond the unit's blocks"));
}

TEST(CABACReaderPalette, ConsecutiveUnitsShareNothingButTheReader)
{
  // Two palette CUs of different shapes through one reader: the second one's scan, queued indices and run
  // contexts owe nothing to the first.
  PaletteConditions c1 = block(4, 4, 0);
  PaletteDecisions  first;
  first.newEntries = entries(4, 1);
  // The runs take 2 + 2 + 4 + 8 = 16 samples of the 4x4 block.
  first.runs       = { { false, 3, 2 }, { false, 1, 2 }, { true, 0, 4 }, { false, 0, 8 } };
  PaletteConditions c2 = block(8, 4, 0);
  PaletteDecisions  second;
  second.newEntries = entries(2, 9);
  // Indices 0 and 1 fill row 0 of the 8x4 block, and the copy run of 24 takes rows 1 to 3 from it.
  second.runs       = { { false, 0, 1 }, { false, 1, 7 }, { true, 0, 24 } };

  PaletteFixture    f(CHROMA_444, c1, {});
  // Both CUs are written into one encoder in turn, so they must be read in that order: f.read()
  // for the first, then cu_palette_info for cu2.
  const PaletteMaps firstMaps = writePalette(f.enc, c1, first);
  // At (16, 8), cu2 does not overlap the first CU, which covers x 8 to 11.
  CodingUnit&       cu2       = f.addIntraCu(Area(16, 8, 8, 4));
  cu2.predMode                = MODE_PLT;
  TransformUnit&    tu2        = f.cs().addTU(cu2, CHANNEL_TYPE_LUMA);
  const PaletteMaps secondMaps = writePalette(f.enc, c2, second);
  f.startReading();
  f.read();
  // The second CU gets a CUCtx of its own.
  CUCtx cuCtx(32);
  f.reader.cu_palette_info(cu2, COMPONENT_Y, 3, cuCtx);
  for (unsigned r = 0; r < 16; r++)
  {
    EXPECT_EQ(f.tu->getcurPLTIdx(COMPONENT_Y).at(int(r % 4), int(r / 4)), firstMaps.index[r]) << r;
  }
  for (unsigned r = 0; r < 32; r++)
  {
    EXPECT_EQ(tu2.getcurPLTIdx(COMPONENT_Y).at(int(r % 8), int(r / 8)), secondMaps.index[r]) << r;
    EXPECT_EQ(tu2.getrunLength(COMPONENT_Y).at(int(r % 8), int(r / 8)), secondMaps.length[r]) << r;
  }
  EXPECT_TRUE(f.reader.terminating_bit());
  EXPECT_TRUE(f.sameContexts());
}
}   // namespace
