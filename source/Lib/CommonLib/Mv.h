#pragma once
// Motion vectors in 1/16 luma sample, the AMVR precision tables and the
// clipping and rounding of vectors against the picture.

#include "Common.h"

#include <cstdint>

class SPS;

// Precision codes p: one unit of the vector is 2^(2 - p) luma samples.
enum MvPrecision : int32_t
{
  MV_PRECISION_4PEL     = 0,
  MV_PRECISION_INT      = 2,
  MV_PRECISION_HALF     = 3,
  MV_PRECISION_QUARTER  = 4,
  MV_PRECISION_SIXTEENTH = 6,
  MV_PRECISION_INTERNAL = MV_PRECISION_SIXTEENTH
};

class Mv
{
public:
  int32_t hor = 0;
  int32_t ver = 0;

  Mv() = default;
  Mv(int32_t h, int32_t v) : hor(h), ver(v) {}

  void set(int32_t h, int32_t v)
  {
    hor = h;
    ver = v;
  }
  void setZero() { set(0, 0); }
  int32_t getHor() const { return hor; }
  int32_t getVer() const { return ver; }

  bool operator==(const Mv& o) const { return hor == o.hor && ver == o.ver; }
  bool operator!=(const Mv& o) const { return !(*this == o); }

  // [AMVR index] precision code of translational, affine and IBC units
  static const MvPrecision m_amvrPrecision[4];
  static const MvPrecision m_amvrPrecAffine[3];
  static const MvPrecision m_amvrPrecIbc[3];
};

// Rounds both components to a coarser precision; halves round towards zero.
void roundAffineMv(int& hor, int& ver, int shift);

// Keeps a vector's reference block within one CTU plus 8 samples of the
// picture; does nothing when the SPS enables reference wrap-around.
void clipMv(Mv& mv, const Position& pos, const Size& size, const SPS& sps);

// Wraps a horizontally out-of-range vector by the wrap-around offset and
// clamps it; true when no wrap was applied.
bool wrapClipMv(Mv& mv, const Position& pos, const Size& size, const SPS* sps);
