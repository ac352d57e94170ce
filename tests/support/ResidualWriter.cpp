/*
 * Writes the residual bins of one transform block through m_bins, in the order a parser reads
 * them. Block keeps the scans, a coded map per sub-block, and sim: the levels as the parser would
 * hold them part way, so each context and Rice parameter comes from the same partial values.
 * residual_coding writes the transform index, picks the transform-skip or regular path, then
 * writes the last position and walks the sub-blocks back from it. In lenient mode, levels are
 * changed in place so that they stay codable.
 */
#include "support/ResidualWriter.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "CommonLib/UnitTools.h"

#include <algorithm>
#include <cstdlib>

namespace ResidualBinarisation
{
unsigned groupIdx(unsigned pos)
{
  // Gives the prefix group of a last-position coordinate below 32; 13 falls in group 7. pos must
  // be below 32.
  static const unsigned table[32] = { 0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
                                      8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9 };
  return table[pos];
}

unsigned minInGroup(unsigned group)
{
  // Gives the first coordinate of each group, so a suffix is the offset into the group: 13 - 12 =
  // 1.
  static const unsigned table[10] = { 0, 1, 2, 3, 4, 6, 8, 12, 16, 24 };
  return table[group];
}

unsigned riceParam(unsigned sum)
{
  // Maps a capped template sum to a Rice parameter: below 7 gives 0, 7..13 gives 1, 14..27 gives 2
  // and anything above gives 3.
  return sum < 7 ? 0 : sum < 14 ? 1 : sum < 28 ? 2 : 3;
}

unsigned pos0(unsigned stateGroup, unsigned sum)
{
  // [state group][capped template sum]
  static const unsigned table[3][32] = {
    { 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8 },
    { 1, 1, 1, 1, 2, 3, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16 },
    { 1, 1, 2, 2, 2, 3, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16 }
  };
  // Used in the bypass level pass: the coded value that stands for a zero level. sum must be below
  // 32 and stateGroup below 3.
  return table[stateGroup][sum];
}

namespace
{
// Anti-diagonals from the top-left corner, each from its bottom-left end.
std::vector<uint32_t> diagonal(unsigned width, unsigned height)
{
  // Diagonal d holds the positions with x + y = d, taken from the largest valid y upward and
  // skipping x beyond the width. A 2x2 block gives 0, 2, 1, 3.
  std::vector<uint32_t> order;
  for (unsigned d = 0; d + 2 <= width + height; d++)
  {
    for (int y = int(std::min(d, height - 1)); y >= 0; y--)
    {
      const unsigned x = d - unsigned(y);
      if (x < width)
      {
        order.push_back(unsigned(y) * width + x);
      }
    }
  }
  return order;
}
}   // namespace

std::vector<uint32_t> groupedDiagScan(unsigned width, unsigned height, unsigned log2SbW, unsigned log2SbH)
{
  // Only the top-left region of at most 32x32 is scanned: sub-blocks in diagonal order, each
  // scanned diagonally inside, output as raster indices of the full width. A 64x64 block thus
  // yields 1024 positions, none right of column 31 or below row 31.
  const unsigned        sbW = 1u << log2SbW, sbH = 1u << log2SbH;
  const unsigned        wInSb = std::min(width, 32u) >> log2SbW, hInSb = std::min(height, 32u) >> log2SbH;
  std::vector<uint32_t> scan;
  for (uint32_t sb: diagonal(wInSb, hInSb))
  {
    const unsigned x0 = (sb % wInSb) * sbW, y0 = (sb / wInSb) * sbH;
    for (uint32_t p: diagonal(sbW, sbH))
    {
      scan.push_back((y0 + p / sbW) * width + x0 + p % sbW);
    }
  }
  return scan;
}
}   // namespace ResidualBinarisation

using namespace ResidualBinarisation;

struct ResidualWriter::Block
{
  ComponentID           comp;
  unsigned              ch;
  unsigned              width, height, log2SbW, log2SbH, log2Sb, wInSb, hInSb;
  std::vector<uint32_t> scan;
  std::vector<uint32_t> sbScan;
  TCoeff*               target;
  std::vector<TCoeff>   sim;   // the parser's level buffer as it fills
  std::vector<bool>     coded;
  int                   maxLog2Range;
  int                   tmplDiag          = -1;
  int                   tmplSumMinusCount = -1;

  Block(const TransformUnit& tu, ComponentID c)
    : comp(c), ch(toChannelType(c)), width(tu.blocks[c].width), height(tu.blocks[c].height)
  {
    // The sub-block side logs come from the size table. wInSb and hInSb count sub-blocks over the
    // scanned region of at most 32 per side.
    const unsigned lw = g_aucLog2[width], lh = g_aucLog2[height];
    log2SbW           = g_log2SbbSize[lw][lh][0];
    log2SbH           = g_log2SbbSize[lw][lh][1];
    log2Sb            = log2SbW + log2SbH;
    wInSb             = std::min(width, 32u) >> log2SbW;
    hInSb             = std::min(height, 32u) >> log2SbH;
    scan              = groupedDiagScan(width, height, log2SbW, log2SbH);
    sbScan            = groupedDiagScan(wInSb, hInSb, 0, 0);
    target            = tu.coeffs[c];
    sim.assign(width * height, 0);
    coded.assign(wInSb * hInSb, false);
    const SPS& sps = *tu.cs->sps;
    // Remainder codes are bounded by 15, or by the bit depth plus 6 when extended precision raises
    // it; 12 bits give 18.
    maxLog2Range   = sps.m_spsRangeExtension.extended_precision_processing_flag
                       ? std::max(15, sps.bit_depth[ch] + 6)
                       : 15;
  }

  bool isLuma() const { return ch == CHANNEL_TYPE_LUMA; }
  // Sub-blocks outside the grid read as not coded, so edge sub-blocks need no special case.
  bool codedAt(unsigned x, unsigned y) const { return x < wInSb && y < hInSb && coded[y * wInSb + x]; }

  // The five-neighbour template; capped sum for the significance context,
  // plain sum for remainders.
  void tmpl(uint32_t pos, int& sumCapped, int& numPos, int& sumAll) const
  {
    // Uses the right, two-right, below-right, below and two-below neighbours, inside the block
    // only. These come earlier in coding order, so sim holds what the parser has at that point. A
    // level of 7 adds 5 to the capped sum and 6 adds 4, while sumAll adds the full value.
    const unsigned x = pos % width, y = pos / width;
    sumCapped = numPos = sumAll = 0;
    auto add = [&](unsigned xx, unsigned yy) {
      const int v = std::abs(sim[yy * width + xx]);
      sumCapped += std::min(v, 4 + (v & 1));
      numPos += v != 0;
      sumAll += v;
    };
    if (x + 1 < width)
    {
      add(x + 1, y);
      if (x + 2 < width)
      {
        add(x + 2, y);
      }
      if (y + 1 < height)
      {
        add(x + 1, y + 1);
      }
    }
    if (y + 1 < height)
    {
      add(x, y + 1);
      if (y + 2 < height)
      {
        add(x, y + 2);
      }
    }
  }

  unsigned sigCtx(uint32_t pos, int state)
  {
    int sum, num, all;
    tmpl(pos, sum, num, all);
    // The offset is half the capped sum rounded up (at most 3), plus 4 on diagonals below 2, plus
    // 4 more for luma below diagonal 5. A luma position on diagonal 1 with sum 3 gets 2 + 4 + 4 =
    // 10. States 0 and 1 share set 0; 2 and 3 use sets 1 and 2.
    const int diag = int(pos % width + pos / width);
    int       ofs  = std::min((sum + 1) >> 1, 3) + (diag < 2 ? 4 : 0);
    if (isLuma())
    {
      ofs += diag < 5 ? 4 : 0;
    }
    tmplDiag          = diag;
    tmplSumMinusCount = sum - num;
    return Ctx::SigFlag[ch + 2 * std::max(0, state - 1)](uint16_t(ofs));
  }

  uint16_t gtxOffset() const
  {
    // Before any sigCtx call, at the block's inferred last position, the offset is 0.
    if (tmplDiag < 0)
    {
      return 0;
    }
    // Otherwise it is min(sum - count, 4) + 1 plus a diagonal band; luma on diagonal 0 with sum
    // minus count 2 gives 3 + 15 = 18.
    const int base = std::min(tmplSumMinusCount, 4) + 1;
    if (isLuma())
    {
      return uint16_t(base + (tmplDiag == 0 ? 15 : tmplDiag < 3 ? 10 : tmplDiag < 10 ? 5 : 0));
    }
    return uint16_t(base + (tmplDiag == 0 ? 5 : 0));
  }

  bool anyInSubblock(int sbIdx) const
  {
    // Tests the target levels to be coded over the sub-block's scan positions, not sim.
    for (int p = sbIdx << log2Sb; p < (sbIdx + 1) << log2Sb; p++)
    {
      if (target[scan[p]] != 0)
      {
        return true;
      }
    }
    return false;
  }
};

void ResidualWriter::residual_coding(TransformUnit& tu, ComponentID compID, WriterCuState& state,
                                     uint32_t finalIntraMode)
{
  // With jointCbCr 3 no Cr residual is written.
  if (compID == COMPONENT_Cr && tu.jointCbCr == 3)
  {
    return;
  }
  const CodingUnit& cu = *tu.cu;
  // The transform index bins come first and may change tu.mtsIdx, so the transform-skip test below
  // sees the final value.
  xMtsCoding(tu, compID);
  tu.rdpcm[compID] = 0;
  // Luma transform skip (index 1, which BDPCM forces) takes the transform-skip path.
  if (isLuma(compID) && (tu.mtsIdx == 1 || cu.bdpcmMode != 0))
  {
    xResidualCodingTS(tu, compID);
    return;
  }

  const Slice& slice = *cu.slice;
  const bool   hv    = finalIntraMode == 18 || finalIntraMode == 50;
  const bool signHiding = slice.getSignDataHidingEnabledFlag() && !cu.transQuantBypass && tu.rdpcm[compID] == 0
                          && !(CU::isIntra(cu) && CU::isRDPCMEnabled(cu) && tu.mtsIdx == 1 && hv);
  Block blk(tu, compID);
  // Zero-out applies to luma with an MTS index of 2 or more, or with a sub-block transform while
  // MTS is on and both sides are at most 32. Then a 32 side keeps levels only in its first 16
  // columns or rows.
  const bool zeroOut = blk.isLuma() && !cu.transQuantBypass
                       && (tu.mtsIdx >= 2
                           || (tu.cs->sps->sps_mts_enabled_flag && cu.sbtInfo != 0 && blk.width <= 32
                               && blk.height <= 32));
  if (m_lenient)
  {
    // Lenient writing first drops levels the scan cannot reach, so the last-position search and
    // the final CHECK can hold.
    xKeepCodable(blk, zeroOut);
  }

  int scanPosLast = -1;
  // Searches back from the end of the scan for the first non-zero level, which is the last
  // significant position.
  for (int p = int(blk.scan.size()) - 1; p >= 0 && scanPosLast < 0; p--)
  {
    scanPosLast = blk.target[blk.scan[p]] != 0 ? p : -1;
  }
  CHECK(scanPosLast < 0, "a coded block needs a non-zero level in its coded region");
  const uint32_t lastPos = blk.scan[scanPosLast];
  xLastSigCoeff(blk, lastPos % blk.width, lastPos / blk.width, zeroOut, tu, compID);

  // For regular transforms of at least 4x4, a last scan position beyond 7 (for 4x4 and 8x8) or
  // beyond 15 marks the channel in state. Any last position past DC is recorded as seen.
  if (tu.mtsIdx != 1 && blk.width >= 4 && blk.height >= 4)
  {
    const int limit = (blk.width == 4 && blk.height == 4) || (blk.width == 8 && blk.height == 8) ? 7 : 15;
    if (scanPosLast > limit)
    {
      state.lfnstViolated[blk.ch] = true;
    }
    if (scanPosLast > 0)
    {
      state.lfnstLastPosSeen = true;
    }
  }

  // Without dependent quantisation the table is 0, so every update yields state 0. With it,
  // advance reads the 2-bit field at bit 4*state + 2*parity of the packed table.
  const int stateTable = slice.getDepQuantEnabledFlag() ? 32040 : 0;
  int       dqState    = 0;
  // The context-coded bin budget is 28 per 16 samples of the area after zero-out; a 16x16 area
  // gives 448.
  m_budget             = (tu.getTbAreaAfterCoefZeroOut(compID) * 28) >> 4;
  // Sub-blocks run from the one holding the last position down to DC. Zeroed-out sub-blocks are
  // skipped without writing any bin.
  for (int sbIdx = scanPosLast >> blk.log2Sb; sbIdx >= 0; sbIdx--)
  {
    const unsigned sbPos = blk.sbScan[sbIdx];
    const unsigned sbX = sbPos % blk.wInSb, sbY = sbPos / blk.wInSb;
    if (zeroOut
        && ((blk.height == 32 && sbY >= (16u >> blk.log2SbH)) || (blk.width == 32 && sbX >= (16u >> blk.log2SbW))))
    {
      continue;
    }
    xSubblock(blk, sbIdx, scanPosLast, signHiding, stateTable, dqState);
  }
  // sim mirrors the parser, so any difference from target means a level that was never written.
  CHECK(!std::equal(blk.sim.begin(), blk.sim.end(), blk.target), "levels outside the coded region");
}

// Zeroes the levels no scan position reaches and, when nothing is left, puts
// a DC level in.
void ResidualWriter::xKeepCodable(Block& blk, bool zeroOut)
{
  // Marks the raster positions the scan covers outside zeroed sub-blocks. Positions beyond the
  // 32x32 scan region are never marked and so are zeroed too.
  std::vector<bool> reached(blk.width * blk.height, false);
  for (size_t p = 0; p < blk.scan.size(); p++)
  {
    const unsigned sbPos = blk.sbScan[p >> blk.log2Sb];
    const unsigned sbX = sbPos % blk.wInSb, sbY = sbPos / blk.wInSb;
    const bool     out = zeroOut && ((blk.height == 32 && sbY >= (16u >> blk.log2SbH))
                                 || (blk.width == 32 && sbX >= (16u >> blk.log2SbW)));
    reached[blk.scan[p]] = !out;
  }
  bool any = false;
  for (size_t i = 0; i < reached.size(); i++)
  {
    blk.target[i] = reached[i] ? blk.target[i] : 0;
    any           = any || blk.target[i] != 0;
  }
  // A block left all zero gets a DC level of 1, so that a last position exists.
  if (!any)
  {
    blk.target[0] = 1;
  }
}

void ResidualWriter::xMtsCoding(TransformUnit& tu, ComponentID compID)
{
  const bool tsAllowed  = TU::isTSAllowed(tu, compID);
  const bool mtsAllowed = TU::isMTSAllowed(tu, compID);
  // A luma index that is not allowed is an error in strict mode and becomes 0 in lenient mode;
  // BDPCM then forces index 1.
  if (isLuma(compID) && ((tu.mtsIdx == 1 && !tsAllowed) || (tu.mtsIdx >= 2 && !mtsAllowed)))
  {
    CHECK(!m_lenient, "transform index not allowed for this block");
    tu.mtsIdx = 0;
  }
  if (tu.cu->bdpcmMode != 0)
  {
    tu.mtsIdx = 1;
  }
  if (!tsAllowed && !mtsAllowed)
  {
    return;
  }
  // Writes the transform-skip flag when allowed. If the block is not skipped, it writes the MTS
  // flag when allowed, then up to three truncated-unary bins: index 2 writes 0, 3 writes 1 0, 4
  // writes 1 1 0 and 5 writes 1 1 1.
  if (tsAllowed)
  {
    m_bins.encodeBin(tu.mtsIdx == 1, Ctx::MTSIndex(6));
    if (tu.mtsIdx == 1)
    {
      return;
    }
  }
  else if (tu.mtsIdx == 1)
  {
    return;
  }
  if (mtsAllowed)
  {
    m_bins.encodeBin(tu.mtsIdx >= 2, Ctx::MTSIndex(0));
    if (tu.mtsIdx >= 2)
    {
      for (unsigned k = 0; k < 3; k++)
      {
        const unsigned more = tu.mtsIdx > 2 + k;
        m_bins.encodeBin(more, Ctx::MTSIndex(uint16_t(7 + k)));
        if (!more)
        {
          break;
        }
      }
    }
  }
}

void ResidualWriter::xLastSigCoeff(const Block& blk, unsigned x, unsigned y, bool zeroOut,
                                   const TransformUnit& tu, ComponentID compID)
{
  // The largest prefix group per side comes from that side capped at 32. With zero-out, a 32 side
  // stops at group 7, which covers positions up to 15.
  unsigned maxX = groupIdx(std::min(blk.width, 32u) - 1);
  unsigned maxY = groupIdx(std::min(blk.height, 32u) - 1);
  if (zeroOut)
  {
    maxX = blk.width == 32 ? 7 : maxX;
    maxY = blk.height == 32 ? 7 : maxY;
  }
  static const unsigned lumaOffsets[8] = { 0, 0, 0, 3, 6, 10, 15, 21 };
  // Writes a truncated unary prefix: one 1 per group below the target and a closing 0 unless the
  // group is the largest. For luma width 16 the offset is 6 and the shift 1, so bins 0..3 use
  // contexts 6, 6, 7, 7; chroma uses offset 0 and shift min(size/8, 2).
  auto prefix = [&](unsigned pos, unsigned maxGroup, unsigned size, CtxSet set) {
    const unsigned log2Size = g_aucLog2[size];
    const unsigned offset   = blk.isLuma() ? lumaOffsets[log2Size] : 0;
    const unsigned shift    = blk.isLuma() ? (log2Size + 1) >> 2 : std::min(size >> 3, 2u);
    const unsigned group    = groupIdx(pos);
    CHECK(group > maxGroup, "last position beyond the coded region");
    for (unsigned i = 0; i < maxGroup && i <= group; i++)
    {
      m_bins.encodeBin(i < group, set(uint16_t(offset + (i >> shift))));
    }
  };
  // Groups above 3 carry a bypass suffix of (group - 2) >> 1 bits; 13, in group 7, writes 1 in 2
  // bits.
  auto suffix = [&](unsigned pos) {
    const unsigned group = groupIdx(pos);
    if (group > 3)
    {
      m_bins.encodeBinsEP(pos - minInGroup(group), (group - 2) >> 1);
    }
  };
  // Both prefixes are written before both suffixes.
  prefix(x, maxX, blk.width, Ctx::LastX[blk.ch]);
  prefix(y, maxY, blk.height, Ctx::LastY[blk.ch]);
  suffix(x);
  suffix(y);
}

void ResidualWriter::xSubblock(Block& blk, int sbIdx, int scanPosLast, bool signHiding, int stateTable, int& state)
{
  // Writes one sub-block in parser order: context-coded flags while the budget lasts, then
  // remainders for those positions, then bypass-coded levels for the positions left, then signs.
  const int      minPos = sbIdx << blk.log2Sb;
  const int      maxPos = minPos + (1 << blk.log2Sb) - 1;
  const unsigned sbPos  = blk.sbScan[sbIdx];
  const unsigned sbX = sbPos % blk.wInSb, sbY = sbPos / blk.wInSb;
  const bool     isLast = (scanPosLast >> blk.log2Sb) == sbIdx;
  // The coded-sub-block flag is written for every sub-block except the one holding the last
  // position and the DC one. Its context is whether the right or lower sub-block was coded. An
  // empty sub-block writes nothing more.
  if (!isLast && sbIdx != 0)
  {
    const bool any = blk.anyInSubblock(sbIdx);
    const bool ctx = blk.codedAt(sbX + 1, sbY) || blk.codedAt(sbX, sbY + 1);
    m_bins.encodeBin(any, Ctx::SigCoeffGroup[blk.ch](ctx));
    if (!any)
    {
      return;
    }
  }
  blk.coded[sbPos]       = true;
  const int firstSigPos  = isLast ? scanPosLast : maxPos;
  // The last position is inferred significant. In other non-DC sub-blocks, the first scan position
  // is inferred when nothing after it was significant, because the flag said the sub-block is
  // non-empty.
  const int inferSigPos  = isLast ? scanPosLast : sbIdx != 0 ? minPos : -1;
  std::vector<uint32_t> sigOrder;
  int                   firstNZ = maxPos + 1, lastNZ = -1;
  auto                  record  = [&](int scanPos) {
    sigOrder.push_back(blk.scan[scanPos]);
    firstNZ = std::min(firstNZ, scanPos);
    lastNZ  = std::max(lastNZ, scanPos);
  };
  // The state update uses the parity of each position's partial or full level.
  auto advance = [&](TCoeff level) { state = (stateTable >> ((state << 2) + ((level & 1) << 1))) & 3; };

  int scanPos = firstSigPos;
  // Pass 1 runs while at least 4 budget bins remain, so a position's up to four context bins fit.
  // Positions it does not reach go to the bypass pass.
  for (; scanPos >= minPos && m_budget >= 4; scanPos--)
  {
    const uint32_t pos = blk.scan[scanPos];
    const TCoeff   a   = std::abs(blk.target[pos]);
    if (scanPos != inferSigPos || !sigOrder.empty())
    {
      m_bins.encodeBin(a != 0, blk.sigCtx(pos, state));
      m_budget--;
    }
    else
    {
      CHECK(a == 0, "a position whose significance is inferred must be non-zero");
      // At an inferred first position, sigCtx is still called only for the template it leaves for
      // gtxOffset. At the last position it is not called.
      if (inferSigPos != scanPosLast)
      {
        blk.sigCtx(pos, state);
      }
    }
    TCoeff level = 0;
    if (a != 0)
    {
      const uint16_t offset = blk.gtxOffset();
      record(scanPos);
      m_bins.encodeBin(a > 1, Ctx::GtxFlag[blk.ch + 2](offset));
      m_budget--;
      level = 1;
      if (a > 1)
      {
        const TCoeff par = (a - 2) & 1;
        m_bins.encodeBin(unsigned(par), Ctx::ParFlag[blk.ch](offset));
        m_bins.encodeBin(a > 3, Ctx::GtxFlag[blk.ch](offset));
        m_budget -= 2;
        // The partial level is 1, or 2 plus the parity plus 2 when the level is above 3; a level
        // of 6 gives 4 and a level of 3 gives 3.
        level = 2 + par + (a > 3 ? 2 : 0);
      }
      blk.sim[pos] = level;
    }
    advance(level);
  }
  const int firstPosMode2 = scanPos;

  // Pass 2: positions whose partial level reached 4 code half of the rest, so 6 with partial 4
  // codes 1. The Rice parameter uses the full template sum minus 20, clipped to 0..31.
  for (int p = firstSigPos; p > firstPosMode2; p--)
  {
    const uint32_t pos = blk.scan[p];
    if (blk.sim[pos] >= 4)
    {
      int sum, num, all;
      blk.tmpl(pos, sum, num, all);
      const unsigned rice = riceParam(unsigned(std::min(std::max(all - 20, 0), 31)));
      const TCoeff   a    = std::abs(blk.target[pos]);
      m_bins.encodeRemAbsEP(unsigned((a - blk.sim[pos]) >> 1), rice, blk.maxLog2Range);
      blk.sim[pos] = a;
    }
  }

  // Pass 3 codes the whole magnitude at the positions pass 1 missed, with zero and the values up
  // to pos0 remapped. With pos0 2, level 0 codes 2, 1 codes 0, 2 codes 1 and 3 codes 3.
  for (int p = firstPosMode2; p >= minPos; p--)
  {
    const uint32_t pos = blk.scan[p];
    int            sum, num, all;
    blk.tmpl(pos, sum, num, all);
    const unsigned capped = unsigned(std::min(all, 31));
    const unsigned zero   = pos0(unsigned(std::max(0, state - 1)), capped);
    const unsigned a      = unsigned(std::abs(blk.target[pos]));
    const unsigned rem    = a == 0 ? zero : a <= zero ? a - 1 : a;
    m_bins.encodeRemAbsEP(rem, riceParam(capped), blk.maxLog2Range);
    advance(TCoeff(a));
    if (a != 0)
    {
      blk.sim[pos] = TCoeff(a);
      record(p);
    }
  }

  // Signs are hidden when the first and last significant scan positions are more than 3 apart. The
  // sign of the last entry in sigOrder (the lowest scan position) is then not written, and it is
  // negative exactly when the sum of magnitudes is odd.
  const bool hidden   = signHiding && lastNZ - firstNZ > 3;
  TCoeff     sumAbs   = 0;
  const size_t coded  = sigOrder.size() - (hidden ? 1 : 0);
  for (size_t i = 0; i < sigOrder.size(); i++)
  {
    const TCoeff v = blk.target[sigOrder[i]];
    sumAbs += std::abs(v);
    if (i < coded)
    {
      m_bins.encodeBinEP(v < 0);
    }
    blk.sim[sigOrder[i]] = v;
  }
  if (hidden && (blk.target[sigOrder.back()] < 0) != bool(sumAbs & 1))
  {
    // Strict mode fails here; lenient mode flips that level to the sign the parity gives.
    CHECK(!m_lenient, "the hidden sign does not match the level parity");
    blk.target[sigOrder.back()] = -blk.target[sigOrder.back()];
    blk.sim[sigOrder.back()]    = blk.target[sigOrder.back()];
  }
}

void ResidualWriter::xTsFlag(unsigned bin, unsigned ctxId)
{
  // Context-codes while the budget before this bin is positive and bypass-codes after that. Each
  // call spends one unit either way.
  const int before = m_budget--;
  if (before > 0)
  {
    m_bins.encodeBin(bin, ctxId);
  }
  else
  {
    m_bins.encodeBinEP(bin);
  }
}

void ResidualWriter::xResidualCodingTS(TransformUnit& tu, ComponentID compID)
{
  Block      blk(tu, compID);
  const bool bdpcm = tu.cu->bdpcmMode != 0;
  // Lenient writing gives an all-zero block a DC level of 1.
  if (m_lenient && std::all_of(blk.target, blk.target + blk.width * blk.height, [](TCoeff v) { return v == 0; }))
  {
    blk.target[0] = 1;
  }
  // The transform-skip budget is twice the luma block area; an 8x8 luma block gives 128.
  m_budget         = int(2 * tu.blocks[COMPONENT_Y].width * tu.blocks[COMPONENT_Y].height);
  const int numSb  = int((blk.width * blk.height - 1) >> blk.log2Sb);
  // Sub-blocks run in forward scan order, unlike the regular path.
  for (int sbIdx = 0; sbIdx <= numSb; sbIdx++)
  {
    xSubblockTS(blk, sbIdx, bdpcm);
  }
  CHECK(!std::equal(blk.sim.begin(), blk.sim.end(), blk.target), "transform-skip levels not written");
}

void ResidualWriter::xSubblockTS(Block& blk, int sbIdx, bool bdpcm)
{
  const int      minPos = sbIdx << blk.log2Sb;
  const int      maxPos = minPos + (1 << blk.log2Sb) - 1;
  const unsigned sbPos  = blk.sbScan[sbIdx];
  const unsigned sbX = sbPos % blk.wInSb, sbY = sbPos / blk.wInSb;
  const bool     any    = blk.anyInSubblock(sbIdx);
  const bool     noneCoded = std::none_of(blk.coded.begin(), blk.coded.end(), [](bool b) { return b; });
  // The flag of the final sub-block is inferred when no earlier sub-block was coded. Otherwise its
  // context counts the coded sub-blocks to the left and above, which come earlier in forward
  // order.
  if (sbIdx == int((blk.width * blk.height - 1) >> blk.log2Sb) && noneCoded)
  {
    CHECK(!any, "a coded transform-skip block needs a non-zero level");
  }
  else
  {
    const unsigned ctx = (sbX > 0 && blk.codedAt(sbX - 1, sbY)) + (sbY > 0 && blk.codedAt(sbX, sbY - 1));
    m_bins.encodeBin(any, Ctx::TsSigCoeffGroup(uint16_t(ctx)));
    if (!any)
    {
      return;
    }
  }
  blk.coded[sbPos] = true;

  const unsigned w          = blk.width;
  auto           neighbours = [&](uint32_t pos, TCoeff& left, TCoeff& above) {
    left  = pos % w > 0 ? blk.sim[pos - 1] : 0;
    above = pos / w > 0 ? blk.sim[pos - w] : 0;
  };
  // The coded magnitude before the parser maps it against the larger
  // neighbour; neighbours are earlier in scan order and final already.
  auto codedMagnitude = [&](uint32_t pos) {
    const TCoeff a = std::abs(blk.target[pos]);
    if (bdpcm)
    {
      return a;
    }
    const TCoeff pred = std::max(pos % w > 0 ? std::abs(blk.target[pos - 1]) : 0,
                                 pos / w > 0 ? std::abs(blk.target[pos - w]) : 0);
    // Maps a magnitude against the larger of its left and above neighbours. With pred 3, 3 codes
    // 1, 1 codes 2, 2 codes 3 and 5 codes 5. With BDPCM or zero neighbours the magnitude is coded
    // unchanged.
    return pred == 0 || a > pred ? a : a == pred ? 1 : a + 1;
  };

  std::vector<uint32_t> sigOrder;
  for (int p = minPos; p <= maxPos; p++)
  {
    const uint32_t pos = blk.scan[p];
    TCoeff         left, above;
    neighbours(pos, left, above);
    const TCoeff a = blk.target[pos];
    // Pass 1 writes significance (inferred at the last position when nothing before it was
    // significant), sign, gt1 and parity. sim keeps the signed partial level 1 + gt1 + parity.
    if (p == maxPos && sigOrder.empty())
    {
      CHECK(a == 0, "the last position of a coded sub-block is inferred significant");
    }
    else
    {
      xTsFlag(a != 0, Ctx::TsSigFlag(uint16_t((left != 0) + (above != 0))));
    }
    if (a == 0)
    {
      continue;
    }
    const bool opposite = (left > 0 && above < 0) || (left < 0 && above > 0);
    // The sign context is 0 when both neighbours are zero or have opposite signs. Otherwise it is
    // 2 if one is negative and 1 if positive; BDPCM adds 3.
    const int  s        = (left == 0 && above == 0) || opposite ? 0 : (left < 0 || above < 0) ? 2 : 1;
    xTsFlag(a < 0, Ctx::TsResidualSign(uint16_t(s + (bdpcm ? 3 : 0))));
    sigOrder.push_back(pos);
    const TCoeff d   = codedMagnitude(pos);
    const bool   gt1 = d > 1;
    xTsFlag(gt1, Ctx::TsLrg1Flag(uint16_t(bdpcm ? 3 : (left != 0) + (above != 0))));
    TCoeff par = 0;
    if (gt1)
    {
      par = (d - 2) & 1;
      xTsFlag(unsigned(par), Ctx::TsParFlag(0));
    }
    blk.sim[pos] = (a < 0 ? -1 : 1) * (1 + gt1 + par);
  }

  for (int p = minPos; p <= maxPos; p++)
  {
    const uint32_t pos   = blk.scan[p];
    TCoeff         level = std::abs(blk.sim[pos]);
    if (level != 0)
    {
      const TCoeff d = codedMagnitude(pos);
      // Pass 2 writes up to four greater flags, the k-th only while the partial level is at least
      // 2k, and each set flag adds 2. For coded magnitude 7 the partial level is 3; k 1 raises it
      // to 5, k 2 to 7, and k 3 writes 0.
      for (unsigned k = 1; k <= 4 && level >= TCoeff(2 * k); k++)
      {
        const bool more = d >= level + 2;
        xTsFlag(more, Ctx::TsGtxFlag(uint16_t(k)));
        level += more ? 2 : 0;
      }
    }
    blk.sim[pos] = level;
  }

  for (int p = minPos; p <= maxPos; p++)
  {
    const uint32_t pos = blk.scan[p];
    TCoeff         left, above;
    neighbours(pos, left, above);
    // Pass 3: partial levels of 10 or more code half of the rest, with a Rice parameter from the
    // neighbours' magnitudes (sum below 12 gives 0, below 25 gives 1, else 2). sim then takes
    // magnitudes, so later positions read final values.
    if (blk.sim[pos] >= 10)
    {
      const unsigned sum  = unsigned(std::min<TCoeff>(std::abs(left) + std::abs(above), 31));
      const unsigned rice = sum < 12 ? 0 : sum < 25 ? 1 : 2;
      m_bins.encodeRemAbsEP(unsigned((codedMagnitude(pos) - blk.sim[pos]) >> 1), rice, blk.maxLog2Range);
    }
    blk.sim[pos] = std::abs(blk.target[pos]);
  }
  // Signs are restored last, so sim equals target for the CHECK and for later sign contexts.
  for (uint32_t pos: sigOrder)
  {
    blk.sim[pos] = blk.target[pos];
  }
}
