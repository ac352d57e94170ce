/*
 * Measures SAD, SSE and Hadamard SATD between an original block and a reference that is weighted
 * on the fly with the component's explicit weighted-prediction parameters. All three kernels fetch
 * those parameters through weightsOf, which checks the component index and the parameter pointer,
 * and map each reference sample through weighted(). For uni-prediction the weighted samples are
 * clipped to the bit-depth range. For bi-prediction SAD narrows them to Pel without clipping, SSE
 * uses them unclipped, and SATD always narrows to Pel.
 */
#include "RdCostWeightPrediction.h"

#include <algorithm>
#include <cstdlib>

namespace
{
const WPScalingParam& weightsOf(const DistParam& p, const char* text)
{
  CHECK(p.compID >= MAX_NUM_COMPONENT, text);
  CHECK(p.wpCur == nullptr, "No weighted-prediction parameters");
  return p.wpCur[p.compID];
}

int weighted(const WPScalingParam& wp, int q)
{
  // Multiply, round, shift, then offset. For example w 3, q 100, round 2, shift 2 and offset 5
  // give (300 + 2) >> 2 = 75, and 75 + 5 = 80.
  return ((wp.w * q + wp.round) >> wp.shift) + wp.offset;
}

int clipSample(int v, int maxVal)
{
  // Clamps to [0, maxVal]. At 10 bits maxVal is 1023, so -4 becomes 0 and 1030 becomes 1023.
  return std::min(std::max(v, 0), maxVal);
}
}   // namespace

Distortion RdCostWeightPrediction::xGetSADw(const DistParam& rcDtParam)
{
  const WPScalingParam& wp     = weightsOf(rcDtParam, "Invalid component");
  // The largest sample value at this bit depth, for example (1 << 8) - 1 = 255.
  const int             maxVal = (1 << rcDtParam.bitDepth) - 1;
  // With a unit weight the fast path skips the multiply, round and shift, and only adds the
  // offset.
  const bool            unit   = wp.w == (1 << wp.shift);
  const Pel*            org    = rcDtParam.org.buf;
  const Pel*            cur    = rcDtParam.cur.buf;
  Distortion            sum    = 0;
  for (uint32_t y = 0; y < rcDtParam.org.height; y++, org += rcDtParam.org.stride, cur += rcDtParam.cur.stride)
  {
    for (uint32_t x = 0; x < rcDtParam.org.width; x++)
    {
      int p;
      if (unit)
      {
        // A zero offset leaves the sample unchanged, bi-prediction adds the offset without
        // clipping, and uni-prediction adds it and clips.
        p = wp.offset == 0 ? cur[x] : rcDtParam.isBiPred ? cur[x] + wp.offset : clipSample(cur[x] + wp.offset, maxVal);
      }
      else
      {
        // Bi-prediction results are only narrowed to Pel, never clamped to the sample range.
        p = rcDtParam.isBiPred ? int(Pel(weighted(wp, cur[x]))) : clipSample(weighted(wp, cur[x]), maxVal);
      }
      sum += Distortion(std::abs(int(org[x]) - p));
    }
    // The limit is checked once per row, so the returned sum may exceed the limit by up to one row
    // of differences. Such a result only tells the caller that the limit was passed.
    if (sum > rcDtParam.earlyExitLimit)
    {
      return sum;
    }
  }
  return sum;
}

Distortion RdCostWeightPrediction::xGetSSEw(const DistParam& rcDtParam)
{
  CHECK(rcDtParam.subShift != 0, "Subshift not supported");
  const WPScalingParam& wp     = weightsOf(rcDtParam, "Invalid channel");
  const int             maxVal = (1 << rcDtParam.bitDepth) - 1;
  const Pel*            org    = rcDtParam.org.buf;
  const Pel*            cur    = rcDtParam.cur.buf;
  Distortion            sum    = 0;
  for (uint32_t y = 0; y < rcDtParam.org.height; y++, org += rcDtParam.org.stride, cur += rcDtParam.cur.stride)
  {
    for (uint32_t x = 0; x < rcDtParam.org.width; x++)
    {
      // No unit-weight shortcut here, and the bi-prediction result is used at full int width.
      const int     p = rcDtParam.isBiPred ? weighted(wp, cur[x]) : clipSample(weighted(wp, cur[x]), maxVal);
      // The difference is narrowed to Pel before it is squared in 64 bits.
      const int64_t r = Pel(int(org[x]) - p);
      sum += Distortion(r * r);
    }
  }
  return sum;
}

Distortion RdCostWeightPrediction::xGetHADsw(const DistParam& rcDtParam)
{
  const WPScalingParam& wp = weightsOf(rcDtParam, "Invalid component");
  const int             w = int(rcDtParam.org.width), h = int(rcDtParam.org.height);
  // Tiles of two need even sides: an odd side would read past the block.
  CHECK(w % 2 != 0 || h % 2 != 0, "Invalid size");
  // Picks the largest tile side out of 8, 4 and 2 that divides both block sides. A 16x12 block
  // fails 12 % 8, passes both % 4 tests, and so uses 4x4 tiles.
  const int  n    = (w % 8 == 0 && h % 8 == 0) ? 8 : (w % 4 == 0 && h % 4 == 0) ? 4 : 2;
  const int  so   = rcDtParam.org.stride, sq = rcDtParam.cur.stride, step = rcDtParam.step;
  const Pel* o    = rcDtParam.org.buf;
  const Pel* q    = rcDtParam.cur.buf;
  Distortion sum  = 0;
  // Large enough for one 8x8 tile, the biggest size n can take.
  int        d[64];
  for (int y = 0; y < h; y += n, o += n * so, q += n * sq)
  {
    for (int x = 0; x < w; x += n)
    {
      for (int r = 0; r < n; r++)
      {
        for (int k = 0; k < n; k++)
        {
          // The weighted value is narrowed to Pel but not clipped, whatever isBiPred says.
          d[r * n + k] = int(o[r * so + x + k]) - int(Pel(weighted(wp, q[r * sq + (x + k) * step])));
        }
      }
      // The transform works on d in place, which is why d is refilled for each tile.
      sum += RdCost::xHadamardSquare(d, n);
    }
  }
  return sum;
}
