#include "QuantFixture.h"

#include "CommonLib/Contexts.h"
#include "CommonLib/NAL.h"
#include "CommonLib/Quant.h"
#include "CommonLib/ScalingList.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Opens the quantiser's internal steps to the tests.
class QuantProbe : public Quant
{
public:
  QuantProbe() : Quant(nullptr) { init(64); }
  using Quant::xNeedRDOQ;
  using Quant::xSignBitHidingHDQ;
};

QpParam lumaQp(const QuantFixture& f, int qp)
{
  return QpParam(qp, COMPONENT_Y, 0, 0, 0, f.tu.chromaFormat, 0, f.sps.get());
}

std::vector<TCoeff> quantise(QuantFixture& f, Quant& quant, ComponentID c, const std::vector<TCoeff>& coeffs, int qp,
                             TCoeff* absSum = nullptr)
{
  const CompArea& area = f.tu.blocks[c];
  CCoeffBuf       in(coeffs.data(), area.width, area.height);
  TCoeff          sum = 0;
  const Ctx       ctx;
  quant.quant(f.tu, c, in, sum, QpParam(qp, c, 0, 0, 0, f.tu.chromaFormat, 0, f.sps.get()), ctx);
  if (absSum != nullptr)
  {
    *absSum = sum;
  }
  return f.levels[c];
}

const std::vector<TCoeff> BLOCK_4x4 = { 1000, -700, 300, -120, 450, 200, -90, 40,
                                        -260, 100,  60,  -20,  80,  -30, 10,  -5 };
}   // namespace

// Dead-zone rounding of one 8-bit 4x4 luma block at several QPs, in a
// trailing slice (offset 85/512 of a step) and an IDR slice (171/512), and of
// an 8x4 block (odd log2 area: the second scale row, one less shift).
TEST(ScalarQuant, LevelsOfABlockAtSeveralQps)
{
  struct Case
  {
    const char*         name;
    unsigned            width, height;
    NalUnitType         nal;
    int                 qp;
    std::vector<TCoeff> expected;
  };
  const Case cases[] = {
    { "qp 12 trail", 4, 4, NAL_UNIT_CODED_SLICE_TRAIL, 12, { 12, -8, 3, -1, 5, 2, -1, 0, -3, 1, 0, 0, 1, 0, 0, 0 } },
    { "qp 12 idr", 4, 4, NAL_UNIT_CODED_SLICE_IDR_W_RADL, 12, { 12, -9, 4, -1, 5, 2, -1, 0, -3, 1, 1, 0, 1, 0, 0, 0 } },
    { "qp 22 trail", 4, 4, NAL_UNIT_CODED_SLICE_TRAIL, 22, { 4, -2, 1, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0 } },
    { "qp 22 cra", 4, 4, NAL_UNIT_CODED_SLICE_CRA, 22, { 4, -3, 1, 0, 2, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0 } },
    { "qp 27 trail", 4, 4, NAL_UNIT_CODED_SLICE_TRAIL, 27, { 2, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "qp 37 trail", 4, 4, NAL_UNIT_CODED_SLICE_TRAIL, 37, std::vector<TCoeff>(16, 0) },
    { "qp 37 idr", 4, 4, NAL_UNIT_CODED_SLICE_IDR_N_LP, 37, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "8x4 qp 22", 8, 4, NAL_UNIT_CODED_SLICE_TRAIL, 22, { 5, -4, 1, 0, 2, 1, 0, 0 } },
    { "8x4 qp 32", 8, 4, NAL_UNIT_CODED_SLICE_TRAIL, 32, { 1, -1, 0, 0, 0, 0, 0, 0 } },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_400, c.width, c.height);
    f.slice.setNalUnitType(c.nal);
    QuantProbe          quant;
    std::vector<TCoeff> coeffs;
    while (coeffs.size() < size_t(c.width * c.height))
    {
      coeffs.insert(coeffs.end(), BLOCK_4x4.begin(), BLOCK_4x4.begin() + std::min<size_t>(16, c.width * c.height));
    }
    coeffs.resize(size_t(c.width * c.height));
    TCoeff                    absSum = 0;
    const std::vector<TCoeff> levels = quantise(f, quant, COMPONENT_Y, coeffs, c.qp, &absSum);
    EXPECT_EQ(c.expected, std::vector<TCoeff>(levels.begin(), levels.begin() + long(c.expected.size()))) << c.name;
    TCoeff expectedSum = 0;
    for (TCoeff l: levels)
    {
      expectedSum += std::abs(l);
    }
    EXPECT_EQ(expectedSum, absSum) << c.name;
  }
}

TEST(ScalarQuant, WorkedValuesAndOffsets)
{
  struct Case
  {
    const char* name;
    NalUnitType nal;
    TCoeff      coeff;
    TCoeff      expected;
  };
  // 8-bit 4x4 luma at QP 22: T 5, Q 22, one level per 256 coefficient units.
  const Case cases[] = {
    { "worked value", NAL_UNIT_CODED_SLICE_TRAIL, 1000, 4 },
    { "three quarters, trail", NAL_UNIT_CODED_SLICE_TRAIL, 960, 3 },
    { "three quarters, idr", NAL_UNIT_CODED_SLICE_IDR_W_RADL, 960, 4 },
    { "three quarters, cra", NAL_UNIT_CODED_SLICE_CRA, -960, -4 },
    { "just below the trail threshold", NAL_UNIT_CODED_SLICE_TRAIL, 213, 0 },
    { "at the trail threshold", NAL_UNIT_CODED_SLICE_TRAIL, 214, 1 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_400, 4, 4);
    f.slice.setNalUnitType(c.nal);
    QuantProbe          quant;
    std::vector<TCoeff> coeffs(16, 0);
    coeffs[0] = c.coeff;
    EXPECT_EQ(c.expected, quantise(f, quant, COMPONENT_Y, coeffs, 22)[0]) << c.name;
  }

  // The sum is added to the caller's start value, and levels are clipped to
  // the coefficient range while the sum takes them unclipped.
  QuantFixture f(CHROMA_400, 4, 4);
  f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  QuantProbe          quant;
  std::vector<TCoeff> coeffs(16, 0);
  coeffs[0] = 1 << 24;
  coeffs[1] = -(1 << 24);
  TCoeff       absSum = 5;
  const Ctx    ctx;
  quant.quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 4, 4), absSum, lumaQp(f, 4), ctx);
  EXPECT_EQ(32767, f.levels[COMPONENT_Y][0]);
  EXPECT_EQ(-32768, f.levels[COMPONENT_Y][1]);
  EXPECT_EQ(5 + 2 * 524288, absSum);
}

// With an LFNST index only the first raster positions are quantised: 8 of
// 4x4 and 8x8 blocks, 16 of the others; all other levels are cleared.
TEST(ScalarQuant, LfnstLimitsThePositions)
{
  struct Case
  {
    unsigned width, height, kept;
  };
  for (const Case& c: { Case{ 4, 4, 8 }, Case{ 8, 8, 8 }, Case{ 16, 8, 16 }, Case{ 4, 16, 16 } })
  {
    QuantFixture f(CHROMA_400, c.width, c.height);
    f.cu.lfnstIdx = 1;
    f.levels[COMPONENT_Y].assign(size_t(c.width * c.height), 77);
    QuantProbe                quant;
    const std::vector<TCoeff> coeffs(size_t(c.width * c.height), 2000);
    const std::vector<TCoeff> levels = quantise(f, quant, COMPONENT_Y, coeffs, 22);
    for (unsigned n = 0; n < c.width * c.height; n++)
    {
      EXPECT_EQ(n < c.kept, levels[n] != 0) << c.width << "x" << c.height << " position " << n;
    }
  }
}

// Sign hiding on an 8-bit 4x4 luma block at QP 22 (256 coefficient units per
// level; the error deltaU is the remainder in 1/256 of a step). Scan
// positions 0 to 4 of the diagonal scan are raster 0, 4, 1, 8, 5.
TEST(ScalarQuant, SignHiding)
{
  struct Case
  {
    const char*              name;
    bool                     enabled;
    std::vector<std::pair<int, TCoeff>> coeffs;   // raster position, coefficient
    std::vector<std::pair<int, TCoeff>> expected; // raster position, level (all others 0)
  };
  const Case cases[] = {
    { "span 4, parity matches", true, { { 0, 612 }, { 5, 562 } }, { { 0, 2 }, { 5, 2 } } },
    { "span 4, largest remainder grows", true, { { 0, 612 }, { 5, 306 } }, { { 0, 3 }, { 5, 1 } } },
    { "span 4, a zero with a large remainder becomes 1", true, { { 0, 612 }, { 4, 200 }, { 5, 266 } },
      { { 0, 2 }, { 4, 1 }, { 5, 1 } } },
    { "span 4, negative first level hides sign 1", true, { { 0, -612 }, { 5, 306 } }, { { 0, -2 }, { 5, 1 } } },
    { "span 3 is never changed", true, { { 0, 612 }, { 8, 306 } }, { { 0, 2 }, { 8, 1 } } },
    { "disabled in the slice", false, { { 0, 612 }, { 5, 306 } }, { { 0, 2 }, { 5, 1 } } },
    { "an absolute sum below 2 hides nothing", true, { { 0, 256 }, { 5, 20 } }, { { 0, 1 } } },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_400, 4, 4);
    f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
    f.slice.setSignDataHidingEnabledFlag(c.enabled);
    QuantProbe          quant;
    std::vector<TCoeff> coeffs(16, 0);
    for (const auto& p: c.coeffs)
    {
      coeffs[size_t(p.first)] = p.second;
    }
    std::vector<TCoeff> expected(16, 0);
    for (const auto& p: c.expected)
    {
      expected[size_t(p.first)] = p.second;
    }
    EXPECT_EQ(expected, quantise(f, quant, COMPONENT_Y, coeffs, 22)) << c.name;
  }
}

// The group loop of sign hiding on its own: the candidates of the last coded
// group start at its last non-zero level, those of earlier groups at the
// group's last position; a level at the top of the range moves down.
TEST(ScalarQuant, SignHidingGroups)
{
  initROM();
  const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(8)]
                                       [gp_sizeIdxInfo->idxFrom(4)];
  QuantProbe quant;
  // Group 1 (scan 16..31) is the last coded group: its last non-zero level
  // sits at scan 20, so the large remainder at scan 25 is not a candidate.
  std::vector<TCoeff> levels(32, 0);
  std::vector<TCoeff> coeffs(32, 1);
  std::vector<int>    deltaU(32, 0);
  levels[scan[16].idx] = 1;
  levels[scan[20].idx] = 2;
  deltaU[scan[25].idx] = 200;
  deltaU[scan[18].idx] = 100;
  // Group 0: first non-zero at scan 0, last at scan 5, sum 2 + 2 even and the
  // first level positive: nothing to change.
  levels[scan[0].idx] = 2;
  levels[scan[5].idx] = 2;
  deltaU[scan[15].idx] = 250;
  std::vector<TCoeff> expected = levels;
  expected[scan[18].idx]       = 1;
  quant.xSignBitHidingHDQ(levels.data(), coeffs.data(), deltaU.data(), scan, 4, 32, 15);
  EXPECT_EQ(expected, levels) << "last coded group";

  // Odd sum in group 0 now: the earlier group searches from its last
  // position, where the largest remainder is.
  levels[scan[5].idx] = 1;
  expected            = levels;
  expected[scan[15].idx] = 1;
  quant.xSignBitHidingHDQ(levels.data(), coeffs.data(), deltaU.data(), scan, 4, 32, 15);
  EXPECT_EQ(expected, levels) << "earlier group";

  // A level at the top of the range cannot grow: it shrinks instead.
  std::vector<TCoeff> top(16, 0);
  std::vector<TCoeff> topCoeffs(16, 1);
  std::vector<int>    topDelta(16, 0);
  const ScanElement*  scan4 = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(4)]
                                        [gp_sizeIdxInfo->idxFrom(4)];
  top[scan4[0].idx]      = 2;
  top[scan4[4].idx]      = 32767;
  topDelta[scan4[4].idx] = 100;
  quant.xSignBitHidingHDQ(top.data(), topCoeffs.data(), topDelta.data(), scan4, 4, 16, 15);
  EXPECT_EQ(32766, top[scan4[4].idx]);
}

TEST(ScalarQuant, NeedRdoq)
{
  struct Case
  {
    const char* name;
    ComponentID comp;
    TCoeff      coeff;
    bool        expected;
  };
  // 8-bit 4x4 blocks at QP 22: 256 coefficient units per step; the luma
  // offset is 171/512 of a step, the chroma one half a step.
  const Case cases[] = {
    { "all zero", COMPONENT_Y, 0, false },
    { "luma below its offset", COMPONENT_Y, 170, false },
    { "luma at its offset", COMPONENT_Y, 171, true },
    { "chroma just below half a step", COMPONENT_Cb, 127, false },
    { "chroma at half a step", COMPONENT_Cb, -128, true },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, 4, 4);
    QuantProbe   quant;
    std::vector<TCoeff> coeffs(16, 0);
    coeffs[9] = c.coeff;
    const QpParam qp(22, c.comp, 0, 0, 0, CHROMA_444, 0, f.sps.get());
    EXPECT_EQ(c.expected, quant.xNeedRDOQ(f.tu, c.comp, CCoeffBuf(coeffs.data(), 4, 4), qp)) << c.name;
  }
}

// One transform-skip sample of an 8-bit 4x4 luma block at QP 22: the residual
// is scaled by 32, one level per 8 residual units.
TEST(ScalarQuant, TransformSkipOneSample)
{
  struct Case
  {
    const char* name;
    NalUnitType nal;
    bool        halfOffset;
    TCoeff      residual;
    TCoeff      expected;
  };
  const Case cases[] = {
    { "dead zone", NAL_UNIT_CODED_SLICE_TRAIL, false, 13, 1 },
    { "dead zone, idr", NAL_UNIT_CODED_SLICE_IDR_W_RADL, false, 13, 1 },
    { "idr offset", NAL_UNIT_CODED_SLICE_IDR_W_RADL, false, 14, 2 },
    { "trail offset", NAL_UNIT_CODED_SLICE_TRAIL, false, 14, 1 },
    { "half offset", NAL_UNIT_CODED_SLICE_TRAIL, true, 13, 2 },
    { "half offset, negative", NAL_UNIT_CODED_SLICE_TRAIL, true, -13, -2 },
    { "half offset rounds down below a half", NAL_UNIT_CODED_SLICE_TRAIL, true, 11, 1 },
    { "clipped", NAL_UNIT_CODED_SLICE_TRAIL, false, 32767 * 16, 32767 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_400, 4, 4);
    f.slice.setNalUnitType(c.nal);
    f.tu.mtsIdx = 1;
    QuantProbe quant;
    TCoeff     level = 0;
    quant.transformSkipQuantOneSample(f.tu, COMPONENT_Y, c.residual, level, 0, lumaQp(f, 22), c.halfOffset);
    EXPECT_EQ(c.expected, level) << c.name;
  }

  // Quantising and dequantising again comes back within half a step.
  QuantFixture f(CHROMA_400, 4, 4);
  f.tu.mtsIdx = 1;
  QuantProbe quant;
  for (TCoeff r = -40; r <= 40; r++)
  {
    TCoeff level = 0;
    Pel    rec   = 0;
    quant.transformSkipQuantOneSample(f.tu, COMPONENT_Y, r, level, 0, lumaQp(f, 22), true);
    quant.invTrSkipDeQuantOneSample(f.tu, COMPONENT_Y, level, rec, 0, lumaQp(f, 22));
    EXPECT_LE(std::abs(rec - r), 4) << "residual " << r;
  }
}

TEST(ScalarQuant, ForwardResidualDpcmInvertsAccumulation)
{
  const std::vector<TCoeff> levels = { 3, -1, 4, 1, -5, 9, 2, -6, 5, 3, -5, 8 };   // 4 x 3
  for (int mode: { 1, 2 })
  {
    QuantFixture f(CHROMA_400, 4, 3);
    f.cu.bdpcmMode         = mode;
    f.levels[COMPONENT_Y]  = levels;
    f.tu.coeffs[COMPONENT_Y] = f.levels[COMPONENT_Y].data();
    fwdResDPCM(f.tu, COMPONENT_Y);
    if (mode == 1)
    {
      EXPECT_EQ(std::vector<TCoeff>({ 3, -4, 5, -3, -5, 14, -7, -8, 5, -2, -8, 13 }), f.levels[COMPONENT_Y]);
    }
    else
    {
      EXPECT_EQ(std::vector<TCoeff>({ 3, -1, 4, 1, -8, 10, -2, -7, 10, -6, -7, 14 }), f.levels[COMPONENT_Y]);
    }
    QuantFixture::Dest d = f.dest(COMPONENT_Y);
    invResDPCM(f.tu, COMPONENT_Y, d.buf);
    EXPECT_EQ(levels, d.samples) << "mode " << mode;
  }
}

// Luma BDPCM blocks are differenced after quantisation.
TEST(ScalarQuant, BdpcmLevelsAreDifferenced)
{
  QuantFixture f(CHROMA_400, 4, 4);
  f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  f.cu.bdpcmMode = 1;
  f.tu.mtsIdx    = 1;
  QuantProbe          quant;
  std::vector<TCoeff> coeffs(16, 0);
  coeffs[0] = 2560;   // transform-skip 4x4 at QP 4 (per 0, rem 4): Q 19, 32 units per level
  coeffs[1] = 3200;
  coeffs[2] = 3200;
  const std::vector<TCoeff> levels = quantise(f, quant, COMPONENT_Y, coeffs, 4);
  EXPECT_EQ(std::vector<TCoeff>({ 80, 20, 0, -100 }), std::vector<TCoeff>(levels.begin(), levels.begin() + 4));
}

TEST(ScalarQuant, ScalingListFactors)
{
  // Entries of 16 give the flat forward scale times 16 / 16.
  ScalingList flat;
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      std::vector<int>& base = flat.getScalingListAddress(sizeId, listId);
      std::fill(base.begin(), base.end(), 16);
      flat.setScalingListDC(sizeId, listId, 16);
    }
  }
  QuantProbe      quant;
  const BitDepths depths;
  quant.setScalingList(&flat, nullptr, depths);
  struct Shape
  {
    unsigned log2W, log2H;
  };
  for (const Shape s: { Shape{ 2, 2 }, Shape{ 3, 2 }, Shape{ 4, 4 }, Shape{ 1, 3 }, Shape{ 5, 6 }, Shape{ 6, 6 } })
  {
    for (int rem = 0; rem < SCALING_LIST_REM_NUM; rem++)
    {
      const int* factors = quant.getQuantFactors(s.log2W, s.log2H, 3, rem);
      ASSERT_NE(nullptr, factors);
      const unsigned w = 1u << s.log2W;
      for (unsigned y = 0; y < (1u << s.log2H); y++)
      {
        for (unsigned x = 0; x < w; x++)
        {
          const bool zeroed = s.log2W != s.log2H && (x >= 32 || y >= 32);
          EXPECT_EQ(zeroed ? 0 : g_quantScales[(s.log2W + s.log2H) & 1][rem], factors[y * w + x])
            << (1u << s.log2W) << "x" << (1u << s.log2H) << " rem " << rem << " at " << x << "," << y;
        }
      }
    }
  }

  // Each factor divides the scale by its entry; a zero entry gives 0.
  const int base[16] = { 16, 32, 8, 0, 1, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16 };
  int       out[16];
  processScalingListEnc(base, out, 16384 * 16, 4, 4, 1, 4, 16);
  EXPECT_EQ(std::vector<int>({ 16384, 8192, 32768, 0, 262144 }), std::vector<int>(out, out + 5));
  int big[256];
  processScalingListEnc(base, big, 16384 * 16, 16, 16, 4, 4, 0);
  EXPECT_EQ(0, big[0]) << "zero DC";
  EXPECT_EQ(16384, big[1]);

  // Quantisation with lists of all 16s equals the flat quantisation.
  QuantFixture f(CHROMA_400, 4, 4);
  f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  QuantProbe plain;
  const std::vector<TCoeff> expected = quantise(f, plain, COMPONENT_Y, BLOCK_4x4, 22);
  quant.setUseScalingList(true);
  EXPECT_EQ(expected, quantise(f, quant, COMPONENT_Y, BLOCK_4x4, 22));
}

// Sign hiding weighs the quantisation error of every position of a group,
// but with LFNST only the first raster positions are quantised: the others
// count with no error, never with what an earlier block left. 8-bit 8x8 luma
// at QP 22: 128 coefficient units per level.
TEST(ScalarQuant, SignHidingAfterLfnstSeesNoStaleError)
{
  QuantFixture f(CHROMA_400, 8, 8);
  f.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  f.slice.setSignDataHidingEnabledFlag(true);
  QuantProbe quant;

  // A block whose raster position 8 (scan position 1) stays 0 with a large error.
  std::vector<TCoeff> earlier(64, 0);
  earlier[8] = 100;
  quantise(f, quant, COMPONENT_Y, earlier, 22);

  // Levels 2 at raster 0 and 1 at raster 3 (scan 9), rounded up with an error
  // of -24: the odd sum is mended at raster 3, the cheapest quantised position.
  f.cu.lfnstIdx = 1;
  std::vector<TCoeff> coeffs(64, 0);
  coeffs[0] = 256;
  coeffs[3] = 116;
  std::vector<TCoeff> expected(64, 0);
  expected[0] = 2;
  EXPECT_EQ(expected, quantise(f, quant, COMPONENT_Y, coeffs, 22));
}

// Settings that would shift the rounding offsets by a negative amount (bit
// depths far above the parameter sets' range) are refused, and a sum of
// levels beyond 32 bits saturates instead of overflowing.
TEST(ScalarQuant, OutOfRangeSettings)
{
  struct Case
  {
    const char* name;
    int         bitDepth;
    const char* text;
  };
  const Case cases[] = {
    { "shift 8", 16, "Quantisation shift 8 leaves no room for the rounding offset" },
    { "negative shift", 25, "iQBits>=0" },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_400, 32, 32);
    f.sps->bit_depth[CHANNEL_TYPE_LUMA] = c.bitDepth;
    QuantProbe   quant;
    const Ctx    ctx;
    std::vector<TCoeff> coeffs(32 * 32, 1);
    const CCoeffBuf     in(coeffs.data(), 32, 32);
    const QpParam       qp(0, COMPONENT_Y, 0, 0, 0, CHROMA_400, 0, f.sps.get());
    TCoeff              absSum = 0;
    EXPECT_NE(std::string::npos, exceptionText([&] { quant.xNeedRDOQ(f.tu, COMPONENT_Y, in, qp); }).find(c.text))
      << c.name;
    if (c.bitDepth == 16)
    {
      EXPECT_NE(std::string::npos,
                exceptionText([&] { quant.quant(f.tu, COMPONENT_Y, in, absSum, qp, ctx); }).find(c.text))
        << c.name;
      TCoeff level = 0;
      EXPECT_NE(std::string::npos,
                exceptionText([&] { quant.transformSkipQuantOneSample(f.tu, COMPONENT_Y, 1, level, 0, qp, false); })
                  .find(c.text))
        << c.name;
    }
  }

  QuantFixture        f(CHROMA_400, 64, 64);
  QuantProbe          quant;
  const Ctx           ctx;
  std::vector<TCoeff> coeffs(64 * 64, 1 << 30);
  TCoeff              absSum = 0;
  quant.quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 64, 64), absSum,
              QpParam(0, COMPONENT_Y, 0, 0, 0, CHROMA_400, 0, f.sps.get()), ctx);
  EXPECT_EQ(std::numeric_limits<TCoeff>::max(), absSum);
  EXPECT_EQ(32767, f.levels[COMPONENT_Y][4095]);
}
