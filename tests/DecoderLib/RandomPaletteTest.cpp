/*
 * Checks the random palette generator against the CABAC reader. For each block case and 24 seeds
 * it seeds a palette predictor, draws a palette unit, fits it to the block's conditions, writes it
 * with writePalette and parses it with cu_palette_info. The parsed result is compared with the
 * writer's maps: palette sizes, the index map and escape values. Counters over the seeds require
 * reuse (when a predictor exists), escapes, transposed palettes and copy runs to occur. A second
 * test checks how fitPalette repairs hand-made decisions.
 */
#include "CtuReaderFixture.h"

#include "support/RandomPalette.h"

#include <gtest/gtest.h>

#include <string>

// Palette units drawn at random and fitted to blocks of every shape, tree
// and predictor size read back exactly as written, and the draws reach every
// kind of palette syntax: so every palette unit of a random stream is codable
// and the random streams exercise the whole mode.
TEST(RandomPalette, FittedDrawsReadBackOnEveryBlock)
{
  struct Case
  {
    const char* name;
    unsigned    width, height, predSize, numComp;
    int         bitDepth;
  };
  const Case cases[] = {
    { "4x4 joint, empty predictor", 4, 4, 0, 3, 8 },
    { "8x32 joint, small predictor", 8, 32, 5, 3, 10 },
    { "64x64 joint, full predictor", 64, 64, 63, 3, 8 },
    { "32x4 luma tree", 32, 4, 20, 1, 10 },
  };
  for (const Case& k: cases)
  {
    unsigned reuses = 0, escapes = 0, rotations = 0, copies = 0;
    for (uint32_t seed = 0; seed < 24; seed++)
    {
      const std::string name = std::string(k.name) + ", seed " + std::to_string(seed);
      CtuReaderFixture  f(CHROMA_444, 64, 64, 64);
      // Luma and chroma share the case's bit depth, which also bounds the drawn entry and escape
      // values.
      f.ps.sps->bit_depth[CHANNEL_TYPE_LUMA] = f.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = k.bitDepth;
      f.ps.sps->sps_palette_enabled_flag = true;
      f.activate(I_SLICE);
      PLTBuf& pred = f.cs().palettePredictor;
      f.cs().resetPrevPLT(pred);
      pred.curPLTSize[0] = k.predSize;
      for (unsigned i = 0; i < k.predSize; i++)
      {
        for (unsigned comp = 0; comp < 3; comp++)
        {
          // Predictor entries stay within 8 bits; for example, entry 3 of component 2 is (3 × 3 ×
          // 7) & 255 = 63.
          pred.curPLT[comp][i] = Pel((i * (comp + 1) * 7) & 255);
        }
      }
      CodingUnit& cu = f.addIntraCu(Area(0, 0, k.width, k.height));
      cu.predMode    = MODE_PLT;
      TransformUnit& tu = f.cs().addTU(cu, CHANNEL_TYPE_LUMA);

      PaletteConditions c;
      c.width    = k.width;
      c.height   = k.height;
      c.numComp  = k.numComp;
      c.predSize = k.predSize;
      c.bitDepth = { k.bitDepth, k.bitDepth, k.bitDepth };
      // The palette is coded for all components together only when three components are present.
      c.joint    = k.numComp == 3;
      CuDecision drawn;
      drawPaletteUnit(drawn, k.bitDepth, seed);
      // Fitting adapts the drawn unit to the block size, component count and predictor size, so
      // the write must not throw.
      const PaletteDecisions d = fitPalette(drawn.palette, c);
      PaletteMaps            maps;
      ASSERT_NO_THROW(maps = writePalette(f.enc, c, d)) << name;
      f.startReading();
      CUCtx cuCtx(32);
      f.reader.cu_palette_info(cu, COMPONENT_Y, k.numComp, cuCtx);

      const unsigned size = unsigned(d.reused.size() + d.newEntries.size());
      // The parsed size must be the reused entries plus the new ones.
      ASSERT_EQ(size, cu.paletteData().paletteSize[0]) << name;
      EXPECT_LE(size, unsigned(MAXPLTSIZE)) << name;
      EXPECT_EQ(d.reused.size(), cu.paletteData().reusedPaletteSize[0]) << name;
      for (unsigned y = 0; y < k.height; y++)
      {
        for (unsigned x = 0; x < k.width; x++)
        {
          const unsigned r = y * k.width + x;
          // Every sample's palette index must match what the writer coded.
          ASSERT_EQ(maps.index[r], tu.getcurPLTIdx(COMPONENT_Y).at(int(x), int(y))) << name << " at " << x << "," << y;
          copies += maps.copy[r];
        }
      }
      // Escape values are checked only when the parsed unit signals escapes.
      for (unsigned comp = 0; comp < k.numComp && cu.paletteData().paletteEscape[0]; comp++)
      {
        const CCoeffBuf values = tu.getescapeValue(ComponentID(comp));
        size_t          count  = 0;
        for (size_t i = 0; i < maps.escape[comp].size(); i++)
        {
          // Negative entries in the writer's escape map mark samples without an escape value.
          if (maps.escape[comp][i] >= 0)
          {
            count++;
            EXPECT_EQ(maps.escape[comp][i], values.at(int(i % values.width), int(i / values.width))) << name;
          }
        }
        EXPECT_EQ(d.escapes[comp].size(), count) << name << " component " << comp;
      }
      EXPECT_TRUE(f.reader.terminating_bit()) << name;
      // The reader's contexts must end in the same state as the writer's.
      EXPECT_TRUE(f.sameContexts()) << name;
      reuses += !d.reused.empty();
      escapes += cu.paletteData().paletteEscape[0];
      rotations += cu.paletteData().paletteTransposed[0];
    }
    // Reuse must occur exactly in the cases whose predictor is not empty.
    EXPECT_EQ(k.predSize == 0, reuses == 0) << k.name;
    EXPECT_LT(0u, escapes) << k.name;
    EXPECT_LT(0u, rotations) << k.name;
    EXPECT_LT(0u, copies) << k.name;
  }
}

// Entries reused beyond the predictor become new entries, so the palette,
// and the runs drawn for it, keep their size; runs that the reader would
// take otherwise are drawn afresh.
TEST(RandomPalette, FittingKeepsThePaletteSize)
{
  PaletteConditions c;
  c.width    = 4;
  c.height   = 2;
  c.predSize = 5;
  PaletteDecisions drawn;
  drawn.reused     = { 1, 4, 9 };
  drawn.newEntries = { { 5, 6, 7 } };
  drawn.runs       = { { false, 3, 4 }, { true, 0, 1 }, { false, 0, 3 } };
  const PaletteDecisions kept = fitPalette(drawn, c);
  // The predictor holds 5 entries, so reused index 9 is dropped from reuse and becomes a new entry
  // ahead of { 5, 6, 7 }, keeping 4 entries in all.
  EXPECT_EQ((std::vector<unsigned>{ 1, 4 }), kept.reused);
  ASSERT_EQ(2u, kept.newEntries.size());
  EXPECT_EQ((std::array<int, 3>{ 5, 6, 7 }), kept.newEntries[1]);
  ASSERT_EQ(3u, kept.runs.size());
  // The runs already fit the 4 × 2 block, so they are kept as drawn, including the copy run.
  EXPECT_TRUE(kept.runs[1].copy);

  const struct
  {
    const char*             name;
    std::vector<PaletteRun> runs;
  } unfit[] = {
    { "an index run repeating the index before", { { false, 0, 4 }, { false, 0, 4 } } },
    { "a copy run after a copy run", { { false, 1, 4 }, { true, 0, 1 }, { true, 0, 3 } } },
    { "a copy run in the first row", { { false, 1, 2 }, { true, 0, 6 } } },
    { "runs short of the block", { { false, 1, 4 }, { false, 2, 3 } } },
    { "runs beyond the block", { { false, 1, 4 }, { false, 2, 5 } } },
  };
  for (const auto& u: unfit)
  {
    // Each list breaks a rule the reader relies on; fitting must redraw it so the writer accepts
    // the result.
    drawn.runs                   = u.runs;
    const PaletteDecisions fitted = fitPalette(drawn, c);
    OutputBitstream        out;
    BinEncoder             enc;
    enc.init(&out);
    enc.reset(32, int(I_SLICE));
    EXPECT_NO_THROW(writePalette(enc, c, fitted)) << u.name;
  }
}
