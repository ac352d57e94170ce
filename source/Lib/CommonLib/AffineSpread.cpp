#include "AffineSpread.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace
{
// Extent of a reference area, in samples, spanned by the given corner offsets.
int64_t xExtent(std::initializer_list<int64_t> corners)
{
  const auto mm = std::minmax(corners);
  return ((mm.second - mm.first) >> 11) + 9;
}
}   // namespace

bool isSubblockVectorSpreadOverLimit(int dMvHorX, int dMvHorY, int dMvVerX, int dMvVerY, int predType)
{
  const int64_t s4 = 4 << 11;
  const int64_t hX = 4 * int64_t(dMvHorX);
  const int64_t hY = 4 * int64_t(dMvHorY);
  const int64_t vX = 4 * int64_t(dMvVerX);
  const int64_t vY = 4 * int64_t(dMvVerY);
  if (predType == 3)
  {
    const int64_t width  = xExtent({ 0, hX + s4, vX, hX + vX + s4 });
    const int64_t height = xExtent({ 0, hY, vY + s4, hY + vY + s4 });
    return width * height > 225;
  }
  // Uni-prediction limits a row-wise and a column-wise fetch separately.
  if (xExtent({ 0, hX + s4 }) * xExtent({ 0, hY }) > 165)
  {
    return true;
  }
  return xExtent({ 0, vX }) * xExtent({ 0, vY + s4 }) > 165;
}
