/*
 * Walks a decoded picture's CTUs and records, in luma sample coordinates, what the analyzer
 * overlays. This covers partition and sub-block lines; per-unit prediction rectangles, texts and
 * vector arrows; per-transform-block texts; and per-CTU in-loop filter texts. While doing so it
 * tallies counts and 4x4 areas into m_pStats when that is set. saveCUinfo is the entry point: it
 * resets the block lists and statistics, maps each slice's CTUs from brick scan to raster order
 * and hands each CTU to xCaptureCtu. xCaptureCtu captures the in-loop info, then for each channel
 * the split lines, each coding unit's prediction data and each transform block. Repeated texts
 * come from static caches shared by all instances, and m_statsTaken makes later calls return at
 * once.
 */
#include "BlockCapture.h"

#include "DrawDataTitle.h"
#include "PredictionInfo.h"
#include "StageGrid.h"
#include "Stats.h"
#include "TransformInfo.h"

#include "CommonLib/BrickMap.h"
#include "CommonLib/CodingStructure.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/MergeCtx.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Slice.h"
#include "CommonLib/TrQuant_EMT.h"
#include "CommonLib/UnitTools.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Area in 4x4 units, with each side rounded down: 16x8 counts 8, and a 2x8 chroma block counts 0.
int quarterArea(const CompArea& blk) { return int(blk.width / 4) * int(blk.height / 4); }

// The component a channel's geometry is read from; Cb stands for both chroma components.
ComponentID firstComponent(ChannelType ch) { return ch == CHANNEL_TYPE_LUMA ? COMPONENT_Y : COMPONENT_Cb; }

// The statistics rows name the modes as the overlay prints them; chroma
// adds the cross-component modes.
QString intraModeText(uint32_t mode, ChannelType ch)
{
  // Chroma modes up to MDLM_T_IDX use the chroma label table. Any other mode below NUM_LUMA_MODE
  // uses the luma table, and larger values print as plain numbers.
  if (ch == CHANNEL_TYPE_CHROMA && mode <= MDLM_T_IDX)
  {
    return QLatin1String(g_intraChromaLabels[mode]);
  }
  return mode < uint32_t(NUM_LUMA_MODE) ? QLatin1String(g_intraLumaLabels[mode]) : QString::number(mode);
}

// Modes named after a pure direction draw no line unless made wide.
bool hasDirectionLine(int mode) { return mode >= 2 && mode <= 65 && mode != 18 && mode != 34 && mode != 50; }

// Any index above 2 shows as Error.
QString lfnstLabel(uint32_t idx)
{
  switch (idx)
  {
  case 0: return QStringLiteral("LFNST_OFF");
  case 1: return QStringLiteral("LFNST_IDX1");
  case 2: return QStringLiteral("LFNST_IDX2");
  default: return QStringLiteral("Error");
  }
}

// The texts repeat over the tens of thousands of blocks of a picture: each
// is built once and then shared, so that the capture allocates no text per
// block. Indexes beyond the cache build the text every time.
template<size_t N, class Make>
QString memo(QString (&cache)[N], size_t idx, Make make)
{
  if (idx >= N)
  {
    return make();
  }
  // A null entry marks an unfilled slot; the returned copy shares the cached data, because QString
  // is implicitly shared.
  if (cache[idx].isNull())
  {
    cache[idx] = make();
  }
  return cache[idx];
}
}   // namespace

// Clears the picture size and pixel position texts as well as every block text that clearBlock
// clears.
void TextInfo::reset()
{
  picSize.clear();
  pixelPos.clear();
  clearBlock();
}

// Leaves picSize and pixelPos alone, so only the block-level texts are emptied.
void TextInfo::clearBlock()
{
  for (QString* s: { &cuSize, &cuDepth, &qtDepth, &btDepth, &mttDepth, &cuPos, &predMode, &cuIdx })
  {
    s->clear();
  }
}

// Each line list is held per channel, with index 0 for luma and 1 for chroma.
void CaptureLists::clearBlockLines()
{
  for (int ch = 0; ch < 2; ch++)
  {
    m_qtLines[ch].clear();
    m_btLines[ch].clear();
    m_ttLines[ch].clear();
    m_tuLines[ch].clear();
  }
  m_subBlockLines.clear();
}

void CaptureLists::clearPUinfos()
{
  for (int ch = 0; ch < 2; ch++)
  {
    m_intraRects[ch].clear();
    m_intraKindTexts[ch].clear();
    m_intraModeTexts[ch].clear();
    m_intraArrows[ch].clear();
    m_interRects[ch].clear();
    m_interKindTexts[ch].clear();
    m_interModeTexts[ch].clear();
    m_mvArrowsL0[ch].clear();
    m_mvArrowsL1[ch].clear();
    m_ibcRects[ch].clear();
    m_ibcKindTexts[ch].clear();
    m_ibcModeTexts[ch].clear();
    m_bvArrows[ch].clear();
  }
}

// Text lists are held per component, while the rectangle and LFNST lists are held per channel and
// are fed only for Y and Cb.
void CaptureLists::clearTUinfos()
{
  for (int comp = 0; comp < 3; comp++)
  {
    m_qpTexts[comp].clear();
    m_trTexts[comp].clear();
    m_trClassTexts[comp].clear();
  }
  for (int ch = 0; ch < 2; ch++)
  {
    m_tuRects[ch].clear();
    m_lfnstTexts[ch].clear();
  }
}

void CaptureLists::clearIFinfos()
{
  m_ctuRects.clear();
  m_inLoopTexts.clear();
  for (int comp = 0; comp < 3; comp++)
  {
    m_saoTypeTexts[comp].clear();
    m_alfFilterTexts[comp].clear();
  }
}

// Empties every capture list, whereas saveCUinfo itself clears only the line and prediction lists.
void CaptureLists::clearCaptureLists()
{
  clearBlockLines();
  clearPUinfos();
  clearTUinfos();
  clearIFinfos();
}

// Builds the arrow for an angular mode, from the block edge it predicts from to the block centre.
// Modes from 34 up count as vertical, with d measured from mode 50; others count as horizontal,
// with d measured from 18. A d beyond 31 gives a zero-length line at the centre. The table angle a
// is in 1/32 sample per sample, so t is the sideways shift over half the block. With an a of 32 in
// an 8x8 block at the origin and a positive d, t is 4, equal to half, so the vertical start lands
// at (8, 0).
QLineF intraDirectionLine(int x, int y, int w, int h, int wideMode)
{
  const bool   vertical = wideMode >= 34;
  const int    d        = vertical ? wideMode - 50 : 18 - wideMode;
  const QPointF centre(x + w / 2, y + h / 2);
  if (std::abs(d) > 31)
  {
    return QLineF(centre, centre);
  }
  const double s = d >= 0 ? 1.0 : -1.0;
  const double a = g_intraAngle[std::abs(d)];
  QPointF      start;
  if (vertical)
  {
    const double t = (h / 2) * a / 32, half = w / 2;
    // When the shift passes half the block, the line leaves through a side edge instead, the far
    // one for positive d, at the depth where the shift reaches that edge.
    if (t > half)
    {
      start = QPointF(d >= 0 ? x + w : x, y + (t - half) * 32 / a);
    }
    else
    {
      start = QPointF(x + half + s * t, y);
    }
  }
  else
  {
    const double t = (w / 2) * a / 32, half = h / 2;
    if (t > half)
    {
      start = QPointF(x + (t - half) * 32 / a, d >= 0 ? y + h : y);
    }
    else
    {
      start = QPointF(x, y + half + s * t);
    }
  }
  return QLineF(start, centre);
}

// Maps a normal angular mode to its wide-angle number for non-square blocks; delta is the log2
// aspect ratio, capped at 2. A 16x4 block has delta 2, so modes below 12 gain 65 and mode 5
// becomes 70. A 4x16 block turns modes above 56 into mode minus 65, so 60 becomes -5. Square
// blocks, modes outside 2 to 66 and empty sizes come back unchanged.
int BlockCapture::getWideAngle(int width, int height, int mode)
{
  if (mode < 2 || mode > 66 || width <= 0 || height <= 0)
  {
    return mode;
  }
  const int delta = std::min(2, std::abs(int(floorLog2(uint32_t(width))) - int(floorLog2(uint32_t(height)))));
  if (width > height && mode < 4 * delta + 4)
  {
    return mode + 65;
  }
  if (height > width && mode > 66 - (4 * delta + 2))
  {
    return mode - 65;
  }
  return mode;
}

// Scales a component block to luma samples by the chroma format's shifts: in 4:2:0, an 8x8 Cb
// block at (8,4) becomes a 16x16 block at (16,8). Luma blocks pass through unchanged.
QRect BlockCapture::xLumaRect(const CompArea& blk) const
{
  const int sx = int(getComponentScaleX(blk.compID, blk.chromaFormat));
  const int sy = int(getComponentScaleY(blk.compID, blk.chromaFormat));
  return QRect(blk.x << sx, blk.y << sy, int(blk.width) << sx, int(blk.height) << sy);
}

QRect BlockCapture::xCuRect(const CodingUnit& cu, ChannelType ch) const
{
  return xLumaRect(cu.blocks[firstComponent(ch)]);
}

// Returns at once without a picture or coding structure. It resets the block line lists, the
// prediction lists and the statistics, but leaves the transform and in-loop lists as they are.
void BlockCapture::saveCUinfo()
{
  if (m_picture == nullptr || m_picture->cs == nullptr || m_statsTaken)
  {
    return;
  }
  clearBlockLines();
  clearPUinfos();
  if (m_pStats != nullptr)
  {
    m_pStats->reset();
  }
  const CodingStructure& cs  = *m_picture->cs;
  const PreCalcValues&   pcv = *cs.preCalc;
  const BrickMap&        map = *m_picture->brickMap;
  for (const Slice* slice: m_picture->slices)
  {
    // Slice CTU addresses are in brick scan order, and end is capped at the picture's CTU count.
    const uint32_t first = slice->getSliceAddress();
    const uint32_t end   = std::min(slice->getSliceCurEndCtuTsAddr(), pcv.sizeInCtus);
    if (end <= first)
    {
      continue;   // a slice object the picture holds but did not decode into
    }
    // Raster slices accept every CTU; rectangular slices accept only CTUs within the columns and
    // rows spanned by their first and last CTU.
    uint32_t firstCol = 0, firstRow = 0, lastCol = pcv.widthInCtus - 1, lastRow = pcv.heightInCtus - 1;
    if (slice->getPPS()->rect_slice_flag)
    {
      const uint32_t firstRs = map.getCtuBsToRsAddrMap(first);
      const uint32_t lastRs  = map.getCtuBsToRsAddrMap(end - 1);
      firstCol = firstRs % pcv.widthInCtus;
      firstRow = firstRs / pcv.widthInCtus;
      lastCol  = lastRs % pcv.widthInCtus;
      lastRow  = lastRs / pcv.widthInCtus;
    }
    for (uint32_t t = first; t < end; t++)
    {
      // Converts a raster address to a position: with 10 CTUs per row, address 23 is column 3, row
      // 2, whose origin lies 3 and 2 CTU sizes in.
      const uint32_t r   = map.getCtuBsToRsAddrMap(t);
      const uint32_t col = r % pcv.widthInCtus, row = r / pcv.widthInCtus;
      if (r >= pcv.sizeInCtus || col < firstCol || col > lastCol || row < firstRow || row > lastRow)
      {
        continue;
      }
      xCaptureCtu(r, col * pcv.ctuWidth, row * pcv.ctuHeight);
    }
  }
  m_statsTaken = true;
}

// Captures one CTU: first its rectangle and in-loop texts, then each valid component over a full
// ctuWidth square. Cr would repeat Cb's split lines and prediction data, so for Cr only the
// transform blocks are captured.
void BlockCapture::xCaptureCtu(unsigned ctuRsAddr, unsigned ctuX, unsigned ctuY)
{
  CodingStructure& cs      = *m_picture->cs;
  const unsigned   ctuSize = cs.preCalc->ctuWidth;
  const UnitArea   ctuArea(cs.area.chromaFormat, Area(int(ctuX), int(ctuY), ctuSize, ctuSize));
  m_ctuRects.append(QRect(int(ctuX), int(ctuY), int(ctuSize), int(ctuSize)));
  saveInLoopInfo(ctuRsAddr);
  const uint32_t numComp = getNumberValidComponents(cs.area.chromaFormat);
  for (uint32_t c = 0; c < numComp; c++)
  {
    const ComponentID comp = ComponentID(c);
    const ChannelType ch   = toChannelType(comp);
    if (comp != COMPONENT_Cr)
    {
      SavePartLine(ctuArea.blocks[comp], 0, ch);
    }
    // The coding units of the CTU in coding order: from the one at its
    // origin while they lie inside it. Local separate trees interleave
    // units of the other channel, which this pass leaves out.
    const UnitArea area = CS::getArea(cs, ctuArea, ch);
    CodingUnit*    first = cs.getCU(area.blocks[ch].pos(), ch);
    for (CodingUnit* cu = first; cu != nullptr && (cu == first || area.contains(*cu)); cu = cu->next)
    {
      // Skips units of the other channel's tree (chroma-only units in the luma pass, luma-only
      // units in the chroma pass) and any unit with no block in this channel.
      if (cu->treeType == (ch == CHANNEL_TYPE_LUMA ? TREE_C : TREE_L) || !isValidBlock(*cu, firstComponent(ch)))
      {
        continue;
      }
      if (comp != COMPONENT_Cr)
      {
        savePUinfo(cu, ch);
        savePUstatsData(cu, ch);
      }
      for (TransformUnit& tu: CU::traverseTUs(*cu))
      {
        if (isValidBlock(tu, comp))
        {
          saveTUinfo(tu, comp);
        }
      }
    }
  }
}

namespace
{
// The parts of a split area, in coding order; none for a leaf.
struct SplitParts
{
  Area area[4];
  int  count = 0;
};

// The parts follow the split kind; ternary splits take a quarter, a half and a quarter. So a 32x16
// area at the origin split horizontally into three gives heights 4, 8 and 4 at y 0, 4 and 12.
SplitParts splitParts(const Area& a, PartSplit split)
{
  const int w = int(a.width), h = int(a.height);
  switch (split)
  {
  case CU_QUAD_SPLIT:
    return { { Area(a.x, a.y, w / 2, h / 2), Area(a.x + w / 2, a.y, w / 2, h / 2),
               Area(a.x, a.y + h / 2, w / 2, h / 2), Area(a.x + w / 2, a.y + h / 2, w / 2, h / 2) },
             4 };
  case CU_HORZ_SPLIT: return { { Area(a.x, a.y, w, h / 2), Area(a.x, a.y + h / 2, w, h / 2) }, 2 };
  case CU_VERT_SPLIT: return { { Area(a.x, a.y, w / 2, h), Area(a.x + w / 2, a.y, w / 2, h) }, 2 };
  case CU_TRIH_SPLIT:
    return { { Area(a.x, a.y, w, h / 4), Area(a.x, a.y + h / 4, w, h / 2), Area(a.x, a.y + h / 4 + h / 2, w, h / 4) },
             3 };
  case CU_TRIV_SPLIT:
    return { { Area(a.x, a.y, w / 4, h), Area(a.x + w / 4, a.y, w / 2, h), Area(a.x + w / 4 + w / 2, a.y, w / 4, h) },
             3 };
  default: return {};
  }
}
}   // namespace

// Draws the split lines of an area, given in the channel's own samples, at the given depth. It
// then recurses into each part, taking the split from the unit at that part's origin. A leaf draws
// its ISP, SBT, affine or triangle lines instead. Lines are in luma samples, so chroma lines
// overlay the luma picture.
void BlockCapture::SavePartLine(Area area, int depth, ChannelType ch)
{
  const CodingUnit* cu = m_picture->cs->getCU(area.pos(), ch);
  if (cu == nullptr)
  {
    return;
  }
  const QRect r = xLumaRect(CompArea(firstComponent(ch), m_picture->cs->area.chromaFormat, area));
  const int   X = r.x(), Y = r.y(), W = r.width(), H = r.height();
  const PartSplit split = CU::getSplitAtDepth(*cu, unsigned(depth));
  switch (split)
  {
  case CU_QUAD_SPLIT:
    m_qtLines[ch].append(QLine(X + W / 2, Y, X + W / 2, Y + H));
    m_qtLines[ch].append(QLine(X, Y + H / 2, X + W, Y + H / 2));
    break;
  case CU_HORZ_SPLIT: m_btLines[ch].append(QLine(X, Y + H / 2, X + W, Y + H / 2)); break;
  case CU_VERT_SPLIT: m_btLines[ch].append(QLine(X + W / 2, Y, X + W / 2, Y + H)); break;
  case CU_TRIH_SPLIT:
    m_ttLines[ch].append(QLine(X, Y + H / 4, X + W, Y + H / 4));
    m_ttLines[ch].append(QLine(X, Y + H / 4 + H / 2, X + W, Y + H / 4 + H / 2));
    break;
  case CU_TRIV_SPLIT:
    m_ttLines[ch].append(QLine(X + W / 4, Y, X + W / 4, Y + H));
    m_ttLines[ch].append(QLine(X + W / 4 + W / 2, Y, X + W / 4 + W / 2, Y + H));
    break;
  default: xPartitionLeafLines(*cu, r, ch); return;
  }
  const SplitParts parts = splitParts(area, split);
  for (int i = 0; i < parts.count; i++)
  {
    SavePartLine(parts.area[i], depth + 1, ch);
  }
}

// Descends the split tree the same way down to targetDepth and stores in m_qgArea the luma
// rectangle at that depth that holds cu's first sample. If a leaf is met first, or no area holds
// that sample, m_qgArea keeps its old value.
void BlockCapture::getQG(Area area, int depth, ChannelType ch, int targetDepth, CodingUnit* cu)
{
  const CodingUnit* here = m_picture->cs->getCU(area.pos(), ch);
  if (here == nullptr || cu == nullptr)
  {
    return;
  }
  const QRect r = xLumaRect(CompArea(firstComponent(ch), m_picture->cs->area.chromaFormat, area));
  if (depth == targetDepth)
  {
    const Position first = cu->blocks[cu->chType].lumaPos();
    if (r.contains(first.x, first.y))
    {
      m_qgArea = r;
    }
    return;
  }
  const SplitParts parts = splitParts(area, CU::getSplitAtDepth(*here, unsigned(depth)));
  for (int i = 0; i < parts.count; i++)
  {
    getQG(parts.area[i], depth + 1, ch, targetDepth, cu);
  }
}

void BlockCapture::xPartitionLeafLines(const CodingUnit& cu, const QRect& r, ChannelType ch)
{
  const int X = r.x(), Y = r.y(), W = r.width(), H = r.height();
  const ComponentID comp = firstComponent(ch);
  if (cu.ispMode != 0 || cu.sbtInfo != 0)
  {
    int offset = 0;
    for (const TransformUnit& tu: CU::traverseTUs(cu))
    {
      if (!isValidBlock(tu, comp) || !isValidBlock(cu, comp))
      {
        continue;
      }
      const QRect t = xLumaRect(tu.blocks[comp]);
      if (tu.blocks[comp].width == cu.blocks[comp].width)
      {
        offset += t.height();
        m_tuLines[ch].append(QLine(X, Y + offset, X + W, Y + offset));
      }
      else if (tu.blocks[comp].height == cu.blocks[comp].height)
      {
        offset += t.width();
        m_tuLines[ch].append(QLine(X + offset, Y, X + offset, Y + H));
      }
    }
    return;
  }
  if (cu.affine)
  {
    // Affine units get a sub-block grid every 4 samples, or every 8 for sbTMVP: a 16x8 unit gets a
    // row line at 4 and column lines at 4, 8 and 12.
    const int step = cu.firstPU->mergeType == MRG_TYPE_SUBPU_ATMVP ? 8 : 4;
    for (int k = step; k < H; k += step)
    {
      m_subBlockLines.append(QLineF(X, Y + k, X + W, Y + k));
    }
    for (int k = step; k < W; k += step)
    {
      m_subBlockLines.append(QLineF(X + k, Y, X + k, Y + H));
    }
    return;
  }
  if (cu.triangle)
  {
    // Triangle units get their split diagonal, running from top-left to bottom-right for split
    // direction 0.
    m_subBlockLines.append(cu.firstPU->triangleSplitDir == 0 ? QLineF(X, Y, X + W, Y + H)
                                                             : QLineF(X + W, Y, X, Y + H));
  }
}

// Palette units and any other mode add nothing to the prediction lists.
void BlockCapture::savePUinfo(CodingUnit* cu, ChannelType ch)
{
  const QRect r = xCuRect(*cu, ch);
  if (CU::isIntra(*cu))
  {
    xIntraInfo(*cu, ch, r);
  }
  else if (CU::isIBC(*cu))
  {
    xIbcInfo(*cu, ch, r);
  }
  else if (CU::isInter(*cu))
  {
    xInterInfo(*cu, ch, r);
  }
}

// Asks the intra predictor whether PDPC applies by setting it up for the unit's first PU and
// block. This overwrites the setup that getSetup() reads, so the result must be read before the
// next setup.
bool BlockCapture::xAppliesPdpc(const CodingUnit& cu, ChannelType ch)
{
  initPredIntraParams(*cu.firstPU, cu.blocks[firstComponent(ch)], *cu.cs->sps);
  return getSetup().applyPdpc;
}

// Records an intra unit's arrow, mode text, rectangle and kind, appended together so that index i
// of each list is the same unit. A MIP unit shows its MIP index and no marks beyond MIP; other
// units can add ISP, MRLP (luma only) and PDPC.
void BlockCapture::xIntraInfo(CodingUnit& cu, ChannelType ch, const QRect& r)
{
  // [MIP mode]; [channel][mode * 4 + wide * 2 + DM]; [marks]
  static QString mipTexts[35], modeTexts[2][(DM_CHROMA_IDX + 1) * 4], kinds[16];
  const PredictionUnit& pu   = *cu.firstPU;
  QString               text;
  QLineF                line;   // zero: no direction
  const int             mode = int(PU::getFinalIntraMode(pu, ch));
  enum Mark
  {
    MIP  = 1,
    ISP  = 2,
    MRLP = 4,
    PDPC = 8
  };
  int marks = 0;
  if (PU::isMIP(pu, ch))
  {
    text  = memo(mipTexts, size_t(mode), [mode] { return QStringLiteral("IDX: %1").arg(mode); });
    marks = MIP;
  }
  else
  {
    const int  wide  = IntraPrediction::getWideAngle(r.width(), r.height(), mode);
    const bool isWide = mode != wide, dm = pu.intraDir[ch] == DM_CHROMA_IDX;
    if (hasDirectionLine(mode) || isWide)
    {
      line = intraDirectionLine(r.x(), r.y(), r.width(), r.height(), wide);
    }
    // The cached text index packs mode, wide and DM: mode 50, not wide, derived gives
    // 50*4+0+1=201. Modes past the table build their text on each call.
    text = memo(modeTexts[ch], size_t(mode) * 4 + isWide * 2 + dm, [mode, ch, isWide, dm] {
      return intraModeText(uint32_t(mode), ch) + (isWide ? QStringLiteral("(W)") : QString())
             + (dm ? QStringLiteral("(DM)") : QString());
    });
    // Each mark is one bit, so marks selects one of the 16 kind texts; ISP and PDPC together give
    // 10, which reads INTRA(ISP)(PDPC).
    marks = (cu.ispMode != 0 ? ISP : 0) | (ch == CHANNEL_TYPE_LUMA && pu.multiRefIdx > 0 ? MRLP : 0)
            | (xAppliesPdpc(cu, ch) ? PDPC : 0);
  }
  const QString kind = memo(kinds, size_t(marks), [marks] {
    return QStringLiteral("INTRA") + (marks & MIP ? QStringLiteral("(MIP)") : QString())
           + (marks & ISP ? QStringLiteral("(ISP)") : QString()) + (marks & MRLP ? QStringLiteral("(MRLP)") : QString())
           + (marks & PDPC ? QStringLiteral("(PDPC)") : QString());
  });
  m_intraArrows[ch].append(line);
  m_intraModeTexts[ch].append(text);
  m_intraRects[ch].append(r);
  m_intraKindTexts[ch].append(kind);
}

// Records an inter unit's kind, subkind text, arrows and rectangle. The arrow lists are not filled
// one per unit: affine units add none, triangle units add one per uni-predicted half, and other
// units add one to each list.
void BlockCapture::xInterInfo(CodingUnit& cu, ChannelType ch, const QRect& r)
{
  PredictionUnit& pu = *cu.firstPU;
  const int X = r.x(), Y = r.y(), W = r.width(), H = r.height();
  const QString kind = cu.skip        ? QStringLiteral("INTER(SKIP)")
                       : pu.mergeFlag ? QStringLiteral("INTER(MERGE)")
                                      : QStringLiteral("INTER(AMVP)");
  QString mode;
  if (pu.mergeFlag)
  {
    mode = cu.affine ? (pu.mergeType == MRG_TYPE_SUBPU_ATMVP ? QStringLiteral("sbTMVP") : QStringLiteral("AFFINE"))
           : cu.triangle                     ? QStringLiteral("TPM")
           : cu.mmvdSkip || pu.mmvdMergeFlag ? QStringLiteral("MMVD")
           : pu.mhIntraFlag                  ? QStringLiteral("CIIP")
                                             : QString();
  }
  else
  {
    mode = cu.affine ? QStringLiteral("AFFINE") : cu.smvdMode != 0 ? QStringLiteral("SMVD") : QString();
  }
  m_interModeTexts[ch].append(mode);

  if (cu.triangle)
  {
    const bool    dir0     = pu.triangleSplitDir == 0;
    // The arrows of the two halves start at quarter points on either side of the split diagonal,
    // one inside each half.
    const QPointF starts[2] = { dir0 ? QPointF(X + 3.0 * W / 4, Y + H / 4.0) : QPointF(X + W / 4.0, Y + H / 4.0),
                                dir0 ? QPointF(X + W / 4.0, Y + 3.0 * H / 4) : QPointF(X + 3.0 * W / 4, Y + 3.0 * H / 4) };
    for (int i = 0; i < 2; i++)
    {
      const MotionInfo mi = trianglePartitionMotion(pu, i);
      if (mi.interDir == 1 || mi.interDir == 2)
      {
        const RefPicList l  = trianglePartitionList(mi);
        // Vectors are in 1/16 sample, and the floating-point division keeps fractions, so -24
        // draws as -1.5 samples.
        const Mv&        mv = mi.mv[l];
        (l == REF_PIC_LIST_0 ? m_mvArrowsL0 : m_mvArrowsL1)[ch].append(
          QLineF(starts[i], starts[i] + QPointF(mv.hor / 16.0, mv.ver / 16.0)));
      }
    }
  }
  else if (!cu.affine)
  {
    const QPoint p(X + W / 2, Y + H / 2);
    // Integer division truncates toward zero, so a vector of -24 draws as -1 sample. The L1 arrow
    // is drawn whatever the unit's prediction direction.
    m_mvArrowsL0[ch].append(QLineF(p, p + QPoint(pu.mv[0].hor / 16, pu.mv[0].ver / 16)));
    m_mvArrowsL1[ch].append(QLineF(p, p + QPoint(pu.mv[1].hor / 16, pu.mv[1].ver / 16)));
  }
  m_interKindTexts[ch].append(kind);
  m_interRects[ch].append(r);
}

// Records an IBC unit: a skip, merge or AMVP text, one block-vector arrow from the centre taken
// from the first motion vector, and its rectangle.
void BlockCapture::xIbcInfo(CodingUnit& cu, ChannelType ch, const QRect& r)
{
  const PredictionUnit& pu = *cu.firstPU;
  m_ibcModeTexts[ch].append(cu.skip        ? QStringLiteral("SKIP")
                            : pu.mergeFlag ? QStringLiteral("MERGE")
                                           : QStringLiteral("AMVP"));
  // Block vectors are stored in 1/16 sample like motion vectors.
  const QPoint p(r.x() + r.width() / 2, r.y() + r.height() / 2);
  m_bvArrows[ch].append(QLine(p, p + QPoint(pu.mv[0].hor / 16, pu.mv[0].ver / 16)));
  m_ibcRects[ch].append(r);
  m_ibcKindTexts[ch].append(QStringLiteral("IBC"));
}

// Records one transform block's QP, transform text and class label, and tallies it. An uncoded
// block is labelled CBF_0. A coded block is labelled by its horizontal and vertical kernels, or as
// SKIP when mtsIdx is 1.
void BlockCapture::saveTUinfo(TransformUnit& tu, ComponentID comp)
{
  // [QP + 128]; [type pair, 9 for transform skip][LFNST index]
  static QString    qpTexts[256], trTexts[10][3], trLabels[10];
  const CodingUnit& cu = *tu.cu;
  // QP texts are cached by qp+128, so a qp from -128 to 127 fits the table.
  m_qpTexts[comp].append(memo(qpTexts, size_t(cu.qp + 128), [&cu] { return QStringLiteral("QP: %1\n").arg(int(cu.qp)); }));
  QString text, label;
  int     trClass;
  if (!TU::getCbf(tu, comp))
  {
    text    = QStringLiteral("CBF: 0");
    label   = QStringLiteral("CBF_0");
    trClass = CBF_0_CLASS;
  }
  else
  {
    int hor = DCT2, ver = DCT2, pair = 9;
    if (tu.mtsIdx != 1)   // not transform skip
    {
      getTrTypes(tu, comp, hor, ver);
      // Clamping keeps pair below 9, which leaves 9 for transform skip; kernels 1 and 2 give pair
      // 5.
      hor  = std::clamp(hor, 0, 2);
      ver  = std::clamp(ver, 0, 2);
      pair = 3 * hor + ver;
    }
    const char* h = DctType[hor].c_str();
    const char* v = DctType[ver].c_str();
    label         = memo(trLabels, size_t(pair), [pair, h, v] {
      return pair == 9 ? QStringLiteral("SKIP") : QStringLiteral("%1_%2").arg(h, v);
    });
    const uint32_t lfnst = cu.lfnstIdx;
    // The text cache has three LFNST slots per pair; a larger index builds its text on each call.
    text = memo(trTexts[pair], lfnst, [pair, h, v, lfnst] {
      return (pair == 9 ? QStringLiteral("SKIP") : QStringLiteral("\nHOR: %1\nVER: %2").arg(h, v))
             + (lfnst != 0 ? QStringLiteral("\nLFNST: %1").arg(lfnst) : QString());
    });
    // Every pair keeps its own row, so that each captured label has one.
    trClass = pair;
  }
  m_trClassTexts[comp].append(label);
  m_trTexts[comp].append(text);
  // Rectangles and LFNST labels are held per channel and indexed by Y or Cb, so Cr adds only
  // texts.
  if (comp != COMPONENT_Cr)
  {
    m_tuRects[comp].append(xLumaRect(tu.blocks[comp]));
    m_lfnstTexts[comp].append(lfnstLabel(cu.lfnstIdx));
  }
  xTransformTally(tu, comp, trClass);
}

// Counts the block and its 4x4 area under trClass. For Y and Cb it also counts them under the
// block's LFNST index when that index is 0 to 2.
void BlockCapture::xTransformTally(const TransformUnit& tu, ComponentID comp, int trClass)
{
  if (m_pStats == nullptr)
  {
    return;
  }
  const int a = quarterArea(tu.blocks[comp]);
  m_pStats->trTypeCount[comp][trClass] += 1;
  m_pStats->trTypeArea[comp][trClass] += a;
  const uint32_t lfnst = tu.cu->lfnstIdx;
  if (comp != COMPONENT_Cr && lfnst <= 2)
  {
    m_pStats->lfnstCount[comp][lfnst] += 1;
    m_pStats->lfnstArea[comp][lfnst] += a;
  }
}

// Uses the same transform rows as xTransformTally, but with the MTS index as the class; classes at
// or past NUM_TR_CLASSES are not counted.
void BlockCapture::saveTUstatsData(TransformUnit& tu, ComponentID comp)
{
  if (m_pStats == nullptr)
  {
    return;
  }
  // The coarser class: the MTS index itself, every coded block of an index
  // in one row whatever its kernels.
  const int trClass = TU::getCbf(tu, comp) ? int(tu.mtsIdx) : CBF_0_CLASS;
  if (trClass < NUM_TR_CLASSES)
  {
    m_pStats->trTypeCount[comp][trClass] += 1;
    m_pStats->trTypeArea[comp][trClass] += quarterArea(tu.blocks[comp]);
  }
}

// Builds the CTU's in-loop text and one label per component, then hands the row choices to the
// tally. SAO reads the first saoParams set; a type outside the known range writes an empty label
// and gives no class.
void BlockCapture::saveInLoopInfo(unsigned ctuAddr)
{
  static const char* const compNames[3] = { "Y:", "Cb:", "Cr:" };
  const int                saoOff       = NUM_SAO_TYPES;   // the label row of a component without SAO
  const Picture& pic = *m_picture;
  // The per-CTU copies exist only for the tools the stream uses; a CTU
  // beyond them reads as off.
  const std::vector<SAOBlkParam>& sao = pic.saoParams[0];
  int     saoClass[3] = { -1, -1, -1 }, alfClass[3] = { -1, -1, -1 };
  QString text = QStringLiteral("SAO\n");
  for (int comp = 0; comp < 3; comp++)
  {
    text += compNames[comp];
    QString label;
    const SAOOffset* off = ctuAddr < sao.size() ? &sao[ctuAddr][comp] : nullptr;
    if (off == nullptr || off->mode == SAO_MODE_OFF)
    {
      text += "OFF";
      label          = QLatin1String(g_saoLabels[saoOff]);
      saoClass[comp] = saoOff;
    }
    else if (off->type >= 0 && off->type < NUM_SAO_TYPES)
    {
      text += saoTypeName(off->type);
      label          = QLatin1String(g_saoLabels[off->type]);
      saoClass[comp] = off->type;
    }
    text += "\n";
    m_saoTypeTexts[comp].append(label);
  }
  text += "\nALF\n";
  for (int comp = 0; comp < 3; comp++)
  {
    text += compNames[comp];
    const std::vector<uint8_t>& on = pic.alfCtuOnFlags[comp];
    // ALF counts as on only when the CTU lies within the flag vector and its flag is set. A luma
    // value is the filter set, and a chroma value is the alternative.
    const bool alfOn = ctuAddr < on.size() && on[ctuAddr] != 0;
    int        value = -1;
    if (alfOn && comp == 0 && ctuAddr < pic.alfCtuFilterSet.size())
    {
      value = pic.alfCtuFilterSet[ctuAddr];
    }
    else if (alfOn && comp > 0 && ctuAddr < pic.alfCtuChromaAlt[comp].size())
    {
      value = pic.alfCtuChromaAlt[comp][ctuAddr];
    }
    const QString label = value >= 0 ? QString::number(value) : QStringLiteral("OFF");
    text += label + "\n";
    m_alfFilterTexts[comp].append(label);
    // Off goes to row 25 for luma and row 8 for chroma. Values at or past those rows get -1 and
    // are not tallied, so luma set 3 counts in row 3.
    const int offClass = comp == 0 ? 25 : 8;
    alfClass[comp]     = value < 0 ? offClass : value < offClass ? value : -1;
  }
  m_inLoopTexts.append(text);
  xInLoopTally(saoClass, alfClass);
}

// A negative class means there is nothing to count.
void BlockCapture::xInLoopTally(const int saoClass[3], const int alfClass[3])
{
  if (m_pStats == nullptr)
  {
    return;
  }
  for (int comp = 0; comp < 3; comp++)
  {
    if (saoClass[comp] >= 0)
    {
      m_pStats->saoCount[comp][saoClass[comp]] += 1;
    }
    if (alfClass[comp] >= 0)
    {
      m_pStats->alfCount[comp][alfClass[comp]] += 1;
    }
  }
}

// Tallies a unit's prediction-mode count and 4x4 area into rows; add checks each index against its
// row count, and out-of-range indexes count nowhere.
void BlockCapture::savePUstatsData(CodingUnit* cu, ChannelType ch)
{
  if (m_pStats == nullptr)
  {
    return;
  }
  Stats&                s  = *m_pStats;
  const PredictionUnit& pu = *cu->firstPU;
  const int             a  = quarterArea(cu->blocks[firstComponent(ch)]);
  const auto add = [a](int* count, int* area, int idx, int size) {
    if (idx >= 0 && idx < size)
    {
      count[idx] += 1;
      area[idx] += a;
    }
  };
  switch (cu->predMode)
  {
  case MODE_INTRA:
  {
    // Intra is row 0 of the prediction modes, inter row 1 and IBC row 2.
    add(s.predModeCount[ch], s.predModeArea[ch], 0, 3);
    const int m = int(PU::getFinalIntraMode(pu, ch));
    if (ch == CHANNEL_TYPE_CHROMA)
    {
      add(s.intraChromaCount, s.intraChromaArea, m, 71);
      return;
    }
    const bool mip  = cu->mipFlag;
    const bool pdpc = xAppliesPdpc(*cu, ch);
    // A luma unit lands in at most one of MRL, PDPC and ISP, tried in that order; PDPC is skipped
    // for MIP units.
    if (pu.multiRefIdx > 0)
    {
      add(s.mrlCount, s.mrlArea, m, 67);
    }
    else if (pdpc && !mip)
    {
      add(s.pdpcCount, s.pdpcArea, m, 67);
    }
    else if (cu->ispMode != 0)
    {
      add(s.ispCount, s.ispArea, m, 67);
    }
    if (mip)
    {
      add(s.mipCount, s.mipArea, m, 35);
      // MIP units count their MIP index in the MIP rows and share row 67 of the luma mode rows.
      add(s.intraLumaCount, s.intraLumaArea, 67, 68);
    }
    else
    {
      add(s.intraLumaCount, s.intraLumaArea, m, 67);
    }
    return;
  }
  // A single-tree unit comes here once per channel pass: the inter and IBC
  // kinds take it in its luma pass only, so that they add up to the luma
  // row of the prediction modes that the statistics show.
  case MODE_IBC:
    add(s.predModeCount[ch], s.predModeArea[ch], 2, 3);
    if (ch == CHANNEL_TYPE_LUMA)
    {
      add(s.ibcModeCount, s.ibcModeArea, cu->skip ? 0 : pu.mergeFlag ? 1 : 2, 3);
    }
    return;
  case MODE_INTER:
  {
    add(s.predModeCount[ch], s.predModeArea[ch], 1, 3);
    if (ch != CHANNEL_TYPE_LUMA)
    {
      return;
    }
    const bool sbTmvp = cu->affine && pu.mergeType == MRG_TYPE_SUBPU_ATMVP;
    int        k      = -1;
    // The inter rows are skip 0 to 4, merge 5 to 10 and AMVP 11 to 13; a skipped unit without the
    // merge flag keeps -1 and is not counted.
    if (cu->skip && pu.mergeFlag)
    {
      // Skipped MMVD units carry the MMVD merge flag: count them as the
      // capture names them, not as plain skips.
      k = sbTmvp ? 2 : cu->affine ? 3 : cu->triangle ? 4 : cu->mmvdSkip || pu.mmvdMergeFlag ? 1 : 0;
    }
    else if (!cu->skip && pu.mergeFlag)
    {
      k = sbTmvp ? 7 : cu->affine ? 8 : cu->triangle ? 9 : pu.mmvdMergeFlag ? 6 : pu.mhIntraFlag ? 10 : 5;
    }
    else if (!cu->skip)
    {
      k = cu->affine ? 12 : cu->smvdMode != 0 ? 13 : 11;
    }
    add(s.interModeCount, s.interModeArea, k, 14);
    return;
  }
  default:
    // Palette units have no row among intra, inter and block copy.
    return;
  }
}
