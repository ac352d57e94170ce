#pragma once
// The fetch target's walk: a bitstream file opened and stepped through with
// the window's fetch model and nothing painted, the way the window's
// handlers drive it. Every step that fetches catches std::exception as the
// window's handlers do (the message box) and goes on from the state it left;
// every picture shown is captured as the picture view captures it (image,
// syntax rows, block capture with statistics) and checked against its first
// showing: the same decoding index gives the same samples.

#include "BlockCapture.h"
#include "PictureFetch.h"
#include "Stats.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// How a walk goes: the picture budget, the order the file opens in, the
// steps per run of Next or Prev and the picture-list boxes clicked.
struct WalkPlan
{
  uint64_t budget        = DEFAULT_PICTURE_BUDGET;
  bool     decodingOrder = false;
  int      steps         = 3;
  uint32_t clickSeed     = 0;
};

class FetchWalk
{
public:
  explicit FetchWalk(const WalkPlan& plan);
  ~FetchWalk();

  // Opens (pre-scan and first picture), Next and Prev in the opening order,
  // then in the other, picture-list clicks (on any box in display order, on
  // pictures shown before in decoding order) and Next again.
  // Aborts on a broken guarantee.
  void run(const std::string& path);

private:
  enum class Step
  {
    SHOWN,
    FAILED,   // the message box came up
    NONE,     // no picture there: the view stays as it was
  };

  bool xOpen(const std::string& path);
  Step xFetch(const std::function<int()>& choose);
  void xSteps(bool forward);
  void xClick(int box);
  void xShow(Picture* pic, int index);
  static void xBroken(const char* what, int index);

  WalkPlan     m_plan;
  FetchState   m_fetch;
  BlockCapture m_capture;
  Stats        m_stats;
  bool         m_decodingOrder = false;
  int          m_curDecIdx     = -1;
  // The samples of each decoding index at its first showing.
  std::map<int, std::array<uint8_t, 16>> m_firstShown;
};
