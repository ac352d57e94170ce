#include "TrQuant_EMT.h"

#include <algorithm>
#include <limits>

namespace
{
template<int N>
struct TransformMatrix
{
  TMatrixCoeff m[2][N][N];   // [direction][basis function][sample]
};

// Entry a of the first column of the 64-point DCT-II: the weight of cos(a * pi / 128).
constexpr int c_dct2Column0[64] = { 64, 91, 90, 90, 90, 90, 90, 90, 89, 88, 88, 87, 87, 86, 85, 84,
                                    83, 83, 82, 81, 80, 79, 78, 77, 75, 73, 73, 71, 70, 69, 67, 65,
                                    64, 62, 61, 59, 57, 56, 54, 52, 50, 48, 46, 44, 43, 41, 38, 37,
                                    36, 33, 31, 28, 25, 24, 22, 20, 18, 15, 13, 11, 9,  7,  4,  2 };

// The N-point matrix is every (64 / N)-th row of the 64-point one, cut to N
// columns; the 64-point entry folds the angle (2n + 1) k pi / 128 into the
// first quadrant.
template<int N>
constexpr TransformMatrix<N> makeDCT2()
{
  TransformMatrix<N> t{};
  for (int k = 0; k < N; k++)
  {
    for (int n = 0; n < N; n++)
    {
      int a    = ((2 * n + 1) * k * (64 / N)) % 256;
      int sign = 1;
      if (a > 128)
      {
        a = 256 - a;
      }
      if (a > 64)
      {
        a    = 128 - a;
        sign = -1;
      }
      t.m[0][k][n] = t.m[1][k][n] = TMatrixCoeff(sign * c_dct2Column0[a]);
    }
  }
  return t;
}

// First rows of the DST-VII matrices, with the weight of sin(0) in front.
constexpr int c_dst7Row0P4[5]   = { 0, 29, 55, 74, 84 };
constexpr int c_dst7Row0P8[9]   = { 0, 17, 32, 46, 60, 71, 78, 85, 86 };
constexpr int c_dst7Row0P16[17] = { 0, 8, 17, 25, 33, 40, 48, 55, 62, 68, 73, 77, 81, 85, 87, 88, 88 };
constexpr int c_dst7Row0P32[33] = { 0,  4,  9,  13, 17, 21, 26, 30, 34, 38, 42, 46, 50, 53, 56, 60, 63,
                                    66, 68, 72, 74, 77, 78, 80, 82, 84, 85, 86, 87, 88, 89, 90, 90 };

// Entry [k][n] weighs sin((2k + 1)(n + 1) pi / (2N + 1)): the angle is folded
// into the first quadrant, the half period flipping the sign.
template<int N>
constexpr TransformMatrix<N> makeDST7(const int (&row0)[N + 1])
{
  TransformMatrix<N> t{};
  const int          period = 2 * N + 1;
  for (int k = 0; k < N; k++)
  {
    for (int n = 0; n < N; n++)
    {
      int a    = ((2 * k + 1) * (n + 1)) % (2 * period);
      int sign = 1;
      if (a > period)
      {
        a -= period;
        sign = -1;
      }
      if (a > N)
      {
        a = period - a;
      }
      t.m[0][k][n] = t.m[1][k][n] = TMatrixCoeff(sign * row0[a]);
    }
  }
  return t;
}

// DCT-VIII [k][n] = (-1)^k DST-VII [k][N - 1 - n].
template<int N>
constexpr TransformMatrix<N> makeDCT8(const TransformMatrix<N>& dst7)
{
  TransformMatrix<N> t{};
  for (int d = 0; d < 2; d++)
  {
    for (int k = 0; k < N; k++)
    {
      for (int n = 0; n < N; n++)
      {
        const int v  = dst7.m[d][k][N - 1 - n];
        t.m[d][k][n] = TMatrixCoeff((k & 1) ? -v : v);
      }
    }
  }
  return t;
}

template<int N>
constexpr TransformMatrix<N> c_dct2 = makeDCT2<N>();

constexpr TransformMatrix<4>  c_dst7P4  = makeDST7<4>(c_dst7Row0P4);
constexpr TransformMatrix<8>  c_dst7P8  = makeDST7<8>(c_dst7Row0P8);
constexpr TransformMatrix<16> c_dst7P16 = makeDST7<16>(c_dst7Row0P16);
constexpr TransformMatrix<32> c_dst7P32 = makeDST7<32>(c_dst7Row0P32);

constexpr TransformMatrix<4>  c_dct8P4  = makeDCT8(c_dst7P4);
constexpr TransformMatrix<8>  c_dct8P8  = makeDCT8(c_dst7P8);
constexpr TransformMatrix<16> c_dct8P16 = makeDCT8(c_dst7P16);
constexpr TransformMatrix<32> c_dct8P32 = makeDCT8(c_dst7P32);

inline TCoeff clipOut(TCoeff v, int outMin, int outMax)
{
  return v < outMin ? outMin : (v > outMax ? outMax : v);
}

// Whether a clipping range clips anything: the whole 32-bit span does not,
// and its lines are stored without the clipping step.
inline bool clips(int outMin, int outMax)
{
  return outMin > std::numeric_limits<int>::min() || outMax < std::numeric_limits<int>::max();
}

// Where the output lines of a batch go: one after the other as 32-bit values
// (the block between the passes), or as the low 16 bits of each value into
// rows of residual samples (the last pass, which so needs no narrowing step).
struct CoeffLines
{
  TCoeff* dst;
  template<int N>
  TCoeff* line(int j) const
  {
    return dst + j * N;
  }
  static TCoeff value(TCoeff v) { return v; }
};

struct PelLines
{
  Pel*      dst;
  ptrdiff_t stride;
  template<int N>
  Pel* line(int j) const
  {
    return dst + j * stride;
  }
  static Pel value(TCoeff v) { return Pel(int16_t(uint16_t(uint32_t(v)))); }
};

// Rounds, shifts and, where `clip` is set, clips the N sums of a line.
template<int N, typename T, typename Value>
inline void storeLine(const TCoeff* y, T* out, int offset, int shift, bool clip, int outMin, int outMax, Value value)
{
  if (clip)
  {
    for (int n = 0; n < N; n++)
    {
      out[n] = value(clipOut((y[n] + offset) >> shift, outMin, outMax));
    }
    return;
  }
  for (int n = 0; n < N; n++)
  {
    out[n] = value((y[n] + offset) >> shift);
  }
}

// The outputs of lines j to `lines` - 1, which are not transformed, are zero.
template<int N, typename Out>
inline void zeroLines(Out out, int j, int lines)
{
  for (; j < lines; j++)
  {
    std::fill_n(out.template line<N>(j), N, 0);
  }
}

// Runs `line` over the kept lines of a batch and stores its sums (see
// storeLine); the skipped lines come out zero.
template<int N, typename Out, typename Line>
inline void transformLines(Out out, int shift, int lines, int skipLines, int outMin, int outMax, Line line)
{
  const int  keptLines = lines - skipLines;
  const int  offset    = 1 << (shift - 1);
  const bool clip      = clips(outMin, outMax);
  TCoeff     y[N];
  for (int j = 0; j < keptLines; j++)
  {
    line(j, y);
    storeLine<N>(y, out.template line<N>(j), offset, shift, clip, outMin, outMax, Out::value);
  }
  zeroLines<N>(out, keptLines, lines);
}

constexpr int maxMagnitude(const int* values, int count)
{
  int m = 0;
  for (int i = 0; i < count; i++)
  {
    m = std::max(m, values[i] < 0 ? -values[i] : values[i]);
  }
  return m;
}

// Runs `line` over the kept lines of a batch: gathers the first `numCoeffs`
// coefficients of the line (the rest are zero and never read), rounds, shifts
// and clips the N sums, and zeroes the outputs of the skipped lines.
template<int N, typename Out, typename Line>
inline void inverseLines(const TCoeff* src, Out out, int shift, int lines, int skipLines, int numCoeffs, int outMin,
                         int outMax, Line line)
{
  TCoeff c[N];
  std::fill(c + numCoeffs, c + N, 0);
  transformLines<N>(out, shift, lines, skipLines, outMin, outMax, [&](int j, TCoeff* y) {
    for (int k = 0; k < numCoeffs; k++)
    {
      c[k] = src[k * lines + j];
    }
    line(c, y);
  });
}

// Unrounded sums of one line as the plain product with the first `numCoeffs` rows.
template<int N>
inline void matrixLine(const TMatrixCoeff (&t)[N][N], int numCoeffs, const TCoeff* c, TCoeff* y)
{
  std::fill(y, y + N, 0);
  for (int k = 0; k < numCoeffs; k++)
  {
    const TCoeff ck = c[k];
    if (ck == 0)
    {
      continue;
    }
    for (int n = 0; n < N; n++)
    {
      y[n] += t[k][n] * ck;
    }
  }
}

// Even-odd decomposition of the inverse DCT-II of one line, whose
// coefficient k lies at c[k * step]. Only the first K coefficients are read;
// the even half is the N/2-point inverse of the even coefficients, the odd
// half a product with the odd rows, and the halves meet through the symmetry
// T[k][N - 1 - n] = (-1)^k T[k][n]. The coefficients are read in place: no
// copy of the line is stored and read back.
template<int N, int K>
inline void inverseDCT2Line(const TCoeff* c, ptrdiff_t step, TCoeff* y)
{
  if constexpr (N == 1)
  {
    y[0] = 64 * c[0];
  }
  else if constexpr (N == 4 && K == 4)
  {
    const TCoeff o0 = 83 * c[step] + 36 * c[3 * step];
    const TCoeff o1 = 36 * c[step] - 83 * c[3 * step];
    const TCoeff e0 = 64 * c[0] + 64 * c[2 * step];
    const TCoeff e1 = 64 * c[0] - 64 * c[2 * step];
    y[0]            = e0 + o0;
    y[1]            = e1 + o1;
    y[2]            = e1 - o1;
    y[3]            = e0 - o0;
  }
  else
  {
    constexpr int H = N / 2;
    const auto&   t = c_dct2<N>.m[1];
    TCoeff        odd[H] = {};
    for (int k = 1; k < K; k += 2)
    {
      const TCoeff ck = c[k * step];
      if (ck == 0)
      {
        continue;
      }
      for (int n = 0; n < H; n++)
      {
        odd[n] += t[k][n] * ck;
      }
    }
    TCoeff even[H];
    inverseDCT2Line<H, (K + 1) / 2>(c, 2 * step, even);
    for (int n = 0; n < H; n++)
    {
      y[n]         = even[n] + odd[n];
      y[N - 1 - n] = even[n] - odd[n];
    }
  }
}

// The kept lines of a batch through the butterfly reading K coefficients,
// rounded, shifted and clipped; the skipped lines come out zero.
template<int N, int K, typename Out>
void inverseDCT2Lines(const TCoeff* src, Out out, int shift, int lines, int skipLines, int outMin, int outMax)
{
  transformLines<N>(out, shift, lines, skipLines, outMin, outMax,
                    [&](int j, TCoeff* y) { inverseDCT2Line<N, K>(src + j, lines, y); });
}

// The butterfly reads only the coefficients that can be non-zero: the first
// quarter, the first half or all of them.
template<int N, typename Out>
void inverseDCT2(const TCoeff* src, Out out, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax)
{
  const int kept = N - zeroTail;
  if constexpr (N >= 8)
  {
    if (kept <= N / 4)
    {
      inverseDCT2Lines<N, N / 4>(src, out, shift, lines, skipLines, outMin, outMax);
      return;
    }
  }
  if constexpr (N >= 4)
  {
    if (kept <= N / 2)
    {
      inverseDCT2Lines<N, N / 2>(src, out, shift, lines, skipLines, outMin, outMax);
      return;
    }
  }
  inverseDCT2Lines<N, N>(src, out, shift, lines, skipLines, outMin, outMax);
}

template<int N, typename Out>
void inverseMatrix(const TransformMatrix<N>& t, const TCoeff* src, Out out, int shift, int lines, int skipLines,
                   int numCoeffs, int outMin, int outMax)
{
  inverseLines<N>(src, out, shift, lines, skipLines, numCoeffs, outMin, outMax,
                  [&t, numCoeffs](const TCoeff* c, TCoeff* y) { matrixLine<N>(t.m[1], numCoeffs, c, y); });
}

template<int N>
void inverseDST7Line(const TCoeff* c, TCoeff* y);

// 2N + 1 = 33 = 3 x 11 links the entries of the triples (c[i], c[10 - i],
// c[11 + i]): for outputs n with 3 | n + 1, T[11 + i][n] = T[i][n] = -T[10 - i][n]
// and T[5][n] = 0; output 10 weighs every coefficient by 0 or +-77; for the
// others T[10 - i][n] = T[i][n] + T[11 + i][n], so each triple costs two products.
template<>
void inverseDST7Line<16>(const TCoeff* c, TCoeff* y)
{
  const auto& t = c_dst7P16.m[1];
  TCoeff      lowPair[5];
  TCoeff      highPair[5];
  TCoeff      folded[5];
  for (int i = 0; i < 5; i++)
  {
    lowPair[i]  = c[i] + c[10 - i];
    highPair[i] = c[10 - i] + c[11 + i];
    folded[i]   = c[i] + c[11 + i] - c[10 - i];
  }
  const TCoeff middle = 77 * c[5];
  for (int n = 0; n < 16; n++)
  {
    TCoeff sum = 0;
    if (n == 10)
    {
      sum = 77 * (c[0] - c[2] + c[3] - c[5] + c[6] - c[8] + c[9] - c[11] + c[12] - c[14] + c[15]);
    }
    else if ((n + 1) % 3 == 0)
    {
      for (int i = 0; i < 5; i++)
      {
        sum += t[i][n] * folded[i];
      }
    }
    else
    {
      for (int i = 0; i < 5; i++)
      {
        sum += t[i][n] * lowPair[i] + t[11 + i][n] * highPair[i];
      }
      sum += t[5][n] > 0 ? middle : -middle;
    }
    y[n] = sum;
  }
}

template<>
void inverseDST7Line<32>(const TCoeff* c, TCoeff* y)
{
  matrixLine<32>(c_dst7P32.m[1], 32, c, y);
}

// Output n of the DCT-VIII inverse is output N - 1 - n of the DST-VII inverse
// of the same line with its odd coefficients negated.
template<int N>
void inverseDCT8ByDST7Line(const TCoeff* c, TCoeff* y)
{
  TCoeff flipped[N];
  TCoeff reversed[N];
  for (int k = 0; k < N; k++)
  {
    flipped[k] = (k & 1) ? -c[k] : c[k];
  }
  inverseDST7Line<N>(flipped, reversed);
  for (int n = 0; n < N; n++)
  {
    y[n] = reversed[N - 1 - n];
  }
}

// The 4-point inverse DST-VII and DCT-VIII lines in their own factorings.
inline void inverseDST7Line4(const TCoeff* c, TCoeff* y)
{
  const TCoeff t = 74 * c[1];
  y[0]           = 29 * c[0] + t + 84 * c[2] + 55 * c[3];
  y[1]           = 55 * c[0] + t - 29 * c[2] - 84 * c[3];
  y[2]           = 74 * (c[0] - c[2] + c[3]);
  y[3]           = 29 * (c[0] - c[3]) + 55 * (c[0] + c[2]) - t;
}

inline void inverseDCT8Line4(const TCoeff* c, TCoeff* y)
{
  const TCoeff t = 74 * c[1];
  y[0]           = 84 * c[0] + t + 55 * c[2] + 29 * c[3];
  y[1]           = 74 * (c[0] - c[2] - c[3]);
  y[2]           = 29 * (c[3] - c[2]) + 55 * (c[0] + c[3]) - t;
  y[3]           = 29 * (c[0] + c[2]) - 55 * (c[3] - c[2]) - t;
}

// The inverse kernel of a kind and size, into either kind of output lines.
// The DCT-II reads only what zeroTail leaves, the 8-point matrices stop each
// sum at coefficient 8 - zeroTail, the others read every coefficient.
template<int TYPE, int N, typename Out>
void inverseTransform(const TCoeff* src, Out out, int shift, int lines, int skipLines, int zeroTail, int outMin,
                      int outMax)
{
  if constexpr (TYPE == DCT2)
  {
    inverseDCT2<N>(src, out, shift, lines, skipLines, zeroTail, outMin, outMax);
  }
  else if constexpr (N == 4)
  {
    inverseLines<4>(src, out, shift, lines, skipLines, 4, outMin, outMax,
                    TYPE == DST7 ? inverseDST7Line4 : inverseDCT8Line4);
  }
  else if constexpr (N == 8)
  {
    inverseMatrix<8>(TYPE == DST7 ? c_dst7P8 : c_dct8P8, src, out, shift, lines, skipLines, 8 - zeroTail, outMin,
                     outMax);
  }
  else if constexpr (TYPE == DST7)
  {
    inverseLines<N>(src, out, shift, lines, skipLines, N, outMin, outMax, inverseDST7Line<N>);
  }
  else
  {
    inverseLines<N>(src, out, shift, lines, skipLines, N, outMin, outMax, inverseDCT8ByDST7Line<N>);
  }
}

template<int TYPE, int N>
void inverseTransformToPel(const TCoeff* src, Pel* dst, ptrdiff_t dstStride, int shift, int lines, int skipLines,
                           int zeroTail, int outMin, int outMax)
{
  inverseTransform<TYPE, N>(src, PelLines{ dst, dstStride }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

// Runs `line` over the kept lines of a batch: forms the unrounded sums of the
// first `numCoeffs` coefficients of every line, rounds, shifts and stores them
// coefficient-major, and writes zero to the skipped lines and to every
// coefficient from `numCoeffs` on, so the whole output is always written.
template<int N, typename Line>
inline void forwardLines(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int numCoeffs, Line line)
{
  const int keptLines = lines - skipLines;
  const int offset    = shift > 0 ? 1 << (shift - 1) : 0;
  TCoeff    y[N];
  for (int j = 0; j < keptLines; j++)
  {
    line(src + j * N, y);
    for (int k = 0; k < numCoeffs; k++)
    {
      dst[k * lines + j] = (y[k] + offset) >> shift;
    }
  }
  for (int k = 0; k < numCoeffs; k++)
  {
    std::fill(dst + k * lines + keptLines, dst + (k + 1) * lines, 0);
  }
  std::fill(dst + numCoeffs * lines, dst + N * lines, 0);
}

// Sums of the first `numCoeffs` coefficients of one line as the plain product
// with the forward matrix.
template<int N>
inline void forwardMatrixLine(const TMatrixCoeff (&t)[N][N], int numCoeffs, const TCoeff* x, TCoeff* y)
{
  for (int k = 0; k < numCoeffs; k++)
  {
    TCoeff sum = 0;
    for (int n = 0; n < N; n++)
    {
      sum += t[k][n] * x[n];
    }
    y[k] = sum;
  }
}

// Partial butterfly of the forward DCT-II of one line, forming coefficients
// 0 to K - 1: the odd ones from the differences of mirrored samples, the even
// ones as the N/2-point transform of their sums.
template<int N, int K>
inline void forwardDCT2Line(const TCoeff* x, TCoeff* y)
{
  if constexpr (N == 2)
  {
    y[0] = 64 * (x[0] + x[1]);
    if constexpr (K > 1)
    {
      y[1] = 64 * (x[0] - x[1]);
    }
  }
  else if constexpr (N == 4)
  {
    const TCoeff e0 = x[0] + x[3];
    const TCoeff e1 = x[1] + x[2];
    const TCoeff o0 = x[0] - x[3];
    const TCoeff o1 = x[1] - x[2];
    y[0]            = 64 * (e0 + e1);
    y[1]            = 83 * o0 + 36 * o1;
    if constexpr (K > 2)
    {
      y[2] = 64 * (e0 - e1);
      y[3] = 36 * o0 - 83 * o1;
    }
  }
  else
  {
    constexpr int H = N / 2;
    const auto&   t = c_dct2<N>.m[0];
    TCoeff        even[H];
    TCoeff        odd[H];
    for (int n = 0; n < H; n++)
    {
      even[n] = x[n] + x[N - 1 - n];
      odd[n]  = x[n] - x[N - 1 - n];
    }
    for (int k = 1; k < K; k += 2)
    {
      TCoeff sum = 0;
      for (int n = 0; n < H; n++)
      {
        sum += t[k][n] * odd[n];
      }
      y[k] = sum;
    }
    TCoeff evenOut[H];
    forwardDCT2Line<H, (K + 1) / 2>(even, evenOut);
    for (int k = 0; 2 * k < K; k++)
    {
      y[2 * k] = evenOut[k];
    }
  }
}

template<int N>
void forwardDST7Line(const TCoeff* x, TCoeff* y);

// 2N + 1 = 33 = 3 x 11 links the samples of the triples (x[i], x[9 - i],
// x[11 + i]): for coefficients with 3 | 2k + 1, T[k][9 - i] = T[k][i] =
// -T[k][11 + i] and T[k][10] = 0; coefficient 5 weighs every sample by 0 or
// +-77; for the others T[k][11 + i] = T[k][i] + T[k][9 - i], so each triple
// costs two products and x[10] one shared product.
template<>
void forwardDST7Line<16>(const TCoeff* x, TCoeff* y)
{
  const auto& t = c_dst7P16.m[0];
  TCoeff      lowPair[5];
  TCoeff      highPair[5];
  TCoeff      folded[5];
  for (int i = 0; i < 5; i++)
  {
    lowPair[i]  = x[i] + x[11 + i];
    highPair[i] = x[9 - i] + x[11 + i];
    folded[i]   = x[i] + x[9 - i] - x[11 + i];
  }
  const TCoeff middle = 77 * x[10];
  for (int k = 0; k < 16; k++)
  {
    TCoeff sum = 0;
    if (k == 5)
    {
      sum = 77 * (x[0] + x[1] - x[3] - x[4] + x[6] + x[7] - x[9] - x[10] + x[12] + x[13] - x[15]);
    }
    else if ((2 * k + 1) % 3 == 0)
    {
      for (int i = 0; i < 5; i++)
      {
        sum += t[k][i] * folded[i];
      }
    }
    else
    {
      for (int i = 0; i < 5; i++)
      {
        sum += t[k][i] * lowPair[i] + t[k][9 - i] * highPair[i];
      }
      sum += t[k][10] > 0 ? middle : -middle;
    }
    y[k] = sum;
  }
}

// 2N + 1 = 65 = 5 x 13 sorts the coefficients of the 32-point DST-VII into
// three kinds. Coefficients 6 and 19 ((2k + 1) a multiple of 13) weigh every
// sample by 0, +-53 or +-85 and share two sums. Those with 5 | 2k + 1 repeat
// their first six weights, with signs, over five mirrored runs of samples.
// For the 24 others the weights of samples 26 to 31 are sums of two earlier
// ones, which folds a line into four runs of six (anchored at samples 0, 6,
// 13 and 19, whose weights they take) and one of two shared pairs of samples
// 12 and 25.
struct FoldedDST7P32
{
  static const int ORDINARY = 24;
  static const int FOLDED   = 24;               // four runs of six
  int              coeff[ORDINARY];             // coefficient index k
  TMatrixCoeff     weight[ORDINARY][FOLDED];    // [ordinary coefficient][run * 6 + j]
  int              pairA[ORDINARY];             // weight of 53 x[12] + 85 x[25]: +-1 or 0
  int              pairB[ORDINARY];             // weight of 53 x[25] - 85 x[12]: +-1 or 0
};

constexpr FoldedDST7P32 makeFoldedDST7P32()
{
  FoldedDST7P32 f{};
  const int     anchors[4] = { 0, 6, 13, 19 };
  int           r          = 0;
  for (int k = 0; k < 32; k++)
  {
    if (k == 6 || k == 19 || (2 * k + 1) % 5 == 0)
    {
      continue;
    }
    f.coeff[r] = k;
    for (int run = 0; run < 4; run++)
    {
      for (int j = 0; j < 6; j++)
      {
        f.weight[r][run * 6 + j] = c_dst7P32.m[0][k][anchors[run] + j];
      }
    }
    const int w12 = c_dst7P32.m[0][k][12];
    f.pairA[r]    = w12 == 53 ? 1 : (w12 == -53 ? -1 : 0);
    f.pairB[r]    = f.pairA[r] != 0 ? 0 : (c_dst7P32.m[0][k][25] == 53 ? 1 : -1);
    r++;
  }
  return f;
}

constexpr FoldedDST7P32 c_foldedDST7P32 = makeFoldedDST7P32();

template<>
void forwardDST7Line<32>(const TCoeff* x, TCoeff* y)
{
  const auto& t = c_dst7P32.m[0];
  TCoeff      folded[FoldedDST7P32::FOLDED];
  TCoeff      fifths[6];
  for (int j = 0; j < 6; j++)
  {
    folded[j]      = x[j] - x[26 + j];
    folded[6 + j]  = x[6 + j] - x[31 - j];
    folded[12 + j] = x[13 + j] + x[26 + j];
    folded[18 + j] = x[19 + j] + x[31 - j];
    fifths[j]      = x[j] + x[11 - j] - x[13 + j] - x[24 - j] + x[26 + j];
  }
  const TCoeff u = x[0] + x[3] - x[5] - x[8] + x[10] + x[13] - x[15] - x[18] + x[20] + x[23] - x[25] - x[28] + x[30];
  const TCoeff v = x[1] + x[2] - x[6] - x[7] + x[11] + x[12] - x[16] - x[17] + x[21] + x[22] - x[26] - x[27] + x[31];
  y[6]           = 53 * u + 85 * v;
  y[19]          = 85 * u - 53 * v;
  for (int k = 2; k < 32; k += 5)
  {
    TCoeff sum = 0;
    for (int j = 0; j < 6; j++)
    {
      sum += t[k][j] * fifths[j];
    }
    y[k] = sum;
  }
  const TCoeff pairA = 53 * x[12] + 85 * x[25];
  const TCoeff pairB = 53 * x[25] - 85 * x[12];
  for (int r = 0; r < FoldedDST7P32::ORDINARY; r++)
  {
    TCoeff sum = c_foldedDST7P32.pairA[r] * pairA + c_foldedDST7P32.pairB[r] * pairB;
    for (int m = 0; m < FoldedDST7P32::FOLDED; m++)
    {
      sum += c_foldedDST7P32.weight[r][m] * folded[m];
    }
    y[c_foldedDST7P32.coeff[r]] = sum;
  }
}

// Coefficient k of the DCT-VIII is (-1)^k times coefficient k of the DST-VII
// of the reversed line.
template<int N>
void forwardDCT8ByDST7Line(const TCoeff* x, TCoeff* y)
{
  TCoeff reversed[N];
  for (int n = 0; n < N; n++)
  {
    reversed[n] = x[N - 1 - n];
  }
  forwardDST7Line<N>(reversed, y);
  for (int k = 1; k < N; k += 2)
  {
    y[k] = -y[k];
  }
}

template<int N>
void forwardDCT2(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines)
{
  forwardLines<N>(src, dst, shift, lines, skipLines, N, [](const TCoeff* x, TCoeff* y) { forwardDCT2Line<N, N>(x, y); });
}

template<int N>
void forwardMatrix(const TransformMatrix<N>& t, const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines,
                   int numCoeffs)
{
  forwardLines<N>(src, dst, shift, lines, skipLines, numCoeffs,
                  [&t, numCoeffs](const TCoeff* x, TCoeff* y) { forwardMatrixLine<N>(t.m[0], numCoeffs, x, y); });
}
}   // namespace

// Every matrix entry is a DCT-II column entry or a DST-VII first-row entry
// with a sign; the DCT-VIII takes the DST-VII's.
const int g_trMaxMatrixEntry =
  std::max({ maxMagnitude(c_dct2Column0, 64), maxMagnitude(c_dst7Row0P4, 5), maxMagnitude(c_dst7Row0P8, 9),
             maxMagnitude(c_dst7Row0P16, 17), maxMagnitude(c_dst7Row0P32, 33) });

const TMatrixCoeff (&g_trCoreDCT2P2)[2][2][2]    = c_dct2<2>.m;
const TMatrixCoeff (&g_trCoreDCT2P4)[2][4][4]    = c_dct2<4>.m;
const TMatrixCoeff (&g_trCoreDCT2P8)[2][8][8]    = c_dct2<8>.m;
const TMatrixCoeff (&g_trCoreDCT2P16)[2][16][16] = c_dct2<16>.m;
const TMatrixCoeff (&g_trCoreDCT2P32)[2][32][32] = c_dct2<32>.m;
const TMatrixCoeff (&g_trCoreDCT2P64)[2][64][64] = c_dct2<64>.m;

const TMatrixCoeff (&g_trCoreDST7P4)[2][4][4]    = c_dst7P4.m;
const TMatrixCoeff (&g_trCoreDST7P8)[2][8][8]    = c_dst7P8.m;
const TMatrixCoeff (&g_trCoreDST7P16)[2][16][16] = c_dst7P16.m;
const TMatrixCoeff (&g_trCoreDST7P32)[2][32][32] = c_dst7P32.m;

const TMatrixCoeff (&g_trCoreDCT8P4)[2][4][4]    = c_dct8P4.m;
const TMatrixCoeff (&g_trCoreDCT8P8)[2][8][8]    = c_dct8P8.m;
const TMatrixCoeff (&g_trCoreDCT8P16)[2][16][16] = c_dct8P16.m;
const TMatrixCoeff (&g_trCoreDCT8P32)[2][32][32] = c_dct8P32.m;

void fastInverseDCT2_B2(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DCT2, 2>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT2_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DCT2, 4>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT2_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DCT2, 8>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT2_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DCT2, 16>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT2_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DCT2, 32>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

// Every 64-sample side keeps at most 32 coefficients, so the separable
// transform passes a zeroTail of at least 32.
void fastInverseDCT2_B64(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DCT2, 64>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDST7_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DST7, 4>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDST7_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DST7, 8>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDST7_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DST7, 16>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDST7_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DST7, 32>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT8_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DCT8, 4>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT8_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                        int outMax)
{
  inverseTransform<DCT8, 8>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT8_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DCT8, 16>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

void fastInverseDCT8_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin,
                         int outMax)
{
  inverseTransform<DCT8, 32>(src, CoeffLines{ dst }, shift, lines, skipLines, zeroTail, outMin, outMax);
}

InvTrans* const fastInvTrans[NUM_TRANS_TYPE][NUM_TRANS_SIZES] = {
  { fastInverseDCT2_B2, fastInverseDCT2_B4, fastInverseDCT2_B8, fastInverseDCT2_B16, fastInverseDCT2_B32,
    fastInverseDCT2_B64 },
  { nullptr, fastInverseDCT8_B4, fastInverseDCT8_B8, fastInverseDCT8_B16, fastInverseDCT8_B32, nullptr },
  { nullptr, fastInverseDST7_B4, fastInverseDST7_B8, fastInverseDST7_B16, fastInverseDST7_B32, nullptr },
};

InvTransToPel* const fastInvTransToPel[NUM_TRANS_TYPE][NUM_TRANS_SIZES] = {
  { inverseTransformToPel<DCT2, 2>, inverseTransformToPel<DCT2, 4>, inverseTransformToPel<DCT2, 8>,
    inverseTransformToPel<DCT2, 16>, inverseTransformToPel<DCT2, 32>, inverseTransformToPel<DCT2, 64> },
  { nullptr, inverseTransformToPel<DCT8, 4>, inverseTransformToPel<DCT8, 8>, inverseTransformToPel<DCT8, 16>,
    inverseTransformToPel<DCT8, 32>, nullptr },
  { nullptr, inverseTransformToPel<DST7, 4>, inverseTransformToPel<DST7, 8>, inverseTransformToPel<DST7, 16>,
    inverseTransformToPel<DST7, 32>, nullptr },
};

void fastForwardDCT2_B2(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardDCT2<2>(src, dst, shift, lines, skipLines);
}

void fastForwardDCT2_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardDCT2<4>(src, dst, shift, lines, skipLines);
}

void fastForwardDCT2_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardDCT2<8>(src, dst, shift, lines, skipLines);
}

void fastForwardDCT2_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardDCT2<16>(src, dst, shift, lines, skipLines);
}

void fastForwardDCT2_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardDCT2<32>(src, dst, shift, lines, skipLines);
}

// A 64-sample side keeps at most 32 coefficients, so with a tail the lower
// half alone is formed; a tail below 32, which no caller passes, zeroes the
// upper half all the same rather than leave it unwritten.
void fastForwardDCT2_B64(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  if (zeroTail == 0)
  {
    forwardDCT2<64>(src, dst, shift, lines, skipLines);
    return;
  }
  forwardLines<64>(src, dst, shift, lines, skipLines, std::min(32, 64 - zeroTail),
                   [](const TCoeff* x, TCoeff* y) { forwardDCT2Line<64, 32>(x, y); });
}

void fastForwardDST7_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardLines<4>(src, dst, shift, lines, skipLines, 4,
                  [](const TCoeff* x, TCoeff* y)
                  {
                    const TCoeff t = 74 * x[2];
                    y[0]           = 29 * x[0] + 55 * x[1] + t + 84 * x[3];
                    y[1]           = 74 * (x[0] + x[1] - x[3]);
                    y[2]           = 29 * (x[0] - x[1]) + 55 * (x[0] + x[3]) - t;
                    y[3]           = 55 * x[0] - 84 * x[1] + t - 29 * x[3];
                  });
}

void fastForwardDST7_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardMatrix<8>(c_dst7P8, src, dst, shift, lines, skipLines, 8 - zeroTail);
}

void fastForwardDST7_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardLines<16>(src, dst, shift, lines, skipLines, 16 - zeroTail,
                   [](const TCoeff* x, TCoeff* y) { forwardDST7Line<16>(x, y); });
}

void fastForwardDST7_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardLines<32>(src, dst, shift, lines, skipLines, 32 - zeroTail,
                   [](const TCoeff* x, TCoeff* y) { forwardDST7Line<32>(x, y); });
}

void fastForwardDCT8_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int)
{
  forwardLines<4>(src, dst, shift, lines, skipLines, 4,
                  [](const TCoeff* x, TCoeff* y)
                  {
                    const TCoeff t = 74 * x[1];
                    y[0]           = 84 * x[0] + t + 55 * x[2] + 29 * x[3];
                    y[1]           = 74 * (x[0] - x[2] - x[3]);
                    y[2]           = 29 * (x[3] - x[2]) + 55 * (x[0] + x[3]) - t;
                    y[3]           = 29 * (x[0] + x[2]) - 55 * (x[3] - x[2]) - t;
                  });
}

void fastForwardDCT8_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardMatrix<8>(c_dct8P8, src, dst, shift, lines, skipLines, 8 - zeroTail);
}

void fastForwardDCT8_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardLines<16>(src, dst, shift, lines, skipLines, 16 - zeroTail,
                   [](const TCoeff* x, TCoeff* y) { forwardDCT8ByDST7Line<16>(x, y); });
}

void fastForwardDCT8_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail)
{
  forwardLines<32>(src, dst, shift, lines, skipLines, 32 - zeroTail,
                   [](const TCoeff* x, TCoeff* y) { forwardDCT8ByDST7Line<32>(x, y); });
}

FwdTrans* const fastFwdTrans[NUM_TRANS_TYPE][NUM_TRANS_SIZES] = {
  { fastForwardDCT2_B2, fastForwardDCT2_B4, fastForwardDCT2_B8, fastForwardDCT2_B16, fastForwardDCT2_B32,
    fastForwardDCT2_B64 },
  { nullptr, fastForwardDCT8_B4, fastForwardDCT8_B8, fastForwardDCT8_B16, fastForwardDCT8_B32, nullptr },
  { nullptr, fastForwardDST7_B4, fastForwardDST7_B8, fastForwardDST7_B16, fastForwardDST7_B32, nullptr },
};
