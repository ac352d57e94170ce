#pragma once
// The motion of one 4x4 luma unit and a vector with its reference index.

#include "Buffer.h"
#include "Mv.h"

#include <cstdint>

// A vector with its reference index; -1 marks a list that is not used.
struct MvField
{
  Mv      mv;
  int16_t refIdx = -1;

  MvField() = default;
  MvField(const Mv& v, int r) : mv(v), refIdx(int16_t(r)) {}

  // An unused list must carry the zero vector.
  void setMvField(const Mv& v, int r)
  {
    CHECK_AT(r == -1 && v != Mv(0, 0), "setMvField", "../source/Lib/CommonLib/MotionInfo.h", 82,
             "Must not happen.");
    mv     = v;
    refIdx = int16_t(r);
  }

  bool operator==(const MvField& o) const { return refIdx == o.refIdx && mv == o.mv; }
  bool operator!=(const MvField& o) const { return !(*this == o); }
};

// Packed into 32 bytes: a picture holds one per 4x4 luma unit, and every
// byte of the field is touched when the picture is decoded. The vectors and
// the reference indices lie side by side, as the deblocking compares them in
// one run. Reference indices are below 16 and the bi-prediction weight index
// below 5, so the narrow fields hold every value; the direction keeps a whole
// byte for the mark of a unit whose motion is not derived yet.
struct MotionInfo
{
  Mv       mv[2];
  int8_t   refIdx[2] = { -1, -1 };
  uint16_t sliceIdx  = 0;
  Mv       bv;
  bool     isInter   = false;
  bool     isIBC     = false;
  uint8_t  interDir  = 0;
  bool     useAltHpelIf : 1;
  uint8_t  gbiIdx : 3;

  MotionInfo() : useAltHpelIf(false), gbiIdx(0) {}

  // Equality as the history lists see it: the block vector, the
  // bi-prediction weight and the half-sample filter flag do not count, and
  // two units without inter motion are equal.
  bool operator==(const MotionInfo& o) const
  {
    if (isInter != o.isInter || isIBC != o.isIBC)
    {
      return false;
    }
    if (!isInter)
    {
      return true;
    }
    if (sliceIdx != o.sliceIdx || interDir != o.interDir)
    {
      return false;
    }
    if (interDir != 2 && (refIdx[0] != o.refIdx[0] || mv[0] != o.mv[0]))
    {
      return false;
    }
    if (interDir != 1 && (refIdx[1] != o.refIdx[1] || mv[1] != o.mv[1]))
    {
      return false;
    }
    return true;
  }
  bool operator!=(const MotionInfo& o) const { return !(*this == o); }
};
static_assert(sizeof(MotionInfo) == 32, "the motion of a 4x4 unit must stay packed");

// A unit without inter or IBC motion is stored as all-zero bytes, so its
// reference indices read 0, not -1.
template<> void AreaBuf<MotionInfo>::fill(const MotionInfo& value);
