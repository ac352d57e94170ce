/*
 * Tests the low-frequency non-separable transform of TrQuant. The tests check the kernel tables
 * and the mapping from wide-angle intra mode to table index, kernel set and transposition. They
 * run the full inverse through TrQuantFixture and compare it with a plain matrix product from
 * trref for each block shape, chroma case and mode. The last tests call the standalone kernels and
 * the forward pass, checking rounding, clipping, clearing past the kept count and placement along
 * the diagonal scan.
 */
#include "CommonLib/Lfnst.h"
#include "CommonLib/TrQuant.h"

#include "TrQuantFixture.h"
#include "TrQuantReference.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Widens n int8 kernel weights to ints for comparison with literal rows.
std::vector<int> rowOf(const int8_t* row, int n) { return std::vector<int>(row, row + n); }

// Flattens a coefficient buffer in raster order, row by row, honouring its stride through at().
std::vector<int> planeOf(const CCoeffBuf& b)
{
  std::vector<int> v;
  for (SizeType y = 0; y < b.height; y++)
  {
    for (SizeType x = 0; x < b.width; x++)
    {
      v.push_back(b.at(x, y));
    }
  }
  return v;
}
}   // namespace

TEST(Lfnst, KernelTablesHoldThePublishedMatrices)
{
  EXPECT_EQ(rowOf(g_lfnst4x4[0][0][0], 16),
            (std::vector<int>{ 108, -44, -15, 1, -44, 19, 7, -1, -11, 6, 2, -1, 0, -1, -1, 0 }));
  EXPECT_EQ(rowOf(g_lfnst4x4[0][0][1], 4), (std::vector<int>{ -40, -97, 56, 12 }));
  EXPECT_EQ(rowOf(g_lfnst8x8[0][0][0], 10), (std::vector<int>{ -117, 28, 18, 2, 4, 1, 2, 1, 32, -18 }));
  // Every basis vector has a dominant weight; a row or set out of place would
  // show as a vector of small values.
  for (int s = 0; s < NUM_LFNST_SETS; s++)
  {
    for (int i = 0; i < NUM_LFNST_KERNELS; i++)
    {
      for (int k = 0; k < LFNST_BASIS_VECTORS; k++)
      {
        // Each basis vector's largest weight must reach 40 in magnitude.
        int peak4 = 0;
        int peak8 = 0;
        for (int m = 0; m < LFNST_4x4_POSITIONS; m++)
        {
          peak4 = std::max(peak4, std::abs(int(g_lfnst4x4[s][i][k][m])));
        }
        for (int m = 0; m < LFNST_8x8_POSITIONS; m++)
        {
          peak8 = std::max(peak8, std::abs(int(g_lfnst8x8[s][i][k][m])));
        }
        EXPECT_GE(peak4, 40) << "4x4 set " << s << " kernel " << i << " vector " << k;
        EXPECT_GE(peak8, 40) << "8x8 set " << s << " kernel " << i << " vector " << k;
      }
    }
  }
}

TEST(Lfnst, IntraModeIndexSetAndTransposition)
{
  const struct Case
  {
    // Modes below 0 map to index mode + 81, and modes above 66 to mode + 14; for example, -14
    // gives 67 and 80 gives 94. Indices 35..66 and 81 and up are transposed.
    int      wideAngleMode;
    unsigned index;
    int      set;
    bool     transpose;
  } cases[] = {
    { 0, 0, 0, false },    { 1, 1, 0, false },    { 2, 2, 1, false },    { 12, 12, 1, false },
    { 13, 13, 2, false },  { 18, 18, 2, false },  { 23, 23, 2, false },  { 24, 24, 3, false },
    { 34, 34, 3, false },  { 35, 35, 3, true },   { 44, 44, 3, true },   { 45, 45, 2, true },
    { 50, 50, 2, true },   { 55, 55, 2, true },   { 56, 56, 1, true },   { 66, 66, 1, true },
    { -14, 67, 1, false }, { -1, 80, 1, false },  { 67, 81, 1, true },   { 80, 94, 1, true },
  };
  TrQuant trQuant;
  for (const Case& c: cases)
  {
    const unsigned index = trQuant.getLFNSTIntraMode(c.wideAngleMode);
    EXPECT_EQ(index, c.index) << "mode " << c.wideAngleMode;
    EXPECT_EQ(g_lfnstLut[index], c.set) << "mode " << c.wideAngleMode;
    EXPECT_EQ(trQuant.getTransposeFlag(index), c.transpose) << "mode " << c.wideAngleMode;
  }
}

// The coefficients after the inverse LFNST against a plain product with the
// shared kernels, for the set and layout each block must use.
TEST(Lfnst, InverseMatchesThePlainProduct)
{
  const struct Case
  {
    const char* name;
    ChromaFormat fmt;
    ComponentID comp;
    unsigned    cuW, cuH;
    unsigned    lumaMode, chromaMode;
    bool        mip;
    // Kernel index is lfnstIdx - 1; set and transpose give the expected kernel and layout.
    uint32_t    lfnstIdx;
    int         levelScale;
    int         set;
    bool        transpose;
  } cases[] = {
    { "4x4 planar", CHROMA_400, COMPONENT_Y, 4, 4, 0, 70, false, 1, 1, 0, false },
    { "4x4 vertical", CHROMA_400, COMPONENT_Y, 4, 4, 50, 70, false, 2, 1, 2, true },
    { "8x8 horizontal", CHROMA_400, COMPONENT_Y, 8, 8, 18, 70, false, 1, 1, 2, false },
    { "8x8 vertical", CHROMA_400, COMPONENT_Y, 8, 8, 50, 70, false, 2, 1, 2, true },
    { "16x16 diagonal", CHROMA_400, COMPONENT_Y, 16, 16, 40, 70, false, 1, 1, 3, true },
    { "16x4 wide angle", CHROMA_400, COMPONENT_Y, 16, 4, 5, 70, false, 1, 1, 1, true },
    { "4x16 tall angle", CHROMA_400, COMPONENT_Y, 4, 16, 63, 70, false, 2, 1, 1, false },
    { "8x16 MIP", CHROMA_400, COMPONENT_Y, 8, 16, 50, 70, true, 1, 1, 0, false },
    { "saturated outputs", CHROMA_400, COMPONENT_Y, 8, 8, 2, 70, false, 1, 4000, 1, false },
    // No luma or tree check: chroma of an LFNST unit is transformed too, with
    // the derived mode resolved to the luma mode.
    { "chroma DM", CHROMA_420, COMPONENT_Cb, 16, 16, 50, 70, false, 1, 1, 2, true },
    { "chroma own mode", CHROMA_420, COMPONENT_Cr, 8, 8, 50, 18, false, 2, 1, 2, false },
    { "chroma cross-component", CHROMA_420, COMPONENT_Cb, 16, 16, 66, 67, false, 1, 1, 1, true },
    // DM of mode 2 maps to 61 in 4:2:2, which the tall 8x16 block turns into -6.
    { "chroma 4:2:2 mapping", CHROMA_422, COMPONENT_Cb, 16, 16, 2, 70, false, 1, 1, 1, false },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(c.fmt, c.cuW, c.cuH, c.lumaMode);
    f.sps().sps_lfnst_enabled_flag            = true;
    f.cu->lfnstIdx                            = c.lfnstIdx;
    f.cu->mipFlag                             = c.mip;
    f.pu->intraDir[CHANNEL_TYPE_CHROMA]       = c.chromaMode;
    const CompArea&     block                 = f.tu->blocks[c.comp];
    std::vector<TCoeff> levels(block.area(), 0);
    // Levels fill the top-left 4x4 region in raster order; levelScale 4000 drives the outputs to
    // saturation.
    const int           pattern[16] = { 40, -12, 7, 3, -9, 5, -2, 1, 4, -3, 2, 0, -1, 1, 0, 2 };
    for (int i = 0; i < 16; i++)
    {
      levels[(i / 4) * block.width + i % 4] = pattern[i] * c.levelScale;
    }
    // The last sample lies outside the transform region of every block but 4x4, where it is the
    // last position of the region.
    levels[block.area() - 1] = 5;   // outside the region of every block but 4x4
    f.setLevels(c.comp, levels);
    f.run(c.comp);
    const std::vector<int> dq = planeOf(f.tu->getCoeffsDQ(c.comp));
    // The expected result is the reference inverse of the dequantised coefficients, so
    // quantisation does not enter the comparison.
    const std::vector<int> expect =
      trref::inverseLfnst(dq, block.width, block.height, c.set, int(c.lfnstIdx) - 1, c.transpose);
    EXPECT_EQ(planeOf(f.tu->getCoeffsLfnst(c.comp)), expect) << c.name;
    // Guards against a block that silently skipped the transform.
    EXPECT_NE(expect, dq) << c.name;
    if (c.levelScale > 1)
    {
      // Saturation is seen as an output at exactly one of the 16-bit limits.
      const bool clipped = std::find(expect.begin(), expect.end(), 32767) != expect.end()
                           || std::find(expect.begin(), expect.end(), -32768) != expect.end();
      EXPECT_TRUE(clipped) << c.name;
    }
  }
}

TEST(Lfnst, BlocksLeftUnchanged)
{
  const struct Case
  {
    const char* name;
    unsigned    w, h;
    uint32_t    lfnstIdx;
    // mtsIdx 1 marks the transform-skip case.
    uint8_t     mtsIdx;
  } cases[] = {
    { "index 0", 8, 8, 0, 0 },
    { "index 3", 8, 8, 3, 0 },
    { "transform skip", 4, 4, 1, 1 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.w, c.h, 18);
    f.sps().sps_lfnst_enabled_flag = true;
    f.cu->lfnstIdx                 = c.lfnstIdx;
    f.tu->mtsIdx                   = c.mtsIdx;
    std::vector<TCoeff> levels(c.w * c.h, 0);
    levels[0] = 9;
    levels[1] = -4;
    f.setLevels(COMPONENT_Y, levels);
    f.run(COMPONENT_Y);
    // The LFNST stage must pass the dequantised coefficients through unchanged.
    EXPECT_EQ(planeOf(f.tu->getCoeffsLfnst(COMPONENT_Y)), planeOf(f.tu->getCoeffsDQ(COMPONENT_Y))) << c.name;
  }
}

TEST(Lfnst, StandaloneKernels)
{
  TrQuant trQuant;
  // Inverse: 16 outputs from 8 inputs, clipped to 16 bits.
  int in[48]  = { 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767 };
  int out[48] = {};
  // Set 0, kernel 0, 4x4 layout with 8 inputs.
  trQuant.invLfnstNxN(in, out, 0, 0, 4, 8);
  for (int m = 0; m < 16; m++)
  {
    int64_t sum = 64;
    for (int k = 0; k < 8; k++)
    {
      sum += int64_t(g_lfnst4x4[0][0][k][m]) * 32767;
    }
    // Each output is clip16((64 + Σ weight × input) >> 7), summed over the 8 inputs of its column.
    EXPECT_EQ(out[m], trref::clip16(sum >> 7)) << "inverse output " << m;
  }
  // With every input at 32767, at least one output must reach the clip.
  EXPECT_NE(std::find(out, out + 16, 32767), out + 16);

  // Forward: not clipped; the outputs past zeroOutSize are cleared.
  // Inputs along the signs of the first basis vector drive its output far past 16 bits.
  int fin[48];
  for (int m = 0; m < 48; m++)
  {
    // Signs chosen so each product with the first basis vector is positive, making its sum large.
    fin[m] = g_lfnst8x8[1][1][0][m] < 0 ? -30000 : 30000;
  }
  int fout[48];
  // Filled with 99, so outputs the transform never wrote would show.
  std::fill(fout, fout + 48, 99);
  trQuant.fwdLfnstNxN(fin, fout, 1, 1, 8, 8);
  bool beyond16Bits = false;
  for (int k = 0; k < 8; k++)
  {
    int64_t sum = 64;
    for (int m = 0; m < 48; m++)
    {
      sum += int64_t(g_lfnst8x8[1][1][k][m]) * fin[m];
    }
    // The same rounding as the inverse, but without the 16-bit clip.
    EXPECT_EQ(fout[k], int(sum >> 7)) << "forward output " << k;
    beyond16Bits = beyond16Bits || std::abs(fout[k]) > 32767;
  }
  EXPECT_TRUE(beyond16Bits);
  for (int k = 8; k < 48; k++)
  {
    EXPECT_EQ(fout[k], 0) << "forward output " << k;
  }

  EXPECT_EQ(exceptionText([&] { trQuant.invLfnstNxN(in, out, 0, 3, 4, 8); }),
            checkMessage("invLfnstNxN", "../source/Lib/CommonLib/TrQuant", 299, "index < 3"));
  EXPECT_EQ(exceptionText([&] { trQuant.fwdLfnstNxN(in, out, 0, 3, 4, 8); }),
            checkMessage("fwdLfnstNxN", "../source/Lib/CommonLib/TrQuant", 271, "index < 3"));
  // Index 2 passes that assertion but names no kernel.
  EXPECT_TRUE(raisesCheck([&] { trQuant.invLfnstNxN(in, out, 0, 2, 4, 8); },
                          "No LFNST kernel for set 0, index 2 and 8 coefficients"));
}

// The forward transform gathers the region in the layout the inverse writes,
// keeps the first coefficients of the product and clears the rest of the
// region along the scan.
TEST(Lfnst, ForwardGathersTheRegionAndScattersAlongTheScan)
{
  const struct Case
  {
    const char* name;
    unsigned    w, h, mode;
    int         set;
    bool        transpose;
  } cases[] = {
    { "8x8 vertical", 8, 8, 50, 2, true },
    { "16x8 horizontal", 16, 8, 18, 2, false },
    { "4x4 planar", 4, 4, 0, 0, false },
    { "8x4 transposed", 8, 4, 60, 1, true },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.w, c.h, c.mode);
    f.cu->lfnstIdx = 2;
    // Works in place on TrQuant's temporary coefficient plane.
    TCoeff* plane  = f.trQuant.tempCoeffs();
    for (unsigned i = 0; i < c.w * c.h; i++)
    {
      // Values between -50 and 50, with neighbours that differ, so a wrong gather order changes
      // the product.
      plane[i] = int(i * 37 % 101) - 50;
    }
    const std::vector<int> before(plane, plane + c.w * c.h);
    f.trQuant.xFwdLfnst(*f.tu, COMPONENT_Y, false);

    const bool large = c.w >= 8 && c.h >= 8;
    const int  nTr   = large ? 48 : 16;
    // 4x4 and 8x8 blocks keep 8 outputs, the others 16. For example, an 8x8 block transforms 48
    // positions, keeps 8 and clears the other 40.
    const int  kept  = ((c.w == 4 && c.h == 4) || (c.w == 8 && c.h == 8)) ? 8 : 16;
    std::vector<int> in(nTr);
    for (int m = 0; m < nTr; m++)
    {
      int x = 0;
      int y = 0;
      // Gathers input m from the region position that the reference inverse writes output m to.
      trref::outputPosition(m, large, c.transpose, x, y);
      in[m] = before[y * c.w + x];
    }
    std::vector<int> expect = before;
    for (int k = 0; k < nTr; k++)
    {
      int64_t sum = 64;
      for (int m = 0; m < nTr; m++)
      {
        // kernel index 1 matches lfnstIdx 2. The k % 16 only keeps the row in range; those outputs
        // are expected cleared anyway.
        sum += int64_t(large ? g_lfnst8x8[c.set][1][k % 16][m] : g_lfnst4x4[c.set][1][k % 16][m]) * in[m];
      }
      // Groups along the scan: the top-left 4x4, the one below it, the one to its right.
      const int group = k / 16;
      const int x     = trref::DIAG4x4[k % 16][0] + (group == 2 ? 4 : 0);
      const int y     = trref::DIAG4x4[k % 16][1] + (group == 1 ? 4 : 0);
      // Positions outside the region keep their value from before.
      expect[y * c.w + x] = k < kept ? int(sum >> 7) : 0;
    }
    EXPECT_EQ(std::vector<int>(plane, plane + c.w * c.h), expect) << c.name;
  }
}
