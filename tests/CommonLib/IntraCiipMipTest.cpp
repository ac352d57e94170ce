/*
 * The checks build an IntraScene, place neighbouring coding units with chosen modes, then place
 * the unit under test and drive the intra predictor on it. The CIIP tests check that blending
 * weights depend on how many of the left and above neighbours are intra, and that the intra part
 * is made for each component the format has. The MIP tests check that a flat neighbourhood stays
 * flat through several sizes and modes. They also check that initIntraPatternChType and
 * initIntraMip must run for the very block that predIntraMip is then asked to predict.
 */
#include "IntraFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IntraCiip, NeighbourWeights)
{
  struct Case
  {
    const char* name;
    PredMode    left;
    PredMode    above;
    int         blended;
  };
  // Each intra neighbour moves one quarter of the weight from inter to intra. With inter 100 and
  // intra 200: none gives (300+200+2)>>2 = 125, one gives 150, two give 175.
  const Case cases[] = {
    { "no intra neighbour", MODE_INTER, MODE_INTER, (3 * 100 + 200 + 2) >> 2 },
    { "left intra, above inter", MODE_INTRA, MODE_INTER, (2 * 100 + 2 * 200 + 2) >> 2 },
    { "both intra", MODE_INTRA, MODE_INTRA, (100 + 3 * 200 + 2) >> 2 },
    { "IBC and palette are not intra", MODE_IBC, MODE_PLT, (3 * 100 + 200 + 2) >> 2 },
  };
  for (const Case& c : cases)
  {
    IntraScene s(CHROMA_420, 64, 64);
    // The left neighbour sits beside the target and the above neighbour sits over it, both 16x16
    // like the target at (16,16).
    s.place(Area(0, 16, 16, 16), c.left);
    s.place(Area(16, 0, 16, 16), c.above);
    CodingUnit& cu = s.place(Area(16, 16, 16, 16), MODE_INTER, false);
    for (ComponentID comp : { COMPONENT_Y, COMPONENT_Cb })
    {
      // geneWeightedPred writes the blend into pred, which wraps the inter vector, so the results
      // are read back from inter.
      const CompArea&  block = cu.blocks[comp];
      std::vector<Pel> inter(block.area(), 100);
      std::vector<Pel> intra(block.area(), 200);
      PelBuf           pred(inter.data(), block.width, block.height);
      s.ip.geneWeightedPred(comp, pred, *cu.firstPU, intra.data());
      // The inputs are uniform, so matching the first and last samples shows one weight was used
      // across the block.
      EXPECT_EQ(inter.front(), c.blended) << c.name;
      EXPECT_EQ(inter.back(), c.blended) << c.name;
    }
  }
  // A unit at the picture's top-left has no neighbours and gets the no-intra weighting:
  // (120+80+2)>>2 = 50.
  IntraScene  edge(CHROMA_420, 64, 64);
  CodingUnit& first = edge.place(Area(0, 0, 8, 8), MODE_INTER, false);
  std::vector<Pel> inter(64, 40);
  std::vector<Pel> intra(64, 80);
  PelBuf           pred(inter.data(), 8, 8);
  edge.ip.geneWeightedPred(COMPONENT_Y, pred, *first.firstPU, intra.data());
  EXPECT_EQ(inter[0], (3 * 40 + 80 + 2) >> 2) << "a CU at the picture's top-left";
}

TEST(IntraCiip, IntraPartPerExistingComponent)
{
  for (ChromaFormat fmt : { CHROMA_400, CHROMA_420 })
  {
    IntraScene  s(fmt, 64, 64);
    CodingUnit& cu = s.place(Area(16, 16, 16, 8), MODE_INTER, false);
    PredictionUnit& pu = *cu.firstPU;
    pu.mhIntraFlag                      = true;
    pu.intraDir[CHANNEL_TYPE_LUMA]      = 0;
    pu.intraDir[CHANNEL_TYPE_CHROMA]    = DM_CHROMA_IDX;
    s.ip.geneIntrainterPred(cu);
    // Only the valid components are read: luma alone for 4:0:0, three for 4:2:0.
    const uint32_t numComp = getNumberValidComponents(fmt);
    for (uint32_t k = 0; k < numComp; k++)
    {
      const Pel* plane = s.ip.m_tmpPredBufs[k];
      const uint32_t count = cu.blocks[k].area();
      for (uint32_t i = 0; i < count; i++)
      {
        ASSERT_EQ(plane[i], 512) << "format " << fmt << " component " << k << " sample " << i;
      }
    }
  }
}

TEST(IntraMip, FlatNeighbourhoodPredictsFlat)
{
  // With every weight of a filled matrix predicting the boundary mean, a
  // flat neighbourhood gives a flat block through every size class,
  // transposition and up-sampling path.
  const Size sizes[] = { { 4, 4 }, { 8, 8 }, { 4, 8 }, { 8, 4 }, { 16, 16 }, { 4, 16 }, { 16, 4 }, { 64, 32 }, { 16, 64 }, { 64, 16 } };
  for (const Size& size : sizes)
  {
    IntraScene s(CHROMA_420, 128, 128, 8);
    s.paint(COMPONENT_Y, [](int, int) { return 77; });
    // These two units cover the rows above and the columns left of the target at (32,32),
    // including the above-right and below-left spans the largest sizes need.
    s.place(Area(0, 0, 128, 32), MODE_INTRA);
    s.place(Area(0, 32, 32, 96), MODE_INTRA);
    CodingUnit& cu = s.place(Area(32, 32, size.width, size.height), MODE_INTRA, false);
    cu.mipFlag     = true;
    const int modes = getNumModesMip(size);
    // The modes tested are the first, a middle one and the last of each size class.
    for (int mode : { 1, modes / 2 + 1, modes - 1 })
    {
      cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = uint32_t(mode);
      // The pattern and MIP input must be prepared in this order before predIntraMip, and again
      // whenever the mode changes.
      s.ip.initIntraPatternChType(cu, cu.Y());
      s.ip.initIntraMip(*cu.firstPU);
      std::vector<Pel> samples(size.area(), 0);
      PelBuf           pred(samples.data(), size);
      s.ip.predIntraMip(COMPONENT_Y, pred, *cu.firstPU);
      for (size_t i = 0; i < samples.size(); i++)
      {
        ASSERT_EQ(samples[i], 77) << size.width << "x" << size.height << " mode " << mode << " sample " << i;
      }
    }
  }
}

TEST(IntraMip, Checks)
{
  IntraScene s(CHROMA_420, 128, 128);
  // A maximum transform size of 2^5 = 32 makes the 64x64 block unsupported.
  s.ps.sps->m_log2MaxTbSize = 5;
  CodingUnit& cu = s.place(Area(0, 0, 64, 64), MODE_INTRA, false);
  cu.mipFlag     = true;
  s.ip.initIntraPatternChType(cu, cu.Y());
  EXPECT_TRUE(raisesCheck([&] { s.ip.initIntraMip(*cu.firstPU); }, "Error: block size not supported for MIP"));
  std::vector<Pel> samples(64 * 64);
  PelBuf           pred(samples.data(), 64, 64);
  EXPECT_TRUE(raisesCheck([&] { s.ip.predIntraMip(COMPONENT_Cb, pred, *cu.firstPU); }, "Error: chroma not supported"));
  EXPECT_TRUE(raisesCheck([&] { s.ip.predIntraMip(COMPONENT_Y, pred, *cu.firstPU); },
                          "Error: block size not supported for MIP"));

  // The engine only predicts the block it was prepared for.
  CodingUnit& small = s.place(Area(64, 0, 8, 8), MODE_INTRA, false);
  small.mipFlag     = true;
  s.ip.initIntraPatternChType(small, small.Y());
  s.ip.initIntraMip(*small.firstPU);
  // This unit was never prepared, so predicting it with the input prepared for the 8x8 unit must
  // raise.
  CodingUnit& other = s.place(Area(64, 8, 16, 16), MODE_INTRA, false);
  PelBuf      otherPred(samples.data(), 16, 16);
  EXPECT_TRUE(raisesCheck([&] { s.ip.predIntraMip(COMPONENT_Y, otherPred, *other.firstPU); },
                          "MIP input not prepared for this block"));
  // Mode 40 is too large for the 8x8 size class, so prediction must raise.
  small.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 40;
  PelBuf smallPred(samples.data(), 8, 8);
  EXPECT_TRUE(raisesCheck([&] { s.ip.predIntraMip(COMPONENT_Y, smallPred, *small.firstPU); },
                          "MIP mode 40 outside the size class"));
}
