/*
 * Checks the fast inverse transform kernels and the integer matrices they are defined by. Each
 * KernelSlot pairs a kernel with the inverse half of its coefficient matrix. oracle recomputes
 * what the kernel should give as a plain 64-bit matrix product, reading only as many coefficients
 * as coefficientsRead says the kernel uses for a claimed zero tail. run calls the kernel into a
 * buffer with a guard tail. The matrix tests pin known entries, nearness to the real basis
 * functions and the DST-VII/DCT-VIII mirror, while the kernel tests compare against oracle, the
 * sample-row forms and worked values.
 */
#include "CommonLib/TrQuant_EMT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
// Used only to build the real cosine and sine basis functions that the matrix entries are checked
// against.
const double PI = 3.14159265358979323846;

// One row per fast kernel; SLOTS, slot() and every kernel test read from these rows.
struct KernelSlot
{
  const char*         name;
  TransType           type;
  int                 size;
  // Called as kernel(src, dst, shift, lines, skipLines, zeroTail, outMin, outMax); run shows the
  // call and the buffer it writes.
  InvTrans*           kernel;
  const TMatrixCoeff* inverse;   // inverse half of the matrix the result is defined by, N x N
};

// Fourteen kernels: DCT-II from 2 to 64 points, DST-VII and DCT-VIII from 4 to 32 points;
// [1][0][0] points at the second (inverse) half of each two-half matrix.
const KernelSlot SLOTS[] = {
  { "DCT2_B2", DCT2, 2, fastInverseDCT2_B2, &g_trCoreDCT2P2[1][0][0] },
  { "DCT2_B4", DCT2, 4, fastInverseDCT2_B4, &g_trCoreDCT2P4[1][0][0] },
  { "DCT2_B8", DCT2, 8, fastInverseDCT2_B8, &g_trCoreDCT2P8[1][0][0] },
  { "DCT2_B16", DCT2, 16, fastInverseDCT2_B16, &g_trCoreDCT2P16[1][0][0] },
  { "DCT2_B32", DCT2, 32, fastInverseDCT2_B32, &g_trCoreDCT2P32[1][0][0] },
  { "DCT2_B64", DCT2, 64, fastInverseDCT2_B64, &g_trCoreDCT2P64[1][0][0] },
  { "DST7_B4", DST7, 4, fastInverseDST7_B4, &g_trCoreDST7P4[1][0][0] },
  { "DST7_B8", DST7, 8, fastInverseDST7_B8, &g_trCoreDST7P8[1][0][0] },
  { "DST7_B16", DST7, 16, fastInverseDST7_B16, &g_trCoreDST7P16[1][0][0] },
  { "DST7_B32", DST7, 32, fastInverseDST7_B32, &g_trCoreDST7P32[1][0][0] },
  { "DCT8_B4", DCT8, 4, fastInverseDCT8_B4, &g_trCoreDCT8P4[1][0][0] },
  { "DCT8_B8", DCT8, 8, fastInverseDCT8_B8, &g_trCoreDCT8P8[1][0][0] },
  { "DCT8_B16", DCT8, 16, fastInverseDCT8_B16, &g_trCoreDCT8P16[1][0][0] },
  { "DCT8_B32", DCT8, 32, fastInverseDCT8_B32, &g_trCoreDCT8P32[1][0][0] },
};

// Coefficients per line that a kernel reads: all of them, except the DCT-II
// from 4 points up, which reads a half or (from 8 points up) a quarter when
// the tail leaves no more, and the 8-point DST-VII and DCT-VIII.
int coefficientsRead(const KernelSlot& s, int zeroTail)
{
  if (s.type == DCT2)
  {
    // Leading coefficients that may be non-zero, e.g. a 64-point block with zeroTail 48 keeps 16.
    const int kept = s.size - zeroTail;
    // Quarter case: 64 points with tail 48 keeps 16 <= 16, so only 16 are read; with tail 47 it
    // keeps 17 and falls through to the half case, reading 32.
    if (s.size >= 8 && kept <= s.size / 4)
    {
      return s.size / 4;
    }
    // A 4-point block with tail 2 keeps 2 <= 2 and reads 2; the 2-point kernel always reads both.
    return s.size >= 4 && kept <= s.size / 2 ? s.size / 2 : s.size;
  }
  // The 8-point DST-VII and DCT-VIII read exactly the kept count, so tail 3 reads 5; every other
  // size reads all of its coefficients whatever the tail.
  return s.size == 8 ? 8 - zeroTail : s.size;
}

// The result as a plain matrix product in 64 bits, then rounding, shift and clip.
std::vector<int> oracle(const KernelSlot& s, const std::vector<int>& src, int shift, int lines, int skipLines,
                        int zeroTail, int outMin, int outMax)
{
  const int        n = s.size;
  const int        k = coefficientsRead(s, zeroTail);
  // Starts at zero so the skipped lines at the end keep the value 0 the kernels must write there.
  std::vector<int> dst(size_t(n * lines), 0);
  // Skipped lines are the last skipLines lines; only the first lines - skipLines are computed.
  for (int j = 0; j < lines - skipLines; j++)
  {
    for (int x = 0; x < n; x++)
    {
      int64_t sum = 0;
      for (int i = 0; i < k; i++)
      {
        // Coefficient i of line j lives at i * lines + j (coefficients interleaved across lines),
        // while matrix row i holds basis function i sampled at x; the output is line after line.
        sum += int64_t(s.inverse[i * n + x]) * src[size_t(i * lines + j)];
      }
      // Rounds half up: a sum of 64 with shift 7 gives (64 + 64) >> 7 = 1, a sum of -64 gives 0 >>
      // 7 = 0; needs shift >= 1.
      const int64_t v  = (sum + (int64_t(1) << (shift - 1))) >> shift;
      // Clips to [outMin, outMax]; a 64-bit sum of at most 64 terms of about 90 * 2^18 cannot
      // overflow.
      dst[size_t(j * n + x)] = int(v < outMin ? outMin : (v > outMax ? outMax : v));
    }
  }
  return dst;
}

// Runs a kernel into a buffer with a guard tail and checks the tail is untouched.
std::vector<int> run(const KernelSlot& s, const int* src, int shift, int lines, int skipLines, int zeroTail,
                     int outMin = -32768, int outMax = 32767)
{
  // Sixteen extra ints beyond the output must still hold the fill pattern after the call.
  const int        guard = 16;
  // The output area is prefilled with the pattern as well, so any sample the kernel leaves
  // unwritten, such as a skipped line it should zero, differs from oracle.
  std::vector<int> dst(size_t(s.size * lines + guard), 0x5a5a5a5a);
  s.kernel(src, dst.data(), shift, lines, skipLines, zeroTail, outMin, outMax);
  for (int i = 0; i < guard; i++)
  {
    EXPECT_EQ(dst[size_t(s.size * lines + i)], 0x5a5a5a5a) << s.name << " wrote past its output";
  }
  // Drops the guard so callers compare exactly size * lines samples.
  dst.resize(size_t(s.size * lines));
  return dst;
}

// Linear search in SLOTS; asking for a size with no kernel, such as a 2-point DST-VII, throws.
const KernelSlot& slot(TransType type, int size)
{
  for (const KernelSlot& s: SLOTS)
  {
    if (s.type == type && s.size == size)
    {
      return s;
    }
  }
  throw std::logic_error("no such kernel");
}

// A batch of one line whose coefficients are all zero but one.
std::vector<int> lone(int size, int k, int value)
{
  // k must be below size.
  std::vector<int> c(size_t(size), 0);
  c[size_t(k)] = value;
  return c;
}
}   // namespace

TEST(TransformMatrix, DCT2TellingValues)
{
  // The 2-point matrix in full: 64 in every entry but -64 at [1][1].
  EXPECT_EQ(std::vector<int>({ 64, 64, 64, -64 }),
            std::vector<int>({ g_trCoreDCT2P2[1][0][0], g_trCoreDCT2P2[1][0][1], g_trCoreDCT2P2[1][1][0],
                               g_trCoreDCT2P2[1][1][1] }));
  const int rows4[4][4] = { { 64, 64, 64, 64 }, { 83, 36, -36, -83 }, { 64, -64, -64, 64 }, { 36, -83, 83, -36 } };
  for (int k = 0; k < 4; k++)
  {
    for (int n = 0; n < 4; n++)
    {
      // The 4-point DCT-II rows, indexed [basis k][sample n].
      EXPECT_EQ(rows4[k][n], g_trCoreDCT2P4[1][k][n]) << "4-point [" << k << "][" << n << "]";
    }
  }
  const std::vector<int> odd8  = { 89, 75, 50, 18 };
  const std::vector<int> odd16 = { 90, 87, 80, 70, 57, 43, 25, 9 };
  const std::vector<int> odd32 = { 90, 90, 88, 85, 82, 78, 73, 67, 61, 54, 46, 38, 31, 22, 13, 4 };
  for (size_t i = 0; i < odd8.size(); i++)
  {
    // Odd rows 1, 3, 5, ... at sample 0, for 8, 16 and 32 points.
    EXPECT_EQ(odd8[i], g_trCoreDCT2P8[1][2 * i + 1][0]) << "8-point odd row " << 2 * i + 1;
  }
  for (size_t i = 0; i < odd16.size(); i++)
  {
    EXPECT_EQ(odd16[i], g_trCoreDCT2P16[1][2 * i + 1][0]) << "16-point odd row " << 2 * i + 1;
  }
  for (size_t i = 0; i < odd32.size(); i++)
  {
    EXPECT_EQ(odd32[i], g_trCoreDCT2P32[1][2 * i + 1][0]) << "32-point odd row " << 2 * i + 1;
  }
  const std::vector<int> column0 = { 64, 91, 90, 90, 90, 90, 90, 90, 89, 88, 88, 87, 87, 86, 85, 84,
                                     83, 83, 82, 81, 80, 79, 78, 77, 75, 73, 73, 71, 70, 69, 67, 65,
                                     64, 62, 61, 59, 57, 56, 54, 52, 50, 48, 46, 44, 43, 41, 38, 37,
                                     36, 33, 31, 28, 25, 24, 22, 20, 18, 15, 13, 11, 9,  7,  4,  2 };
  // All 64 rows of the 64-point matrix at sample 0; row 0 is the flat 64.
  for (int k = 0; k < 64; k++)
  {
    EXPECT_EQ(column0[size_t(k)], g_trCoreDCT2P64[1][k][0]) << "64-point row " << k;
  }
}

// Every entry lies within 3 of the scaled real basis function, which catches a
// wrong fold of the angle anywhere in the matrix.
TEST(TransformMatrix, EntriesFollowTheRealBasisFunctions)
{
  struct Case
  {
    const char*         name;
    int                 size;
    const TMatrixCoeff* forward;
    const TMatrixCoeff* inverse;
    bool                dst7;
  };
  const Case cases[] = {
    { "DCT2 P2", 2, &g_trCoreDCT2P2[0][0][0], &g_trCoreDCT2P2[1][0][0], false },
    { "DCT2 P4", 4, &g_trCoreDCT2P4[0][0][0], &g_trCoreDCT2P4[1][0][0], false },
    { "DCT2 P8", 8, &g_trCoreDCT2P8[0][0][0], &g_trCoreDCT2P8[1][0][0], false },
    { "DCT2 P16", 16, &g_trCoreDCT2P16[0][0][0], &g_trCoreDCT2P16[1][0][0], false },
    { "DCT2 P32", 32, &g_trCoreDCT2P32[0][0][0], &g_trCoreDCT2P32[1][0][0], false },
    { "DCT2 P64", 64, &g_trCoreDCT2P64[0][0][0], &g_trCoreDCT2P64[1][0][0], false },
    { "DST7 P4", 4, &g_trCoreDST7P4[0][0][0], &g_trCoreDST7P4[1][0][0], true },
    { "DST7 P8", 8, &g_trCoreDST7P8[0][0][0], &g_trCoreDST7P8[1][0][0], true },
    { "DST7 P16", 16, &g_trCoreDST7P16[0][0][0], &g_trCoreDST7P16[1][0][0], true },
    { "DST7 P32", 32, &g_trCoreDST7P32[0][0][0], &g_trCoreDST7P32[1][0][0], true },
  };
  for (const Case& c: cases)
  {
    const int n = c.size;
    // DST-VII entries have the gain of their largest entry, S[N], at the angle N pi / (2N + 1).
    const double gain = c.dst7 ? c.inverse[n - 1] / std::sin(n * PI / (2 * n + 1)) : 64 * std::sqrt(2.0);
    for (int k = 0; k < n; k++)
    {
      for (int x = 0; x < n; x++)
      {
        // Row 0 of the DCT-II is a flat 64, not the gain times cos(0).
        const double real = c.dst7 ? gain * std::sin((2 * k + 1) * (x + 1) * PI / (2 * n + 1))
                                   : (k == 0 ? 64.0 : gain * std::cos((2 * x + 1) * k * PI / (2 * n)));
        EXPECT_NEAR(real, c.inverse[k * n + x], 3.0) << c.name << " [" << k << "][" << x << "]";
        // The forward and inverse halves must hold the same matrix.
        EXPECT_EQ(c.forward[k * n + x], c.inverse[k * n + x]) << c.name << " halves differ at " << k << "," << x;
      }
    }
  }
}

TEST(TransformMatrix, DST7FirstRowsAndDCT8Relation)
{
  const std::vector<int> row0[4] = {
    { 29, 55, 74, 84 },
    { 17, 32, 46, 60, 71, 78, 85, 86 },
    { 8, 17, 25, 33, 40, 48, 55, 62, 68, 73, 77, 81, 85, 87, 88, 88 },
    { 4,  9,  13, 17, 21, 26, 30, 34, 38, 42, 46, 50, 53, 56, 60, 63,
      66, 68, 72, 74, 77, 78, 80, 82, 84, 85, 86, 87, 88, 89, 90, 90 },
  };
  const TMatrixCoeff* dst7[4] = { &g_trCoreDST7P4[1][0][0], &g_trCoreDST7P8[1][0][0], &g_trCoreDST7P16[1][0][0],
                                  &g_trCoreDST7P32[1][0][0] };
  // Taken from [0][0][0] so that half * n * n below walks both halves of the DCT-VIII table.
  const TMatrixCoeff* dct8[4] = { &g_trCoreDCT8P4[0][0][0], &g_trCoreDCT8P8[0][0][0], &g_trCoreDCT8P16[0][0][0],
                                  &g_trCoreDCT8P32[0][0][0] };
  for (int s = 0; s < 4; s++)
  {
    // Sizes 4, 8, 16 and 32 for s = 0 to 3.
    const int n = 4 << s;
    for (int x = 0; x < n; x++)
    {
      EXPECT_EQ(row0[s][size_t(x)], dst7[s][x]) << n << "-point DST-VII row 0 at " << x;
    }
    for (int half = 0; half < 2; half++)
    {
      for (int k = 0; k < n; k++)
      {
        for (int x = 0; x < n; x++)
        {
          // DCT-VIII[k][x] is DST-VII[k][n - 1 - x] reversed along x, negated on odd rows k.
          const int expected = ((k & 1) ? -1 : 1) * dst7[s][k * n + (n - 1 - x)];
          EXPECT_EQ(expected, dct8[s][half * n * n + k * n + x]) << n << "-point DCT-VIII [" << k << "][" << x << "]";
        }
      }
    }
  }
  // The 4-point DCT-VIII inverse half spelled out: row 0 is the DST-VII row 0 {29, 55, 74, 84}
  // reversed.
  const int rows4[4][4] = { { 84, 74, 55, 29 }, { 74, 0, -74, -74 }, { 55, -74, -29, 84 }, { 29, -74, 84, -55 } };
  for (int k = 0; k < 4; k++)
  {
    for (int x = 0; x < 4; x++)
    {
      EXPECT_EQ(rows4[k][x], g_trCoreDCT8P4[1][k][x]) << "4-point DCT-VIII [" << k << "][" << x << "]";
    }
  }
}

TEST(TransformKernelTable, LayoutAndMissingSizes)
{
  for (const KernelSlot& s: SLOTS)
  {
    // Finds log2 of the size: 2 gives 1, 64 gives 6.
    int log2 = 0;
    while ((1 << log2) < s.size)
    {
      log2++;
    }
    // Column log2 - 1 of fastInvTrans, so column 0 holds the 2-point kernels and column 5 the
    // 64-point ones.
    EXPECT_EQ(s.kernel, fastInvTrans[s.type][log2 - 1]) << s.name;
  }
  for (int type: { DCT8, DST7 })
  {
    // DCT-VIII and DST-VII leave the 2-point and 64-point columns null.
    EXPECT_EQ(nullptr, fastInvTrans[type][0]) << "kernel " << type << " has no 2-point form";
    EXPECT_EQ(nullptr, fastInvTrans[type][5]) << "kernel " << type << " has no 64-point form";
  }
}

// Random batches over every size, line count, shift, skipped-line count and
// zero tail, with coefficients over the whole 16-bit range and up to the
// kernels' +-2^18 bound, against the plain product.
TEST(InverseTransform, EqualsThePlainMatrixProduct)
{
  // A fixed seed makes every run draw the same batches.
  std::mt19937 rng(20240607);
  auto         uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Range
  {
    const char* name;
    int         coeffMax;
    int         outMin, outMax;
  };
  // Each range gives the coefficient bound and the clip bounds; the 2^18 range clips to the full
  // int range.
  const Range ranges[] = {
    { "16-bit", 32768, -32768, 32767 },
    { "narrow clip", 32768, -700, 1200 },
    { "2^18 input", 1 << 18, INT32_MIN, INT32_MAX },
    { "small levels", 3, -32768, 32767 },
  };
  for (const KernelSlot& s: SLOTS)
  {
    for (int lines = 1; lines <= 64; lines *= 2)
    {
      for (const Range& r: ranges)
      {
        for (int trial = 0; trial < 6; trial++)
        {
          // Inside the 16-bit bound, trial 0 always uses shift 1 and the rest draw 1 to 20; the
          // 2^18 range always draws.
          const int shift     = r.coeffMax > 32768 ? uniform(1, 20) : (trial == 0 ? 1 : uniform(1, 20));
          // Trial 0 skips no lines, trial 1 skips every line, later trials draw how many.
          const int skipLines = trial == 0 ? 0 : (trial == 1 ? lines : uniform(0, lines));
          // Trials 0 and 1 claim no zero tail, except that the 64-point kernel gets tail 32 in
          // trial 1; later trials draw up to size - 1, so at least one coefficient is kept.
          const int zeroTail  = trial < 2 ? (s.size == 64 ? 32 * trial : 0) : uniform(0, s.size - 1);
          std::vector<int> src(size_t(s.size * lines));
          for (int& v: src)
          {
            // The range is asymmetric, e.g. -32768 to 32767 for 16 bits.
            v = uniform(-r.coeffMax, r.coeffMax - 1);
          }
          if (trial == 3)
          {
            for (int& v: src)
            {
              // Only a draw of 0, one in four, keeps the value.
              v = uniform(0, 3) ? 0 : v;   // sparse, as real blocks are
            }
          }
          // src also holds non-zero values inside the claimed tail; oracle ignores exactly those
          // coefficientsRead drops, so the kernel must ignore the same ones.
          const std::vector<int> expected = oracle(s, src, shift, lines, skipLines, zeroTail, r.outMin, r.outMax);
          const std::vector<int> actual   = run(s, src.data(), shift, lines, skipLines, zeroTail, r.outMin, r.outMax);
          for (size_t i = 0; i < expected.size(); i++)
          {
            if (expected[i] != actual[i])
            {
              ADD_FAILURE() << s.name << " " << r.name << " lines " << lines << " shift " << shift << " skipLines "
                            << skipLines << " zeroTail " << zeroTail << ": line " << i / size_t(s.size)
                            << " sample " << i % size_t(s.size) << " is " << actual[i] << ", expected " << expected[i];
              // Reports only the first wrong sample of a batch.
              break;
            }
          }
        }
      }
    }
  }
}

// The last-pass forms store each line as a row of residual samples at the
// given stride, the low 16 bits of what the plain kernel gives (clipped or
// not), zero for the skipped lines, and leave the samples between the rows
// alone; every cell without a kernel has none in either table.
TEST(InverseTransform, SampleRowFormsMatchTheKernels)
{
  std::mt19937 rng(77);
  for (const KernelSlot& s: SLOTS)
  {
    // std::log2 is exact for these power-of-two sizes.
    const int log2 = int(std::log2(s.size));
    // Laid out like fastInvTrans, [type][log2 - 1].
    InvTransToPel* const toPel = fastInvTransToPel[s.type][log2 - 1];
    ASSERT_NE(nullptr, toPel) << s.name;
    for (const bool clip: { true, false })
    {
      const int        lines = 8, skipLines = 3, shift = 12;
      const int        zeroTail = std::uniform_int_distribution<int>(0, s.size - 1)(rng);
      // The unclipped case uses the full int range, so the kernel output can exceed 16 bits before
      // truncation.
      const int        outMin = clip ? -32768 : INT32_MIN, outMax = clip ? 32767 : INT32_MAX;
      std::vector<int> src(size_t(s.size * lines));
      for (int& v: src)
      {
        // Drawn beyond the 16-bit range so truncation and clipping both come into play.
        v = std::uniform_int_distribution<int>(-40000, 40000)(rng);
      }
      // The plain kernel, not oracle, gives the reference, so this compares the two forms with
      // each other.
      const std::vector<int> expected = run(s, src.data(), shift, lines, skipLines, zeroTail, outMin, outMax);
      // Five samples of padding per row must keep the 0x5a5a fill.
      const ptrdiff_t        stride   = s.size + 5;
      std::vector<Pel>       rows(size_t(stride * lines), Pel(0x5a5a));
      toPel(src.data(), rows.data(), stride, shift, lines, skipLines, zeroTail, outMin, outMax);
      for (int j = 0; j < lines; j++)
      {
        for (ptrdiff_t n = 0; n < stride; n++)
        {
          // Keeps the low 16 bits, e.g. an unclipped 40000 becomes 40000 - 65536 = -25536.
          const Pel want = n < s.size ? Pel(int16_t(uint16_t(uint32_t(expected[size_t(j * s.size + n)]))))
                                      : Pel(0x5a5a);
          ASSERT_EQ(want, rows[size_t(j * stride + n)]) << s.name << (clip ? " clipped" : "") << " line " << j
                                                        << " sample " << n;
        }
      }
    }
  }
  for (int type = 0; type < NUM_TRANS_TYPE; type++)
  {
    for (int column = 0; column < NUM_TRANS_SIZES; column++)
    {
      // A cell is null in one table exactly when it is null in the other.
      EXPECT_EQ(fastInvTrans[type][column] == nullptr, fastInvTransToPel[type][column] == nullptr)
        << "kernel " << type << ", size column " << column;
    }
  }
}

TEST(InverseTransform, SkippedLinesAreZeroAndNotRead)
{
  for (const KernelSlot& s: SLOTS)
  {
    // A null src with all 8 lines skipped: the kernel must not read coefficients and must write
    // zero to every sample, since run prefills a non-zero pattern.
    const std::vector<int> out = run(s, nullptr, 7, 8, 8, 0);
    EXPECT_EQ(std::vector<int>(size_t(s.size * 8), 0), out) << s.name;
  }
}

TEST(InverseTransform, WorkedValues)
{
  struct Case
  {
    const char*      name;
    TransType        type;
    int              size;
    std::vector<int> coeffs;   // one line
    int              shift;
    int              zeroTail;
    std::vector<int> expected;   // empty: every sample equals expected0
    int              expected0;
  };
  const Case cases[] = {
    { "all-zero line", DCT2, 16, std::vector<int>(16, 0), 7, 0, {}, 0 },
    { "lone DC 64", DCT2, 32, lone(32, 0, 64), 7, 0, {}, 32 },
    { "lone DC 64, 64 points", DCT2, 64, lone(64, 0, 64), 7, 32, {}, 32 },
    { "sum -64 rounds up to 0", DCT2, 2, { -1, 0 }, 7, 0, {}, 0 },
    { "sum 64 rounds up to 1", DCT2, 2, { 1, 0 }, 7, 0, {}, 1 },
    { "40000 clips to 32767", DCT2, 2, { 1250, 0 }, 1, 0, {}, 32767 },
    { "-40000 clips to -32768", DCT2, 2, { -1250, 0 }, 1, 0, {}, -32768 },
    { "DST-VII 4, lone 64", DST7, 4, lone(4, 0, 64), 7, 0, { 15, 28, 37, 42 }, 0 },
    { "DCT-VIII 4, lone 64", DCT8, 4, lone(4, 0, 64), 7, 0, { 42, 37, 28, 15 }, 0 },
    { "DCT-VIII 16, lone c[1] 64", DCT8, 16, lone(16, 1, 64), 7, 0,
      { 44, 41, 34, 24, 13, 0, -12, -24, -34, -40, -44, -44, -40, -34, -24, -12 }, 0 },
  };
  for (const Case& c: cases)
  {
    // One line, nothing skipped, default 16-bit clip.
    const std::vector<int> out = run(slot(c.type, c.size), c.coeffs.data(), c.shift, 1, 0, c.zeroTail);
    const std::vector<int> expected =
      c.expected.empty() ? std::vector<int>(size_t(c.size), c.expected0) : c.expected;
    EXPECT_EQ(expected, out) << c.name;
  }
}

// Which kernels honour the claimed zero tail and which read on regardless.
TEST(InverseTransform, ZeroTailIsUsedOnlyWhereSpecified)
{
  struct Case
  {
    const char* name;
    TransType   type;
    int         size;
    int         zeroTail;
    int         coefficient;   // non-zero inside the claimed tail
    bool        contributes;
  };
  const Case cases[] = {
    { "64-point, tail 31, coefficient 40", DCT2, 64, 31, 40, true },
    { "64-point, tail 32, coefficient 40", DCT2, 64, 32, 40, false },
    { "64-point, tail 32, coefficient 63", DCT2, 64, 32, 63, false },
    { "64-point, tail 32, coefficient 32", DCT2, 64, 32, 32, false },
    { "64-point, tail 48, coefficient 16", DCT2, 64, 48, 16, false },
    { "64-point, tail 47, coefficient 16", DCT2, 64, 47, 16, true },
    { "32-point, tail 15, coefficient 20", DCT2, 32, 15, 20, true },
    { "32-point, tail 16, coefficient 20", DCT2, 32, 16, 20, false },
    { "16-point, tail 12, coefficient 4", DCT2, 16, 12, 4, false },
    { "16-point, tail 11, coefficient 4", DCT2, 16, 11, 4, true },
    { "8-point, tail 6, coefficient 2", DCT2, 8, 6, 2, false },
    { "4-point, tail 2, coefficient 2", DCT2, 4, 2, 2, false },
    { "4-point, tail 1, coefficient 3", DCT2, 4, 1, 3, true },
    { "2-point, tail 1, coefficient 1", DCT2, 2, 1, 1, true },
    { "DST-VII 8, tail 3, coefficient 5", DST7, 8, 3, 5, false },
    { "DST-VII 8, tail 3, coefficient 7", DST7, 8, 3, 7, false },
    { "DCT-VIII 8, tail 3, coefficient 6", DCT8, 8, 3, 6, false },
    { "DCT-VIII 8, tail 3, coefficient 4", DCT8, 8, 3, 4, true },
    { "DST-VII 4, tail 2, coefficient 3", DST7, 4, 2, 3, true },
    { "DST-VII 16, tail 8, coefficient 12", DST7, 16, 8, 12, true },
    { "DST-VII 32, tail 16, coefficient 20", DST7, 32, 16, 20, true },
    { "DCT-VIII 32, tail 16, coefficient 31", DCT8, 32, 16, 31, true },
  };
  for (const Case& c: cases)
  {
    const KernelSlot& s      = slot(c.type, c.size);
    // A DC of 100 gives a non-zero base output.
    std::vector<int>  coeffs = lone(c.size, 0, 100);
    const std::vector<int> base = run(s, coeffs.data(), 7, 1, 0, c.zeroTail);
    // Sets a coefficient inside the claimed tail; the output changes only when its index is below
    // coefficientsRead, e.g. 64 points with tail 31 read all 64, so coefficient 40 still counts.
    coeffs[size_t(c.coefficient)] = 1000;
    const std::vector<int> withTail = run(s, coeffs.data(), 7, 1, 0, c.zeroTail);
    EXPECT_EQ(c.contributes, base != withTail) << c.name;
  }
}
