// The stage view's data: the value cells of every stage equal the planes
// the decoder kept and name their transform units, the chain holds the
// LFNST stage when asked to, and the grey mapping of residual and
// prediction samples.

#include "BlockStreams.h"
#include "DrawDataTitle.h"
#include "StageGrid.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
// Cells must cover the CU block once; returns the value at each position.
std::vector<int> cellGrid(const std::vector<StageCell>& cells, const CompArea& block)
{
  // Every position starts at INT32_MIN, so a position no cell covers keeps a value unlike any real
  // sample. The comparison against the expected plane then fails.
  std::vector<int>                 grid(block.area(), INT32_MIN);
  // Duplicate positions are reported here, because the count check alone cannot tell a duplicate
  // from a gap.
  std::set<std::pair<int, int>>    seen;
  for (const StageCell& c: cells)
  {
    EXPECT_TRUE(seen.insert({ c.x, c.y }).second) << "cell " << c.x << "," << c.y << " twice";
    EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x < int(block.width) && c.y < int(block.height));
    // Cells without a transform unit are the sample cells of the residual and prediction stages.
    // Only coefficient cells can be checked against a TU.
    if (c.tu != nullptr)
    {
      // A coefficient cell lies in the block of its own transform unit.
      const CompArea& b = c.tu->blocks[block.compID];
      EXPECT_TRUE(b.contains(Position(block.x + c.x, block.y + c.y))) << "cell " << c.x << "," << c.y;
    }
    // Row-major index into the CU block. In an 8-wide block, cell (3,2) lands at 2*8+3 = 19.
    grid[size_t(c.y) * block.width + c.x] = c.value;
  }
  // Together with the no-duplicate and in-range checks, an equal count means the cells cover the
  // block exactly once.
  EXPECT_EQ(block.area(), cells.size());
  return grid;
}

// The coefficient stage of each TU, placed in the CU block.
std::vector<int> tuPlanes(const CodingUnit& cu, ComponentID comp, DrawDataType kind)
{
  const CompArea&  cb = cu.blocks[comp];
  std::vector<int> grid(cb.area(), INT32_MIN);
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    const CompArea& b   = tu.blocks[comp];
    // DRAW_LEVELS reads levels and DRAW_COEFFICIENTS the dequantised values. Every other kind
    // falls through to the LFNST output.
    const CoeffView buf = tu.coeffView(comp, kind == DRAW_LEVELS         ? COEFF_LEVELS
                                             : kind == DRAW_COEFFICIENTS ? COEFF_DEQUANTISED
                                                                         : COEFF_LFNST);
    for (unsigned y = 0; y < b.height; y++)
    {
      for (unsigned x = 0; x < b.width; x++)
      {
        // Each TU's samples are shifted by its offset inside the CU block. For a TU starting 4
        // rows down in a 16-wide CU, its first sample lands at 4*16 = 64. This is what ISP units
        // exercise.
        grid[(b.y - cb.y + y) * cb.width + (b.x - cb.x + x)] = buf.at(x, y);
      }
    }
  }
  return grid;
}

// Row-major order, matching the layout cellGrid produces, so the two vectors compare element by
// element.
std::vector<int> samplePlane(const CPelBuf& buf)
{
  std::vector<int> grid;
  for (unsigned y = 0; y < buf.height; y++)
  {
    for (unsigned x = 0; x < buf.width; x++)
    {
      grid.push_back(buf.at(x, y));
    }
  }
  return grid;
}

std::vector<QString> labels(const std::vector<StageStep>& steps)
{
  std::vector<QString> l;
  for (const StageStep& s: steps)
  {
    // Arrow steps keep their own label. Every other step is titled for luma, so the expected lists
    // in the tests are all "Y ..." titles.
    l.push_back(s.arrow ? s.label : stageTitle(s.kind, COMPONENT_Y));
  }
  return l;
}

void expectStagesEqualPlanes(const CodingUnit& cu, ComponentID comp)
{
  // Coefficient-domain stages must match the per-TU planes, and every cell must name its TU.
  for (DrawDataType kind: { DRAW_LEVELS, DRAW_COEFFICIENTS, DRAW_LFNST })
  {
    const std::vector<StageCell> cells = stageCells(cu, comp, kind);
    EXPECT_EQ(tuPlanes(cu, comp, kind), cellGrid(cells, cu.blocks[comp])) << "kind " << kind;
    EXPECT_TRUE(std::none_of(cells.begin(), cells.end(), [](const StageCell& c) { return c.tu == nullptr; }));
  }
  // Residual and prediction stages are whole-CU sample planes, so none of their cells may point at
  // a TU.
  for (DrawDataType kind: { DRAW_RESIDUAL, DRAW_PREDICTION })
  {
    const std::vector<StageCell> cells = stageCells(cu, comp, kind);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](const StageCell& c) { return c.tu == nullptr; }))
      << "sample cells belong to the CU";
  }
  const Picture& pic = *cu.cs->picture;
  EXPECT_EQ(samplePlane(pic.getResiBuf(cu.blocks[comp])),
            cellGrid(stageCells(cu, comp, DRAW_RESIDUAL), cu.blocks[comp]));
  EXPECT_EQ(samplePlane(pic.getPredBuf(cu.blocks[comp])),
            cellGrid(stageCells(cu, comp, DRAW_PREDICTION), cu.blocks[comp]));
}
}   // namespace

TEST(StageGrid, StagesOfAnLfnstUnitAreTheDecodersPlanes)
{
  const CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    return CU::isIntra(u) && u.Y().valid() && u.lfnstIdx != 0 && lfnstApplies(*u.firstTU, COMPONENT_Y, true);
  });
  ASSERT_NE(nullptr, cu);
  expectStagesEqualPlanes(*cu, COMPONENT_Y);
  // LFNST changed the coefficients of this unit.
  EXPECT_NE(tuPlanes(*cu, COMPONENT_Y, DRAW_COEFFICIENTS), tuPlanes(*cu, COMPONENT_Y, DRAW_LFNST));
  // Chain 1 is the residual path. With LFNST on, it gains the "Inverse Lfnst" arrow and a second
  // coefficients view. With LFNST off, those two steps are dropped.
  EXPECT_EQ((std::vector<QString>{ "Y levels", "Inverse Quantization", "Y coefficients", "Inverse Lfnst",
                                   "Y coefficients", "Inverse Transform", "Y residuals", "Y  grayscale" }),
            labels(stageSteps(1, true)));
  EXPECT_EQ((std::vector<QString>{ "Y levels", "Inverse Quantization", "Y coefficients", "Inverse Transform",
                                   "Y residuals", "Y  grayscale" }),
            labels(stageSteps(1, false)));
  // Chain 0 is the prediction path and does not depend on the LFNST flag. Chain 2 yields no steps.
  for (bool lfnst: { true, false })
  {
    EXPECT_EQ((std::vector<QString>{ "Y predictor", "Y  grayscale" }), labels(stageSteps(0, lfnst)));
    EXPECT_TRUE(stageSteps(2, lfnst).empty());
  }
}

TEST(StageGrid, StagesOfATransformSkipUnitAreTheDecodersPlanes)
{
  const CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    // An mtsIdx of 1 with a coded luma block selects a transform-skip unit. The test then checks
    // that LFNST is reported as not applying to it.
    return CU::isIntra(u) && u.Y().valid() && u.firstTU->mtsIdx == 1 && TU::getCbf(*u.firstTU, COMPONENT_Y);
  });
  ASSERT_NE(nullptr, cu);
  expectStagesEqualPlanes(*cu, COMPONENT_Y);
  EXPECT_FALSE(lfnstApplies(*cu->firstTU, COMPONENT_Y, false));
}

TEST(StageGrid, IspUnitsPlaceEveryTransformUnitAtItsOffset)
{
  const CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    // ISP splits the CU into several TUs, so this checks the per-TU offsets in tuPlanes.
    return CU::isIntra(u) && u.Y().valid() && u.ispMode != 0;
  });
  ASSERT_NE(nullptr, cu);
  expectStagesEqualPlanes(*cu, COMPONENT_Y);
}

TEST(StageGrid, SeparateTreesShowOnlyTheirOwnComponents)
{
  const CodingUnit* chroma =
      findUnit(decodedIntraStream(), [](const CodingUnit& u) { return u.chType == CHANNEL_TYPE_CHROMA; });
  ASSERT_NE(nullptr, chroma);
  EXPECT_FALSE(isValidBlock(*chroma, COMPONENT_Y));
  EXPECT_TRUE(isValidBlock(*chroma, COMPONENT_Cb));
  EXPECT_TRUE(stageCells(*chroma, COMPONENT_Y, DRAW_RESIDUAL).empty());
  expectStagesEqualPlanes(*chroma, COMPONENT_Cr);
}

TEST(StageGrid, GreyLevelsClipAndCentre)
{
  struct Case
  {
    int  sample;
    int  bitDepth;
    bool residual;
    int  grey;
  } cases[] = {
    // Predictions scale the sample range onto 0..255 without wrapping.
    { 0, 10, false, 0 },    { 512, 10, false, 128 }, { 1021, 10, false, 255 },
    { 1022, 10, false, 255 }, { 1023, 10, false, 255 }, { 200, 8, false, 200 },
    { -7, 8, false, 0 },    { 300, 8, false, 255 },
    // Residuals: 0 is mid-grey, the extremes of the bit depth black and white.
    { 0, 10, true, 128 },  { 0, 8, true, 128 },     { -1024, 10, true, 0 },
    { 1023, 10, true, 255 }, { -256, 8, true, 0 },   { 255, 8, true, 255 },
    { -4, 10, true, 128 },  { -5, 10, true, 127 },   { 4, 10, true, 129 },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.grey, greyLevel(c.sample, c.bitDepth, c.residual))
      << c.sample << " at " << c.bitDepth << " bits, residual " << c.residual;
  }
}

TEST(StageGrid, GreyImagesMapEverySampleOfTheBlock)
{
  const CodingUnit* cu =
      findUnit(decodedIntraStream(), [](const CodingUnit& u) { return CU::isIntra(u) && u.Cb().valid(); });
  ASSERT_NE(nullptr, cu);
  // Cb samples are mapped with the chroma bit depth, as the stage image is expected to do.
  const int bitDepth = cu->cs->sps->bit_depth[CHANNEL_TYPE_CHROMA];
  for (DrawDataType kind: {DRAW_RESIDUAL_GREY, DRAW_PREDICTION_GREY})
  {
    const QImage  image = stageGreyImage(*cu, COMPONENT_Cb, kind);
    const CPelBuf buf   = kind == DRAW_RESIDUAL_GREY ? cu->cs->picture->getResiBuf(cu->Cb())
                                                     : cu->cs->picture->getPredBuf(cu->Cb());
    // The image must be exactly the size of the block, one pixel per sample, before pixels are
    // compared.
    ASSERT_EQ(QSize(int(buf.width), int(buf.height)), image.size());
    for (unsigned y = 0; y < buf.height; y++)
    {
      for (unsigned x = 0; x < buf.width; x++)
      {
        const int g = greyLevel(buf.at(x, y), bitDepth, kind == DRAW_RESIDUAL_GREY);
        // Each pixel is the sample's grey level repeated in all three channels.
        ASSERT_EQ(qRgb(g, g, g), image.pixel(int(x), int(y)));
      }
    }
  }
}

TEST(StageGrid, TitlesAndKernelNames)
{
  // "Y" is padded with a second space to the width of "Cb" and "Cr". That padding is why the chain
  // labels above contain "Y  grayscale".
  EXPECT_EQ("Y  grayscale", DrawDataTitle::grayscale[0]);
  EXPECT_EQ("Cb grayscale", DrawDataTitle::grayscale[1]);
  EXPECT_EQ("Cr coefficients", stageTitle(DRAW_LFNST, COMPONENT_Cr));
  EXPECT_EQ("Cb levels", stageTitle(DRAW_LEVELS, COMPONENT_Cb));
  EXPECT_EQ("Cr residuals", stageTitle(DRAW_RESIDUAL, COMPONENT_Cr));
  EXPECT_EQ("Cr grayscale", stageTitle(DRAW_PREDICTION_GREY, COMPONENT_Cr));
  EXPECT_EQ("Y predictor", stageTitle(DRAW_PREDICTION, COMPONENT_Y));
  EXPECT_EQ(" (gray scale)", DrawDataTitle::grayScaleSuffix);
  // The first five entries of DctType are compared in order, including the "error" entry at index
  // 3.
  EXPECT_EQ((std::vector<std::string>{ "DCT2", "DCT8", "DST7", "error", "DCT2_EMT" }),
            std::vector<std::string>(DctType, DctType + 5));
}
