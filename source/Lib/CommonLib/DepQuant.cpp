/*
 * Dependent quantisation: reconstruction of levels under a four-state machine, and an encoder-side
 * rate-distortion search that chooses the levels. The search walks a block in reverse diagonal
 * scan, starting at the last position worth coding. At each position every state keeps the
 * cheapest of its incoming options: two quantiser candidates or a zero from the states that may
 * precede it, a skip of the whole group, or a start of the block. Each choice is stored in an
 * eight-slot row of the trellis. The states share the levels of earlier groups through CommonCtx,
 * whose slot halves swap at each group boundary, and read bin costs that RateEstimator copies from
 * the context models before the walk. Rom builds the neighbour tables and block parameters once,
 * from the global scan tables, which must be ready by then; the cheapest final state is traced
 * back through the rows to write the levels.
 */
#include "DepQuant.h"

#include "CodingStructure.h"
#include "ContextModelling.h"
#include "Contexts.h"
#include "ParameterSets.h"
#include "Slice.h"
#include "Unit.h"
#include "UnitTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Levels reach this path unclipped, so the index 2k +- 1 and its product with
// the factor are formed in 64 bits; only the result is clipped.
void dequantDependent(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, const ScanElement* scan,
                      const DequantParam& p, const int* factors)
{
  const unsigned count = width * height;
  std::fill(dst, dst + count, 0);
  // Find the last nonzero level in scan order. The state machine starts there in state 0, so the
  // zeros after it take no part.
  int last = int(count) - 1;
  while (last >= 0 && levels[scan[last].idx] == 0)
  {
    last--;
  }
  // An all-zero block leaves dst all zero.
  if (last < 0)
  {
    return;
  }
  // Net right shift of factor × index. Example: no scaling list, no sqrt2 scale, per 1 and
  // transformShift 3 give 3, so values are (factor × index + 4) >> 3. Per 4 with transformShift 5
  // give −2, so the factor is multiplied by 4 and nothing is shifted.
  const int     shift      = 7 + (p.scalingList ? 4 : 0) + (p.sqrt2Scale ? 1 : 0) - p.per - p.transformShift;
  const int     rightShift = std::max(shift, 0);
  const int64_t multiplier = shift < 0 ? int64_t(1) << -shift : 1;
  const int64_t offset     = shift > 0 ? (int64_t(1) << shift) >> 1 : 0;
  // Results are clipped to [−2^maxLog2Range, 2^maxLog2Range − 1].
  const int64_t coeffMin   = -(int64_t(1) << p.maxLog2Range);
  const int64_t coeffMax   = (int64_t(1) << p.maxLog2Range) - 1;
  // Without scaling lists every position shares this factor.
  const int64_t flatFactor = int64_t(g_invQuantScales[p.sqrt2Scale ? 1 : 0][p.rem]) * multiplier;
  int           state      = 0;
  for (int i = last; i >= 0; i--)
  {
    const uint32_t pos   = scan[i].idx;
    const TCoeff   level = levels[pos];
    if (level != 0)
    {
      // States 2 and 3 use the odd quantiser, index 2·level − 1 with the level's sign, while
      // states 0 and 1 use 2·level. Example: level −3 gives index −5 in state 2 and −6 in state 0.
      const bool    odd    = state > 1;
      const int64_t index  = 2 * int64_t(level) - (odd ? (level > 0 ? 1 : -1) : 0);
      const int64_t factor = p.scalingList ? int64_t(factors[pos]) * multiplier : flatFactor;
      const int64_t value  = (factor * index + offset) >> rightShift;
      dst[pos]             = TCoeff(std::min(coeffMax, std::max(coeffMin, value)));
    }
    // The state advances after every position, zeros included, so this loop must visit positions
    // in the same reverse order as the encoder's walk.
    state = depQuantNextState(state, level);
  }
}

namespace DQIntern
{
namespace
{
// Rates use the scale of BinFracBits, so ONE_BIT is the cost of one bypass bin.
const int     SCALE_BITS     = 15;   // rates in 1/32768 bit
const int     ONE_BIT        = 1 << SCALE_BITS;
const int     RICE_MAX       = 32;
// START_COST marks a state not yet reached. It exceeds UNDECIDED_COST, so any cost built on it
// loses every comparison, while the room below 2^63 keeps the sums from overflowing.
const int64_t START_COST     = (int64_t(1) << 62) - 1;
const int64_t UNDECIDED_COST = (int64_t(1) << 61) - 1;
const int     MAX_COEFFS     = 32 * 32;   // positions beyond the top-left 32 x 32 take no part
const int     MAX_GROUPS     = MAX_COEFFS / 4;
// Log2 of sides 1 to 128 indexes the per-size tables.
const int     LOG2_SIDES     = 8;

// Cost of a Rice-coded remainder [Rice parameter][value], in whole bits.
const uint8_t RICE_BITS[4][RICE_MAX] = {
  { 1, 2, 3, 4, 5, 6, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 12, 12, 12, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14 },
  { 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 9, 9, 9, 9, 11, 11, 11, 11, 11, 11, 11, 11, 13, 13, 13, 13, 13, 13, 13, 13 },
  { 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 10, 10, 10, 10, 10, 10, 10, 10 },
  { 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7 }
};

// Converts a table entry to the rate unit. Callers clamp value to 31 beforehand.
int riceBits(int riceParam, int value) { return ONE_BIT * RICE_BITS[riceParam][value]; }
}   // namespace

// Checked entry point: out-of-range arguments raise an error instead of reading past the table.
int riceRemainderBits(int riceParam, int value)
{
  CHECK(riceParam < 0 || riceParam > 3 || value < 0 || value >= RICE_MAX, "Rice remainder out of range");
  return riceBits(riceParam, value);
}

// Where a position sits in its group, as the backward walk meets it.
enum ScanPosType
{
  SCAN_INSIDE_GROUP = 0,
  SCAN_GROUP_LAST   = 1,   // the last position of a group, met first in reverse scan
  SCAN_GROUP_FIRST  = 2    // the first position of a group, met last
};

// Neighbours of a position inside its own group. Each inPos is an offset within the group, and the
// entries are sorted by scan index.
struct NbInfoSbb
{
  uint8_t num;
  uint8_t inPos[5];
};

// Neighbours that lie in groups later in scan order. outPos holds scan offsets from the start of
// the position's group. maxDist is how far past this position an out-neighbour of any position up
// to it reaches.
struct NbInfoOut
{
  uint16_t maxDist;
  uint16_t num;
  uint16_t outPos[5];
};

// Precomputed facts of one scan position. The next fields describe position scanIdx − 1, which the
// reverse walk visits after this one, so a state can set its contexts as soon as it is updated.
struct ScanInfo
{
  int       sbbSize;
  int       numSbb;
  int       scanIdx;
  int       rasterPos;
  int       sbbPos;
  int       insidePos;
  bool      eosbb;
  // One of ScanPosType.
  int       spt;
  int       sigCtxOffsetNext;
  int       gtxCtxOffsetNext;
  int       nextInsidePos;
  NbInfoSbb nextNbInfoSbb;
  int       nextSbbRight;
  int       nextSbbBelow;
  int       posX;
  int       posY;
};

// What the trellis needs of one block size and channel type.
struct TUParameters
{
  ChannelType            chType;
  unsigned               width, height, numCoeff;
  unsigned               log2SbbWidth, log2SbbHeight, log2SbbSize, sbbSize, sbbMask;
  unsigned               widthInSbb, heightInSbb, numSbb;
  // Copies of the scans: the global tables are rebuilt whenever the tables
  // are initialised again, while these parameters live for the process.
  std::vector<ScanElement> sbbScan;
  std::vector<ScanElement> coeffScan;
  // These point into the copies above and into Rom's neighbour tables, which must outlive the
  // parameters.
  const ScanElement*     scanSbbId2SbbPos;
  const ScanElement*     scanId2BlkPos;
  const NbInfoSbb*       scanId2NbInfoSbb;
  const NbInfoOut*       scanId2NbInfoOut;
  std::vector<ScanInfo>  scanInfo;

  TUParameters(const NbInfoSbb* nbSbb, const NbInfoOut* nbOut, unsigned width, unsigned height, ChannelType chType);

private:
  void xSetScanInfo(ScanInfo& info, int scanIdx);
};

// Only the top-left 32 × 32 is coded, so numCoeff and the group counts use sides clipped to 32.
// coeffScan still keeps the full w × h scan.
TUParameters::TUParameters(const NbInfoSbb* nbSbb, const NbInfoOut* nbOut, unsigned w, unsigned h, ChannelType ch)
  : chType(ch), width(w), height(h), numCoeff(std::min(32u, w) * std::min(32u, h))
{
  const unsigned log2W = floorLog2(w), log2H = floorLog2(h);
  log2SbbWidth     = g_log2SbbSize[log2W][log2H][0];
  log2SbbHeight    = g_log2SbbSize[log2W][log2H][1];
  log2SbbSize      = log2SbbWidth + log2SbbHeight;
  sbbSize          = 1u << log2SbbSize;
  sbbMask          = sbbSize - 1;
  widthInSbb       = std::min(32u, w) >> log2SbbWidth;
  heightInSbb      = std::min(32u, h) >> log2SbbHeight;
  numSbb           = widthInSbb * heightInSbb;
  // Diagonal scan over the grid of groups, and the coefficient scan grouped into 4 × 4 groups.
  const ScanElement* groups =
    g_scanOrder[SCAN_UNGROUPED][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(widthInSbb)][gp_sizeIdxInfo->idxFrom(heightInSbb)];
  const ScanElement* coeffs =
    g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(w)][gp_sizeIdxInfo->idxFrom(h)];
  CHECK(groups == nullptr || coeffs == nullptr, "The scan tables are not initialised");
  sbbScan.assign(groups, groups + numSbb);
  coeffScan.assign(coeffs, coeffs + size_t(w) * h);
  scanSbbId2SbbPos = sbbScan.data();
  scanId2BlkPos    = coeffScan.data();
  scanId2NbInfoSbb = nbSbb;
  scanId2NbInfoOut = nbOut;
  scanInfo.resize(numCoeff);
  for (unsigned s = 0; s < numCoeff; s++)
  {
    xSetScanInfo(scanInfo[s], int(s));
  }
}

void TUParameters::xSetScanInfo(ScanInfo& info, int s)
{
  info.sbbSize   = int(sbbSize);
  info.numSbb    = int(numSbb);
  info.scanIdx   = s;
  info.rasterPos = int(scanId2BlkPos[s].idx);
  info.sbbPos    = int(scanSbbId2SbbPos[s >> log2SbbSize].idx);
  info.insidePos = s & int(sbbMask);
  info.eosbb     = info.insidePos == 0;
  info.posX      = scanId2BlkPos[s].x;
  info.posY      = scanId2BlkPos[s].y;
  info.spt       = SCAN_INSIDE_GROUP;
  // A group's last position counts as SCAN_GROUP_LAST except in the block's first group and at the
  // final coefficient. A first position counts as SCAN_GROUP_FIRST except at position 0 and in the
  // last group in scan order, so a skip of the whole group is never offered there.
  if (info.insidePos == int(sbbMask) && s > int(sbbSize) && s < int(numCoeff) - 1)
  {
    info.spt = SCAN_GROUP_LAST;
  }
  else if (info.eosbb && s > 0 && s < int(numCoeff - sbbSize))
  {
    info.spt = SCAN_GROUP_FIRST;
  }
  // Position 0 has no next position, so its next fields stay unset.
  if (s == 0)
  {
    return;
  }
  const ScanElement& prev = scanId2BlkPos[s - 1];
  // The context offsets of the next position depend on its diagonal x + y. Example for luma: at
  // (1, 2) d is 3, so the significance offset is 4 and the greater-than offset 6.
  const int          d    = prev.x + prev.y;
  if (chType == CHANNEL_TYPE_LUMA)
  {
    info.sigCtxOffsetNext = d < 2 ? 8 : d < 5 ? 4 : 0;
    info.gtxCtxOffsetNext = d == 0 ? 16 : d < 3 ? 11 : d < 10 ? 6 : 1;
  }
  else
  {
    info.sigCtxOffsetNext = d < 2 ? 4 : 0;
    info.gtxCtxOffsetNext = d == 0 ? 6 : 1;
  }
  info.nextInsidePos = (s - 1) & int(sbbMask);
  info.nextNbInfoSbb = scanId2NbInfoSbb[s - 1];
  info.nextSbbRight  = 0;
  info.nextSbbBelow  = 0;
  // When this position opens its group, the next position lies in the preceding group. Its right
  // and lower neighbour groups are recorded, with 0 meaning none. This is unambiguous because
  // group 0 can never be a right or lower neighbour.
  if (info.eosbb)
  {
    const int g     = int(scanSbbId2SbbPos[(s - 1) >> log2SbbSize].idx);
    const int wSbb  = int(widthInSbb);
    // Example: with 4 groups per row, group 5 has right neighbour 6, and lower neighbour 9 if a
    // row exists below it.
    info.nextSbbRight = g % wSbb < wSbb - 1 ? g + 1 : 0;
    info.nextSbbBelow = g / wSbb < int(heightInSbb) - 1 ? g + wSbb : 0;
  }
}

// The neighbour tables and block parameters of every size, built once for
// the process.
class Rom
{
public:
  ~Rom() { xUninitScanArrays(); }
  // Builds the tables on the first call only; the global scan tables must already be initialised.
  void init()
  {
    if (!m_initialised)
    {
      xInitScanArrays();
    }
  }
  // Looks up by log2 of the sides. Sizes below 4 coefficients have no entry and raise an error.
  const TUParameters& tuPars(unsigned width, unsigned height, ChannelType ch) const
  {
    const TUParameters* p = m_tuPars[floorLog2(width)][floorLog2(height)][ch].get();
    CHECK(p == nullptr, "No trellis parameters for a " << width << "x" << height << " block");
    return *p;
  }

private:
  void xInitScanArrays();
  void xUninitScanArrays();

  bool                           m_initialised = false;
  // Neighbour tables per size, indexed [log2 width][log2 height][scan position]. The TUParameters
  // keep pointers into them.
  std::vector<NbInfoSbb>         m_nbSbb[LOG2_SIDES][LOG2_SIDES];
  std::vector<NbInfoOut>         m_nbOut[LOG2_SIDES][LOG2_SIDES];
  std::unique_ptr<TUParameters>  m_tuPars[LOG2_SIDES][LOG2_SIDES][MAX_NUM_CHANNEL_TYPE];
};

// One set of tables for the process, shared by every encoder-side DepQuant.
Rom g_rom;

void Rom::xInitScanArrays()
{
  for (unsigned a = 0; a < unsigned(LOG2_SIDES); a++)
  {
    for (unsigned b = 0; b < unsigned(LOG2_SIDES); b++)
    {
      // Blocks of fewer than four coefficients get no tables.
      if (a + b < 2)
      {
        continue;
      }
      const unsigned     w = 1u << a, h = 1u << b;
      const unsigned     wn = std::min(32u, w), hn = std::min(32u, h);
      const unsigned     numCoeff  = wn * hn;
      const unsigned     groupSize = 1u << (g_log2SbbSize[a][b][0] + g_log2SbbSize[a][b][1]);
      const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(w)][gp_sizeIdxInfo->idxFrom(h)];
      CHECK(scan == nullptr, "The scan tables are not initialised");
      // Inverse of the scan, from raster index to scan index, filled for the coded positions only.
      std::vector<int>   raster2id(size_t(w) * h, 0);
      for (unsigned s = 0; s < numCoeff; s++)
      {
        raster2id[scan[s].idx] = int(s);
      }
      std::vector<NbInfoSbb>& nbSbb = m_nbSbb[a][b];
      std::vector<NbInfoOut>& nbOut = m_nbOut[a][b];
      nbSbb.assign(numCoeff, NbInfoSbb{});
      nbOut.assign(numCoeff, NbInfoOut{});
      for (unsigned s = 0; s < numCoeff; s++)
      {
        const unsigned x = scan[s].x, y = scan[s].y;
        const int      begSbb = int(s - (s & (groupSize - 1)));
        int            nb[5];
        int            count = 0;
        // The template holds two positions to the right, one diagonal and two below. Each is kept
        // only inside the coded top-left region.
        auto           add   = [&](bool inside, unsigned nx, unsigned ny) {
          if (inside)
          {
            nb[count++] = raster2id[ny * w + nx];
          }
        };
        add(x + 1 < wn, x + 1, y);
        add(x + 2 < wn, x + 2, y);
        add(x + 1 < wn && y + 1 < hn, x + 1, y + 1);
        add(y + 1 < hn, x, y + 1);
        add(y + 2 < hn, x, y + 2);
        // At most five entries: an insertion sort.
        for (int i = 1; i < count; i++)
        {
          for (int j = i; j > 0 && nb[j - 1] > nb[j]; j--)
          {
            std::swap(nb[j - 1], nb[j]);
          }
        }
        NbInfoSbb& in  = nbSbb[s];
        NbInfoOut& out = nbOut[s];
        // Neighbours still in this group go to inPos, relative to the group start. Neighbours in
        // later groups go to outPos, for now as absolute scan indices.
        for (int k = 0; k < count; k++)
        {
          if (nb[k] < begSbb + int(groupSize))
          {
            in.inPos[in.num++] = uint8_t(nb[k] - begSbb);
          }
          else
          {
            out.outPos[out.num++] = uint16_t(nb[k]);
          }
        }
        // On this first pass maxDist is a running maximum of out-neighbour scan indices over
        // positions 0 to s.
        out.maxDist = s == 0 ? 0 : nbOut[s - 1].maxDist;
        for (int k = 0; k < out.num; k++)
        {
          out.maxDist = std::max(out.maxDist, out.outPos[k]);
        }
      }
      // Second pass: outPos becomes relative to the group start, which CommonCtx::update relies on
      // when it reads levels from a group's base, and maxDist becomes a distance past s. Example:
      // a running maximum of 40 at s = 30 gives 10; a maximum below s gives 0.
      for (unsigned s = 0; s < numCoeff; s++)
      {
        NbInfoOut& out    = nbOut[s];
        const int  begSbb = int(s - (s & (groupSize - 1)));
        for (int k = 0; k < out.num; k++)
        {
          CHECK(begSbb > out.outPos[k], "Position must be past sub block begin");
          out.outPos[k] = uint16_t(out.outPos[k] - begSbb);
        }
        out.maxDist = uint16_t(std::max(0, int(out.maxDist) - int(s)));
      }
      for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
      {
        // The parameters keep pointers into nbSbb and nbOut, so these vectors must not change
        // afterwards.
        m_tuPars[a][b][ch] = std::make_unique<TUParameters>(nbSbb.data(), nbOut.data(), w, h, ChannelType(ch));
      }
    }
  }
  m_initialised = true;
}

// Drops the parameters before clearing the vectors they point into.
void Rom::xUninitScanArrays()
{
  for (unsigned a = 0; a < unsigned(LOG2_SIDES); a++)
  {
    for (unsigned b = 0; b < unsigned(LOG2_SIDES); b++)
    {
      m_tuPars[a][b][0].reset();
      m_tuPars[a][b][1].reset();
      m_nbSbb[a][b].clear();
      m_nbOut[a][b].clear();
    }
  }
  m_initialised = false;
}

// Costs of the levels 0 to 5 of one greater-than context (1 to 5 include
// the sign bin).
struct CoeffFracBits
{
  int32_t bits[6];
};

// Bin costs of one block, copied from the context models before the walk, so the states read plain
// arrays instead of the models.
class RateEstimator
{
public:
  void initCtx(const TUParameters& tuPars, const TransformUnit& tu, ComponentID compID, const FracBitsAccess& bits);

  // Cost of coding the last position at this scan index: the sum of its x and y parts. The x part
  // also carries the cbf cost difference.
  int32_t              lastOffset(int scanIdx) const
  {
    const ScanElement& e = m_scanId2Pos[scanIdx];
    return m_lastBitsX[e.x] + m_lastBitsY[e.y];
  }
  const BinFracBits*   sigSbbFracBits() const { return m_sigSbbFracBits; }
  const BinFracBits*   sigFlagBits(int row) const { return m_sigFracBits[row]; }
  const CoeffFracBits* gtxFracBits() const { return m_gtxFracBits; }

private:
  void xSetSigSbbFracBits(ChannelType ch, const FracBitsAccess& bits);
  void xSetSigFlagBits(ChannelType ch, const FracBitsAccess& bits);
  void xSetGtxFlagBits(ChannelType ch, const FracBitsAccess& bits);
  void xSetLastCoeffOffset(const TransformUnit& tu, ComponentID compID, const FracBitsAccess& bits);

  const ScanElement* m_scanId2Pos = nullptr;
  int32_t            m_lastBitsX[64] = {};
  int32_t            m_lastBitsY[64] = {};
  BinFracBits        m_sigSbbFracBits[2] = {};
  // Significance costs as [row][context]. States 0 and 1 share row 0; states 2 and 3 use rows 1
  // and 2.
  BinFracBits        m_sigFracBits[3][12] = {};
  // Level costs per greater-than context: 21 for luma, 11 for chroma.
  CoeffFracBits      m_gtxFracBits[21] = {};
};

void RateEstimator::initCtx(const TUParameters& tuPars, const TransformUnit& tu, ComponentID compID,
                            const FracBitsAccess& bits)
{
  m_scanId2Pos = tuPars.scanId2BlkPos;
  xSetSigSbbFracBits(tuPars.chType, bits);
  xSetSigFlagBits(tuPars.chType, bits);
  xSetGtxFlagBits(tuPars.chType, bits);
  xSetLastCoeffOffset(tu, compID, bits);
}

void RateEstimator::xSetSigSbbFracBits(ChannelType ch, const FracBitsAccess& bits)
{
  for (uint16_t k = 0; k < 2; k++)
  {
    m_sigSbbFracBits[k] = bits.getFracBitsArray(ContextSetCfg::SigCoeffGroup[ch](k));
  }
}

void RateEstimator::xSetSigFlagBits(ChannelType ch, const FracBitsAccess& bits)
{
  // SigFlag interleaves the channel types (luma, chroma, luma, …), so row k reads set ch + 2k.
  const uint16_t count = ch == CHANNEL_TYPE_LUMA ? 12 : 8;
  for (int k = 0; k < 3; k++)
  {
    for (uint16_t i = 0; i < count; i++)
    {
      m_sigFracBits[k][i] = bits.getFracBitsArray(ContextSetCfg::SigFlag[ch + 2 * k](i));
    }
  }
}

void RateEstimator::xSetGtxFlagBits(ChannelType ch, const FracBitsAccess& bits)
{
  const uint16_t count = ch == CHANNEL_TYPE_LUMA ? 21 : 11;
  for (uint16_t i = 0; i < count; i++)
  {
    const BinFracBits p = bits.getFracBitsArray(ContextSetCfg::ParFlag[ch](i));
    const BinFracBits a = bits.getFracBitsArray(ContextSetCfg::GtxFlag[ch + 2](i));
    const BinFracBits b = bits.getFracBitsArray(ContextSetCfg::GtxFlag[ch](i));
    int32_t*          c = m_gtxFracBits[i].bits;
    // Level 1 ends with a 0 bin on a. Levels 2 to 5 take a's 1 bin, then p for parity and b for
    // whether the level reaches 4: 2 = p0 b0, 3 = p1 b0, 4 = p0 b1, 5 = p1 b1. Every nonzero level
    // adds a sign bit; significance is costed separately.
    const int32_t     a1 = int32_t(a.intBits[1]);
    c[0] = 0;
    c[1] = int32_t(a.intBits[0]) + ONE_BIT;
    c[2] = a1 + int32_t(p.intBits[0] + b.intBits[0]) + ONE_BIT;
    c[3] = a1 + int32_t(p.intBits[1] + b.intBits[0]) + ONE_BIT;
    c[4] = a1 + int32_t(p.intBits[0] + b.intBits[1]) + ONE_BIT;
    c[5] = a1 + int32_t(p.intBits[1] + b.intBits[1]) + ONE_BIT;
  }
}

void RateEstimator::xSetLastCoeffOffset(const TransformUnit& tu, ComponentID compID, const FracBitsAccess& bits)
{
  const CodingUnit& cu = *tu.cu;
  BinFracBits       cbf;
  int32_t           cbfDeltaBits = 0;
  bool              inferred     = false;
  // The cbf enters as the cost of 1 minus the cost of 0, since the walk measures every path
  // against an all-zero block coded with cbf 0. Inter luma at depth 0 uses the root cbf context.
  if (isLuma(compID) && !CU::isIntra(cu) && tu.depth == 0)
  {
    cbf = bits.getFracBitsArray(ContextSetCfg::QtRootCbf(0));
  }
  else if (isLuma(compID) && cu.ispMode != 0)
  {
    // For ISP, the last part's luma cbf is not coded when no earlier part in the unit had one, so
    // its cost difference stays 0.
    inferred = CU::isISPLast(cu, tu.blocks[COMPONENT_Y], compID);
    for (const TransformUnit* other = cu.firstTU; inferred && other != nullptr && other != &tu; other = other->next)
    {
      inferred = !TU::getCbfAtDepth(*other, COMPONENT_Y, tu.depth);
    }
    const bool prevCbf = TU::getPrevTuCbfAtDepth(tu, compID, tu.depth);
    cbf = bits.getFracBitsArray(ContextSetCfg::QtCbf[0](uint16_t(DeriveCtx::CtxQtCbf(compID, prevCbf, 1))));
  }
  else
  {
    // Only Cr looks at the Cb flag (and 4:0:0 blocks have none).
    const bool prevCbf = compID == COMPONENT_Cr && TU::getCbf(tu, COMPONENT_Cb);
    cbf = bits.getFracBitsArray(ContextSetCfg::QtCbf[compID](uint16_t(DeriveCtx::CtxQtCbf(compID, prevCbf, 0))));
  }
  if (!inferred)
  {
    cbfDeltaBits = int32_t(cbf.intBits[1]) - int32_t(cbf.intBits[0]);
  }

  // cbfDeltaBits goes into the x costs only, so it is counted once per block.
  const CoeffCodingContext cctx(tu, compID, false, false);
  // For prefix group g the cost is the 1 bins of all groups below g, a closing 0 unless g is the
  // largest group, and for g > 3 a suffix of (g >> 1) − 1 bits. Example: g = 5 adds 1 suffix bit
  // and g = 6 adds 2. Each coordinate then takes its group's cost.
  auto fill = [&](int32_t* dst, unsigned size, const CtxSet& set, unsigned offset, unsigned shift, int32_t delta) {
    const unsigned maxGroup = g_uiGroupIdx[std::min(size, 32u) - 1];
    int32_t        cost[16] = {};
    int32_t        sum      = delta;
    for (unsigned g = 0; g <= maxGroup; g++)
    {
      cost[g] = sum;
      if (g < maxGroup)
      {
        // Group g reads context offset + (g >> shift).
        const BinFracBits f = bits.getFracBitsArray(set(uint16_t(offset + (g >> shift))));
        cost[g] += int32_t(f.intBits[0]);
        sum += int32_t(f.intBits[1]);
      }
      if (g > 3)
      {
        cost[g] += ((int32_t(g) >> 1) - 1) * ONE_BIT;
      }
    }
    for (unsigned p = 0; p < std::min(size, 32u); p++)
    {
      dst[p] = cost[g_uiGroupIdx[p]];
    }
  };
  fill(m_lastBitsX, cctx.m_width, cctx.m_lastXCtxSet, cctx.m_lastCtxOffsetX, cctx.m_lastCtxShiftX, cbfDeltaBits);
  fill(m_lastBitsY, cctx.m_height, cctx.m_lastYCtxSet, cctx.m_lastCtxOffsetY, cctx.m_lastCtxShiftY, 0);
}

// Distortion and candidates of one position: the change of the cost
// against level 0, at scale 1/32768 bit.
struct PQData
{
  TCoeff  absLevel;
  int64_t deltaDist;
};

struct Decision
{
  int64_t rdCost;
  TCoeff  absLevel;
  int     prevId;
};

// The quantiser of the trellis: the shift, offsets and distortion factors of
// one block, and its reconstruction.
class Quantizer
{
public:
  void dequantBlock(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, CoeffBuf& dst,
                    bool enableScalingLists, const int* factors) const;
  void initQuantBlock(const TransformUnit& tu, ComponentID compID, const QpParam& cQP, double lambda, int factor);
  // The four candidates i0..i0+3 of a coefficient, in slots by index & 3.
  void preQuantCoeff(TCoeff absCoeff, PQData* pqData, int factor) const
  {
    // Because QAdd is −1.5·2^QShift, raw is floor(scaled / 2^QShift − 1.5); the four candidates
    // start there, clipped to 1..maxQIdx. Example: a ratio of 4.7 gives raw 3 and candidates 3 to
    // 6 in slots 3, 0, 1, 2, with levels 2, 2, 3, 3. Even indices (slots 0, 2) serve states 0 and
    // 1, odd ones states 2 and 3.
    const int64_t scaled = int64_t(absCoeff) * factor;
    const int64_t raw    = (scaled + m_QAdd) >> m_QShift;
    int64_t       qIdx   = std::max<int64_t>(1, std::min<int64_t>(m_maxQIdx, raw));
    // add stays equal to qIdx·DistStepAdd − scaled·DistOrgFact as qIdx steps. Each deltaDist is
    // therefore a rounded (add·qIdx) >> DistShift, a quadratic in qIdx taken against a zero level.
    int64_t       add    = qIdx * m_DistStepAdd - scaled * m_DistOrgFact;
    for (int i = 0; i < 4; i++, qIdx++, add += m_DistStepAdd)
    {
      PQData& pq   = pqData[qIdx & 3];
      pq.deltaDist = (add * qIdx + m_DistAdd) >> m_DistShift;
      pq.absLevel  = TCoeff((qIdx + 1) >> 1);
    }
  }
  int quantScale() const { return m_QScale; }
  int lastThreshold() const { return m_thresLast; }

private:
  int     m_QShift      = 0;
  int64_t m_QAdd        = 0;
  int     m_QScale      = 0;
  int64_t m_maxQIdx     = 0;
  int     m_thresLast   = 0;
  int     m_DistShift   = 0;
  int64_t m_DistAdd     = 0;
  int64_t m_DistStepAdd = 0;
  int64_t m_DistOrgFact = 0;
};

void Quantizer::dequantBlock(const TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, CoeffBuf& dst,
                             bool enableScalingLists, const int* factors) const
{
  const TrBlockInfo b(tu, compID);
  b.checkDense(dst);
  const ScanElement* scan =
    g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(b.width)][gp_sizeIdxInfo->idxFrom(b.height)];
  // The machine's quantisers sit half a step apart, so the level scale is
  // that of the next QP.
  const int    qp = cQP.qp[b.transformSkip ? 1 : 0] + 1;
  DequantParam p;
  p.maxLog2Range   = b.maxLog2Range;
  p.transformShift = b.extPrecision && tu.mtsIdx == 1 ? std::max(0, b.trShift) : b.trShift;
  p.per            = qp / 6;
  p.rem            = qp % 6;
  p.scalingList    = enableScalingLists;
  p.sqrt2Scale     = TU::needsSqrt2Scale(tu, compID);
  dequantDependent(tu.getCoeffs(compID).buf, dst.buf, b.width, b.height, scan, p, factors);
}

void Quantizer::initQuantBlock(const TransformUnit& tu, ComponentID compID, const QpParam& cQP, double lambda,
                               int factor)
{
  CHECK(!(lambda > 0.0), "Lambda must be greater than 0");
  const TrBlockInfo b(tu, compID);
  const int         qpDQ  = cQP.qp[b.transformSkip ? 1 : 0] + 1;
  const int         per   = qpDQ / 6;
  const int         rem   = qpDQ - 6 * per;
  const int         t0    = b.trShift;
  const int         t     = b.extPrecision && tu.mtsIdx == 1 ? std::max(0, t0) : t0;
  const int         s     = TU::needsSqrt2Scale(tu, compID) ? 1 : 0;
  const int         tq    = t - s;
  // QShift maps absCoeff·scale into quantiser index units. The check keeps it within 1..40, so the
  // 64-bit products hold.
  m_QShift                = 13 + per + tq;
  CHECK(m_QShift < 1 || m_QShift > 40, "Quantisation shift out of range");
  m_QAdd      = -((int64_t(3) << m_QShift) >> 1);
  m_QScale    = g_quantScales[s][rem];
  // With n the smaller of maxLog2Range + 1 and 32 − per − tq, this clamp keeps the largest
  // candidate, qIdx + 3, below 2^(n−1).
  m_maxQIdx   = (int64_t(1) << (std::min(b.maxLog2Range + 1, 32 - per - tq) - 1)) - 4;
  // quant divides this by 4·f, giving 2^QShift / f: a coefficient is worth searching only when
  // absCoeff·f exceeds one index step.
  m_thresLast = int(int64_t(4) << m_QShift);
  // factor −1 selects the flat scale. With scaling lists, quant passes each position's factor and
  // calls this once per coefficient.
  const double q         = double(factor == -1 ? m_QScale : factor);
  const int    nomDShift = SCALE_BITS - 2 * t0 + m_QShift + s;
  const double qq        = q * q * lambda;
  // f = 2^nomDShift / (q²·λ), formed with ldexp so that both signs of nomDShift work.
  const double f         = nomDShift >= 0 ? std::ldexp(1.0, nomDShift) / qq : 1.0 / (std::ldexp(1.0, -nomDShift) * qq);
  const int64_t fqq      = int64_t(f * q * q);
  const int     l2       = int(std::ceil(std::log2(double(fqq + 1))));
  // DistShift is as large as 62 bits allow, given l2 bits for f·q² and the coefficient range, so
  // the products in preQuantCoeff stay inside 64 bits.
  m_DistShift            = 62 + m_QShift - 2 * b.maxLog2Range - l2;
  // A lambda far below any an encoder uses leaves no room for the scale.
  CHECK(m_DistShift < 1 || m_DistShift > 62, "Lambda out of the range of the distortion scale");
  m_DistAdd     = (int64_t(1) << m_DistShift) >> 1;
  m_DistStepAdd = int64_t(std::ldexp(f, m_DistShift + m_QShift) + 0.5);
  m_DistOrgFact = int64_t(std::ldexp(f, m_DistShift + 1) + 0.5);
}

// The group contexts the states share: per state, the flags of the groups
// and the levels of the block, in two halves swapped at each group start.
class CommonCtx
{
public:
  struct SbbCtx
  {
    uint8_t* sbbFlags;
    uint8_t* levels;
  };

  // Eight slots, each large enough for the group flags and levels of the largest coded block.
  CommonCtx() : m_memory(size_t(8) * (MAX_GROUPS + MAX_COEFFS)) {}

  // Lays the slots out for this block. Slots 0–3 and 4–7 belong to states 0–3; one half holds the
  // current group, the other the previous one.
  void reset(const TUParameters& tuPars, const RateEstimator& rate)
  {
    m_nbInfo         = tuPars.scanId2NbInfoOut;
    m_sbbFlagBits[0] = rate.sigSbbFracBits()[0];
    m_sbbFlagBits[1] = rate.sigSbbFracBits()[1];
    const size_t chunk = tuPars.numSbb + tuPars.numCoeff;
    for (size_t k = 0; k < 8; k++)
    {
      m_allSbbCtx[k].sbbFlags = m_memory.data() + k * chunk;
      m_allSbbCtx[k].levels   = m_allSbbCtx[k].sbbFlags + tuPars.numSbb;
    }
    m_currSbbCtx = m_allSbbCtx;
    m_prevSbbCtx = m_allSbbCtx + 4;
  }
  // Called when a group closes, so the slots just written become the reference for the states
  // leaving that group.
  void swap() { std::swap(m_currSbbCtx, m_prevSbbCtx); }
  void update(const ScanInfo& scanInfo, const class State* prevState, class State& currState);

private:
  std::vector<uint8_t> m_memory;
  SbbCtx               m_allSbbCtx[8] = {};
  SbbCtx*              m_currSbbCtx   = m_allSbbCtx;
  SbbCtx*              m_prevSbbCtx   = m_allSbbCtx + 4;
  const NbInfoOut*     m_nbInfo       = nullptr;
  BinFracBits          m_sbbFlagBits[2] = {};
};

// One of the four states at the current scan position: its accumulated cost and the context state
// its next decision depends on. m_stateId is its fixed place in the state machine.
class State
{
public:
  // States 0 and 1 share row 0 of the significance costs and of the Rice-zero table; states 2 and
  // 3 use rows 1 and 2.
  State(const RateEstimator& rate, CommonCtx& common, int stateId)
    : m_stateId(int8_t(stateId))
    , m_sigFracBitsArray(rate.sigFlagBits(std::max(stateId - 1, 0)))
    , m_gtxFracBitsArray(rate.gtxFracBits())
    , m_goRiceZeroRow(g_auiGoRicePosCoeff0[std::max(stateId - 1, 0)])
    , m_commonCtx(common)
  {
  }

  // Called once per block. Costs start at START_COST, so unreached states lose every comparison.
  void init(int effWidth, int effHeight)
  {
    m_rdCost        = START_COST;
    m_numSigSbb     = 0;
    m_remRegBins    = 4;
    m_refSbbCtxId   = -1;
    m_sigFracBits   = m_sigFracBitsArray[0];
    m_coeffFracBits = m_gtxFracBitsArray[0];
    m_goRicePar     = 0;
    m_goRiceZero    = 0;
    m_effWidth      = std::min(32, effWidth);
    m_effHeight     = std::min(32, effHeight);
  }

  // Offers this state's two successors: candidate A or a zero go to decA, candidate B to decB.
  // xDecide pairs the arguments so each transition lands in its target state. With four or more
  // regular bins left, levels cost context-coded flags; otherwise they cost Rice bins plus a sign
  // bit.
  void checkRdCosts(int spt, const PQData& pqA, const PQData& pqB, Decision& decA, Decision& decB) const
  {
    int64_t costA = m_rdCost + pqA.deltaDist;
    int64_t costB = m_rdCost + pqB.deltaDist;
    int64_t costZ = m_rdCost;
    if (m_remRegBins >= 4)
    {
      costA += xLevelBits(pqA.absLevel);
      costB += xLevelBits(pqB.absLevel);
      // The significance flag is coded inside a group, and at a group's first position once the
      // group already has a significant level.
      if (spt == SCAN_INSIDE_GROUP || (spt == SCAN_GROUP_FIRST && m_numSigSbb != 0))
      {
        costA += m_sigFracBits.intBits[1];
        costB += m_sigFracBits.intBits[1];
        costZ += m_sigFracBits.intBits[0];
      }
      else if (spt == SCAN_GROUP_LAST)
      {
        costA += m_sbbFracBits.intBits[1] + m_sigFracBits.intBits[1];
        costB += m_sbbFracBits.intBits[1] + m_sigFracBits.intBits[1];
        costZ += m_sbbFracBits.intBits[1] + m_sigFracBits.intBits[0];
      }
      else
      {
        costZ = decA.rdCost;
      }
    }
    else
    {
      // Rice-only mode: xRiceOnly maps a level to its remainder, and zero is coded as goRiceZero.
      costA += ONE_BIT + xRiceOnly(pqA.absLevel);
      costB += ONE_BIT + xRiceOnly(pqB.absLevel);
      costZ += riceBits(m_goRicePar, m_goRiceZero);
    }
    if (costA < decA.rdCost)
    {
      decA = { costA, pqA.absLevel, m_stateId };
    }
    if (costZ < decA.rdCost)
    {
      decA = { costZ, 0, m_stateId };
    }
    if (costB < decB.rdCost)
    {
      decB = { costB, pqB.absLevel, m_stateId };
    }
  }

  // The block may start here as its last significant position. There is no earlier cost, only the
  // last-position cost and the level bits, and prevId −1 ends the traceback.
  void checkRdCostStart(int32_t lastOffset, const PQData& pq, Decision& dec) const
  {
    const int64_t cost = pq.deltaDist + lastOffset + xLevelBits(pq.absLevel);
    if (cost < dec.rdCost)
    {
      dec = { cost, pq.absLevel, -1 };
    }
  }

  // Skips the whole group from a skip state with a group flag of 0. Slot 4 + stateId chains the
  // traceback through the group's zero positions.
  void checkRdCostSkipSbb(Decision& dec) const
  {
    const int64_t cost = m_rdCost + m_sbbFracBits.intBits[0];
    if (cost < dec.rdCost)
    {
      dec = { cost, 0, 4 + m_stateId };
    }
  }

  // In the zeroed-out region the skip is forced, without comparison.
  void checkRdCostSkipSbbZeroOut(Decision& dec) const
  {
    dec = { m_rdCost + m_sbbFracBits.intBits[0], 0, 4 + m_stateId };
  }

  void updateInsideGroup(const ScanInfo& scanInfo, const State* prevStates, const Decision& decision);
  void updateStateEOS(const ScanInfo& scanInfo, const State* prevStates, const State* skipStates,
                      const Decision& decision);

  int64_t rdCost() const { return m_rdCost; }

private:
  friend class CommonCtx;

  // Levels of 4 and more take bits[4] or bits[5] by parity, plus a Rice remainder of (absLevel −
  // 4) >> 1 clamped to 31. Example: 7 gives bits[5] + rice(1); 8 gives bits[4] + rice(2).
  int64_t xLevelBits(TCoeff absLevel) const
  {
    if (absLevel < 4)
    {
      return m_coeffFracBits.bits[absLevel];
    }
    const TCoeff value = (absLevel - 4) >> 1;
    return m_coeffFracBits.bits[absLevel - (value << 1)] + riceBits(m_goRicePar, std::min(value, RICE_MAX - 1));
  }
  // Levels up to goRiceZero are coded as absLevel − 1, higher ones as absLevel, so goRiceZero
  // itself stands for zero. Example with goRiceZero 2: level 1 → 0, 2 → 1, zero → 2, 3 → 3.
  int64_t xRiceOnly(TCoeff absLevel) const
  {
    const TCoeff value = absLevel <= m_goRiceZero ? absLevel - 1 : std::min(absLevel, RICE_MAX - 1);
    return riceBits(m_goRicePar, value);
  }
  // Regular-bin budget of a block: 1.75 per coefficient of the effective area, so 16 × 16 gives
  // 448.
  int xStartBins() const { return (m_effWidth * m_effHeight * 28) >> 4; }
  // Significance context is offset + min((sumAbs1 + 1) >> 1, 3); greater-than context is offset +
  // min(sumAbs1 − sumNum, 4). Example: sumAbs1 5 and sumNum 2 at a luma position with d < 2 give
  // contexts 11 and 19.
  void xSetCtxFromTemplate(const ScanInfo& scanInfo, int sumAbs1, int sumNum)
  {
    m_sigFracBits   = m_sigFracBitsArray[scanInfo.sigCtxOffsetNext + std::min((sumAbs1 + 1) >> 1, 3)];
    m_coeffFracBits = m_gtxFracBitsArray[scanInfo.gtxCtxOffsetNext + std::min(sumAbs1 - sumNum, 4)];
  }

  int64_t              m_rdCost = START_COST;
  // Levels of the current group by position within the group, clipped to 255.
  uint8_t              m_absLevels[16] = {};
  // Per position in the group, the neighbourhood from later groups is packed as sumNum in bits
  // 0–2, sumAbs1 in bits 3–7 and sumAbs capped at 127 from bit 8. Example: neighbours 1 and 6 give
  // 2 + (5 << 3) + (7 << 8) = 1834.
  uint16_t             m_ctxInit[16] = {};
  int8_t               m_numSigSbb = 0;
  // Regular bins left in the block's budget. Below 4, the state has switched to Rice-only coding.
  int32_t              m_remRegBins = 4;
  // Slot in CommonCtx that holds the levels this state's path left in earlier groups, or −1 when
  // there is none.
  int8_t               m_refSbbCtxId = -1;
  BinFracBits          m_sbbFracBits = { { 0, 0 } };
  BinFracBits          m_sigFracBits = { { 0, 0 } };
  CoeffFracBits        m_coeffFracBits = {};
  int8_t               m_goRicePar = 0;
  int8_t               m_goRiceZero = 0;
  const int8_t         m_stateId;
  const BinFracBits*   m_sigFracBitsArray;
  const CoeffFracBits* m_gtxFracBitsArray;
  const int*           m_goRiceZeroRow;
  CommonCtx&           m_commonCtx;
  int                  m_effWidth = 0;
  int                  m_effHeight = 0;
};

// Takes over the path chosen by decision. prevId −2 keeps only the undecided cost, 0–3 copies the
// predecessor's group state, and −1 starts the block at this position.
void State::updateInsideGroup(const ScanInfo& scanInfo, const State* prevStates, const Decision& decision)
{
  m_rdCost = decision.rdCost;
  if (decision.prevId <= -2)
  {
    return;
  }
  const int binsOfLevel = std::min<TCoeff>(decision.absLevel, 3);
  if (decision.prevId >= 0)
  {
    const State& prev = prevStates[decision.prevId];
    m_numSigSbb       = int8_t(prev.m_numSigSbb + (decision.absLevel != 0 ? 1 : 0));
    m_refSbbCtxId     = prev.m_refSbbCtxId;
    m_sbbFracBits     = prev.m_sbbFracBits;
    // One bin is spent on significance, and up to three on the level while still in regular mode.
    m_remRegBins      = prev.m_remRegBins - 1;
    m_goRicePar       = prev.m_goRicePar;
    if (m_remRegBins >= 4)
    {
      m_remRegBins -= binsOfLevel;
    }
    std::memcpy(m_absLevels, prev.m_absLevels, sizeof(m_absLevels));
    std::memcpy(m_ctxInit, prev.m_ctxInit, sizeof(m_ctxInit));
  }
  else
  {
    m_numSigSbb   = 1;
    m_refSbbCtxId = -1;
    m_remRegBins  = xStartBins() - binsOfLevel;
    std::memset(m_absLevels, 0, sizeof(m_absLevels));
    std::memset(m_ctxInit, 0, sizeof(m_ctxInit));
  }
  m_absLevels[scanInfo.insidePos] = uint8_t(std::min<TCoeff>(255, decision.absLevel));

  // Prepares the contexts of the next position. Neighbours in later groups come packed from
  // m_ctxInit; those inside this group are added from m_absLevels.
  const uint16_t t0     = m_ctxInit[scanInfo.nextInsidePos];
  int            sumAbs = t0 >> 8;
  for (int k = 0; k < scanInfo.nextNbInfoSbb.num; k++)
  {
    sumAbs += m_absLevels[scanInfo.nextNbInfoSbb.inPos[k]];
  }
  if (m_remRegBins >= 4)
  {
    // sumAbs1 counts each neighbour as at most 4 or 5 by parity; sumNum counts the nonzero
    // neighbours.
    int sumAbs1 = (t0 >> 3) & 31;
    int sumNum  = t0 & 7;
    for (int k = 0; k < scanInfo.nextNbInfoSbb.num; k++)
    {
      const int v = m_absLevels[scanInfo.nextNbInfoSbb.inPos[k]];
      sumAbs1 += std::min(4 + (v & 1), v);
      sumNum += v != 0 ? 1 : 0;
    }
    xSetCtxFromTemplate(scanInfo, sumAbs1, sumNum);
    m_goRicePar = int8_t(g_auiGoRiceParsCoeff[std::min(31, std::max(0, sumAbs - 20))]);
  }
  else
  {
    // Rice-only mode: sumAbs clipped to 31 selects both the Rice parameter and, from this state's
    // row, the remainder that stands for zero.
    sumAbs       = std::min(31, sumAbs);
    m_goRicePar  = int8_t(g_auiGoRiceParsCoeff[sumAbs]);
    m_goRiceZero = int8_t(m_goRiceZeroRow[sumAbs]);
  }
}

// Works like updateInsideGroup, but at a group's first position, which closes the group. prevId
// 4–7 takes a skipped group from the skip states; CommonCtx::update then stores the group and
// prepares the next one.
void State::updateStateEOS(const ScanInfo& scanInfo, const State* prevStates, const State* skipStates,
                           const Decision& decision)
{
  m_rdCost = decision.rdCost;
  if (decision.prevId <= -2)
  {
    return;
  }
  const State* prev = nullptr;
  if (decision.prevId >= 4)
  {
    CHECK(decision.absLevel != 0, "cannot happen");
    prev        = skipStates + (decision.prevId - 4);
    m_numSigSbb = 0;
    std::memset(m_absLevels, 0, sizeof(m_absLevels));
  }
  else if (decision.prevId >= 0)
  {
    prev        = prevStates + decision.prevId;
    m_numSigSbb = int8_t(prev->m_numSigSbb + (decision.absLevel != 0 ? 1 : 0));
    std::memcpy(m_absLevels, prev->m_absLevels, sizeof(m_absLevels));
  }
  else
  {
    m_numSigSbb = 1;
    std::memset(m_absLevels, 0, sizeof(m_absLevels));
  }
  m_absLevels[scanInfo.insidePos] = uint8_t(std::min<TCoeff>(255, decision.absLevel));
  m_commonCtx.update(scanInfo, prev, *this);
  const uint16_t t0 = m_ctxInit[scanInfo.nextInsidePos];
  // The next position opens a new group, so only the packed neighbourhood from later groups
  // counts.
  xSetCtxFromTemplate(scanInfo, (t0 >> 3) & 31, t0 & 7);
}

void CommonCtx::update(const ScanInfo& scanInfo, const State* prevState, State& currState)
{
  uint8_t*     sbbFlags = m_currSbbCtx[currState.m_stateId].sbbFlags;
  uint8_t*     levels   = m_currSbbCtx[currState.m_stateId].levels;
  // Only the levels that earlier positions can still reach are copied: the maxDist of the position
  // before this group bounds how far past the group's start any out-neighbour lies.
  const size_t copySize = m_nbInfo[scanInfo.scanIdx - 1].maxDist;
  // Inherits the group flags and levels of the predecessor's path, or starts from zeros when there
  // is no reference.
  if (prevState != nullptr && prevState->m_refSbbCtxId >= 0)
  {
    const SbbCtx& ref = m_prevSbbCtx[prevState->m_refSbbCtxId];
    std::memcpy(sbbFlags, ref.sbbFlags, size_t(scanInfo.numSbb));
    std::memcpy(levels + scanInfo.scanIdx, ref.levels + scanInfo.scanIdx, copySize);
  }
  else
  {
    std::memset(sbbFlags, 0, size_t(scanInfo.numSbb));
    std::memset(levels + scanInfo.scanIdx, 0, copySize);
  }
  sbbFlags[scanInfo.sbbPos] = currState.m_numSigSbb != 0 ? 1 : 0;
  // The closed group's levels are stored at its scan start, since scanIdx is the group's first
  // position.
  std::memcpy(levels + scanInfo.scanIdx, currState.m_absLevels, size_t(scanInfo.sbbSize));

  // The next group's flag context is 1 when the group to its right or below is significant.
  const bool sigNSbb = (scanInfo.nextSbbRight != 0 && sbbFlags[scanInfo.nextSbbRight] != 0)
                       || (scanInfo.nextSbbBelow != 0 && sbbFlags[scanInfo.nextSbbBelow] != 0);
  currState.m_numSigSbb   = 0;
  // The bin budget carries over from the predecessor; a path that starts here gets a full budget.
  currState.m_remRegBins  = prevState != nullptr ? prevState->m_remRegBins : currState.xStartBins();
  currState.m_goRicePar   = 0;
  // This state's own slot becomes its reference after the next swap.
  currState.m_refSbbCtxId = currState.m_stateId;
  currState.m_sbbFracBits = m_sbbFlagBits[sigNSbb ? 1 : 0];

  // Fills m_ctxInit for the next group, positions scanBeg to scanIdx − 1. outPos is relative to
  // the group start, so indexing from the levels at scanBeg reads the right absolute position.
  const int        scanBeg   = scanInfo.scanIdx - scanInfo.sbbSize;
  const NbInfoOut* nbOut     = m_nbInfo + scanBeg;
  const uint8_t*   absLevels = levels + scanBeg;
  for (int id = 0; id < scanInfo.sbbSize; id++, nbOut++)
  {
    int sumAbs = 0, sumAbs1 = 0, sumNum = 0;
    for (int k = 0; k < nbOut->num; k++)
    {
      const int t = absLevels[nbOut->outPos[k]];
      sumAbs += t;
      sumAbs1 += std::min(4 + (t & 1), t);
      sumNum += t != 0 ? 1 : 0;
    }
    currState.m_ctxInit[id] = uint16_t(sumNum + (sumAbs1 << 3) + (std::min(127, sumAbs) << 8));
  }
  // The next group begins empty.
  std::memset(currState.m_absLevels, 0, sizeof(currState.m_absLevels));
}

// The trellis over the four states of dependent quantisation; decoding uses
// only its reconstruction.
class DepQuant
{
public:
  // With enc false nothing is built but reconstruction, and quant raises an error.
  explicit DepQuant(bool enc);

  void dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
               bool enableScalingLists, const int* factors) const
  {
    m_quant.dequantBlock(tu, compID, cQP, dst, enableScalingLists, factors);
  }
  void quant(TransformUnit& tu, const CCoeffBuf& coeffs, ComponentID compID, const QpParam& cQP, double lambda,
             const Ctx& ctx, TCoeff& absSum, bool enableScalingLists, const int* factors);

private:
  void xDecideAndUpdate(TCoeff absCoeff, const ScanInfo& scanInfo, bool zeroOut, int factor);
  void xDecide(int spt, TCoeff absCoeff, int32_t lastOffset, Decision* decisions, bool zeroOut, int factor);

  RateEstimator              m_rate;
  CommonCtx                  m_commonCtx;
  // Twelve states in three banks of four (current, previous and skip), rotated by pointer swaps.
  std::vector<State>         m_allStates;
  State*                     m_currStates = nullptr;
  State*                     m_prevStates = nullptr;
  // Skip states hold the states before a group's last position, for the case that the group is
  // coded all zero.
  State*                     m_skipStates = nullptr;
  std::unique_ptr<State>     m_startState;
  Quantizer                  m_quant;
  std::unique_ptr<Decision[]> m_trellis;   // [scan position][8]; the encoder side only
  int                        m_scanIdx = 0;
  const TUParameters*        m_tuPars  = nullptr;
};

DepQuant::DepQuant(bool enc)
{
  if (!enc)
  {
    return;
  }
  g_rom.init();
  // The reserve keeps the vector from reallocating, because the bank pointers point into it.
  m_allStates.reserve(12);
  for (int i = 0; i < 12; i++)
  {
    m_allStates.emplace_back(m_rate, m_commonCtx, i & 3);
  }
  m_currStates = m_allStates.data();
  m_prevStates = m_currStates + 4;
  m_skipStates = m_prevStates + 4;
  m_startState = std::make_unique<State>(m_rate, m_commonCtx, 0);
  m_trellis.reset(new Decision[size_t(MAX_COEFFS) * 8]);
}

// Eight slots per position. Slots 0–3 hold the best way into each state, preset as undecided with
// prevId −2. Slots 4–7 form the skip chain: a zero level linked to skip state k.
void DepQuant::xDecide(int spt, TCoeff absCoeff, int32_t lastOffset, Decision* decisions, bool zeroOut, int factor)
{
  for (int k = 0; k < 4; k++)
  {
    decisions[k]     = { UNDECIDED_COST, -1, -2 };
    decisions[k + 4] = { UNDECIDED_COST, 0, 4 + k };
  }
  // In the zeroed-out region only whole-group skips exist, at a group's first position; elsewhere
  // every slot stays undecided.
  if (zeroOut)
  {
    if (spt == SCAN_GROUP_FIRST)
    {
      for (int k = 0; k < 4; k++)
      {
        m_skipStates[k].checkRdCostSkipSbbZeroOut(decisions[k]);
      }
    }
    return;
  }
  PQData pq[4];
  m_quant.preQuantCoeff(absCoeff, pq, factor);
  // State 0 goes to 0 on slot 0 or zero, and to 2 on slot 2. State 1 goes to 2 on slot 0 or zero,
  // and to 0 on slot 2. State 2 goes to 1 on slot 3 or zero, and to 3 on slot 1. State 3 goes to 3
  // on slot 3 or zero, and to 1 on slot 1.
  m_prevStates[0].checkRdCosts(spt, pq[0], pq[2], decisions[0], decisions[2]);
  m_prevStates[1].checkRdCosts(spt, pq[0], pq[2], decisions[2], decisions[0]);
  m_prevStates[2].checkRdCosts(spt, pq[3], pq[1], decisions[1], decisions[3]);
  m_prevStates[3].checkRdCosts(spt, pq[3], pq[1], decisions[3], decisions[1]);
  if (spt == SCAN_GROUP_FIRST)
  {
    for (int k = 0; k < 4; k++)
    {
      m_skipStates[k].checkRdCostSkipSbb(decisions[k]);
    }
  }
  // A path may also begin here, from state 0, into state 0 or 2.
  m_startState->checkRdCostStart(lastOffset, pq[0], decisions[0]);
  m_startState->checkRdCostStart(lastOffset, pq[2], decisions[2]);
}

void DepQuant::xDecideAndUpdate(TCoeff absCoeff, const ScanInfo& scanInfo, bool zeroOut, int factor)
{
  Decision* decisions = m_trellis.get() + size_t(scanInfo.scanIdx) * 8;
  // The states of the previous position become the predecessors.
  std::swap(m_prevStates, m_currStates);
  xDecide(scanInfo.spt, absCoeff, m_rate.lastOffset(scanInfo.scanIdx), decisions, zeroOut, factor);
  // Position 0 needs no state update, since the traceback begins from this row.
  if (scanInfo.scanIdx == 0)
  {
    return;
  }
  if (scanInfo.eosbb)
  {
    // A group closes here, so the swap makes the previous slots hold the group just finished.
    m_commonCtx.swap();
    for (int k = 0; k < 4; k++)
    {
      m_currStates[k].updateStateEOS(scanInfo, m_prevStates, m_skipStates, decisions[k]);
    }
    // Copies slots 0–3 into 4–7. A skip chain traced back through the next all-zero group reaches
    // slot 4 + k here, and so continues as state k's decision.
    std::copy(decisions, decisions + 4, decisions + 4);
  }
  else if (!zeroOut)
  {
    for (int k = 0; k < 4; k++)
    {
      m_currStates[k].updateInsideGroup(scanInfo, m_prevStates, decisions[k]);
    }
  }
  // Keeps the states after the previous position as skip states for this group's first position.
  if (scanInfo.spt == SCAN_GROUP_LAST)
  {
    std::swap(m_prevStates, m_skipStates);
  }
}

void DepQuant::quant(TransformUnit& tu, const CCoeffBuf& coeffs, ComponentID compID, const QpParam& cQP,
                     double lambda, const Ctx& ctx, TCoeff& absSum, bool enableScalingLists, const int* factors)
{
  CHECK(!m_trellis, "The dependent-quantisation trellis was not built");
  const SPS& sps = *tu.cs->sps;
  CHECK(sps.m_spsRangeExtension.extended_precision_processing_flag, "ext precision is not supported");
  const CodingUnit& cu = *tu.cu;
  const TrBlockInfo b(tu, compID);
  CHECK(coeffs.width != b.width || coeffs.height != b.height || coeffs.stride != int(b.width),
        "Coefficients are not a dense " << b.width << "x" << b.height << " block");
  CHECK(b.width * b.height < 4, "No trellis for blocks below 4 coefficients");
  const TUParameters& tuPars = g_rom.tuPars(b.width, b.height, toChannelType(compID));
  m_quant.initQuantBlock(tu, compID, cQP, lambda, -1);
  const int qScale = m_quant.quantScale();
  TCoeff*   levels = tu.getCoeffs(compID).buf;
  // Levels start at zero; positions the walk never reaches stay zero.
  std::fill(levels, levels + b.width * b.height, 0);
  absSum = 0;

  // Zero-out of explicit transforms and sub-block transforms.
  int  effWidth = int(b.width), effHeight = int(b.height);
  bool zeroOut  = false;
  // MTS index 2 or more, or SBT within 32 × 32, keeps only the first 16 rows or columns of a side
  // of 32.
  if (isLuma(compID) && !cu.transQuantBypass
      && (tu.mtsIdx >= 2
          || (tu.mtsIdx < 2 && sps.sps_mts_enabled_flag && cu.sbtInfo != 0 && b.width <= 32 && b.height <= 32)))
  {
    effWidth  = b.width == 32 ? 16 : effWidth;
    effHeight = b.height == 32 ? 16 : effHeight;
    zeroOut   = effWidth < int(b.width) || effHeight < int(b.height);
  }
  // Positions beyond 32 in either direction are never coded.
  const bool     thresholdZeroOut = zeroOut || b.width > 32 || b.height > 32;
  const unsigned limitX           = b.width == 32 && zeroOut ? 16 : 32;
  const unsigned limitY           = b.height == 32 && zeroOut ? 16 : 32;

  const bool small = (b.width == 4 && b.height == 4) || (b.width == 8 && b.height == 8);
  // With LFNST, only the first 8 positions (4 × 4 and 8 × 8) or the first 16 in scan can be
  // nonzero.
  int firstTestPos = cu.lfnstIdx != 0 && b.width >= 4 && b.height >= 4 && tu.mtsIdx != 1 ? (small ? 7 : 15)
                                                                                      : int(b.width * b.height) - 1;
  const ScanElement* scan = tuPars.scanId2BlkPos;
  // A factor of 0 (a scaling-list entry of 0) reconstructs every level as 0:
  // such a position is quantised as a zero coefficient.
  auto factorAt = [&](unsigned pos) { return enableScalingLists ? factors[pos] : qScale; };
  // The walk starts at the last position whose coefficient may quantise to a nonzero index: |c| >
  // 2^QShift / f, by integer division.
  for (; firstTestPos >= 0; firstTestPos--)
  {
    const ScanElement& e = scan[firstTestPos];
    if (thresholdZeroOut && (e.x >= limitX || e.y >= limitY))
    {
      continue;
    }
    const int f = factorAt(e.idx);
    if (f != 0 && std::abs(coeffs.buf[e.idx]) > m_quant.lastThreshold() / (4 * f))
    {
      break;
    }
  }
  // With no such position the block stays all zero and absSum 0.
  if (firstTestPos < 0)
  {
    return;
  }
  CHECK(firstTestPos >= int(tuPars.numCoeff), "First trellis position outside the coded region");

  m_rate.initCtx(tuPars, tu, compID, rateModelsOf(ctx));
  // reset reads the group-flag costs from m_rate, so initCtx must come first.
  m_commonCtx.reset(tuPars, m_rate);
  for (State& s: m_allStates)
  {
    s.init(effWidth, effHeight);
  }
  m_startState->init(effWidth, effHeight);

  for (int s = firstTestPos; s >= 0; s--)
  {
    const ScanInfo& info = tuPars.scanInfo[size_t(s)];
    const unsigned  pos  = unsigned(info.rasterPos);
    int             f    = qScale;
    TCoeff          a    = std::abs(coeffs.buf[pos]);
    if (enableScalingLists)
    {
      f = factors[pos];
      if (f == 0)
      {
        f = qScale;
        a = 0;
      }
      // With scaling lists the distortion scale depends on each position's factor, so the
      // quantiser is set up again per coefficient.
      m_quant.initQuantBlock(tu, compID, cQP, lambda, f);
    }
    xDecideAndUpdate(a, info, zeroOut && (info.posX >= effWidth || info.posY >= effHeight), f);
  }

  // Picks the best state at position 0. minCost starts at 0 because costs are relative to an
  // all-zero block, so levels are written only if some path is cheaper than coding nothing.
  int     prevId  = -1;
  int64_t minCost = 0;
  for (int k = 0; k < 4; k++)
  {
    if (m_trellis[size_t(k)].rdCost < minCost)
    {
      minCost = m_trellis[size_t(k)].rdCost;
      prevId  = k;
    }
  }
  int64_t sum = 0;
  // Follows prevId forward through the scan: at position s it names the slot at s + 1, until a
  // start (−1) ends the chain.
  for (int s = 0; prevId >= 0 && s <= firstTestPos; s++)
  {
    const Decision& d   = m_trellis[size_t(s) * 8 + size_t(prevId)];
    const unsigned  pos = unsigned(tuPars.scanInfo[size_t(s)].rasterPos);
    levels[pos]         = coeffs.buf[pos] < 0 ? -d.absLevel : d.absLevel;
    sum += d.absLevel;
    prevId = d.prevId;
  }
  // absSum is clipped to the TCoeff range.
  absSum = TCoeff(std::min<int64_t>(sum, std::numeric_limits<TCoeff>::max()));
}
}   // namespace DQIntern

DepQuant::DepQuant(const Quant* other, bool enc) : QuantRDOQ(other)
{
  // other, when given, must be a DepQuant.
  CHECK(other != nullptr && dynamic_cast<const DepQuant*>(other) == nullptr, "The DepQuant cast must be successfull!");
  m_engine = std::make_unique<DQIntern::DepQuant>(enc);
}

DepQuant::~DepQuant() = default;

namespace
{
// Dependent quantisation applies when the slice enables it, except to luma blocks with mtsIdx 1,
// which use the base quantisers.
bool usesDependentQuantisation(const TransformUnit& tu, ComponentID compID)
{
  return tu.cs->slice->getDepQuantEnabledFlag() && !(isLuma(compID) && tu.mtsIdx == 1);
}
}   // namespace

void DepQuant::quant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeffs, TCoeff& absSum,
                     const QpParam& cQP, const Ctx& ctx)
{
  if (!usesDependentQuantisation(tu, compID))
  {
    QuantRDOQ::quant(tu, compID, coeffs, absSum, cQP, ctx);
    return;
  }
  const TrBlockInfo b(tu, compID);
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  // Factors are selected for (qp + 1) % 6, the same QP step the search and dequantBlock use.
  const int* factors =
    m_useScalingList ? xQuantFactorsOf(b.width, b.height, b.list, (cQP.qp[0] + 1) % 6) : nullptr;
  m_engine->quant(tu, coeffs, compID, cQP, m_lambda, ctx, absSum, m_useScalingList, factors);
}

void DepQuant::dequant(const TransformUnit& tu, CoeffBuf& dst, const ComponentID& compID, const QpParam& cQP,
                       CoeffExtent* extent)
{
  if (!usesDependentQuantisation(tu, compID))
  {
    Quant::dequant(tu, dst, compID, cQP, extent);
    return;
  }
  const TrBlockInfo b(tu, compID);
  CHECK(b.list >= SCALING_LIST_NUM, "Invalid scaling list");
  const int* factors =
    m_useScalingList ? xDequantFactorsOf(b.width, b.height, b.list, (cQP.qp[0] + 1) % 6) : nullptr;
  m_engine->dequant(tu, dst, compID, cQP, m_useScalingList, factors);
}
