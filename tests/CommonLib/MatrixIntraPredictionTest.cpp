/*
 * Tests matrix intra prediction: the parameters derived for each block size, the reduced boundary
 * and reduced prediction, the up- and downsampling helpers, and the text of the CHECK failures.
 * The tests read and set internal members such as m_reducedSize and m_boundaryOffset directly.
 * prepareInputForPred runs before predBlock because the prediction uses the boundary it stores.
 * initPredBlockParams runs before getMatrixData or computeReducedPred so that those use the
 * intended size class.
 */
#include "CommonLib/MatrixIntraPrediction.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Expected failure messages name this source path and a line in it, so they stop matching if the
// CHECK moves.
const char* const MIP_PATH = "../source/Lib/CommonLib/MatrixIntraPrediction";

// A reference array of a w x h block: corner 0, the top row, then the left column.
std::vector<Pel> referenceArray(const std::vector<int>& top, const std::vector<int>& left, int& stride)
{
  stride = int(top.size()) + 1;
  std::vector<Pel> array(size_t(stride) * (left.size() + 1), 0);
  for (size_t x = 0; x < top.size(); x++)
  {
    array[1 + x] = Pel(top[x]);
  }
  for (size_t y = 0; y < left.size(); y++)
  {
    array[(1 + y) * size_t(stride)] = Pel(left[y]);
  }
  return array;
}
}   // namespace

TEST(MatrixIntraPrediction, BlockParameters)
{
  struct Case
  {
    Size     block;
    uint32_t redW, redH, upHor, upVer, boundary;
    int      modes;
  };
  // Each upsampling factor is the block side over the reduced side: 16×4 reduces to 8×4 with
  // factors 2 and 1, and 64×32 reduces to 8×8 with factors 8 and 4.
  const Case cases[] = {
    { { 4, 4 }, 4, 4, 1, 1, 2, 35 },  { { 4, 8 }, 4, 4, 1, 2, 4, 19 },   { { 8, 4 }, 4, 4, 2, 1, 4, 19 },
    { { 8, 8 }, 4, 4, 2, 2, 4, 19 },  { { 4, 16 }, 4, 8, 1, 2, 4, 11 },  { { 16, 4 }, 8, 4, 2, 1, 4, 11 },
    { { 16, 16 }, 8, 8, 2, 2, 4, 11 }, { { 64, 32 }, 8, 8, 8, 4, 4, 11 },
  };
  MatrixIntraPrediction mip;
  for (const Case& c : cases)
  {
    mip.initPredBlockParams(c.block);
    const std::string name = std::to_string(c.block.width) + "x" + std::to_string(c.block.height);
    EXPECT_EQ(mip.m_reducedSize[0], c.redW) << name;
    EXPECT_EQ(mip.m_reducedSize[1], c.redH) << name;
    EXPECT_EQ(mip.m_upFactorHor, c.upHor) << name;
    EXPECT_EQ(mip.m_upFactorVer, c.upVer) << name;
    EXPECT_EQ(mip.m_boundarySize[0], c.boundary) << name;
    EXPECT_EQ(mip.m_boundarySize[1], c.boundary) << name;
    EXPECT_EQ(mip.m_modeCount, c.modes) << name;
  }

  mip.initPredBlockParams(Size(4, 4));
  // With 35 modes, mode 17 is untransposed and 18 is transposed with weight index 1; with 19
  // modes, mode 10 is likewise transposed with index 1.
  EXPECT_FALSE(mip.isTransposed(17));
  EXPECT_TRUE(mip.isTransposed(18));
  EXPECT_EQ(mip.getWeightIdx(18), 1);
  mip.initPredBlockParams(Size(8, 8));
  EXPECT_TRUE(mip.isTransposed(10));
  EXPECT_EQ(mip.getWeightIdx(10), 1);

  // A width of 12 fails the horizontal integer check, and a height of 24 passes it but fails the
  // power-of-two check.
  EXPECT_EQ(exceptionText([&] { mip.initPredBlockParams(Size(12, 8)); }),
            checkMessage("initPredBlockParams", MIP_PATH, 312, "Need integer horizontal upsampling factor."));
  EXPECT_EQ(exceptionText([&] { mip.initPredBlockParams(Size(8, 24)); }),
            checkMessage("initPredBlockParams", MIP_PATH, 317, "Need power of two vertical upsampling factor."));
}

TEST(MatrixIntraPrediction, BoundaryAndTellingRows)
{
  // 4x4, 8 bits: top (100, 100, 120, 120) -> (100, 120), left (80, 80, 60, 60) -> (80, 60).
  int                    stride = 0;
  const std::vector<Pel> array  = referenceArray({ 100, 100, 120, 120 }, { 80, 80, 60, 60 }, stride);
  MatrixIntraPrediction  mip;
  mip.prepareInputForPred(CPelBuf(array.data(), stride, 5, 5), Area(0, 0, 4, 4), 8);
  // Every boundary entry after the first is a reduced sample minus the offset, e.g. 120 − 100 =
  // 20. The first entry is the offset minus 128, half the 8-bit range: 100 − 128 = −28. The
  // transposed form starts from the left samples with offset 80: 80 − 128 = −48.
  EXPECT_EQ(mip.m_boundaryOffset, 100);
  EXPECT_EQ(mip.m_boundaryOffsetTransposed, 80);
  const int boundary[4]   = { -28, 20, -20, -40 };
  const int transposed[4] = { -48, -20, 20, 40 };
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(mip.m_boundary[i], boundary[i]) << i;
    EXPECT_EQ(mip.m_boundaryTransposed[i], transposed[i]) << i;
  }
  // Matrix 0 of the 4x4 class, shift 6, offset 34: sum -68, rounding 32 + 34 x 68.
  int result[64] = {};   // up to the 8x8 reduced prediction of the largest class
  // predBlock writes the reduced prediction into result from the boundary prepared above.
  mip.predBlock(result, 0, 8);
  EXPECT_EQ(result[0], 97);    // (37, 59, 77, 28)
  EXPECT_EQ(result[1], 109);   // (32, 92, 85, 25)
  EXPECT_EQ(result[2], 98);    // (31, 69, 100, 24)
  EXPECT_EQ(result[15], 40);   // (61, 32, 54, 100)

  // The first row of the 8x8 class and the first two of the largest class.
  const uint8_t* matrix = nullptr;
  int            shift = 0, offset = 0;
  mip.initPredBlockParams(Size(8, 8));
  mip.getMatrixData(matrix, shift, offset, 0);
  // The offset is set by hand, so the expected value is that offset plus (weight · input +
  // rounding − matrix offset · input sum) >> shift: (720 + 32 − 170) >> 6 = 9, giving 109.
  mip.m_boundaryOffset = 100;
  const int input8[8]  = { 0, 0, 0, 0, 10, 0, 0, 0 };
  mip.computeReducedPred(result, input8, matrix, false, false, shift, offset, false, true, 8);
  EXPECT_EQ(result[0], 100 + ((72 * 10 + 32 - 17 * 10) >> 6));

  const int input16[8] = { 0, 10, 0, 0, 0, 0, 0, 0 };
  for (bool halveCols : { false, true })
  {
    mip.initPredBlockParams(halveCols ? Size(4, 16) : Size(16, 16));
    mip.getMatrixData(matrix, shift, offset, 0);
    mip.m_boundaryOffset = 500;
    mip.computeReducedPred(result, input16, matrix, halveCols, false, shift, offset, false, true, 10);
    // Same form with shift 7: (460 + 64 − 80) >> 7 = 3, giving 503. Output 1 gives (320 + 64 − 80)
    // >> 7 = 2, or 1 with halved columns, since 224 >> 7 = 1.
    EXPECT_EQ(result[0], 500 + ((46 * 10 + 64 - 8 * 10) >> 7)) << "row 0, halveCols " << halveCols;
    // Output 1 is row 1 of the matrix, or row 2 (a filled row of weights 24) with halved columns.
    EXPECT_EQ(result[1], 500 + (((halveCols ? 24 : 32) * 10 + 64 - 8 * 10) >> 7)) << "halveCols " << halveCols;
  }
}

TEST(MatrixIntraPrediction, Upsampling)
{
  int dst[4] = {};
  const int src[2]    = { 20, 40 };
  const int anchor[1] = { 10 };
  MatrixIntraPrediction::predictionUpsampling1D(dst, src, anchor, 2, 1, 1, 0, 1, 0, 0, 2);
  // Each source value is preceded by the midpoint to the sample before it, starting from the
  // anchor: (10 + 20) / 2 = 15, then 20, then (20 + 40) / 2 = 30, then 40.
  const int expected[4] = { 15, 20, 30, 40 };
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(dst[i], expected[i]) << i;
  }
  EXPECT_EQ(exceptionText([&] { MatrixIntraPrediction::predictionUpsampling1D(dst, src, anchor, 2, 1, 1, 0, 1, 0, 0, 1); }),
            checkMessage("predictionUpsampling1D", MIP_PATH, 412, "Upsampling factor must be at least 2."));
  // Boundary averaging: rounded means of 2 or 4 neighbours, or a plain copy.
  const int line[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17 };
  int       reduced[8] = {};
  MatrixIntraPrediction::boundaryDownsampling1D(reduced, line, 8, 4);
  // Pairs give rounded means: (1 + 2 + 1) >> 1 = 2. Fours give (1 + 2 + 3 + 4 + 2) >> 2 = 3 and
  // (13 + 14 + 15 + 17 + 2) >> 2 = 15. Four to four copies the samples.
  EXPECT_EQ(std::vector<int>(reduced, reduced + 4), std::vector<int>({ 2, 4, 6, 8 }));
  MatrixIntraPrediction::boundaryDownsampling1D(reduced, line, 16, 4);
  EXPECT_EQ(std::vector<int>(reduced, reduced + 4), std::vector<int>({ 3, 7, 11, 15 }));
  MatrixIntraPrediction::boundaryDownsampling1D(reduced, line, 4, 4);
  EXPECT_EQ(std::vector<int>(reduced, reduced + 4), std::vector<int>({ 1, 2, 3, 4 }));
  // 10 to 4 has no integer factor; 12 to 4 has factor 3, which is not a power of two.
  EXPECT_EQ(exceptionText([&] { MatrixIntraPrediction::doDownsampling(dst, src, 10, 4); }),
            checkMessage("doDownsampling", MIP_PATH, 326, "Need integer downsampling factor."));
  EXPECT_EQ(exceptionText([&] { MatrixIntraPrediction::doDownsampling(dst, src, 12, 4); }),
            checkMessage("doDownsampling", MIP_PATH, 327, "Need power of two downsampling factor."));

  // 8x4, mode 1 (a filled matrix): the reduced 4x4 is the boundary mean 150,
  // interpolated horizontally from the left reference 200.
  int                    stride = 0;
  const std::vector<Pel> array  = referenceArray(std::vector<int>(8, 100), std::vector<int>(4, 200), stride);
  MatrixIntraPrediction  mip;
  // The array is 9 wide and 5 tall: corner, 8 top samples and 4 left samples.
  mip.prepareInputForPred(CPelBuf(array.data(), stride, SizeType(stride), 5), Area(0, 0, 8, 4), 8);
  int result[32] = {};
  mip.predBlock(result, 1, 8);
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 8; x++)
    {
      // The first column is (200 + 150) / 2 = 175; every other column keeps the reduced value 150.
      EXPECT_EQ(result[y * 8 + x], x == 0 ? 175 : 150) << x << "," << y;
    }
  }
}
