/*
 * Chooses, on a trial reconstruction of a picture, the SAO parameters of each CTU and whether its
 * luma uses one of the fixed ALF filter sets, writing both into the caller's CTU decisions (one
 * per CTU, raster order). chooseLoopFilters deblocks the trial picture, passes the deblocked
 * planes to chooseSao, copies the chosen SAO into the picture and applies it, then runs ALF once
 * per fixed set and keeps, per CTU, the cheapest result. Every cost is a change of squared error
 * plus lambda times an estimated bin count. Chroma blocks are taken at half the luma position and
 * size, as in 4:2:0.
 */
#include "support/SampleLoopFilters.h"

#include "CommonLib/Picture.h"
#include "support/CtuStream.h"
#include "support/PictureReconstructor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
const int    MAX_OFFSET    = 7;   // of 8-bit samples
// A sample's band is its value shifted down by 3, so a sample of 200 falls in band 25.
const int    BAND_SHIFT    = 3;   // 32 bands of 8-bit samples
const int    BANDS         = 32;
const int    FIXED_SETS    = 16;
// These bit counts are multiplied by lambda wherever they enter a cost.
const double ALF_SET_BITS  = 4;   // a fixed set's index
const double SAO_CLASS_BITS = 2;
const double SAO_BAND_BITS  = 5;

int sgn(int v) { return (v > 0) - (v < 0); }

// The sum of the source-minus-reconstruction differences and the number of
// samples of each category.
struct Category
{
  int64_t sum   = 0;
  int64_t count = 0;
};

// The change of squared error an offset brings to a category's samples.
double offsetGain(const Category& c, int offset)
{
  // Summed over a category's differences d, (d - o)^2 - d^2 equals count*o^2 - 2*o*sum; with count
  // 10, sum 30 and offset 3 that is 90 - 180 = -90, so a negative value means less error.
  return double(c.count) * offset * offset - 2.0 * double(offset) * double(c.sum);
}

// An empty category gets 0; otherwise the mean rounded half away from zero and clamped, so sum -25
// over 2 samples gives -12.5, then -13, then -7.
int roundedMean(const Category& c, int lo, int hi)
{
  if (c.count == 0)
  {
    return 0;
  }
  const int mean = int(std::lround(double(c.sum) / double(c.count)));
  return std::min(hi, std::max(lo, mean));
}

// A component's SAO choice with its cost (change of squared error plus the
// weighted bits of its offsets and band position or edge class).
struct SaoChoice
{
  SaoCompDecision d;
  double          cost = 0;
};

struct CtuBlock
{
  CPelBuf rec, src;
  int     x0, y0, w, h;   // within the plane
};

// Each band gets its own rounded mean offset and cost, a zero offset costing one bin and a nonzero
// one its magnitude plus two; the run of four neighbouring bands of lowest total is kept, and the
// other bands add nothing to the cost.
SaoChoice bandChoice(const CtuBlock& b, double lambda)
{
  std::array<Category, BANDS> bands{};
  for (int y = b.y0; y < b.y0 + b.h; y++)
  {
    for (int x = b.x0; x < b.x0 + b.w; x++)
    {
      Category& c = bands[size_t(b.rec.at(x, y) >> BAND_SHIFT)];
      c.sum += b.src.at(x, y) - b.rec.at(x, y);
      c.count++;
    }
  }
  std::array<int, BANDS>    offsets{};
  std::array<double, BANDS> costs{};
  for (int i = 0; i < BANDS; i++)
  {
    offsets[size_t(i)] = roundedMean(bands[size_t(i)], -MAX_OFFSET, MAX_OFFSET);
    const int o        = offsets[size_t(i)];
    costs[size_t(i)]   = offsetGain(bands[size_t(i)], o) + lambda * (std::abs(o) + (o != 0 ? 2 : 1));
  }
  SaoChoice best;
  best.cost = 1e300;
  // The run starts at band 0 to 28; since best.cost starts at 1e300, the first run is always
  // taken.
  for (int p = 0; p + 4 <= BANDS; p++)
  {
    const double cost = costs[size_t(p)] + costs[size_t(p + 1)] + costs[size_t(p + 2)] + costs[size_t(p + 3)]
                        + lambda * SAO_BAND_BITS;
    if (cost < best.cost)
    {
      best.cost      = cost;
      best.d.typeIdc = 1;
      best.d.bandPos = p;
      std::copy(offsets.begin() + p, offsets.begin() + p + 4, best.d.offsets);
    }
  }
  return best;
}

// Edge classes: the neighbours on either side of a sample.
const int EDGE_DX[4][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };
// Class 0 compares left and right, 1 above and below, 2 upper left and lower right, 3 upper right
// and lower left.
const int EDGE_DY[4][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };

// Samples whose neighbours lie outside the plane are left out.
SaoChoice edgeChoice(const CtuBlock& b, int edgeClass, double lambda)
{
  std::array<Category, 5> cats{};
  const int               pw = int(b.rec.width), ph = int(b.rec.height);
  // Only the plane's outer rows and columns are skipped, so samples on a CTU border still read
  // neighbours in the next CTU.
  for (int y = std::max(b.y0, 1); y < std::min(b.y0 + b.h, ph - 1); y++)
  {
    for (int x = std::max(b.x0, 1); x < std::min(b.x0 + b.w, pw - 1); x++)
    {
      const int s   = b.rec.at(x, y);
      const int a   = b.rec.at(x + EDGE_DX[edgeClass][0], y + EDGE_DY[edgeClass][0]);
      const int c   = b.rec.at(x + EDGE_DX[edgeClass][1], y + EDGE_DY[edgeClass][1]);
      // The index runs 0 to 4: with s = 10 and both neighbours 12 it is -1 - 1 + 2 = 0, a valley;
      // 4 is a peak and 2 a flat or sloping sample.
      Category& cat = cats[size_t(sgn(s - a) + sgn(s - c) + 2)];
      cat.sum += b.src.at(x, y) - s;
      cat.count++;
    }
  }
  // Valleys rise and peaks fall: offsets of the first two categories are
  // positive, of the last two negative, coded as magnitudes.
  SaoChoice ch;
  ch.d.typeIdc   = 2;
  ch.d.edgeClass = edgeClass;
  ch.cost        = lambda * SAO_CLASS_BITS;
  // Category 2 is skipped, so flat and sloping samples get no offset and add no cost.
  const int catOf[4] = { 0, 1, 3, 4 };
  for (int i = 0; i < 4; i++)
  {
    const Category& cat = cats[size_t(catOf[i])];
    // The clamp fixes each sign, so a valley whose mean difference is negative, or a peak whose
    // mean is positive, gets 0.
    const int       o   = i < 2 ? roundedMean(cat, 0, MAX_OFFSET) : roundedMean(cat, -MAX_OFFSET, 0);
    ch.d.offsets[i]     = std::abs(o);
    ch.cost += offsetGain(cat, o) + lambda * (std::abs(o) + 1);
  }
  return ch;
}

bool sameSao(const SaoCompDecision& a, const SaoCompDecision& b)
{
  // For type 0 the other fields are not compared; otherwise edge class, band position and all four
  // offsets must agree.
  return a.typeIdc == b.typeIdc && (a.typeIdc == 0 || (a.edgeClass == b.edgeClass && a.bandPos == b.bandPos
                                                       && std::equal(a.offsets, a.offsets + 4, b.offsets)));
}

bool sameSao(const SaoDecision& a, const SaoDecision& b)
{
  return sameSao(a.comp[0], b.comp[0]) && sameSao(a.comp[1], b.comp[1]) && sameSao(a.comp[2], b.comp[2]);
}

// Luma on its own; the chroma components share the type and edge class.
SaoDecision chooseCtuSao(const CtuBlock (&blocks)[MAX_NUM_COMPONENT], double lambda)
{
  SaoDecision d;
  // Off: the type's one bin.
  const SaoChoice luma[] = { bandChoice(blocks[0], lambda), edgeChoice(blocks[0], 0, lambda),
                             edgeChoice(blocks[0], 1, lambda), edgeChoice(blocks[0], 2, lambda),
                             edgeChoice(blocks[0], 3, lambda) };
  // Switching SAO off costs lambda, and each choice pays that type bin too; only a strictly lower
  // cost replaces the best, so ties keep the earlier choice.
  double best = lambda;
  for (const SaoChoice& c: luma)
  {
    if (c.cost + lambda < best)
    {
      best      = c.cost + lambda;
      d.comp[0] = c.d;
    }
  }
  const SaoChoice cb = bandChoice(blocks[1], lambda), cr = bandChoice(blocks[2], lambda);
  best               = lambda;
  // Both chroma components take band offsets together, so their costs are summed against off.
  if (cb.cost + cr.cost + lambda < best)
  {
    best      = cb.cost + cr.cost + lambda;
    d.comp[1] = cb.d;
    d.comp[2] = cr.d;
  }
  for (int e = 0; e < 4; e++)
  {
    const SaoChoice ecb = edgeChoice(blocks[1], e, lambda), ecr = edgeChoice(blocks[2], e, lambda);
    // The edge class is coded once for both.
    const double cost = ecb.cost + ecr.cost - lambda * SAO_CLASS_BITS + lambda;
    if (cost < best)
    {
      best      = cost;
      d.comp[1] = ecb.d;
      d.comp[2] = ecr.d;
    }
  }
  return d;
}

// The sum is kept in 64 bits, as a whole CTU of squared 8-bit differences can exceed 32 bits.
int64_t squaredError(const CPelBuf& a, const CPelBuf& b, const Area& area)
{
  int64_t sum = 0;
  for (int y = area.y; y < area.y + int(area.height); y++)
  {
    for (int x = area.x; x < area.x + int(area.width); x++)
    {
      const int d = a.at(x, y) - b.at(x, y);
      sum += d * d;
    }
  }
  return sum;
}

// The luma area of each CTU of ctuSize in raster order.
std::vector<Area> ctuAreas(const CPelBuf& luma, int ctuSize)
{
  std::vector<Area> areas;
  for (int y = 0; y < int(luma.height); y += ctuSize)
  {
    for (int x = 0; x < int(luma.width); x += ctuSize)
    {
      // CTUs at the right and bottom are cut to the plane, so a 416-wide plane with 64-sample CTUs
      // ends in a 32-wide column.
      areas.emplace_back(x, y, SizeType(std::min(ctuSize, int(luma.width) - x)),
                         SizeType(std::min(ctuSize, int(luma.height) - y)));
    }
  }
  return areas;
}
}   // namespace

void chooseSao(const CPelUnitBuf& deblocked, const CPelUnitBuf& source, int ctuSize, double lambda,
               std::vector<CtuDecision>& ctus)
{
  const std::vector<Area> areas = ctuAreas(deblocked.bufs[0], ctuSize);
  CHECK(areas.size() != ctus.size(), "One SAO decision per CTU");
  // Columns round up, so 416 samples with 64-sample CTUs give 7 columns, matching ctuAreas.
  const int cols = (int(deblocked.bufs[0].width) + ctuSize - 1) / ctuSize;
  for (size_t i = 0; i < areas.size(); i++)
  {
    const Area& a = areas[i];
    CtuBlock    blocks[MAX_NUM_COMPONENT];
    for (int k = 0; k < MAX_NUM_COMPONENT; k++)
    {
      const int sh = k == 0 ? 0 : 1;
      blocks[k]    = { deblocked.bufs[k], source.bufs[k], a.x >> sh, a.y >> sh, int(a.width) >> sh,
                       int(a.height) >> sh };
    }
    SaoDecision& d = ctus[i].sao;
    d              = chooseCtuSao(blocks, lambda);
    const int col  = int(i) % cols;
    // Merge is set only on an exact match, left before above, so merging never changes the SAO
    // applied.
    if (col > 0 && sameSao(d, ctus[i - 1].sao))
    {
      d.merge = 0;
    }
    else if (int(i) >= cols && sameSao(d, ctus[i - size_t(cols)].sao))
    {
      d.merge = 1;
    }
  }
}

void chooseLoopFilters(PictureReconstructor& recon, CtuPicture& trial, Slice& slice, const CPelUnitBuf& source,
                       int ctuSize, double lambda, std::vector<CtuDecision>& ctus)
{
  Picture&   pic  = trial.pic;
  // reco is read after each filter stage the reconstructor applies to trial, and written before
  // each ALF pass.
  PelUnitBuf reco = pic.getRecoBuf();
  recon.deblock(trial, slice);
  chooseSao(reco, source, ctuSize, lambda, ctus);
  for (size_t i = 0; i < ctus.size(); i++)
  {
    for (int k = 0; k < MAX_NUM_COMPONENT; k++)
    {
      // The SAO parameters must be in the picture before recon.sao reads them.
      pic.saoParams[0][i].offsetParam[k] = saoOffsetOf(ctus[i].sao.comp[k]);
      pic.saoParams[0][i].offsetParam[k].mode = ctus[i].sao.comp[k].typeIdc == 0 ? SAO_MODE_OFF : SAO_MODE_NEW;
    }
  }
  recon.sao(trial);

  // Each fixed set over every CTU; a CTU keeps the set of lowest cost, or
  // none where filtering costs more than it gains.
  const std::vector<Area> areas = ctuAreas(reco.bufs[0], ctuSize);
  // The SAO output is kept so that every ALF pass starts from the same samples; without the copy
  // back before each pass the sets would stack.
  PelStorage              saoLuma;
  saoLuma.create(CHROMA_400, Area(0, 0, reco.bufs[0].width, reco.bufs[0].height));
  saoLuma.bufs[0].copyFrom(reco.bufs[0]);
  std::vector<double> best(areas.size());
  for (size_t i = 0; i < areas.size(); i++)
  {
    // The cost of ALF off is the SAO output's error plus one bin for the flag.
    best[i]             = lambda + double(squaredError(reco.bufs[0], source.bufs[0], areas[i]));
    ctus[i].alfOn[0]    = false;
    ctus[i].alfFilterSet = 0;
  }
  // During the trials every CTU has luma on and chroma off, so each pass filters the whole luma
  // plane with one set.
  pic.alfCtuOnFlags[0].assign(areas.size(), 1);
  pic.alfCtuOnFlags[1].assign(areas.size(), 0);
  pic.alfCtuOnFlags[2].assign(areas.size(), 0);
  for (int set = 0; set < FIXED_SETS; set++)
  {
    pic.alfCtuFilterSet.assign(areas.size(), short(set));
    reco.bufs[0].copyFrom(saoLuma.bufs[0]);
    recon.alf(trial);
    for (size_t i = 0; i < areas.size(); i++)
    {
      // An on CTU pays its flag bin plus the bits of the set index.
      const double cost = double(squaredError(reco.bufs[0], source.bufs[0], areas[i])) + lambda * (1 + ALF_SET_BITS);
      if (cost < best[i])
      {
        best[i]              = cost;
        ctus[i].alfOn[0]     = true;
        ctus[i].alfFilterSet = set;
      }
    }
  }
}
