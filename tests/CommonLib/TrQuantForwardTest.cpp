/*
 * Checks the forward residual stage of TrQuant against independent reference calculations. It
 * covers the separable transform against 64-bit matrix products, transform-skip scaling, and
 * multiple-transform-selection candidate marking and cost. It also covers forward-then-inverse
 * round trips, lossless and residual-DPCM coding, coded-block-flag handling and failure messages.
 * Each case builds its own TrQuantFixture and edits SPS, PPS, CU and TU fields. It writes a
 * residual into the fixture's buffer and calls either the public transformNxN or an internal step
 * the probe opens. roundTrip chains transformNxN and invTransformNxN on one unit and one QP.
 */
#include "TrQuantFixture.h"

#include "CommonLib/Contexts.h"
#include "CommonLib/NAL.h"
#include "CommonLib/TrQuant_EMT.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
// Path stem that the expected failure messages name; checkMessage compares it literally.
const char* const TRQUANT_SOURCE = "../source/Lib/CommonLib/TrQuant";

// Forward matrix [basis function k][sample n] of a kernel id and size, row stride n.
const TMatrixCoeff* forwardMatrix(int type, int n)
{
  // Packs kernel id and size into one key, id * 100 + size; the keys assume DCT2, DCT8 and DST7
  // are 0, 1 and 2, so DST-VII 32 is 232. Any other pair returns null.
  switch (type * 100 + n)
  {
  case 2: return &g_trCoreDCT2P2[0][0][0];
  case 4: return &g_trCoreDCT2P4[0][0][0];
  case 8: return &g_trCoreDCT2P8[0][0][0];
  case 16: return &g_trCoreDCT2P16[0][0][0];
  case 32: return &g_trCoreDCT2P32[0][0][0];
  case 64: return &g_trCoreDCT2P64[0][0][0];
  case 104: return &g_trCoreDCT8P4[0][0][0];
  case 108: return &g_trCoreDCT8P8[0][0][0];
  case 116: return &g_trCoreDCT8P16[0][0][0];
  case 132: return &g_trCoreDCT8P32[0][0][0];
  case 204: return &g_trCoreDST7P4[0][0][0];
  case 208: return &g_trCoreDST7P8[0][0][0];
  case 216: return &g_trCoreDST7P16[0][0][0];
  case 232: return &g_trCoreDST7P32[0][0][0];
  default: return nullptr;
  }
}

// Whether a kernel writes zero to the zero tail it is given (the others form
// every coefficient); the 64-point DCT-II keeps at most 32.
int keptCoefficients(int type, int n, int zeroTail)
{
  // For DCT-II only the 64-point size drops coefficients: a tail of 32 keeps 32, and an LFNST tail
  // of 56 keeps min(32, 8) = 8.
  if (type == DCT2)
  {
    return n == 64 && zeroTail > 0 ? std::min(32, 64 - zeroTail) : n;
  }
  // DST-VII and DCT-VIII keep n - zeroTail, so 32 with a tail of 16 keeps 16, except at size 4,
  // which keeps all four.
  return n == 4 ? 4 : n - zeroTail;
}

// Rounds to nearest by adding half before the arithmetic shift: roundShift(5, 1) = 3,
// roundShift(-5, 1) = -2; shift 0 returns v unchanged.
int64_t roundShift(int64_t v, int shift) { return shift > 0 ? (v + (int64_t(1) << (shift - 1))) >> shift : v; }

// The separable forward transform as plain matrix products in 64 bits: rows
// first with shift1, then columns with shift2; columns from w - skipWidth on
// and rows a kernel drops are zero.
std::vector<TCoeff> forward2d(const std::vector<int>& resi, int w, int h, int typeHor, int typeVer, int shift1,
                              int shift2, int skipWidth, int skipHeight)
{
  // The row stage is held in 64 bits so sums cannot overflow before the column stage.
  std::vector<int64_t> rows(size_t(w * h), 0);   // [y][k]
  // A one-sample side has no kernel; the null matrix makes that dimension pass through
  // untransformed.
  const TMatrixCoeff*  mh = w > 1 ? forwardMatrix(typeHor, w) : nullptr;
  const TMatrixCoeff*  mv = h > 1 ? forwardMatrix(typeVer, h) : nullptr;
  for (int y = 0; y < h; y++)
  {
    for (int k = 0; k < w; k++)
    {
      if (mh == nullptr)
      {
        rows[size_t(y * w + k)] = resi[size_t(y * w + k)];
        continue;
      }
      // Coefficients past the kept count stay 0 from the vector's initialisation.
      if (k >= keptCoefficients(typeHor, w, skipWidth))
      {
        continue;
      }
      int64_t sum = 0;
      for (int x = 0; x < w; x++)
      {
        sum += int64_t(mh[k * w + x]) * resi[size_t(y * w + x)];
      }
      rows[size_t(y * w + k)] = roundShift(sum, shift1);
    }
  }
  // With no vertical kernel the row results, after shift1 only, are the output.
  if (mv == nullptr)
  {
    return std::vector<TCoeff>(rows.begin(), rows.end());
  }
  std::vector<TCoeff> out(size_t(w * h), 0);
  // When only the column kernel runs it applies shift1, which is why the 1x16 case lists shift2 as
  // 0.
  const int           shift = mh == nullptr ? shift1 : shift2;
  // Columns from w - skipWidth on are left 0, and with no row kernel no column is dropped.
  for (int k = 0; k < w - (mh == nullptr ? 0 : skipWidth); k++)
  {
    for (int m = 0; m < keptCoefficients(typeVer, h, skipHeight); m++)
    {
      int64_t sum = 0;
      for (int y = 0; y < h; y++)
      {
        sum += int64_t(mv[m * h + y]) * rows[size_t(y * w + k)];
      }
      out[size_t(m * w + k)] = TCoeff(roundShift(sum, shift));
    }
  }
  return out;
}

// A fixed seed gives each case the same residual on every run, uniform in [-maxAbs, maxAbs].
std::vector<int> randomResidual(size_t count, int maxAbs, uint32_t seed)
{
  std::mt19937     rng(seed);
  std::vector<int> r(count);
  for (int& v: r)
  {
    v = std::uniform_int_distribution<int>(-maxAbs, maxAbs)(rng);
  }
  return r;
}

// Copies a row-major vector into the unit's residual buffer, narrowing to Pel; raster needs at
// least width * height entries.
void setResidual(TrQuantFixture& f, ComponentID c, const std::vector<int>& raster)
{
  PelBuf         resi = f.resi(c);
  const unsigned w    = resi.width;
  for (unsigned y = 0; y < resi.height; y++)
  {
    for (unsigned x = 0; x < w; x++)
    {
      resi.at(x, y) = Pel(raster[y * w + x]);
    }
  }
}

// Same arguments as the fixture's qp() apart from the QP itself.
QpParam lumaQp(TrQuantFixture& f, int qp)
{
  return QpParam(qp, COMPONENT_Y, 0, 0, 0, f.t.cs.area.chromaFormat, 0, f.t.ps.sps.get());
}

// Levels of the unit's luma block, then the residual the decoder's inverse
// makes of them.
struct RoundTrip
{
  TCoeff           absSum = 0;
  std::vector<int> levels;
  std::vector<int> residual;
};

// Quantises the luma residual, snapshots the levels, then inverts into a separate buffer so the
// fixture's residual stays available for comparison.
RoundTrip roundTrip(TrQuantFixture& f, const QpParam& qp)
{
  RoundTrip  r;
  const Ctx  ctx;
  f.trQuant.transformNxN(*f.tu, COMPONENT_Y, qp, r.absSum, ctx);
  const CompArea& area = f.tu->blocks[COMPONENT_Y];
  // The const cast picks the read-only getCoeffs overload returning CCoeffBuf.
  CCoeffBuf       lv   = static_cast<const TransformUnit&>(*f.tu).getCoeffs(COMPONENT_Y);
  r.levels.assign(lv.buf, lv.buf + area.width * area.height);
  std::vector<Pel> out(area.width * area.height, 0);
  PelBuf           outBuf(out.data(), area.width, area.height);
  f.trQuant.invTransformNxN(*f.tu, COMPONENT_Y, outBuf, qp);
  r.residual.assign(out.begin(), out.end());
  return r;
}
}   // namespace

// The forward separable transform of the unit's kernels against plain matrix
// products, with the shifts and zero-out extents of each shape pinned.
TEST(ForwardTransformPath, SeparableTransformEqualsMatrixProducts)
{
  struct Case
  {
    const char* name;
    int         width, height, bitDepth;
    uint8_t     mtsIdx;
    uint32_t    lfnstIdx;
    int         typeHor, typeVer, shift1, shift2, skipWidth, skipHeight;
  };
  // The shifts follow shift1 = log2(width) + bitDepth - 9 and shift2 = log2(height) + 6: 16x8 at 8
  // bits gives 3 and 9, and 8x32 at 10 bits gives 4 and 11. A single-sample side leaves one stage,
  // whose shift is listed as shift1.
  const Case cases[] = {
    { "DCT-II 4x4", 4, 4, 8, 0, 0, DCT2, DCT2, 1, 8, 0, 0 },
    { "DCT-II 16x8", 16, 8, 8, 0, 0, DCT2, DCT2, 3, 9, 0, 0 },
    { "DCT-II 8x32 at 10 bits", 8, 32, 10, 0, 0, DCT2, DCT2, 4, 11, 0, 0 },
    { "DCT-II 64x64", 64, 64, 8, 0, 0, DCT2, DCT2, 5, 12, 32, 32 },
    { "DCT-II 64x16", 64, 16, 8, 0, 0, DCT2, DCT2, 5, 10, 32, 0 },
    { "DCT-II 2x8", 2, 8, 8, 0, 0, DCT2, DCT2, 0, 9, 0, 0 },
    { "DST-VII pair 8x8", 8, 8, 8, 2, 0, DST7, DST7, 2, 9, 0, 0 },
    { "DCT-VIII by DST-VII 16x4", 16, 4, 8, 3, 0, DCT8, DST7, 3, 8, 0, 0 },
    { "DST-VII by DCT-VIII 32x32", 32, 32, 8, 4, 0, DST7, DCT8, 4, 11, 16, 16 },
    { "DCT-VIII pair 32x16 at 10 bits", 32, 16, 10, 5, 0, DCT8, DCT8, 6, 10, 16, 0 },
    { "DCT-II 16x16 with LFNST", 16, 16, 8, 0, 1, DCT2, DCT2, 3, 10, 8, 8 },
    { "DCT-II 4x16 with LFNST", 4, 16, 8, 0, 2, DCT2, DCT2, 1, 10, 0, 12 },
    { "DCT-II 64x8 with LFNST", 64, 8, 8, 0, 1, DCT2, DCT2, 5, 9, 56, 0 },
    { "DCT-II 8x1", 8, 1, 8, 0, 0, DCT2, DCT2, 2, 0, 0, 0 },
    { "DCT-II 1x16", 1, 16, 8, 0, 0, DCT2, DCT2, 3, 0, 0, 0 },
  };
  for (const Case& c: cases)
  {
    // The unit stays 64x64 in every case; xT gets the case's own width, height and buffers.
    TrQuantFixture f(CHROMA_400, 64, 64, 0, c.bitDepth);
    f.sps().sps_mts_enabled_flag                = true;
    f.sps().sps_explicit_mts_intra_enabled_flag = true;
    f.sps().sps_lfnst_enabled_flag              = c.lfnstIdx != 0;
    f.tu->mtsIdx                                = c.mtsIdx;
    f.cu->lfnstIdx                              = c.lfnstIdx;
    // Sample magnitudes reach (1 << bitDepth) - 1, 255 at 8 bits, with seed 11.
    const std::vector<int> resi = randomResidual(size_t(c.width * c.height), (1 << c.bitDepth) - 1, 11);
    std::vector<Pel>       samples(resi.begin(), resi.end());
    // Each output slot starts at a mark value, so a slot the transform leaves unwritten fails
    // against the reference's zeros.
    std::vector<TCoeff>    coeffs(resi.size(), 0x5a5a5a5a);
    CoeffBuf               out(coeffs.data(), unsigned(c.width), unsigned(c.height));
    f.trQuant.xT(*f.tu, COMPONENT_Y, CPelBuf(samples.data(), unsigned(c.width), unsigned(c.height)), out, c.width,
                 c.height);
    EXPECT_EQ(forward2d(resi, c.width, c.height, c.typeHor, c.typeVer, c.shift1, c.shift2, c.skipWidth, c.skipHeight),
              coeffs)
      << c.name;
  }
}

TEST(ForwardTransformPath, TransformSkip)
{
  struct Case
  {
    const char* name;
    int         width, height, bitDepth;
    bool        rotate;
    int         resi00;
    size_t      index;
    int         expected;
  };
  // Worked scales: 8-bit 4x4 multiplies by 32, -3 * 32 = -96; 8-bit 32x32 by 4, 7 * 4 = 28. At 12
  // bits 32x32 divides by 4 with rounding: (-6 + 2) >> 2 = -1 and (6 + 2) >> 2 = 2. Rotation moves
  // (0, 0) to index 15 of a 4x4 block, 5 * 32 = 160.
  const Case cases[] = {
    { "8-bit 4x4 multiplies by 32", 4, 4, 8, false, -3, 0, -96 },
    { "rotated, (0, 0) lands at 15", 4, 4, 8, true, 5, 15, 160 },
    { "8-bit 32x32 multiplies by 4", 32, 32, 8, false, 7, 0, 28 },
    { "12-bit 32x32 divides by 4, rounding", 32, 32, 12, false, -6, 0, -1 },
    { "12-bit 32x32 rounds halves up", 32, 32, 12, false, 6, 0, 2 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, unsigned(c.width), unsigned(c.height), 0, c.bitDepth);
    f.sps().m_spsRangeExtension.transform_skip_rotation_enabled_flag = c.rotate;
    std::vector<Pel> samples(size_t(c.width * c.height), 0);
    samples[0] = Pel(c.resi00);
    std::vector<TCoeff> coeffs(samples.size(), 0x5a5a5a5a);
    f.trQuant.xTransformSkip(*f.tu, COMPONENT_Y, CPelBuf(samples.data(), unsigned(c.width), unsigned(c.height)),
                             coeffs.data());
    EXPECT_EQ(c.expected, coeffs[c.index]) << c.name;
    // Every other input sample is 0, so all other slots must be overwritten with 0.
    EXPECT_EQ(size_t(c.width * c.height - 1), size_t(std::count(coeffs.begin(), coeffs.end(), 0))) << c.name;
  }
}

TEST(ForwardTransformPath, CandidateMarking)
{
  struct Case
  {
    const char*       name;
    std::vector<int>  mtsIdx;
    std::vector<int>  costs;
    unsigned          log2MaxSide;
    int               maxCand;
    std::vector<bool> expected;
  };
  // Cost 0 is the reference: transform skip passes at 90 and fails at 110 against 100. Kernels at
  // side 8 pass at 130 and fail at 131, pass at 150 for 64-sample sides, and fail at 121 for
  // 4-sample sides. At most maxCand + 1 candidates are marked, and a negative maxCand marks none.
  const Case cases[] = {
    { "all within their thresholds", { 0, 1, 2 }, { 100, 90, 125 }, 3, 3, { true, true, true } },
    { "transform skip above the first cost", { 0, 1, 2 }, { 100, 110, 125 }, 3, 3, { true, false, true } },
    { "kernel above the factor", { 0, 2, 3 }, { 100, 131, 130 }, 3, 3, { true, false, true } },
    { "factor of 64-sample sides", { 0, 2 }, { 100, 150 }, 6, 3, { true, true } },
    { "factor of 4-sample sides", { 0, 2 }, { 100, 121 }, 2, 3, { true, false } },
    { "maxCand 0 marks the first only", { 0, 1, 2 }, { 100, 90, 100 }, 3, 0, { true, false, false } },
    { "maxCand 1 marks at most two", { 0, 1, 2, 3 }, { 100, 90, 100, 100 }, 3, 1, { true, true, false, false } },
    { "negative maxCand marks none", { 0, 2 }, { 100, 100 }, 3, -1, { false, false } },
  };
  for (const Case& c: cases)
  {
    std::vector<std::pair<int, bool>> modes;
    std::vector<std::pair<int, int>>  costs;
    for (size_t i = 0; i < c.mtsIdx.size(); i++)
    {
      // Each mode starts with the opposite of its expected mark, so a mark the function fails to
      // write shows as a mismatch.
      modes.emplace_back(c.mtsIdx[i], !c.expected[i]);
      // Each cost is paired with the index of its mode.
      costs.emplace_back(c.costs[i], int(i));
    }
    markMtsCandidates(costs, modes, c.log2MaxSide, c.maxCand);
    for (size_t i = 0; i < modes.size(); i++)
    {
      EXPECT_EQ(c.expected[i], modes[i].second) << c.name << ", candidate " << i;
    }
  }
  // Transform skip with an odd log2 area turns 99 into 70, other costs pass through, and 2^40
  // clamps to INT_MAX instead of wrapping.
  EXPECT_EQ(70, mtsCandidateCost(99, true)) << "odd log2 area of transform skip";
  EXPECT_EQ(99, mtsCandidateCost(99, false));
  EXPECT_EQ(2147483647, mtsCandidateCost(int64_t(1) << 40, false)) << "saturated, not overflowed";
}

// The candidate pass on real residuals: a flat block costs DCT-II one
// coefficient, while transform skip and DST-VII spread it; a lone sample is
// cheapest untransformed, and every kernel spreads it alike.
TEST(ForwardTransformPath, CandidatePass)
{
  struct Case
  {
    const char*       name;
    bool              lone;
    std::vector<bool> expected;
  };
  const Case cases[] = {
    { "flat block", false, { true, false, false } },
    { "lone sample", true, { true, true, true } },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, 8, 8);
    f.sps().sps_mts_enabled_flag                = true;
    f.sps().sps_explicit_mts_intra_enabled_flag = true;
    // Index 27 is row 3, column 3; the write changes nothing in the flat block and makes the lone
    // sample in the other case.
    std::vector<int> resi(64, c.lone ? 0 : 20);
    resi[27] = 20;
    setResidual(f, COMPONENT_Y, resi);
    std::vector<std::pair<int, bool>> modes = { { 0, false }, { 1, false }, { 2, false } };
    // The candidate-pass overload marks the modes list and leaves the unit's mtsIdx at the last
    // candidate tried.
    f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), &modes, 3);
    for (size_t i = 0; i < modes.size(); i++)
    {
      EXPECT_EQ(c.expected[i], modes[i].second) << c.name << ", candidate " << i;
    }
    EXPECT_EQ(2, f.tu->mtsIdx) << c.name << ": the last candidate's index stays";

    // The quantisation pass can take the candidate's coefficients as they are.
    f.tu->mtsIdx = 0;
    TCoeff       fresh = 0;
    TCoeff       loaded = 0;
    const Ctx    ctx;
    // The two calls differ only in the final flag; levels are captured between them because the
    // second call writes the same buffer.
    f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), fresh, ctx, false);
    const std::vector<TCoeff> freshLevels(f.tu->getCoeffs(COMPONENT_Y).buf, f.tu->getCoeffs(COMPONENT_Y).buf + 64);
    f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), loaded, ctx, true);
    EXPECT_EQ(freshLevels, std::vector<TCoeff>(f.tu->getCoeffs(COMPONENT_Y).buf, f.tu->getCoeffs(COMPONENT_Y).buf + 64))
      << c.name;
    EXPECT_EQ(fresh, loaded) << c.name;
  }
}

// Forward then inverse: the residual comes back within the quantisation step
// (exactly for transform skip at QP 4, where a level is one residual unit).
TEST(ForwardTransformPath, RoundTrips)
{
  struct Case
  {
    const char* name;
    unsigned    width, height;
    uint8_t     mtsIdx;
    int         qp;
    double      maxRms;
    int         maxError;
  };
  // Error bounds grow fourfold from QP 4 to 16 to 28, following a quantisation step that doubles
  // every 6 QP.
  const Case cases[] = {
    { "transform skip 4x4, QP 4", 4, 4, 1, 4, 0.0, 0 },
    { "transform skip 4x4, QP 16", 4, 4, 1, 16, 4.0, 4 },
    { "transform skip 4x4, QP 28", 4, 4, 1, 28, 16.0, 16 },
    { "DCT-II 8x8, QP 4", 8, 8, 0, 4, 1.0, 2 },
    { "DCT-II 8x8, QP 16", 8, 8, 0, 16, 4.0, 12 },
    { "DCT-II 8x8, QP 28", 8, 8, 0, 28, 16.0, 48 },
    { "DCT-II 16x8, QP 22", 16, 8, 0, 22, 8.0, 24 },
  };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, c.width, c.height);
    f.t.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
    f.tu->mtsIdx = c.mtsIdx;
    // The gradient x * 8 - 30 reaches 90 at column 15, so samples stay within ±190.
    std::vector<int> resi = randomResidual(size_t(c.width * c.height), 100, 5);
    for (size_t i = 0; i < resi.size(); i++)
    {
      resi[i] += int(i % c.width) * 8 - 30;   // a gradient under the noise
    }
    setResidual(f, COMPONENT_Y, resi);
    const RoundTrip r = roundTrip(f, lumaQp(f, c.qp));
    double          squares  = 0;
    int             maxError = 0;
    for (size_t i = 0; i < resi.size(); i++)
    {
      const int e = std::abs(r.residual[i] - resi[i]);
      squares += double(e) * e;
      maxError = std::max(maxError, e);
    }
    EXPECT_LE(std::sqrt(squares / double(resi.size())), c.maxRms) << c.name;
    EXPECT_LE(maxError, c.maxError) << c.name;
    // Every case keeps nonzero levels, so the coded block flag must end up set.
    EXPECT_TRUE(TU::getCbf(*f.tu, COMPONENT_Y)) << c.name;
  }
}

// Lossless units carry the residual itself (rotated where the unit rotates),
// or with residual DPCM the differences along the intra direction; quantised
// residual DPCM predicts from the reconstruction.
TEST(ForwardTransformPath, LosslessAndResidualDpcm)
{
  struct Case
  {
    const char*      name;
    bool             lossless;
    bool             rdpcm;
    bool             rotate;
    unsigned         mode;
    int              qp;
    std::vector<int> expectedRow0;
    TCoeff           expectedAbsSum;
    int              rdpcmMode;
  };
  // Horizontal RDPCM (mode 18) codes row 0 (5, 7, 4, -2) as differences 5, 2, -3, -6; vertical
  // (mode 50) leaves row 0 unchanged since it has no row above; mode 10 uses no RDPCM. Rotation
  // puts the reversed last row, 1, -3, 3, 3, first. At QP 4 transform-skip levels equal residual
  // units, so the quantised case matches lossless.
  const Case cases[] = {
    { "lossless", true, false, false, 0, 30, { 5, 7, 4, -2 }, 0, 0 },
    { "lossless rotated", true, false, true, 0, 30, { 1, -3, 3, 3 }, 0, 0 },
    { "lossless, horizontal RDPCM", true, true, false, 18, 30, { 5, 2, -3, -6 }, 0, 1 },
    { "lossless, vertical RDPCM", true, true, false, 50, 30, { 5, 7, 4, -2 }, 0, 2 },
    { "transform skip, horizontal RDPCM at QP 4", false, true, false, 18, 4, { 5, 2, -3, -6 }, 0, 1 },
    { "lossless, other intra mode", true, true, false, 10, 30, { 5, 7, 4, -2 }, 0, 0 },
  };
  const std::vector<int> resi = { 5, 7, 4, -2, 1, 1, 1, 1, 0, 2, 0, 2, 3, 3, -3, 1 };
  for (const Case& c: cases)
  {
    TrQuantFixture f(CHROMA_400, 4, 4, c.mode);
    f.t.slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
    f.t.ps.pps->transquant_bypass_enabled_flag                       = c.lossless;
    f.cu->transQuantBypass                                           = c.lossless;
    f.sps().m_spsRangeExtension.implicit_rdpcm_enabled_flag          = c.rdpcm;
    f.sps().m_spsRangeExtension.transform_skip_rotation_enabled_flag = c.rotate;
    f.tu->mtsIdx                                                     = c.lossless ? 0 : 1;
    setResidual(f, COMPONENT_Y, resi);
    const RoundTrip r = roundTrip(f, lumaQp(f, c.qp));
    EXPECT_EQ(c.expectedRow0, std::vector<int>(r.levels.begin(), r.levels.begin() + 4)) << c.name;
    TCoeff sum = 0;
    for (int l: r.levels)
    {
      sum += std::abs(l);
    }
    // absSum reported by transformNxN must equal the sum of absolute levels actually written.
    EXPECT_EQ(sum, r.absSum) << c.name;
    // Every case, including the quantised one at QP 4, must reconstruct the residual exactly.
    EXPECT_EQ(resi, r.residual) << c.name << ": exact reconstruction";
    EXPECT_EQ(c.rdpcmMode, f.tu->rdpcm[COMPONENT_Y]) << c.name;
  }

  // The worked row: horizontal lossless RDPCM of (5, 7, 4) gives 5, 2, -3.
  TrQuantFixture f(CHROMA_400, 4, 4, 18);
  f.t.ps.pps->transquant_bypass_enabled_flag              = true;
  f.cu->transQuantBypass                                  = true;
  f.sps().m_spsRangeExtension.implicit_rdpcm_enabled_flag = true;
  setResidual(f, COMPONENT_Y, { 5, 7, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
  TCoeff absSum = 0;
  // Called directly with mode 1, horizontal: 5, 7 - 5 = 2, 4 - 7 = -3, 4 - 4 = 0, so absSum is 5 +
  // 2 + 3 = 10.
  f.trQuant.applyForwardRDPCM(*f.tu, COMPONENT_Y, f.qp(), absSum, 1);
  EXPECT_EQ(std::vector<TCoeff>({ 5, 2, -3, 0 }),
            std::vector<TCoeff>(f.tu->getCoeffs(COMPONENT_Y).buf, f.tu->getCoeffs(COMPONENT_Y).buf + 4));
  EXPECT_EQ(10, absSum);
}

TEST(ForwardTransformPath, NoResidualAndCodedBlockFlag)
{
  TrQuantFixture f(CHROMA_400, 8, 8);
  f.tu->noResidual = true;
  TU::setCbfAtDepth(*f.tu, COMPONENT_Y, 0, true);
  f.setLevels(COMPONENT_Y, std::vector<TCoeff>(64, 9));
  setResidual(f, COMPONENT_Y, std::vector<int>(64, 50));
  // absSum starts at 77 so the test sees it overwritten, not left alone.
  TCoeff    absSum = 77;
  const Ctx ctx;
  f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), absSum, ctx);
  EXPECT_EQ(0, absSum);
  EXPECT_FALSE(TU::getCbf(*f.tu, COMPONENT_Y));
  // With noResidual set, the flag and sum are cleared while the old levels stay untouched.
  EXPECT_EQ(9, f.tu->getCoeffs(COMPONENT_Y).buf[0]) << "nothing transformed";

  // A residual that quantises to nothing clears the flag as well.
  f.tu->noResidual = false;
  TU::setCbfAtDepth(*f.tu, COMPONENT_Y, 0, true);
  // An all-zero residual quantises to no levels and must clear the flag that was set again above.
  setResidual(f, COMPONENT_Y, std::vector<int>(64, 0));
  f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), absSum, ctx);
  EXPECT_EQ(0, absSum);
  EXPECT_FALSE(TU::getCbf(*f.tu, COMPONENT_Y));
}

TEST(ForwardTransformPath, Failures)
{
  const Ctx ctx;
  {
    TrQuantFixture f(CHROMA_400, 64, 32);
    // Maximum transform side becomes 1 << 5 = 32, so the 64-wide unit is rejected by both
    // transformNxN overloads.
    f.sps().m_log2MaxTbSize = 5;
    std::vector<std::pair<int, bool>> modes = { { 0, false } };
    // checkMessage builds the full check-failure text, with function name and source path, for
    // exact comparison.
    EXPECT_EQ(checkMessage("transformNxN", TRQUANT_SOURCE, 1098, "Unsupported transformation size"),
              exceptionText([&] { f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), &modes, 1); }));
    TCoeff absSum = 0;
    EXPECT_EQ(checkMessage("transformNxN", TRQUANT_SOURCE, 1223, "Unsupported transformation size"),
              exceptionText([&] { f.trQuant.transformNxN(*f.tu, COMPONENT_Y, f.qp(), absSum, ctx); }));
  }
  {
    // No kernel transforms a single sample.
    TrQuantFixture      f(CHROMA_400, 8, 8);
    // A 1x1 block has no kernel in either direction, so xT must refuse it.
    Pel                 sample = 3;
    TCoeff              coeff  = 0;
    CoeffBuf            out(&coeff, 1, 1);
    EXPECT_NE(std::string::npos,
              exceptionText([&] { f.trQuant.xT(*f.tu, COMPONENT_Y, CPelBuf(&sample, 1, 1), out, 1, 1); })
                .find("No forward transform of a 1x1 block"));
  }
  struct Case
  {
    int width, height, line;
  };
  // Bit depth 6 is two below the 8 bits at which a 2-sample side already had shift1 0, so 2x2, 2x1
  // and 1x2 each reach a negative shift.
  for (const Case& c: { Case{ 2, 2, 930 }, Case{ 2, 1, 940 }, Case{ 1, 2, 947 } })
  {
    TrQuantFixture      f(CHROMA_400, 8, 8, 0, 6);
    std::vector<Pel>    samples(size_t(c.width * c.height), 1);
    std::vector<TCoeff> coeffs(samples.size(), 0);
    CoeffBuf            out(coeffs.data(), unsigned(c.width), unsigned(c.height));
    EXPECT_EQ(checkMessage("xT", TRQUANT_SOURCE, c.line, "Negative shift"),
              exceptionText(
                [&]
                {
                  f.trQuant.xT(*f.tu, COMPONENT_Y, CPelBuf(samples.data(), unsigned(c.width), unsigned(c.height)),
                               out, c.width, c.height);
                }))
      << c.width << "x" << c.height;
  }
}
