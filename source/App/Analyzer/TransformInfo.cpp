/*
 * Builds the text lines and transform-unit labels of the block inspection from a coding unit and
 * its picture. The transform lines and labels come from the unit and its transform units alone.
 * The SAO and ALF columns are looked up by the CTU raster address that ctuAddress derives, and the
 * caller passes that address to saoInfoLines and alfInfoLines. Each per-CTU vector read is
 * bounds-checked through has, and a missing entry falls back to OFF, a default-constructed
 * SAOOffset or alternative 0.
 */
#include "TransformInfo.h"

#include "DrawDataTitle.h"
#include "StageGrid.h"

#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/UnitTools.h"

QString saoTypeName(int type)
{
  static const char* const names[] = { "Edge Offset(0)", "Edge Offset(90)", "Edge Offset(135)", "Edge Offset(45)",
                                       "Band Offset" };
  // Any type below 0, or at or above NUM_SAO_TYPES, yields an empty text.
  return type >= 0 && type < NUM_SAO_TYPES ? names[type] : "";
}

namespace
{
template<typename T>
bool has(const std::vector<T>& v, int i)
{
  // A negative index fails the first test, so it never converts to a huge size_t in the second.
  return i >= 0 && size_t(i) < v.size();
}

QString saoOffsetsText(const SAOOffset& o)
{
  int v[4];
  // For edge offsets, k = 0, 1, 2, 3 reads offsets 0, 1, 3 and 4. The AND mask wraps band indices
  // past the last class only while MAX_NUM_SAO_CLASSES is a power of two.
  for (int k = 0; k < 4; k++)
  {
    // Band offsets stand at their bands (wrapping past the last); edge
    // offsets skip the plain class 2.
    v[k] =
        o.type == SAO_TYPE_BO ? o.offsets[(o.auxInfo + k) & (MAX_NUM_SAO_CLASSES - 1)] : o.offsets[k < 2 ? k : k + 1];
  }
  return QString::asprintf("[ %d  %d  %d  %d ]", v[0], v[1], v[2], v[3]);
}

QString alfClassText(const int16_t* coeff, const int16_t* clip, int k)
{
  // Class k's values start at k * MAX_NUM_ALF_LUMA_COEFF in the flat arrays, so coeff and clip
  // must each hold at least k + 1 such rows.
  QString text = QString::asprintf("CLASS(%02d): ", k) + "Coeff [  ";
  for (int t = 0; t < MAX_NUM_ALF_LUMA_COEFF; t++)
  {
    text += QString::asprintf("%d  ", coeff[k * MAX_NUM_ALF_LUMA_COEFF + t]);
  }
  text += " ]\tClipp [ ";
  for (int t = 0; t < MAX_NUM_ALF_LUMA_COEFF; t++)
  {
    text += QString::asprintf("%d ", clip[k * MAX_NUM_ALF_LUMA_COEFF + t]);
  }
  return text + "]";
}

// Prints one chroma alternative: MAX_NUM_ALF_CHROMA_COEFF coefficients and clipping values read
// from the start of the given arrays.
QString alfChromaText(const int16_t* coeff, const int16_t* clip)
{
  QString text = "\t   Coeff [  ";
  for (int t = 0; t < MAX_NUM_ALF_CHROMA_COEFF; t++)
  {
    text += QString::asprintf("%d  ", coeff[t]);
  }
  text += " ]\t\tClipp [ ";
  for (int t = 0; t < MAX_NUM_ALF_CHROMA_COEFF; t++)
  {
    text += QString::asprintf("%d  ", clip[t]);
  }
  return text + "]";
}

bool alfOn(const Picture& pic, int c, int ctuAddr)
{
  // A CTU with no flag entry for the component counts as off.
  return has(pic.alfCtuOnFlags[c], ctuAddr) && pic.alfCtuOnFlags[c][ctuAddr] != 0;
}
}   // namespace

std::vector<InfoLine> transformInfoLines(const CodingUnit& cu)
{
  return { infoLine(QString::asprintf("QP      : %d", int(cu.qp)), 22),
           infoLine(QString::asprintf("rootCbf : %d", int(cu.rootCbf)), 22),
           infoLine(QString::asprintf("sbtInfo : %d", int(cu.sbtInfo)), 22),
           infoLine(QString::asprintf("mtsFlag : %d", int(cu.mtsFlag)), 22),
           infoLine(QString::asprintf("lfnstIdx: %d", int(cu.lfnstIdx)), 50) };
}

std::vector<TuLabel> transformUnitLabels(const CodingUnit& cu, ComponentID comp, const TrQuant& trQuant,
                                         const std::function<bool(const TransformUnit&)>& lfnst)
{
  std::vector<TuLabel> labels;
  // A unit without a valid block of comp gets no labels at all.
  if (!isValidBlock(cu, comp))
  {
    return labels;
  }
  const CompArea& cuBlock = cu.blocks[comp];
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    if (!isValidBlock(tu, comp))
    {
      continue;
    }
    const CompArea& b = tu.blocks[comp];
    TuLabel         label;
    label.tu  = &tu;
    // Boxes are relative to the unit's block of the same component, so a transform unit at the
    // unit's top-left corner has its box at (0, 0).
    label.box = Area(b.x - cuBlock.x, b.y - cuBlock.y, b.width, b.height);
    // The tests run in priority order. An uncoded transform unit is NO_CBF whatever its mtsIdx,
    // and only a coded one with mtsIdx 1 is transform skip.
    if (!TU::getCbf(tu, comp))
    {
      label.kind = TuLabel::NO_CBF;
    }
    else if (tu.mtsIdx == 1)
    {
      label.kind = TuLabel::TRANSFORM_SKIP;
    }
    else
    {
      int hor = 0, ver = 0;
      // getTrTypes fills the horizontal and vertical kernel indices, which then index DctType for
      // their names.
      trQuant.getTrTypes(tu, comp, hor, ver);
      label.kind       = TuLabel::KERNELS;
      label.horizontal = QString::fromStdString(DctType[hor]);
      // Each character of the vertical name is followed by a newline so it can be drawn down the
      // box's right side; a three-character name becomes six characters.
      for (const QChar c: QString::fromStdString(DctType[ver]))
      {
        label.vertical += c;
        label.vertical += '\n';
      }
    }
    // The lfnst callback is asked only for coded units, so an uncoded one never shows the LFNST
    // view.
    label.lfnst = label.kind != TuLabel::NO_CBF && lfnst(tu);
    labels.push_back(label);
  }
  return labels;
}

int ctuAddress(const CodingUnit& cu)
{
  const PreCalcValues& pcv = *cu.cs->preCalc;
  // A unit without luma is located by its Cb block mapped to luma coordinates, so both cases
  // address CTUs on the luma grid.
  const Position       p   = isValidBlock(cu, COMPONENT_Y) ? cu.Y().pos() : cu.blocks[COMPONENT_Cb].lumaPos();
  // Raster order, counted across each CTU row first. With 128-sample CTUs (log2 7) and 15 CTUs per
  // row, luma position (300, 260) gives 2 + 2 * 15 = 32.
  return int((p.x >> pcv.ctuWidthLog2) + (p.y >> pcv.ctuHeightLog2) * pcv.widthInCtus);
}

InfoLine ctuAddressLine(const CodingUnit& cu)
{
  return infoLine(QString::asprintf("CTU RS Addr: %d", ctuAddress(cu)), 50);
}

std::vector<InfoLine> saoInfoLines(const Picture& pic, int ctuAddr)
{
  static const char* const labels[MAX_NUM_COMPONENT] = { "Y: ", "Cb: ", "Cr: " };
  std::vector<InfoLine>    lines{ infoLine("[SAO Information]", 30) };
  // Only the first of the picture's SAO parameter lists is read.
  const std::vector<SAOBlkParam>& params = pic.saoParams[0];
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    // An address outside the parameters shows a default-constructed SAOOffset; its mode decides
    // whether it reads as OFF.
    const SAOOffset off = has(params, ctuAddr) ? params[ctuAddr][c] : SAOOffset();
    const bool      on  = off.mode != SAO_MODE_OFF;
    lines.push_back(infoLine(labels[c] + (on ? saoTypeName(off.type) : "OFF"), 22));
    if (on)
    {
      const bool cr = c == COMPONENT_Cr;
      // The Cr offsets line passes 22 as the third infoLine argument instead of the second, unlike
      // Y and Cb.
      lines.push_back(infoLine(saoOffsetsText(off), cr ? 0 : 22, cr ? 22 : 0));
    }
    // A blank line separates the components, with none after Cr.
    if (c != COMPONENT_Cr)
    {
      lines.push_back(infoLine("", 22));
    }
  }
  return lines;
}

std::vector<InfoLine> alfInfoLines(const Picture& pic, int ctuAddr)
{
  std::vector<InfoLine> lines{ infoLine("[ALF Information]", 30) };
  // Luma also reads OFF when the CTU is flagged on but has no filter-set entry.
  if (!alfOn(pic, COMPONENT_Y, ctuAddr) || !has(pic.alfCtuFilterSet, ctuAddr))
  {
    lines.push_back(infoLine("Y: OFF", 22));
  }
  else
  {
    const int set = pic.alfCtuFilterSet[ctuAddr];
    lines.push_back(infoLine(QString::asprintf("Y: Filter Index %d", set), 22));
    // Only sets the picture keeps a copy of have coefficients to show.
    const int16_t* coeff = nullptr;
    const int16_t* clip  = nullptr;
    // Indices below ALF_FIXED_FILTER_SETS are fixed sets, which use the default luma clipping. The
    // next MAX_NUM_APS_IDS indices are APS slots at set - ALF_FIXED_FILTER_SETS. Any other index
    // keeps coeff null and prints only the index line.
    if (set >= 0 && set < ALF_FIXED_FILTER_SETS)
    {
      coeff = pic.alfFixedCoeffLuma[set];
      clip  = pic.alfDefaultClipLuma;
    }
    else if (set >= ALF_FIXED_FILTER_SETS && set - ALF_FIXED_FILTER_SETS < MAX_NUM_APS_IDS)
    {
      coeff = pic.alfApsCoeffLuma[set - ALF_FIXED_FILTER_SETS];
      clip  = pic.alfApsClipLuma[set - ALF_FIXED_FILTER_SETS];
    }
    // The null test in the loop condition ends the class loop at once for a set with no table.
    for (int k = 0; coeff != nullptr && k < MAX_NUM_ALF_CLASSES; k++)
    {
      lines.push_back(infoLine(alfClassText(coeff, clip, k), 22));
    }
  }
  lines.push_back(infoLine("", 22));
  for (int c = COMPONENT_Cb; c <= COMPONENT_Cr; c++)
  {
    const QString name = c == COMPONENT_Cb ? "Cb: " : "Cr: ";
    if (!alfOn(pic, c, ctuAddr))
    {
      lines.push_back(infoLine(name + "OFF", 22));
    }
    else
    {
      // A missing alternative entry counts as alternative 0.
      const int alt = has(pic.alfCtuChromaAlt[c], ctuAddr) ? pic.alfCtuChromaAlt[c][ctuAddr] : 0;
      lines.push_back(infoLine(name + QString::asprintf("Alternative %d", alt), 22));
      // An alternative at or above the limit prints its heading but no coefficient line.
      if (alt < MAX_NUM_ALF_ALTERNATIVES_CHROMA)
      {
        lines.push_back(infoLine(alfChromaText(pic.alfCoeffChroma[alt], pic.alfClipChroma[alt]), 22));
      }
    }
    if (c == COMPONENT_Cb)
    {
      lines.push_back(infoLine("", 22));
    }
  }
  return lines;
}
