/*
 * Opens a bitstream file in the fetch model and drives it the way the window's handlers would. It
 * makes runs of Next and Prev in both orders, then picture-list clicks drawn from a seeded
 * generator, then one more forward run. Every request goes through xFetch, which turns an
 * exception into releaseViews and a FAILED step. Every fetched picture goes to xShow, which
 * captures it and compares its sample digest with the one stored at its first showing. m_curDecIdx
 * is changed only by xShow, and every later step is taken from it.
 */
#include "FetchWalk.h"

#include "PictureImage.h"
#include "SyntaxRows.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <vector>

#include <md5.h>

namespace
{
// The reconstruction's samples, plane by plane, without the stride padding.
std::array<uint8_t, 16> sampleDigest(const Picture& pic)
{
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (const CPelBuf& plane: pic.getRecoBuf().bufs)
  {
    for (unsigned y = 0; y < plane.height; y++)
    {
      MD5Update(&ctx, reinterpret_cast<const uint8_t*>(plane.bufAt(0, int(y))), plane.width * sizeof(Pel));
    }
  }
  std::array<uint8_t, 16> digest;
  MD5Final(digest.data(), &ctx);
  return digest;
}

// The rows of the four syntax tabs of a shown picture.
void writeSyntaxRows(Picture& pic)
{
  std::vector<std::string> names, values;
  if (pic.cs->sps)
  {
    writeSpsRows(*pic.cs->sps, names, values);
  }
  if (pic.cs->pps)
  {
    writePpsRows(*pic.cs->pps, names, values);
  }
  if (pic.cs->slice != nullptr)
  {
    writeSliceRows(*pic.cs->slice, names, values);
  }
  writeApsRows(pic.slices, names, values);
}
}   // namespace

// m_decodingOrder is kept apart from the plan because run flips it between passes and sets it
// again before each click.
FetchWalk::FetchWalk(const WalkPlan& plan) : m_plan(plan), m_decodingOrder(plan.decodingOrder)
{
  m_fetch.budget       = plan.budget;
  m_fetch.releaseViews = [this] {
    m_capture.m_picture = nullptr;
    m_capture.clearCaptureLists();
    markShown(m_fetch, nullptr);
  };
  m_fetch.fillPictureEntry = [this](Picture& pic) { fillEntry(m_fetch, pic, pic.decodingOrderIndex); };
  m_capture.m_pStats = &m_stats;
}

FetchWalk::~FetchWalk()
{
  // Closing here covers a walk whose run returned early as well as one that finished.
  closeBitstream(m_fetch);
}

void FetchWalk::run(const std::string& path)
{
  if (!xOpen(path))
  {
    return;
  }
  // After the two passes the order is back to the one the file opened in.
  for (int pass = 0; pass < 2; pass++)
  {
    xSteps(true);
    xSteps(false);
    m_decodingOrder = !m_decodingOrder;
  }
  uint32_t lcg = m_plan.clickSeed;
  for (int i = 0; i < m_plan.steps; i++)
  {
    // The draw keeps bits 16 and up of the state. With a click seed of 0, lcg becomes 12345 and
    // the draw is 0, so the first click is box 0 in display order.
    lcg = lcg * 1103515245u + 12345u;
    const uint32_t draw = lcg >> 16;
    if ((draw & 1) != 0 && !m_firstShown.empty())
    {
      // Back to a picture shown before, which a small budget has released.
      m_decodingOrder = true;
      // The map is ordered by decoding index, so draw / 2 % size picks the k-th smallest index
      // shown so far.
      xClick(std::next(m_firstShown.begin(), long(draw / 2 % m_firstShown.size()))->first);
    }
    else
    {
      // Any box, one past the list's end as well, which a click cannot reach
      // but a stale list could.
      m_decodingOrder = false;
      xClick(int(draw / 2 % (m_fetch.entries.size() + 1)));
    }
  }
  xSteps(true);
}

bool FetchWalk::xOpen(const std::string& path)
{
  try
  {
    m_fetch.releaseViews();
    openBitstream(m_fetch, path);
    preScan(m_fetch);
  }
  catch (const std::exception&)
  {
    closeBitstream(m_fetch);
    return false;
  }
  // In display order the first picture is the one displayOrderIndex finds after no current picture
  // (-1).
  xFetch([this] { return m_decodingOrder ? 0 : displayOrderIndex(m_fetch, -1, 0, DisplayPlace::AFTER_CURRENT); });
  return true;
}

FetchWalk::Step FetchWalk::xFetch(const std::function<int()>& choose)
{
  if (!m_fetch.decApp)
  {
    return Step::NONE;
  }
  int      index = -1;
  Picture* pic   = nullptr;
  try
  {
    index = choose();
    // A negative index from choose means there is no picture there, so nothing is fetched and the
    // step is NONE.
    pic   = index >= 0 ? fetchByDecodingIndex(m_fetch, index) : nullptr;
  }
  catch (const std::exception&)
  {
    // The message box clears the views; the shown index stays for the next step.
    m_fetch.releaseViews();
    return Step::FAILED;
  }
  if (pic == nullptr)
  {
    return Step::NONE;
  }
  xShow(pic, index);
  return Step::SHOWN;
}

void FetchWalk::xSteps(bool forward)
{
  for (int i = 0; i < m_plan.steps; i++)
  {
    // Only NONE ends a run. After FAILED, m_curDecIdx has not moved, so the next step asks for the
    // same index again.
    const Step step = xFetch([this, forward] {
      if (m_decodingOrder)
      {
        // At decoding index 0 a backward step asks for -1, which ends the run.
        return m_curDecIdx + (forward ? 1 : -1);
      }
      return displayOrderIndex(m_fetch, m_curDecIdx, 0,
                               forward ? DisplayPlace::AFTER_CURRENT : DisplayPlace::BEFORE_CURRENT);
    });
    if (step == Step::NONE)
    {
      return;
    }
  }
}

void FetchWalk::xClick(int box)
{
  xFetch([this, box] {
    return m_decodingOrder ? box : displayOrderIndex(m_fetch, m_curDecIdx, box, DisplayPlace::POSITION);
  });
}

void FetchWalk::xShow(Picture* pic, int index)
{
  if (pic->decodingOrderIndex != index)
  {
    xBroken("the fetched picture carries another decoding index than the one asked for", index);
  }
  // The position is set before the capture, so a capture that throws still moves it.
  m_curDecIdx = pic->decodingOrderIndex;
  try
  {
    markShown(m_fetch, pic);
    const QImage image = pictureColourImage(*pic);
    writeSyntaxRows(*pic);
    m_capture.m_picture = pic;
    m_capture.clearCaptureLists();
    m_capture.m_statsTaken = false;
    m_capture.saveCUinfo();
  }
  catch (const std::exception&)
  {
    m_fetch.releaseViews();
  }
  // The digest is taken after the capture whether or not the capture threw, so a picture whose
  // capture failed is still checked.
  const std::array<uint8_t, 16> digest = sampleDigest(*pic);
  // emplace keeps the first digest of an index; a later showing gets the stored digest back for
  // the comparison.
  const auto first = m_firstShown.emplace(index, digest).first;
  if (first->second != digest)
  {
    xBroken("a picture shown again differs from its first showing", index);
  }
}

void FetchWalk::xBroken(const char* what, int index)
{
  fprintf(stderr, "Fetch walk: %s (decoding index %d)\n", what, index);
  abort();
}
