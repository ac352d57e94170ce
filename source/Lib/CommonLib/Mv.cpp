/*
 * Holds the AMVR precision tables and the rounding and clamping of vector components in 1/16
 * sample units. The clamp range depends on the unit's position, the picture size in the SPS and
 * the SPS maximum CU size. wrapClipMv first shifts a horizontal component that has left the range
 * by the wrap-around offset and then clamps it; the vertical component is only clamped.
 */
#include "Mv.h"

#include "ParameterSets.h"

#include <algorithm>

// Indexed by the coded AMVR index; half-sample precision sits at index 3, after 4-sample, rather
// than between quarter and integer.
const MvPrecision Mv::m_amvrPrecision[4]  = { MV_PRECISION_QUARTER, MV_PRECISION_INT, MV_PRECISION_4PEL,
                                             MV_PRECISION_HALF };
const MvPrecision Mv::m_amvrPrecAffine[3] = { MV_PRECISION_QUARTER, MV_PRECISION_SIXTEENTH, MV_PRECISION_INT };
const MvPrecision Mv::m_amvrPrecIbc[3]    = { MV_PRECISION_INT, MV_PRECISION_INT, MV_PRECISION_4PEL };

namespace
{
// Bounds are computed in 64 bits: positions and sizes come from the picture
// and would overflow 32 bits once multiplied by 16 only for absurd pictures,
// but the clamped result always fits the 32-bit component.
int32_t clampComponent(int64_t v, int64_t lo, int64_t hi)
{
  return int32_t(std::min(hi, std::max(lo, v)));
}

int32_t roundComponent(int v, int shift)
{
  // A shift of 0 would make the offset's shift negative. Example with shift 2: 6 gives (6 + 2 - 1)
  // >> 2 = 1 and -6 gives (-6 + 2) >> 2 = -1.
  CHECK(shift < 1 || shift > 31, "Rounding shift " << shift << " out of range");
  const int64_t offset = int64_t(1) << (shift - 1);
  return int32_t((int64_t(v) + offset - (v >= 0 ? 1 : 0)) >> shift);
}
}   // namespace

void roundAffineMv(int& hor, int& ver, int shift)
{
  hor = roundComponent(hor, shift);
  ver = roundComponent(ver, shift);
}

void clipMv(Mv& mv, const Position& pos, const Size& size, const SPS& sps)
{
  if (sps.sps_ref_wraparound_enabled_flag)
  {
    return;
  }
  const int64_t offset = 8;
  // Example with maximum CU width 128 at x 0 in a 1920-wide picture: horMin = (-128 - 8 + 1) * 16
  // = -2160 and horMax = (1920 + 8 - 1) * 16 = 30832.
  const int64_t horMin = (-int64_t(sps.m_maxCuWidth) - offset - pos.x + 1) * 16;
  const int64_t horMax = (int64_t(sps.pic_width_max_in_luma_samples) + offset - pos.x - 1) * 16;
  const int64_t verMin = (-int64_t(sps.m_maxCuHeight) - offset - pos.y + 1) * 16;
  const int64_t verMax = (int64_t(sps.pic_height_max_in_luma_samples) + offset - pos.y - 1) * 16;
  mv.hor = clampComponent(mv.hor, horMin, horMax);
  mv.ver = clampComponent(mv.ver, verMin, verMax);
}

bool wrapClipMv(Mv& mv, const Position& pos, const Size& size, const SPS* sps)
{
  bool          noWrap = true;
  const int64_t offset = 8;
  const int64_t horMin = (-int64_t(sps->m_maxCuWidth) - offset - pos.x + 1) * 16;
  const int64_t horMax =
    (int64_t(sps->pic_width_max_in_luma_samples) + sps->m_maxCuWidth - int64_t(size.width) + offset - pos.x - 1) * 16;
  const int64_t wrap   = int64_t(sps->m_wraparoundOffset) * 16;
  const int64_t verMin = (-int64_t(sps->m_maxCuHeight) - offset - pos.y + 1) * 16;
  const int64_t verMax = (int64_t(sps->pic_height_max_in_luma_samples) + offset - pos.y - 1) * 16;

  int64_t hor = mv.hor;
  if (hor > horMax)
  {
    hor    = clampComponent(hor - wrap, horMin, horMax);
    noWrap = false;
  }
  // After the first branch the clamp keeps hor within [horMin, horMax], so at most one of the two
  // branches changes it.
  if (hor < horMin)
  {
    hor    = clampComponent(hor + wrap, horMin, horMax);
    noWrap = false;
  }
  mv.hor = int32_t(hor);
  mv.ver = clampComponent(mv.ver, verMin, verMax);
  return noWrap;
}
