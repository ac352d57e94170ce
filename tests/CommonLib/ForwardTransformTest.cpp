#include "CommonLib/TrQuant_EMT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
struct ForwardSlot
{
  const char*         name;
  TransType           type;
  int                 size;
  FwdTrans*           kernel;
  const TMatrixCoeff* forward;   // forward half of the matrix, N x N, [basis function][sample]
};

const ForwardSlot FORWARD_SLOTS[] = {
  { "DCT2_B2", DCT2, 2, fastForwardDCT2_B2, &g_trCoreDCT2P2[0][0][0] },
  { "DCT2_B4", DCT2, 4, fastForwardDCT2_B4, &g_trCoreDCT2P4[0][0][0] },
  { "DCT2_B8", DCT2, 8, fastForwardDCT2_B8, &g_trCoreDCT2P8[0][0][0] },
  { "DCT2_B16", DCT2, 16, fastForwardDCT2_B16, &g_trCoreDCT2P16[0][0][0] },
  { "DCT2_B32", DCT2, 32, fastForwardDCT2_B32, &g_trCoreDCT2P32[0][0][0] },
  { "DCT2_B64", DCT2, 64, fastForwardDCT2_B64, &g_trCoreDCT2P64[0][0][0] },
  { "DST7_B4", DST7, 4, fastForwardDST7_B4, &g_trCoreDST7P4[0][0][0] },
  { "DST7_B8", DST7, 8, fastForwardDST7_B8, &g_trCoreDST7P8[0][0][0] },
  { "DST7_B16", DST7, 16, fastForwardDST7_B16, &g_trCoreDST7P16[0][0][0] },
  { "DST7_B32", DST7, 32, fastForwardDST7_B32, &g_trCoreDST7P32[0][0][0] },
  { "DCT8_B4", DCT8, 4, fastForwardDCT8_B4, &g_trCoreDCT8P4[0][0][0] },
  { "DCT8_B8", DCT8, 8, fastForwardDCT8_B8, &g_trCoreDCT8P8[0][0][0] },
  { "DCT8_B16", DCT8, 16, fastForwardDCT8_B16, &g_trCoreDCT8P16[0][0][0] },
  { "DCT8_B32", DCT8, 32, fastForwardDCT8_B32, &g_trCoreDCT8P32[0][0][0] },
};

// Coefficients per line a kernel keeps: all of them for DCT-II up to 32
// points and the 4-point DST-VII and DCT-VIII, N - zeroTail for the others.
int coefficientsKept(const ForwardSlot& s, int zeroTail)
{
  if (s.type == DCT2 && s.size < 64)
  {
    return s.size;
  }
  if (s.size == 4)
  {
    return 4;
  }
  return s.size - zeroTail;
}

// The result as a plain matrix product in 64 bits, rounded and shifted.
std::vector<int> forwardOracle(const ForwardSlot& s, const std::vector<int>& src, int shift, int lines, int skipLines,
                               int zeroTail)
{
  const int        n = s.size;
  const int        k = coefficientsKept(s, zeroTail);
  std::vector<int> dst(size_t(n * lines), 0);
  for (int j = 0; j < lines - skipLines; j++)
  {
    for (int c = 0; c < k; c++)
    {
      int64_t sum = 0;
      for (int x = 0; x < n; x++)
      {
        sum += int64_t(s.forward[c * n + x]) * src[size_t(j * n + x)];
      }
      const int64_t offset = shift > 0 ? int64_t(1) << (shift - 1) : 0;
      dst[size_t(c * lines + j)] = int((sum + offset) >> shift);
    }
  }
  return dst;
}

// Runs a kernel into a buffer pre-filled with a mark and with a guard tail;
// checks the tail is untouched.
std::vector<int> runForward(const ForwardSlot& s, const std::vector<int>& src, int shift, int lines, int skipLines,
                            int zeroTail)
{
  const int        guard = 16;
  const int        mark  = 0x5a5a5a5a;
  std::vector<int> dst(size_t(s.size * lines + guard), mark);
  s.kernel(src.data(), dst.data(), shift, lines, skipLines, zeroTail);
  for (int i = 0; i < guard; i++)
  {
    EXPECT_EQ(dst[size_t(s.size * lines + i)], mark) << s.name << " wrote past its output";
  }
  dst.resize(size_t(s.size * lines));
  return dst;
}

const ForwardSlot& forwardSlot(TransType type, int size)
{
  for (const ForwardSlot& s: FORWARD_SLOTS)
  {
    if (s.type == type && s.size == size)
    {
      return s;
    }
  }
  throw std::logic_error("no such kernel");
}
}   // namespace

// Every kernel against the plain matrix product, over batch shapes, shifts,
// skipped lines and zero tails, with residuals of up to 10 bits in the first
// pass and first-pass outputs of up to 16 bits.
TEST(ForwardTransform, KernelsEqualMatrixProduct)
{
  struct Case
  {
    int lines, skipLines, zeroTail, shift, sampleMax;
  };
  const Case cases[] = {
    { 1, 0, 0, 0, 255 },   { 4, 0, 0, 2, 1023 },     { 8, 3, 0, 5, 1023 },   { 16, 0, 0, 9, 32767 },
    { 32, 16, 0, 11, 32767 }, { 64, 32, 0, 12, 32767 }, { 2, 1, 0, 1, 32767 }, { 8, 8, 0, 3, 255 },
  };
  std::mt19937 rng(7);
  for (const ForwardSlot& s: FORWARD_SLOTS)
  {
    std::vector<int> tails = { 0 };
    if (s.size >= 8)
    {
      tails.push_back(s.size == 64 ? 32 : s.size / 2);
      tails.push_back(s.size - 4);
    }
    for (const Case& c: cases)
    {
      for (int zeroTail: tails)
      {
        std::vector<int> src(size_t(s.size * c.lines));
        for (int& v: src)
        {
          v = std::uniform_int_distribution<int>(-c.sampleMax - 1, c.sampleMax)(rng);
        }
        EXPECT_EQ(forwardOracle(s, src, c.shift, c.lines, c.skipLines, zeroTail),
                  runForward(s, src, c.shift, c.lines, c.skipLines, zeroTail))
          << s.name << " lines " << c.lines << " skip " << c.skipLines << " zeroTail " << zeroTail << " shift "
          << c.shift;
      }
    }
  }
}

// The table holds each kernel at column log2(N) - 1 of its kernel id, and
// nothing for 2- and 64-point DST-VII and DCT-VIII.
TEST(ForwardTransform, KernelTableLayout)
{
  for (const ForwardSlot& s: FORWARD_SLOTS)
  {
    int log2 = 0;
    while ((1 << log2) < s.size)
    {
      log2++;
    }
    EXPECT_EQ(fastFwdTrans[s.type][log2 - 1], s.kernel) << s.name;
  }
  for (TransType t: { DCT8, DST7 })
  {
    EXPECT_EQ(fastFwdTrans[t][0], nullptr) << "kernel id " << t;
    EXPECT_EQ(fastFwdTrans[t][5], nullptr) << "kernel id " << t;
  }
}

TEST(ForwardTransform, WorkedValues)
{
  struct Case
  {
    const char*      name;
    TransType        type;
    int              size;
    std::vector<int> line;
    int              shift;
    std::vector<int> expected;
  };
  const Case cases[] = {
    { "shift 0 adds no offset", DCT2, 2, { 1, 2 }, 0, { 192, -64 } },
    { "flat line", DCT2, 4, { 10, 10, 10, 10 }, 1, { 1280, 0, 0, 0 } },
    { "DST-VII impulse", DST7, 4, { 1, 0, 0, 0 }, 0, { 29, 74, 84, 55 } },
    { "DCT-VIII impulse", DCT8, 4, { 1, 0, 0, 0 }, 1, { 42, 37, 28, 15 } },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.expected, runForward(forwardSlot(c.type, c.size), c.line, c.shift, 1, 0, 0)) << c.name;
  }
}

// The zero tail: ignored by DCT-II up to 32 points, honoured by the 16- and
// 32-point DST-VII, and the upper half of the 64-point DCT-II; skipped lines
// are zero whatever their samples; no clipping to 16 bits.
TEST(ForwardTransform, TailsSkippedLinesAndRange)
{
  std::vector<int> ramp16(16 * 2);
  for (size_t i = 0; i < ramp16.size(); i++)
  {
    ramp16[i] = int(i % 7) * 40 - 100;
  }
  const std::vector<int> dct16 = runForward(forwardSlot(DCT2, 16), ramp16, 0, 2, 0, 8);
  EXPECT_EQ(forwardOracle(forwardSlot(DCT2, 16), ramp16, 0, 2, 0, 0), dct16) << "DCT-II 16 keeps every coefficient";
  EXPECT_TRUE(std::any_of(dct16.begin() + 8 * 2, dct16.end(), [](int v) { return v != 0; }));

  std::vector<int> ramp32(32 * 3);
  for (size_t i = 0; i < ramp32.size(); i++)
  {
    ramp32[i] = int(i % 11) * 30 - 150;
  }
  const std::vector<int> dst32 = runForward(forwardSlot(DST7, 32), ramp32, 2, 3, 0, 16);
  EXPECT_TRUE(std::all_of(dst32.begin() + 16 * 3, dst32.end(), [](int v) { return v == 0; }))
    << "DST-VII 32 with a tail of 16";

  std::vector<int> ramp64(64 * 2);
  for (size_t i = 0; i < ramp64.size(); i++)
  {
    ramp64[i] = int(i % 13) * 20 - 120;
  }
  const std::vector<int> dct64 = runForward(forwardSlot(DCT2, 64), ramp64, 5, 2, 1, 32);
  EXPECT_TRUE(std::all_of(dct64.begin() + 32 * 2, dct64.end(), [](int v) { return v == 0; }))
    << "DCT-II 64 with a tail of 32";
  for (int k = 0; k < 32; k++)
  {
    EXPECT_EQ(0, dct64[size_t(k * 2 + 1)]) << "skipped line, coefficient " << k;
  }
  // A tail below 32, which no caller passes, still leaves the upper half zero
  // rather than unwritten.
  const std::vector<int> short64 = runForward(forwardSlot(DCT2, 64), ramp64, 5, 2, 0, 16);
  for (int k = 0; k < 32; k++)
  {
    EXPECT_EQ(dct64[size_t(k * 2)], short64[size_t(k * 2)]) << "tail of 16, coefficient " << k;
  }
  EXPECT_TRUE(std::all_of(short64.begin() + 32 * 2, short64.end(), [](int v) { return v == 0; })) << "tail of 16";

  const std::vector<int> big(8, 32767);
  EXPECT_EQ(64 * 8 * 32767, runForward(forwardSlot(DCT2, 8), big, 0, 1, 0, 0)[0]) << "no clipping";
}
