#pragma once
// Test support: which block vectors an intra block copy unit may use while a
// picture is written. The decoder copies from a reference buffer that is
// emptied at the start of each CTU row of a brick and in pipeline blocks
// as units start them, and filled with each unit once it is reconstructed;
// IbcReach follows that schedule with the position of the samples each part
// of the buffer holds, so that the writer knows, before any sample exists,
// whether a vector copies the samples it points at. The lenient writer uses
// it to turn drawn block-copy decisions into ones whose vector reaches.

#include "CommonLib/Mv.h"
#include "CommonLib/Unit.h"

#include <cstdint>
#include <vector>

struct CuDecision;

class IbcReach
{
public:
  IbcReach(int ctuSize, int pictureWidth, int pictureHeight);

  // A CTU row of a brick starts: the buffer holds nothing.
  void startRow();
  // Before a unit with a luma block: the pipeline block it starts is emptied.
  void startUnit(const Area& luma);
  // After it: the buffer holds the unit's samples.
  void endUnit(const Area& luma);

  // The one rule of the written streams: the block moved by the vector (in
  // whole luma samples) lies in the picture and in the block's own CTU row,
  // and the buffer holds every one of its samples from that very position.
  // This is stricter than the decoder's check, which only asks that the
  // buffer holds some samples there.
  bool reaches(const Area& block, int bvX, int bvY) const;
  // A reaching vector for the block drawn from seed, with components that
  // are multiples of step (1 or 4); false when there is none.
  bool draw(const Area& block, uint32_t seed, int step, Mv& bv) const;

private:
  // The buffer unit that holds picture position (x, y).
  size_t xIndex(int x, int y) const
  {
    return size_t((y & (m_ctuSize - 1)) / 4 * (m_width / 4) + (x & (m_width - 1)) / 4);
  }
  void xMark(const Area& luma, bool hold);

  int m_ctuSize;
  int m_width;   // luma width of the decoder's buffer
  int m_pictureWidth;
  int m_pictureHeight;
  // Per 4x4 luma unit of the buffer: the picture unit whose samples it
  // holds, (y / 4) << 16 | x / 4, or -1.
  std::vector<int32_t> m_held;
};

// Lenient writing of a block-copy unit whose coding unit and prediction unit
// are set up (position, size, shared merge region): a skip or merge decision
// whose candidate does not reach takes the next candidate that does, else an
// explicit vector; an explicit vector is drawn from the decision's target
// seed among the reaching ones, at a four-sample resolution when the
// decision asks for it and the vector resolution is coded, and coded as the
// difference to its predictor. False when no vector reaches.
bool reachingIbcDecision(const IbcReach& reach, PredictionUnit& pu, CuDecision& d);
