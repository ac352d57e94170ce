/*
 * Draws palette decisions for coding units and later fits them to the block they land in.
 * drawPaletteUnits picks units and drawPaletteUnit fills each with reused predictor indices, new
 * entries, escape, rotation and QP choices plus a seed. fitPalette, given the block's
 * PaletteConditions, rebuilds the reuse list against the predictor size, clamps entries to the bit
 * depth, keeps the runs only if runMap accepts them and otherwise redraws them with drawRuns, then
 * sizes the escape values to the escape positions of the map. Its random values come only from the
 * stored seed.
 */
#include "support/RandomPalette.h"

#include <algorithm>
#include <random>

namespace
{
uint32_t below(std::mt19937& rng, uint32_t n)
{
  return rng() % n;
}

// Mostly small values, some anywhere in the coded range and some at its top,
// which dequantise beyond the sample range.
uint32_t drawEscape(std::mt19937& rng, int bitDepth)
{
  // For bitDepth 10 the limit is 2048: six draws in ten fall below 256, three anywhere below 2048
  // and one is 2047.
  const uint32_t limit = 2u << bitDepth;
  const uint32_t kind  = below(rng, 10);
  return kind < 6 ? below(rng, limit >> 3) : kind < 9 ? below(rng, limit) : limit - 1;
}

// The index map the runs give over the block, or an empty map when the
// reader would take the runs otherwise.
std::vector<int> runMap(const std::vector<PaletteRun>& runs, const PaletteConditions& c, bool rotation,
                        unsigned maxIdx)
{
  const unsigned total = c.width * c.height;
  // With fewer than two indices only a single run is accepted.
  if (runs.empty() || (maxIdx < 2 && runs.size() != 1))
  {
    return {};
  }
  const std::vector<PaletteScanPos> scan = paletteTraverseScan(c.width, c.height, rotation);
  std::vector<int>                  map(total, -1);
  std::vector<bool>                 copyAt(total, false);   // by scan position
  const bool lastCopy = runs.back().copy;
  // The number of index runs not yet consumed, used for the end-of-block rule below.
  size_t     left     = size_t(std::count_if(runs.begin(), runs.end(), [](const PaletteRun& r) { return !r.copy; }));
  unsigned   pos      = 0;
  for (const PaletteRun& run: runs)
  {
    if (run.length == 0 || run.length > total - pos)
    {
      return {};
    }
    const PaletteScanPos& p         = scan[pos];
    const bool            firstLine = rotation ? p.x == 0 : p.y == 0;
    const bool            afterCopy = pos > 0 && copyAt[pos - 1];
    // A copy-above run may not start on the first scan line, directly after another copy run, or
    // with fewer than two indices.
    if (run.copy && (firstLine || afterCopy || maxIdx < 2))
    {
      return {};
    }
    if (!run.copy)
    {
      // The index an index run may not repeat: none at position 0, after a copy run the sample
      // above (left when rotated) of the current position, otherwise the previous scan position's
      // index.
      const int ref = pos == 0 ? -1
                      : afterCopy ? (rotation ? map[p.y * c.width + p.x - 1] : map[(p.y - 1) * c.width + p.x])
                                  : map[scan[pos - 1].y * c.width + scan[pos - 1].x];
      if (run.index >= maxIdx || int(run.index) == ref)
      {
        return {};
      }
      left--;
    }
    // Once no index runs remain, a run of the same kind as the final run must reach the end of the
    // block or the map is rejected.
    if (run.copy == lastCopy && left == 0 && pos + run.length != total)
    {
      return {};
    }
    for (unsigned i = pos; i < pos + run.length; i++)
    {
      const PaletteScanPos& q = scan[i];
      copyAt[i]               = run.copy;
      map[q.y * c.width + q.x] = run.copy ? (rotation ? map[q.y * c.width + q.x - 1] : map[(q.y - 1) * c.width + q.x])
                                          : int(run.index);
    }
    pos += run.length;
  }
  return pos == total ? map : std::vector<int>();
}

// Runs of every kind over the block: short and line-long index runs (escape
// runs among them), copy-above runs wherever one may start, now and then a
// long run to the end.
std::vector<PaletteRun> drawRuns(std::mt19937& rng, const PaletteConditions& c, bool rotation, unsigned maxIdx,
                                 bool escape)
{
  const unsigned total = c.width * c.height;
  // With a single index the block is one index-0 run.
  if (maxIdx < 2)
  {
    return { { false, 0, total } };
  }
  const std::vector<PaletteScanPos> scan = paletteTraverseScan(c.width, c.height, rotation);
  const unsigned                    along = rotation ? c.height : c.width;
  std::vector<int>                  map(total, -1);
  std::vector<PaletteRun>           runs;
  bool                              afterCopy = false;
  for (unsigned pos = 0; pos < total;)
  {
    const PaletteScanPos& p         = scan[pos];
    const bool            firstLine = rotation ? p.x == 0 : p.y == 0;
    const int             neighbour =
      firstLine ? -1 : rotation ? map[p.y * c.width + p.x - 1] : map[(p.y - 1) * c.width + p.x];
    unsigned length;
    // Four in eight lengths are 1 to 4, two in eight up to a scan line, one up to two lines and
    // one up to the rest of the block; an 8x8 unrotated block has lines of 8.
    switch (below(rng, 8))
    {
    case 0:
    case 1:
    case 2:
    case 3: length = 1 + below(rng, 4); break;
    case 4:
    case 5: length = 1 + below(rng, along); break;
    case 6: length = 1 + below(rng, 2 * along); break;
    default: length = 1 + below(rng, total - pos); break;
    }
    // Copy runs are drawn one time in three only where runMap allows them; the && takes no value
    // from rng elsewhere.
    PaletteRun run{ !firstLine && !afterCopy && below(rng, 3) == 0, 0, std::min(length, total - pos) };
    if (!run.copy)
    {
      const int ref = pos == 0 ? -1 : afterCopy ? neighbour : map[scan[pos - 1].y * c.width + scan[pos - 1].x];
      run.index     = escape && below(rng, 4) == 0 ? maxIdx - 1 : below(rng, maxIdx);
      // An index equal to the forbidden one moves to the next, wrapping: with maxIdx 3, 2 becomes
      // 0.
      run.index     = int(run.index) == ref ? (run.index + 1) % maxIdx : run.index;
    }
    for (unsigned i = pos; i < pos + run.length; i++)
    {
      const PaletteScanPos& q = scan[i];
      map[q.y * c.width + q.x] = run.copy ? (rotation ? map[q.y * c.width + q.x - 1] : map[(q.y - 1) * c.width + q.x])
                                          : int(run.index);
    }
    afterCopy = run.copy;
    pos += run.length;
    runs.push_back(run);
  }
  return runs;
}
}   // namespace

void drawPaletteUnit(CuDecision& cu, int bitDepth, uint32_t seed)
{
  std::mt19937 rng(seed);
  cu.predMode         = MODE_PLT;
  // Palette units are never skipped, nor is the intra unit they fall back to.
  cu.skip             = false;
  cu.palette          = PaletteDecisions();
  PaletteDecisions& p = cu.palette;
  p.seed              = rng();
  // Kind 0 of 12 reuses every predictor entry up to MAXPLTSIZE and adds none.
  const uint32_t kind = below(rng, 12);
  unsigned       numNew;
  if (kind == 0)
  {
    // A full palette from the predictor codes no count of new entries.
    for (unsigned i = 0; i < unsigned(MAXPLTSIZE); i++)
    {
      p.reused.push_back(i);
    }
    numNew = 0;
  }
  else
  {
    // Kinds 4 to 11 reuse each of the first 16 predictor indices with chance one half, up to 8 of
    // them; kinds 1 to 3 reuse none.
    for (unsigned i = 0; kind > 3 && i < 16 && p.reused.size() < 8; i++)
    {
      if (below(rng, 2) == 0)
      {
        p.reused.push_back(i);
      }
    }
    // One time in eight up to 12 new entries, otherwise up to 4.
    numNew = below(rng, 8) == 0 ? below(rng, 13) : below(rng, 5);
    // An empty palette gets 1 to 3 new entries two times in three; otherwise it stays empty and
    // fitPalette forces escape.
    if (p.reused.empty() && numNew == 0 && below(rng, 3) != 0)
    {
      numNew = 1 + below(rng, 3);
    }
  }
  for (unsigned i = 0; i < numNew; i++)
  {
    const uint32_t range = 1u << bitDepth;
    p.newEntries.push_back({ int(below(rng, range)), int(below(rng, range)), int(below(rng, range)) });
  }
  p.escape      = below(rng, 3) == 0;
  p.rotation    = below(rng, 2) != 0;
  p.deltaQp     = int(below(rng, 9)) - 4;
  p.chromaQpAdj = int(below(rng, 3));
}

void drawPaletteUnits(std::vector<CtuDecision>& ctus, int bitDepth, unsigned oneIn, uint32_t seed)
{
  std::mt19937 rng(seed);
  for (CtuDecision& ctu: ctus)
  {
    for (CuDecision& cu: ctu.cus)
    {
      if (below(rng, oneIn) == 0)
      {
        drawPaletteUnit(cu, bitDepth, rng());
      }
    }
  }
}

PaletteDecisions fitPalette(const PaletteDecisions& drawn, const PaletteConditions& c)
{
  // Seeded from the stored seed, so the same drawn decisions and conditions give the same result.
  std::mt19937     rng(drawn.seed);
  PaletteDecisions d = drawn;
  const auto cut = [&c](std::array<int, 3> entry) {
    for (unsigned k = 0; k < c.numComp; k++)
    {
      entry[k] = std::clamp(entry[k], 0, (1 << c.bitDepth[k]) - 1);
    }
    return entry;
  };

  d.reused.clear();
  d.newEntries.clear();
  for (unsigned idx: drawn.reused)
  {
    // A reused index stays only if it is below the predictor size, the list is not full and it
    // exceeds the last kept one; otherwise a random entry replaces it, so with predSize 3 the list
    // {1, 5} keeps 1 and turns 5 into a new entry.
    if (idx < c.predSize && d.reused.size() < size_t(MAXPLTSIZE) && (d.reused.empty() || idx > d.reused.back()))
    {
      d.reused.push_back(idx);
    }
    else
    {
      std::array<int, 3> entry{};
      for (unsigned k = 0; k < c.numComp; k++)
      {
        entry[k] = int(below(rng, 1u << c.bitDepth[k]));
      }
      d.newEntries.push_back(entry);
    }
  }
  for (const std::array<int, 3>& entry: drawn.newEntries)
  {
    d.newEntries.push_back(cut(entry));
  }
  d.newEntries.resize(std::min(d.newEntries.size(), size_t(MAXPLTSIZE) - d.reused.size()));

  const unsigned size   = unsigned(d.reused.size() + d.newEntries.size());
  // An empty palette must code every sample as escape.
  const bool     escape = size == 0 || d.escape;
  const unsigned maxIdx = size + (escape ? 1 : 0);
  d.rotation            = d.rotation && maxIdx >= 2;
  // The drawn runs stay if they still fit the block and palette; otherwise they are redrawn, and
  // the CHECK reports redrawn runs that runMap still rejects.
  std::vector<int> map  = runMap(d.runs, c, d.rotation, maxIdx);
  if (map.empty())
  {
    d.runs = drawRuns(rng, c, d.rotation, maxIdx, escape);
    map    = runMap(d.runs, c, d.rotation, maxIdx);
    CHECK(map.empty(), "drawn palette runs that do not fit the block");
  }

  for (unsigned k = 0; k < 3; k++)
  {
    std::vector<uint32_t>& values = d.escapes[k];
    if (!escape || k >= c.numComp)
    {
      values.clear();
      continue;
    }
    // With joint chroma, chroma escapes exist only at subsampled positions: shifts of 1 count
    // every other column and row.
    const unsigned sx    = c.joint && k > 0 ? c.chromaShiftX : 0;
    const unsigned sy    = c.joint && k > 0 ? c.chromaShiftY : 0;
    size_t         count = 0;
    for (unsigned y = 0; y < c.height; y += 1u << sy)
    {
      for (unsigned x = 0; x < c.width; x += 1u << sx)
      {
        count += unsigned(map[y * c.width + x]) == size;
      }
    }
    // Existing values beyond the count are dropped, the rest are clamped to the top of the coded
    // range, and missing ones are drawn.
    values.resize(std::min(values.size(), count));
    for (uint32_t& v: values)
    {
      v = std::min(v, (2u << c.bitDepth[k]) - 1);
    }
    while (values.size() < count)
    {
      values.push_back(drawEscape(rng, c.bitDepth[k]));
    }
  }
  return d;
}
