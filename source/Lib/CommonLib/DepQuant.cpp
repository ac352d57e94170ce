#include "DepQuant.h"

#include <algorithm>

// Levels reach this path unclipped, so the index 2k +- 1 and its product with
// the factor are formed in 64 bits; only the result is clipped.
void dequantDependent(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const ScanElement* scan,
                      const DequantParam& p, const int* factors)
{
  const unsigned count = width * height;
  std::fill(dst, dst + count, 0);
  int last = int(count) - 1;
  while (last >= 0 && levels[scan[last].idx] == 0)
  {
    last--;
  }
  if (last < 0)
  {
    return;
  }
  const int     shift      = 7 + (p.scalingList ? 4 : 0) + (p.sqrt2Scale ? 1 : 0) - p.per - p.transformShift;
  const int     rightShift = std::max(shift, 0);
  const int64_t multiplier = shift < 0 ? int64_t(1) << -shift : 1;
  const int64_t offset     = shift > 0 ? (int64_t(1) << shift) >> 1 : 0;
  const int64_t coeffMin   = -(int64_t(1) << p.maxLog2Range);
  const int64_t coeffMax   = (int64_t(1) << p.maxLog2Range) - 1;
  const int64_t flatFactor = int64_t(g_invQuantScales[p.sqrt2Scale ? 1 : 0][p.rem]) * multiplier;
  int           state      = 0;
  for (int i = last; i >= 0; i--)
  {
    const uint32_t pos   = scan[i].idx;
    const TCoeff   level = levels[pos];
    if (level != 0)
    {
      const bool    odd    = state > 1;
      const int64_t index  = 2 * int64_t(level) - (odd ? (level > 0 ? 1 : -1) : 0);
      const int64_t factor = p.scalingList ? int64_t(factors[pos]) * multiplier : flatFactor;
      const int64_t value  = (factor * index + offset) >> rightShift;
      dst[pos]             = TCoeff(std::min(coeffMax, std::max(coeffMin, value)));
    }
    state = depQuantNextState(state, level);
  }
}
