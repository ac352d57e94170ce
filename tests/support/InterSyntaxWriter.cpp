/*
 * Turns prediction-unit, motion-resolution, weight and palette decisions into CABAC bins:
 * context-coded bins go through ctxBin on the shared context sets, and the rest are bypass bins.
 * writePredictionUnit follows the syntax order through either merge data or explicit motion, using
 * the merge-index, reference-index and MVD helpers. writePalette first writes the reuse flags and
 * new entries. It then replays the runs over the traverse scan to build the maps and coded
 * indices, throwing on run lists the syntax cannot carry even though those earlier bins are
 * already written. Only after that does it write the indices, run types, lengths and escapes.
 */
#include "InterSyntaxWriter.h"

#include "CommonLib/Common.h"

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace
{
typedef ContextSetCfg Cfg;

// Encodes one bin with the context at increment inc within set.
void ctxBin(BinEncoder& enc, const CtxSet& set, unsigned inc, unsigned bin) { enc.encodeBin(bin, set(uint16_t(inc))); }

// value in 0 .. numCand - 1: a context-coded first bin, then bypass bins, no end bin at the top.
void writeTruncUnary(BinEncoder& enc, unsigned value, unsigned numCand, const CtxSet& firstSet)
{
  // A single candidate needs no bins.
  if (numCand < 2)
  {
    return;
  }
  ctxBin(enc, firstSet, 0, value > 0);
  // Example numCand 5: value 2 gives 1 then bypass 1, 0; value 4 gives 1 then 1, 1, 1, with no
  // closing 0 because the loop stops at numCand - 2.
  for (unsigned i = 1; i < numCand - 1 && i <= value; i++)
  {
    enc.encodeBinEP(i < value);
  }
}

void writeMergeIndex(BinEncoder& enc, const InterPuConditions& c, const InterPuDecisions& d, bool affine,
                     bool triangle)
{
  if (affine)
  {
    writeTruncUnary(enc, d.mergeIdx, c.maxSubblockCand, Cfg::AffMergeIdx);
    return;
  }
  if (triangle)
  {
    enc.encodeBinEP(d.triangleSplit);
    writeTruncUnary(enc, d.triangleIdx0, c.maxTriangleCand, Cfg::MergeIdx);
    // The second candidate skips the first.
    const unsigned second = d.triangleIdx1 > d.triangleIdx0 ? d.triangleIdx1 - 1 : d.triangleIdx1;
    writeTruncUnary(enc, second, c.maxTriangleCand - 1, Cfg::MergeIdx);
    return;
  }
  writeTruncUnary(enc, d.mergeIdx, c.ibc ? c.maxIbcMergeCand : c.maxMergeCand, Cfg::MergeIdx);
}

void writeMergeData(BinEncoder& enc, const InterPuConditions& c, const InterPuDecisions& d)
{
  if (c.ibc)
  {
    writeMergeIndex(enc, c, d, false, false);
    return;
  }
  if (c.maxSubblockCand > 0 && c.width >= 8 && c.height >= 8)
  {
    ctxBin(enc, Cfg::SubblockMergeFlag, c.affineCtx, d.subblock);
  }
  if (d.subblock)
  {
    writeMergeIndex(enc, c, d, true, false);
    return;
  }
  // The regular-merge flag is coded only when an alternative exists and the CU has at least 64
  // samples. The alternatives are triangles (B slice, at least two candidates) and CIIP (not skip,
  // both sides under 128). Its context is 0 for skip and 1 otherwise.
  const bool triangleOk = c.triangleEnabled && c.bSlice && c.maxTriangleCand > 1;
  const bool ciipOk     = c.ciipEnabled && !c.skip && c.width < 128 && c.height < 128;
  if ((triangleOk || ciipOk) && c.width * c.height >= 64)
  {
    ctxBin(enc, Cfg::RegularMergeFlag, c.skip ? 0 : 1, d.regular);
  }
  bool triangle = false;
  if (d.regular)
  {
    if (c.mmvdEnabled)
    {
      ctxBin(enc, Cfg::MmvdFlag, 0, d.mmvd);
    }
  }
  else
  {
    // When both tools are possible a CIIP bin is coded; when only one is, d.ciip is used without a
    // bin to choose between them.
    if (triangleOk && ciipOk)
    {
      ctxBin(enc, Cfg::MHIntraFlag, 0, d.ciip);
    }
    triangle = !d.ciip;
  }
  if (d.regular && d.mmvd)
  {
    if (c.maxMergeCand > 1)
    {
      ctxBin(enc, Cfg::MmvdMergeIdx, 0, d.mmvdBase);
    }
    // MMVD step: a context-coded first bin, then up to six bypass bins, e.g. step 2 gives 1, 1, 0
    // and step 7 gives seven ones.
    ctxBin(enc, Cfg::MmvdStepMvpIdx, 0, d.mmvdStep > 0);
    for (unsigned i = 1; i < 7 && i <= d.mmvdStep; i++)
    {
      enc.encodeBinEP(i < d.mmvdStep);
    }
    enc.encodeBinsEP(d.mmvdDir, 2);
    return;
  }
  writeMergeIndex(enc, c, d, false, triangle);
}

void writeRefIdx(BinEncoder& enc, unsigned numRef, unsigned refIdx)
{
  if (numRef <= 1)
  {
    return;
  }
  ctxBin(enc, Cfg::RefPic, 0, refIdx > 0);
  // Two references need only one bin; beyond the second bin the rest is bypass truncated unary.
  // Example with numRef 4: refIdx 3 gives 1, 1, then 1, and refIdx 2 gives 1, 1, then 0.
  if (refIdx == 0 || numRef == 2)
  {
    return;
  }
  ctxBin(enc, Cfg::RefPic, 1, refIdx > 1);
  for (unsigned i = 2; i < numRef - 1 && i <= refIdx; i++)
  {
    enc.encodeBinEP(i < refIdx);
  }
}

// Floor of log2 for v of at least 1; both 0 and 1 give 0.
unsigned floorLog2Of(uint32_t v)
{
  unsigned n = 0;
  while (v > 1)
  {
    v >>= 1;
    n++;
  }
  return n;
}

}   // namespace

// value of an alphabet of n symbols: k = floor(log2 n) bits below u = 2^(k+1) - n, k + 1 bits from there.
void writeTruncBinary(BinEncoder& enc, uint32_t value, uint32_t n)
{
  // Example n 5: k is 2 and u is 3, so values 0 to 2 use two bits, while 3 and 4 are written in
  // three bits as 6 and 7. When n is a power of two, every value uses k bits.
  const unsigned k = floorLog2Of(n);
  const uint32_t u = (2u << k) - n;
  if (value < u)
  {
    enc.encodeBinsEP(value, k);
  }
  else
  {
    enc.encodeBinsEP(value + u, k + 1);
  }
}

// Odd lines run backwards, e.g. rows of a 3x2 block give (0,0), (1,0), (2,0), (2,1), (1,1), (0,1).
std::vector<PaletteScanPos> paletteTraverseScan(unsigned w, unsigned h, bool columns)
{
  std::vector<PaletteScanPos> scan;
  const unsigned              lines = columns ? w : h;
  const unsigned              along = columns ? h : w;
  for (unsigned line = 0; line < lines; line++)
  {
    for (unsigned i = 0; i < along; i++)
    {
      const unsigned a = (line & 1) ? along - 1 - i : i;
      scan.push_back(columns ? PaletteScanPos{ line, a } : PaletteScanPos{ a, line });
    }
  }
  return scan;
}

// A run length minus one: the bit count plus one in a truncated unary code (context coded for the first five
// bins), then the bits below the leading one.
void writePaletteRunValue(BinEncoder& enc, uint32_t value, uint32_t maxVal, bool copy, unsigned indexCtxEntry0)
{
  if (maxVal == 0)
  {
    return;
  }
  // Contexts of the first five prefix bins: copy runs use the top table, and index runs use the
  // left table, whose first entry depends on the index.
  static const unsigned topLut[5] = { 0, 1, 1, 2, 2 };
  const unsigned        leftLut[5] = { indexCtxEntry0, 3, 3, 4, 4 };
  const unsigned        b          = floorLog2Of(maxVal);
  const unsigned        msbP1      = value == 0 ? 0 : floorLog2Of(value) + 1;
  // The prefix is msbP1 ones then a zero, and the zero is dropped once msbP1 reaches b + 1.
  // Example maxVal 10 (b 3), value 5: msbP1 is 3, the prefix is 1, 1, 1, 0, then 5 - 4 is written
  // as the two bits 01.
  for (unsigned i = 0; i < b + 1 && i <= msbP1; i++)
  {
    const unsigned bin = i < msbP1;
    if (i <= 4)
    {
      enc.encodeBin(bin, copy ? Cfg::CopyRunModel(uint16_t(topLut[i])) : Cfg::IdxRunModel(uint16_t(leftLut[i])));
    }
    else
    {
      enc.encodeBinEP(bin);
    }
  }
  if (msbP1 <= 1)
  {
    return;
  }
  if (msbP1 <= b)
  {
    enc.encodeBinsEP(value - (1u << (msbP1 - 1)), msbP1 - 1);
    return;
  }
  // When msbP1 is b + 1, the remainder above 2^b is truncated binary over the values left, e.g.
  // maxVal 10, value 9 codes 1 in an alphabet of 3.
  writeTruncBinary(enc, value - (1u << b), maxVal - (1u << b) + 1);
}

namespace
{
// Reused predictor entries are coded as order-0 Exp-Golomb gaps: 0 for the next entry, s + 1 after
// skipping s entries, and 1 to end the list. Example predSize 8, reused {0, 3} gives 0, 3, 1. The
// ending 1 is left out once the predictor is passed or 31 entries are reused.
void writeReuse(BinEncoder& enc, const PaletteConditions& c, const PaletteDecisions& d)
{
  if (c.predSize == 0)
  {
    return;
  }
  if (d.reused.empty())
  {
    writeExpGolomb(enc, 1, 0);
    return;
  }
  unsigned idx = 0;
  for (unsigned entry: d.reused)
  {
    writeExpGolomb(enc, entry == idx ? 0 : entry - idx + 1, 0);
    idx = entry + 1;
  }
  if (idx < c.predSize && d.reused.size() < 31)
  {
    writeExpGolomb(enc, 1, 0);
  }
}
}   // namespace

// Example k 0, value 3: the thresholds 1 and 3 are met but 7 is not, so n is 2, giving the bins 1,
// 1, 0 and then 0 in two bits. 64-bit limits keep the shifts from overflowing.
void writeExpGolomb(BinEncoder& enc, uint32_t value, unsigned k)
{
  unsigned n = 0;
  while (uint64_t(value) >= (uint64_t(1) << (n + k + 1)) - (uint64_t(1) << k))
  {
    n++;
  }
  for (unsigned i = 0; i < n; i++)
  {
    enc.encodeBinEP(1);
  }
  enc.encodeBinEP(0);
  enc.encodeBinsEP(uint32_t(value - ((uint64_t(1) << (n + k)) - (uint64_t(1) << k))), n + k);
}

// Both greater-than-0 flags are written first, then the greater-than-1 flags, then per component
// the order-1 Exp-Golomb value of |v| - 2 and the sign. Example (3, 0): 1, 0; 1; then 0, 1; then
// sign 0.
void writeMvd(BinEncoder& enc, const Mv& mvd)
{
  const int32_t comp[2] = { mvd.hor, mvd.ver };
  for (int32_t v: comp)
  {
    ctxBin(enc, Cfg::Mvd, 0, v != 0);
  }
  for (int32_t v: comp)
  {
    if (v != 0)
    {
      ctxBin(enc, Cfg::Mvd, 1, v > 1 || v < -1);
    }
  }
  for (int32_t v: comp)
  {
    if (v == 0)
    {
      continue;
    }
    // The magnitude is taken in 64 bits so that negating INT32_MIN does not overflow.
    const uint32_t a = uint32_t(v < 0 ? -int64_t(v) : int64_t(v));
    if (a > 1)
    {
      writeExpGolomb(enc, a - 2, 1);
    }
    enc.encodeBinEP(v < 0);
  }
}

void writePredictionUnit(BinEncoder& enc, const InterPuConditions& c, const InterPuDecisions& d)
{
  // Skip CUs carry no merge flag; merge is implied.
  if (!c.skip)
  {
    ctxBin(enc, Cfg::MergeFlag, 0, d.merge);
  }
  if (d.merge || c.skip)
  {
    writeMergeData(enc, c, d);
    return;
  }
  // IBC explicit motion has only an MVD, followed by the predictor flag unless the merge list is
  // limited to one candidate.
  if (c.ibc)
  {
    writeMvd(enc, d.mvd[0]);
    if (c.maxIbcMergeCand != 1)
    {
      ctxBin(enc, Cfg::MVPIdx, 0, d.mvpIdx[0]);
    }
    return;
  }

  if (c.bSlice)
  {
    // No bi-prediction bin is coded for 4x4, 8x4 or 4x8 CUs. Its context comes from the CU size,
    // e.g. 16x16 gives 7 - ((4 + 4 + 1) >> 1) = 3.
    const bool restricted = (c.width == 4 && c.height == 4) || c.width + c.height == 12;
    if (!restricted)
    {
      const unsigned ctx = 7 - ((floorLog2Of(c.width) + floorLog2Of(c.height) + 1) >> 1);
      ctxBin(enc, Cfg::InterDir, ctx, d.interDir == 3);
    }
    if (d.interDir != 3)
    {
      ctxBin(enc, Cfg::InterDir, 4, d.interDir == 2);
    }
  }
  if (c.affineEnabled && c.width > 8 && c.height > 8)
  {
    ctxBin(enc, Cfg::AffineFlag, c.affineCtx, d.affine);
    if (d.affine && c.sixParamEnabled)
    {
      ctxBin(enc, Cfg::AffineType, 0, d.sixParam);
    }
  }
  if (d.interDir == 3 && !d.affine && c.smvdPossible)
  {
    ctxBin(enc, Cfg::SmvdFlag, 0, d.smvd);
  }
  for (unsigned l = 0; l < 2; l++)
  {
    if ((d.interDir & (1u << l)) == 0)
    {
      continue;
    }
    // With SMVD, list 0 codes its MVD but no reference index, and list 1 codes neither. With
    // mvdL1Zero, a bi-predicted list 1 codes no MVD. Each used list still codes its predictor
    // flag.
    if (!(l == 1 && d.smvd))
    {
      if (!d.smvd)
      {
        writeRefIdx(enc, c.numRefIdx[l], d.refIdx[l]);
      }
      if (!(l == 1 && d.interDir == 3 && c.mvdL1Zero))
      {
        if (d.affine)
        {
          for (unsigned cp = 0; cp < (d.sixParam ? 3u : 2u); cp++)
          {
            writeMvd(enc, d.affineMvd[l][cp]);
          }
        }
        else
        {
          writeMvd(enc, d.mvd[l]);
        }
      }
    }
    ctxBin(enc, Cfg::MVPIdx, 0, d.mvpIdx[l]);
  }
}

// IBC codes only the last bin, which separates imv 2 from imv 1. Otherwise: 0 gives 0; 3 gives 1,
// 0; 1 gives 1, 1, 0; 2 gives 1, 1, 1.
void writeImv(BinEncoder& enc, bool ibc, unsigned imv)
{
  if (!ibc)
  {
    ctxBin(enc, Cfg::ImvFlag, 0, imv != 0);
    if (imv == 0)
    {
      return;
    }
    ctxBin(enc, Cfg::ImvFlag, 4, imv != 3);
    if (imv == 3)
    {
      return;
    }
  }
  ctxBin(enc, Cfg::ImvFlag, 1, imv == 2);
}

// 0 gives 0; 1 gives 1, 0; 2 gives 1, 1.
void writeAffineImv(BinEncoder& enc, unsigned imv)
{
  ctxBin(enc, Cfg::ImvFlag, 2, imv != 0);
  if (imv != 0)
  {
    ctxBin(enc, Cfg::ImvFlag, 3, imv == 2);
  }
}

// Example with low delay: codedIdx 4 gives 1 then 1, 1, 1, and codedIdx 2 gives 1 then 1, 0.
void writeGbi(BinEncoder& enc, unsigned codedIdx, bool lowDelay)
{
  ctxBin(enc, Cfg::GBiIdx, 0, codedIdx != 0);
  const unsigned maxBypass = lowDelay ? 3 : 1;
  for (unsigned i = 1; i <= maxBypass && i <= codedIdx; i++)
  {
    enc.encodeBinEP(i < codedIdx);
  }
}

PaletteMaps writePalette(BinEncoder& enc, const PaletteConditions& c, const PaletteDecisions& d,
                         const std::function<void()>& escapeQpSyntax)
{
  writeReuse(enc, c, d);
  const unsigned numPredicted = unsigned(d.reused.size());
  // With 31 reused entries the new-entry count is not coded.
  if (numPredicted < 31)
  {
    writeExpGolomb(enc, uint32_t(d.newEntries.size()), 0);
  }
  for (unsigned comp = 0; comp < c.numComp; comp++)
  {
    for (const std::array<int, 3>& entry: d.newEntries)
    {
      // New entries are written one component at a time: every entry's first component, then every
      // entry's second component, and so on.
      enc.encodeBinsEP(unsigned(entry[comp]), unsigned(c.bitDepth[comp]));
    }
  }
  const unsigned size = numPredicted + unsigned(d.newEntries.size());
  if (size != 0)
  {
    // Only a non-empty palette codes the escape flag; an empty one always uses escapes, whose
    // index is size.
    enc.encodeBinEP(d.escape);
  }
  const bool     escape = size == 0 || d.escape;
  // Counts the escape index too, e.g. 3 entries with escape give 4.
  const unsigned maxIdx = size + (escape ? 1 : 0);

  const unsigned             total = c.width * c.height;
  // Without two indices to choose from nothing codes a rotation.
  const bool                 rotation = d.rotation && maxIdx >= 2;
  const std::vector<PaletteScanPos> scan = paletteTraverseScan(c.width, c.height, rotation);
  PaletteMaps                maps;
  maps.index.assign(total, -1);
  maps.copy.assign(total, 0);
  maps.length.assign(total, 0);
  std::vector<int>&          map   = maps.index;
  std::vector<int>&          types = maps.copy;
  auto                       at = [&](const PaletteScanPos& p) -> int& { return map[p.y * c.width + p.x]; };

  // The coded value of each index run: one below the true index when the true index lies above the one it
  // cannot repeat.
  std::vector<unsigned> coded;
  unsigned              pos = 0;
  for (const PaletteRun& run: d.runs)
  {
    const PaletteScanPos& p = scan[pos];
    if (!run.copy)
    {
      unsigned value = run.index;
      if (pos > 0)
      {
        const PaletteScanPos& prev = scan[pos - 1];
        // An index run must differ from a reference index. If the previous scan position belongs
        // to an index run, that is its index. Otherwise it is the index above this run's first
        // sample, or to its left when rotated.
        const int      ref  = types[prev.y * c.width + prev.x] == 0 ? at(prev)
                              : rotation                         ? map[p.y * c.width + p.x - 1]
                                                                   : map[(p.y - 1) * c.width + p.x];
        if (run.index == unsigned(ref))
        {
          throw std::invalid_argument("an index run cannot repeat the index it follows");
        }
        // The coded value skips the reference, e.g. reference 2 with true index 3 codes 2.
        const unsigned limit = unsigned(ref) == size ? maxIdx - 1 : unsigned(ref);
        value                = run.index > limit ? run.index - 1 : run.index;
      }
      coded.push_back(value);
    }
    if (run.copy && (rotation ? p.x == 0 : p.y == 0))
    {
      throw std::invalid_argument("a copy run cannot start in the first line");
    }
    if (run.copy && pos > 0 && types[scan[pos - 1].y * c.width + scan[pos - 1].x] == 1)
    {
      throw std::invalid_argument("a copy run cannot follow a copy run");
    }
    if (run.length == 0 || pos + run.length > total)
    {
      throw std::invalid_argument("runs must fill the block");
    }
    for (unsigned i = pos; i < pos + run.length; i++)
    {
      const PaletteScanPos& q              = scan[i];
      types[q.y * c.width + q.x]    = run.copy ? 1 : 0;
      maps.length[q.y * c.width + q.x] = int(run.length);
      // A copy run takes each sample from the one above, or to the left when rotated; the
      // first-line check keeps that sample inside the block.
      at(q) = run.copy ? (rotation ? map[q.y * c.width + q.x - 1] : map[(q.y - 1) * c.width + q.x]) : int(run.index);
    }
    pos += run.length;
  }
  if (pos != total)
  {
    throw std::invalid_argument("runs must fill the block");
  }

  // For a non-empty block, the fill check above has already rejected an empty run list.
  const bool lastCopy = d.runs.back().copy;
  if (maxIdx >= 2)
  {
    // The index-run count minus one comes first, then each coded index: the first over maxIdx
    // values, and later ones over maxIdx - 1 because they exclude their reference.
    enc.encodeRemAbsEP(unsigned(coded.size()) - 1, (maxIdx >> 3) + 3, 2);
    for (size_t i = 0; i < coded.size(); i++)
    {
      writeTruncBinary(enc, coded[i], i == 0 ? maxIdx : maxIdx - 1);
    }
    ctxBin(enc, Cfg::RunTypeFlag, 0, lastCopy);
    ctxBin(enc, Cfg::RotationFlag, 0, rotation);
  }
  if (escape && escapeQpSyntax)
  {
    escapeQpSyntax();
  }

  int      indicesLeft = int(coded.size());
  unsigned nextCoded   = 0;
  pos                  = 0;
  for (const PaletteRun& run: d.runs)
  {
    const PaletteScanPos& p         = scan[pos];
    const bool     firstLine = rotation ? p.x == 0 : p.y == 0;
    const bool     afterCopy = pos > 0 && types[scan[pos - 1].y * c.width + scan[pos - 1].x] == 1;
    // The run-type flag is not coded in the first line, after a copy run, at the block's last
    // sample, or once no index runs remain.
    if (maxIdx >= 2 && !firstLine && !afterCopy && pos + 1 < total && indicesLeft != 0)
    {
      ctxBin(enc, Cfg::RunTypeFlag, 0, run.copy);
    }
    unsigned value = 0;
    if (!run.copy)
    {
      value = coded[nextCoded++];
    }
    if (maxIdx >= 2)
    {
      const int left = indicesLeft - (run.copy ? 0 : 1);
      // The run the reader takes as final, one of the last run's type with no index runs left,
      // gets no length, so it must reach the block's end.
      if (run.copy == lastCopy && left == 0 && pos + run.length != total)
      {
        throw std::invalid_argument("a run that the reader takes as the last one must end the block");
      }
      if (!(run.copy == lastCopy && left == 0))
      {
        // Leaves one sample for each remaining index run, plus one for a final copy run. Example:
        // total 64, pos 10, 2 index runs left and a final copy run give 64 - 10 - 1 - 2 - 1 = 50.
        const unsigned maxRun = total - pos - 1 - unsigned(left) - (lastCopy ? 1 : 0);
        // Index runs choose their first length context from the coded index: 0 for value 0, 1 for
        // 1 or 2, and 2 above that.
        const unsigned ctx0   = value == 0 ? 0 : (value <= 2 ? 1 : 2);
        writePaletteRunValue(enc, run.length - 1, maxRun, run.copy, ctx0);
      }
      indicesLeft = left;
    }
    pos += run.length;
  }

  if (escape)
  {
    for (unsigned comp = 0; comp < c.numComp; comp++)
    {
      const bool     chromaOfJoint = c.joint && comp > 0;
      const unsigned sx            = chromaOfJoint ? c.chromaShiftX : 0;
      const unsigned sy            = chromaOfJoint ? c.chromaShiftY : 0;
      size_t         next          = 0;
      maps.escape[comp].assign((c.width >> sx) * (c.height >> sy), -1);
      for (const PaletteScanPos& p: scan)
      {
        // Escape samples carry the index size. For chroma of a joint palette only positions on the
        // subsampled grid carry a value, e.g. with both shifts 1 only even x and y do. Values are
        // consumed in scan order.
        if (unsigned(at(p)) == size && (p.x & ((1u << sx) - 1)) == 0 && (p.y & ((1u << sy) - 1)) == 0)
        {
          const uint32_t value = d.escapes[comp].at(next++);
          writeExpGolomb(enc, value, 3);
          maps.escape[comp][(p.y >> sy) * (c.width >> sx) + (p.x >> sx)] = int(value);
        }
      }
    }
  }
  return maps;
}
