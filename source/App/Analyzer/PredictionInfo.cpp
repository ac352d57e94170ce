/*
 * Builds what the prediction view shows for one block of a coding unit: text lines and the boxes
 * and direction line drawn under them. predictionInfoLines picks a builder by prediction mode
 * (block copy, intra or inter), and each builder starts with the block-size line. The intra
 * builder first calls initPredIntraParams on the IntraPrediction it is given and then reads that
 * object's setup, so each call changes the caller's object. The inter builder ends with reference
 * lists from appendRefList, where the POC each list uses is highlighted. Triangle units read the
 * motion kept per partition through trianglePartitionMotion and trianglePartitionList.
 */
#include "PredictionInfo.h"

#include "StageGrid.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/Slice.h"
#include "CommonLib/UnitTools.h"

#include <cstdlib>

namespace
{
// An infoLine whose tokenAdvance is also set. Used for the list lines whose highlight picks out
// one token.
InfoLine tokens(const QString& text, double after, int advance)
{
  InfoLine l = infoLine(text, after);
  l.tokenAdvance = advance;
  return l;
}

// Size of the unit's block in comp's own samples, e.g. "BLOCK SIZE: 16 x 8" for a 16x8 chroma
// block.
QString blockSizeText(const CodingUnit& cu, ComponentID comp)
{
  const CompArea& b = cu.blocks[comp];
  return QString::asprintf("BLOCK SIZE: %d x %d", int(b.width), int(b.height));
}

// ---------------------------------------------------------------------------
// Intra
// ---------------------------------------------------------------------------

QString lmModeText(uint32_t mode)
{
  // Any mode that is neither LM_CHROMA_IDX nor MDLM_L_IDX is labelled MDLM_T. The only caller
  // passes modes that PU::isLMCMode accepted.
  return mode == LM_CHROMA_IDX ? "MODE: INTRA LM" : mode == MDLM_L_IDX ? "MODE: INTRA MDLM_L" : "MODE: INTRA MDLM_T";
}

// Writes the MPM list and where the luma mode sits in it. If the mode is missing, only "MPM Off"
// is written. If the list holds the mode more than once, the first index counts.
void xMpmLines(const PredictionUnit& pu, std::vector<InfoLine>& lines)
{
  // Filled by PU::getIntraMPMs from the neighbouring units. It is compared against the coded luma
  // intraDir, not the final mode.
  unsigned mpm[NUM_MOST_PROBABLE_MODES];
  PU::getIntraMPMs(pu, mpm);
  QString list = "MPMList:[";
  int     hit  = -1;
  for (int i = 0; i < NUM_MOST_PROBABLE_MODES; i++)
  {
    list += QString::asprintf(" %d ", int(mpm[i]));
    if (hit < 0 && mpm[i] == pu.intraDir[CHANNEL_TYPE_LUMA])
    {
      hit = i;
    }
  }
  list += " ]";
  if (hit < 0)
  {
    lines.push_back(infoLine("MPM Off", 20));
    return;
  }
  lines.push_back(infoLine("MPM On", 20));
  lines.push_back(infoLine(QString::asprintf("MPM Index:%d", hit), 20));
  // Highlight slot 0 holds the mode value as text, so the list line can mark that number among its
  // tokens.
  InfoLine l        = tokens(list, 20, 8);
  l.hasHighlight[0] = true;
  l.highlight[0]    = QString::number(mpm[hit]);
  lines.push_back(l);
}

// Block size first, then the mode line. For luma this is followed by the MRL, ISP, PDPC,
// wide-angle, MIP and MPM lines. Chroma stops after the mode line, as do IPCM and the chroma LM
// modes.
std::vector<InfoLine> xIntraLines(const CodingUnit& cu, ComponentID comp, IntraPrediction& intra)
{
  const ChannelType     ch = toChannelType(comp);
  const CodingStructure& cs = *cu.cs;
  std::vector<InfoLine> lines{ infoLine(blockSizeText(cu, comp), 40) };
  const CompArea& tuBlock = cu.firstTU->blocks[comp];
  // The PU covering the TU's top-left corner in this channel. If there is none, only the size line
  // is returned.
  const PredictionUnit* pu = cs.getPU(tuBlock.pos(), ch);
  if (pu == nullptr)
  {
    return lines;
  }
  // Must run before getSetup: applyPdpc and refLineIdx below come from the parameters computed
  // here for the unit's first PU and this block.
  intra.initPredIntraParams(*cu.firstPU, cu.blocks[comp], *cs.sps);
  const IntraPredSetup& setup = intra.getSetup();

  if (cu.ipcm)
  {
    lines.push_back(infoLine("MODE: INTRA IPCM", 40));
    return lines;
  }
  const uint32_t firstMode = PU::getFinalIntraMode(*cu.firstPU, ch);
  if (isChroma(comp) && PU::isLMCMode(firstMode))
  {
    lines.push_back(infoLine(lmModeText(firstMode), 40));
    return lines;
  }
  // ISP counts only for luma. The wide-angle test then uses the whole CU block instead of the
  // first TU's block.
  const bool     isp   = cu.ispMode != 0 && isLuma(comp);
  const CompArea sized = isp ? cu.blocks[comp] : tuBlock;
  const int      m     = int(PU::getFinalIntraMode(*pu, ch));
  // A shape-dependent remap. Whenever it differs from m, the mode line gets "(W)" and the luma
  // lines say "WAP: On".
  const int      wa    = IntraPrediction::getWideAngle(int(sized.width), int(sized.height), m);
  // A luma BDPCM unit is named BDPCM whatever its stored mode.
  const int      shown = isLuma(comp) && cu.bdpcmMode != 0 ? int(IntraPrediction::BDPCM_IDX) : m;
  const bool     mip   = PU::isMIP(*pu, ch);
  QString        modeText, mipText;
  if (mip)
  {
    // For MIP units the luma intraDir holds the MIP index, so that number is shown instead of an
    // angle.
    const int idx = int(pu->intraDir[CHANNEL_TYPE_LUMA]);
    modeText      = QString::asprintf("MODE: INTRA MIP IDX: %d", idx);
    mipText       = QString::asprintf("MIP: On (IDX: %d)", idx);
  }
  else
  {
    mipText              = "MIP: Off";
    // At most one prefix is shown, in the order PDPC, then MRL, then ISP. An ISP unit that also
    // uses PDPC is shown as "PDPC".
    const QString prefix = setup.applyPdpc ? "PDPC " : setup.refLineIdx > 0 ? "MRLP " : isp ? "ISP " : "";
    if (shown == int(IntraPrediction::BDPCM_IDX))
    {
      modeText = "MODE: INTRA " + prefix + "BDPCM";
    }
    else if (shown == int(DC_IDX))
    {
      modeText = "MODE: INTRA " + prefix + "DC";
    }
    else if (shown == int(PLANAR_IDX))
    {
      modeText = "MODE: INTRA " + prefix + "PL";
    }
    else
    {
      modeText = "MODE: INTRA " + prefix + QString::asprintf("ANG: %d", m);
      if (wa != m)
      {
        modeText += "(W)";
      }
      // "(DM)" marks a chroma block whose coded chroma mode is DM_CHROMA_IDX, so its angle comes
      // from luma.
      if (isChroma(comp) && pu->intraDir[CHANNEL_TYPE_CHROMA] == DM_CHROMA_IDX)
      {
        modeText += "(DM)";
      }
    }
  }
  lines.push_back(infoLine(modeText, 40));
  if (isChroma(comp))
  {
    return lines;
  }
  lines.push_back(infoLine(QString::asprintf("MULTI REF IDX: %d", int(setup.refLineIdx)), 20));
  lines.push_back(infoLine(isp ? "ISP: On" : "ISP: Off", 20));
  // For MIP the line says off even when the setup has applyPdpc set.
  lines.push_back(infoLine(setup.applyPdpc && !mip ? "PDPC On" : "PDPC Off", 20));
  lines.push_back(infoLine(wa != m ? "WAP: On" : "WAP: Off", 20));
  lines.push_back(infoLine(mipText, 40));
  xMpmLines(*pu, lines);
  return lines;
}

// ---------------------------------------------------------------------------
// Inter
// ---------------------------------------------------------------------------

bool isMmvd(const CodingUnit& cu, const PredictionUnit& pu)
{
  // Either MMVD signal counts, the one from skip or the one on the merge PU.
  return cu.mmvdSkip || pu.mmvdMergeFlag;
}

// Names the merge or AMVP tool, checked in a fixed priority. Merge with affine gives sbTMVP or
// AFFINE; otherwise TPM, MMVD or CIIP. AMVP gives AFFINE or SMVD. The result is empty for plain
// merge or AMVP.
QString toolText(const CodingUnit& cu, const PredictionUnit& pu)
{
  if (pu.mergeFlag)
  {
    if (cu.affine)
    {
      return pu.mergeType == MRG_TYPE_SUBPU_ATMVP ? "sbTMVP" : "AFFINE";
    }
    return cu.triangle ? "TPM" : isMmvd(cu, pu) ? "MMVD" : pu.mhIntraFlag ? "CIIP" : "";
  }
  return cu.affine ? "AFFINE" : cu.smvdMode != 0 ? "SMVD" : "";
}

bool validRef(const Slice& slice, RefPicList l, int refIdx)
{
  // True only for 0 <= refIdx < the list's active count. Negative (unused) indices and indices
  // past the list fail.
  return refIdx >= 0 && refIdx < slice.getNumRefIdx(l);
}

// "[ L0: " with the POCs of the list's active references; highlight: the POC
// of refIdx.
void appendRefList(InfoLine& l, const Slice& slice, RefPicList list, int refIdx)
{
  // With L0 POCs 8 and 4 and refIdx 1, the text gets "[ L0:  8  4  ]" and highlight slot 0 gets
  // "4".
  l.text += list == REF_PIC_LIST_0 ? "[ L0: " : "[ L1: ";
  for (int i = 0; i < slice.getNumRefIdx(list); i++)
  {
    l.text += QString::asprintf(" %d ", slice.getRefPOC(list, i));
  }
  l.text += " ]";
  // Slot index equals the list, so L0 and L1 highlights of one line do not overwrite each other.
  if (validRef(slice, list, refIdx))
  {
    l.hasHighlight[list] = true;
    l.highlight[list]    = QString::number(slice.getRefPOC(list, refIdx));
  }
}

void xTriangleMotionLines(const PredictionUnit& pu, std::vector<InfoLine>& lines)
{
  // Each of the two partitions gets a name line, a direction line and its reference list. The
  // direction is always uni-prediction from the partition's one list.
  const Slice& slice = *pu.cu->slice;
  for (int part = 0; part < 2; part++)
  {
    const MotionInfo mi = trianglePartitionMotion(pu, part);
    const RefPicList l  = trianglePartitionList(mi);
    lines.push_back(infoLine(part == 0 ? "Frist PU" : "Second PU", 20));
    lines.push_back(infoLine(l == REF_PIC_LIST_0 ? "DIR: UNI(L0)" : "DIR: UNI(L1)", 20));
    // The second partition's list line takes 40 instead of 25, which ends this final block of
    // lines.
    InfoLine list = tokens("REf LIST: ", part == 0 ? 25 : 40, 5);
    appendRefList(list, slice, l, mi.refIdx[l]);
    // Both highlights name the partition's list, whichever token comes first.
    list.hasHighlight[0] = list.hasHighlight[1] = list.hasHighlight[l];
    list.highlight[0] = list.highlight[1] = list.highlight[l];
    lines.push_back(list);
  }
}

std::vector<InfoLine> xInterLines(const CodingUnit& cu, ComponentID comp)
{
  const PredictionUnit& pu    = *cu.firstPU;
  const Slice&          slice = *cu.slice;
  const bool            inter = CU::isInter(cu);
  // DMVR is only checked for inter units. BDOF is only checked when DMVR does not apply, so the
  // mode line names at most one of the two.
  const bool            dmvr  = inter && PU::checkDMVRCondition(pu);
  const bool            bdof  = !dmvr && inter && checkBDOFCondition(pu);

  QString mode = "MODE : INTER ";
  // Skip is tested before merge, so a skipped unit reads "SKIP", never "MERGE".
  mode += cu.skip ? "SKIP " : pu.mergeFlag ? "MERGE " : "AMVP ";
  mode += toolText(cu, pu);
  mode += dmvr ? " + DMVR" : bdof ? " + BDOF" : "";

  std::vector<InfoLine> lines{
      infoLine(blockSizeText(cu, comp), 40), infoLine(mode, 40), infoLine("[Decoder-side Refinement]", 20),
      infoLine(dmvr ? "DMVR : On" : "DMVR : Off", 20), infoLine(bdof ? "BDOF : On" : "BDOF : Off", 40)};
  // Affine units get no MVP section, only refinement and MV information.
  if (!cu.affine)
  {
    lines.push_back(infoLine("[MVP Information]", 30));
    if (pu.mergeFlag)
    {
      if (isMmvd(cu, pu))
      {
        // Dividing by MMVD_MAX_REFINE_NUM turns the combined MMVD index into the base merge
        // candidate. With 8 refinements per base, index 13 shows "mergeidx: 1".
        lines.push_back(infoLine(QString::asprintf("mergeidx: %d", int(pu.mmvdMergeIdx / MMVD_MAX_REFINE_NUM)), 25));
      }
      else if (cu.triangle)
      {
        lines.push_back(infoLine(QString(pu.triangleSplitDir != 0 ? "TRIANGLE_DIR_45" : "TRIANGLE_DIR_135")
                               + QString::asprintf(", Candidx[%d, %d]", int(pu.triangleMergeIdx0),
                                                   int(pu.triangleMergeIdx1)),
                             25));
      }
      else
      {
        lines.push_back(infoLine(QString::asprintf("mergeidx: %d", int(pu.mergeIdx)), 25));
      }
    }
    else
    {
      // interDir 1 is L0 only, 2 is L1 only and 3 is both. An index line is written for each list
      // the unit uses.
      if (pu.interDir != 2)
      {
        lines.push_back(infoLine(QString::asprintf("MVP L0 IDX: [%d]", int(pu.mvpIdx[0])), 25));
      }
      if (pu.interDir != 1)
      {
        lines.push_back(infoLine(QString::asprintf("MVP L1 IDX: [%d]", int(pu.mvpIdx[1])), 25));
      }
    }
  }
  lines.push_back(infoLine("[MV Information]", 30, 24));
  // Triangle units keep their motion per partition, so the PU-level refIdx below is not used for
  // them.
  if (cu.triangle)
  {
    xTriangleMotionLines(pu, lines);
    return lines;
  }
  // Any interDir other than 2 or 3 is shown as UNI(L0).
  lines.push_back(infoLine(pu.interDir == 2 ? "DIR: UNI(L1)" : pu.interDir == 3 ? "DIR: BI" : "DIR: UNI(L0)", 24));
  QString   index = "REf IDX : ";
  InfoLine  list  = tokens("REf LIST: ", 40, 5);
  for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
  {
    // A negative refIdx means the list is unused. Its index and reference list are left out, so an
    // L1-only unit shows only "[L1: n]".
    if (pu.refIdx[l] >= 0)
    {
      index += QString::asprintf(l == REF_PIC_LIST_0 ? "[L0: %d]" : "[L1: %d]", int(pu.refIdx[l]));
      appendRefList(list, slice, l, pu.refIdx[l]);
    }
  }
  lines.push_back(infoLine(index, 24));
  lines.push_back(list);
  return lines;
}

std::vector<InfoLine> xIbcLines(const CodingUnit& cu, ComponentID comp)
{
  // Block copy shows only the size and the merge kind. No motion lines are built for it.
  const QString kind = cu.skip ? "SKIP" : cu.firstPU->mergeFlag ? "MERGE" : "AMVP";
  return { infoLine(blockSizeText(cu, comp), 20), infoLine("Prediction mode: IBC (" + kind + ", PU)", 20) };
}
}   // namespace

std::vector<InfoLine> predictionInfoLines(const CodingUnit& cu, ComponentID comp, IntraPrediction& intra)
{
  // An invalid block, or a unit lacking its first PU or TU, yields no lines at all.
  if (!isValidBlock(cu, comp) || cu.firstPU == nullptr || cu.firstTU == nullptr)
  {
    return {};
  }
  switch (cu.predMode)
  {
  case MODE_IBC: return xIbcLines(cu, comp);
  case MODE_INTRA: return xIntraLines(cu, comp, intra);
  // Every mode other than IBC and intra, MODE_INTER included, goes to the inter lines.
  default: return xInterLines(cu, comp);
  }
}

bool checkBDOFCondition(const PredictionUnit& pu)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  const SPS&        sps   = *slice.getSPS();
  const PPS&        pps   = *slice.getPPS();
  const CompArea&   y     = pu.Y();
  // All conditions must hold: BDOF enabled, not affine, no weighted prediction for this slice
  // type, bi-prediction from references on both sides, not SMVD, and no non-default BCW weight.
  // Luma height 4 and 4x8 blocks are excluded; an 8x4 block fails on the height, a 4x16 block
  // passes the size test.
  return sps.sps_bdof_enabled_flag && !cu.affine
         && !(pps.pps_weighted_bipred_flag && slice.getSliceType() == B_SLICE)
         && !(pps.pps_weighted_pred_flag && slice.getSliceType() == P_SLICE) && PU::isBiPredFromDifferentDir(pu)
         && y.height != 4 && !(y.width == 4 && y.height == 8) && cu.smvdMode == 0
         && !(sps.sps_bcw_enabled_flag && cu.gbiIdx != GBI_DEFAULT);
}

MotionInfo trianglePartitionMotion(const PredictionUnit& pu, int partition)
{
  const MvField&   field = pu.triangleMotion[partition];
  // interDir 2 selects L1. Any other value selects L0, the same mapping as trianglePartitionList.
  const RefPicList l     = pu.triangleInterDir[partition] == 2 ? REF_PIC_LIST_1 : REF_PIC_LIST_0;
  MotionInfo       mi;
  mi.isInter   = true;
  mi.interDir  = pu.triangleInterDir[partition];
  mi.mv[l]     = field.mv;
  // Only the chosen list's vector and index are filled. The other list keeps whatever a
  // default-constructed MotionInfo holds.
  mi.refIdx[l] = int8_t(field.refIdx);
  return mi;
}

RefPicList trianglePartitionList(const MotionInfo& motion)
{
  // Must stay in step with the list choice in trianglePartitionMotion, since callers index
  // mi.refIdx with this result.
  return motion.interDir == 2 ? REF_PIC_LIST_1 : REF_PIC_LIST_0;
}

std::vector<QRectF> predictionBoxes(const CodingUnit& cu, ComponentID comp, double zoom, const QPointF& origin)
{
  if (!isValidBlock(cu, comp))
  {
    return {};
  }
  // Chroma widths and heights are doubled, so a 4x4 chroma block draws like 8x8 luma.
  const int scale = isChroma(comp) ? 2 : 1;
  const int cw    = int(cu.blocks[comp].width) * scale;
  const int ch    = int(cu.blocks[comp].height) * scale;
  // A non-ISP unit, or an ISP unit with SBT, is one box the size of the block.
  if (cu.ispMode == 0 || cu.sbtInfo != 0)
  {
    return { QRectF(origin, QSizeF(zoom * cw, zoom * ch)) };
  }
  std::vector<QRectF> boxes;
  QPointF             p = origin;
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    // TUs that carry no block for comp take no space, and the next box starts where this one would
    // have.
    if (!isValidBlock(tu, comp))
    {
      continue;
    }
    const int    tw = int(tu.blocks[comp].width) * scale;
    const int    th = int(tu.blocks[comp].height) * scale;
    const QSizeF size(zoom * tw, zoom * th);
    boxes.push_back(QRectF(p, size));
    // The next sub-partition lies below (horizontal split) or beside the last.
    if (tw == cw)
    {
      // Full-width sub-partitions stack downward. For a 16x16 unit split into four 16x4 TUs at
      // zoom 2, the boxes are 32x8 at y offsets 0, 8, 16 and 24.
      p.ry() += size.height();
    }
    else
    {
      // Narrower sub-partitions are placed left to right instead.
      p.rx() += size.width();
    }
  }
  return boxes;
}

QPointF intraDirectionEnd(double x0, double y0, int width, int height, double zoom, int mode)
{
  const QPointF centre(x0 + zoom * width / 2.0, y0 + zoom * height / 2.0);
  // Modes 0 and 1 (planar and DC) and anything above 66 have no direction, so the line collapses
  // to the centre point.
  if (mode < 2 || mode > 66)
  {
    return centre;
  }
  const int    wa         = IntraPrediction::getWideAngle(width, height, mode);
  // Modes below 34 after the wide-angle remap are measured from pure horizontal (18), the others
  // from pure vertical (50). b is the signed distance, and its size indexes g_intraAngle.
  const bool   horizontal = wa < 34;
  const int    b          = horizontal ? 18 - wa : wa - 50;
  const double a          = g_intraAngle[std::abs(b)];
  const double s          = b < 0 ? -1 : 1;
  // Pure horizontal and vertical modes (a = 0) never take the branches that divide by a.
  if (horizontal)
  {
    // How far the line drifts vertically across the full width. It is compared with half the
    // height rounded down.
    const double e = width * a / 64.0;
    if (e > height / 2)
    {
      // The drift exceeds half the height, so the end lies on the top edge (b < 0) or the bottom
      // edge, with x scaled back by 32/a.
      return QPointF(x0 + zoom * (e - height / 2.0) * 32 / a, y0 + zoom * (b < 0 ? 0 : height));
    }
    // Otherwise the end lies on the left edge. For mode 18 (b = 0, a = 0) it is the middle of that
    // edge.
    return QPointF(x0, y0 + zoom * (height / 2.0 + s * e));
  }
  // Half the height, rounded down, times the angle over 32: the horizontal drift of a line from
  // the top edge to the centre.
  const double f = (height / 2) * a / 32.0;
  if (f > width / 2)
  {
    // The drift exceeds half the width, so the end lies on the left edge (b < 0) or the right
    // edge, with y scaled back by 32/a.
    return QPointF(x0 + zoom * (b < 0 ? 0 : width), y0 + zoom * (f - width / 2.0) * 32 / a);
  }
  // Otherwise the end lies on the top edge. For mode 50 (b = 0, a = 0) it is the middle of the top
  // edge.
  return QPointF(x0 + zoom * (width / 2.0 + s * f), y0);
}
