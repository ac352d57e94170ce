/*
 * Writes a random multi-picture inter stream together with its expected decoded hashes. configure
 * draws the SPS and PPS tools. Each picture of HIERARCHY is then coded in decoding order, up to
 * d.pictures of them: its slices get drawn headers and reference lists, and its CTUs get drawn
 * unit decisions. Each slice is written through StreamWriter and rebuilt by PictureReconstructor,
 * and the filtered picture's hash follows it in the stream. Writers are kept in written, so later
 * pictures reference earlier ones. Every choice comes from one seeded Draw, so adding or
 * reordering a draw shifts every later choice for a seed.
 */
#include "support/RandomInterStream.h"

#include "CommonLib/MergeCtx.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"
#include "support/PictureReconstructor.h"
#include "support/RandomIbc.h"
#include "support/RandomLocalDualTree.h"
#include "support/RandomPalette.h"
#include "support/StreamWriter.h"

#include <algorithm>
#include <memory>

namespace
{
// The pictures in decoding order with the POCs of their active references.
struct Coded
{
  // POC of the picture at this place in decoding order.
  int              poc;
  SliceType        type;
  // POCs of the references per list. The first entries of each list become the active references.
  std::vector<int> refs[2];
};

// The pictures in decoding order are 0, 4, 2, 1, 3, 8, 6, 5, 7. P pictures refer only backwards,
// and B pictures take references on both sides in one list or both.
const Coded HIERARCHY[] = {
  { 0, I_SLICE, { {}, {} } },          { 4, P_SLICE, { { 0 }, {} } },
  { 2, B_SLICE, { { 0, 4 }, { 4, 0 } } }, { 1, B_SLICE, { { 0, 2, 4 }, { 2, 4 } } },
  { 3, B_SLICE, { { 2, 0, 4 }, { 4, 2 } } }, { 8, P_SLICE, { { 4, 3, 0 }, {} } },
  { 6, B_SLICE, { { 4, 3, 0 }, { 8, 4 } } }, { 5, B_SLICE, { { 4, 6, 0 }, { 6, 8 } } },
  { 7, B_SLICE, { { 6, 5 }, { 8, 6 } } },
};
// From this picture on the IDR picture is a long-term reference.
const size_t LONG_TERM_FROM = 4;
// Long-term entries are identified by POC modulo 1 << POC_LSB_BITS, which is 256.
const int    POC_LSB_BITS   = 8;

void configure(CtuParams& ps, const RandomInterDraw& d, Draw& draw)
{
  SPS& sps = *ps.sps;
  PPS& pps = *ps.pps;
  configureFormat(ps, d.bitDepth, d.ctuSize, draw);
  sps.log2_max_pic_order_cnt_lsb = POC_LSB_BITS;
  // Each inter tool on in most streams, off in some.
  const auto mostly = [&draw] { return !draw.oneIn(5); };
  sps.long_term_ref_pics_flag          = true;
  sps.sps_temporal_mvp_enabled_flag    = mostly();
  // Dependent tools are drawn only when their parent tool is on. The short-circuit also skips the
  // draw, which keeps the draw sequence tied to the parent.
  sps.sps_sbtmvp_enabled_flag          = sps.sps_temporal_mvp_enabled_flag && mostly();
  sps.sps_amvr_enabled_flag            = mostly();
  sps.sps_bdof_enabled_flag            = mostly();
  sps.sps_dmvr_enabled_flag            = mostly();
  sps.sps_bdof_dmvr_slice_present_flag = (sps.sps_bdof_enabled_flag || sps.sps_dmvr_enabled_flag) && draw.flag();
  sps.sps_smvd_enabled_flag            = mostly();
  sps.sps_mmvd_enabled_flag            = mostly();
  sps.sps_fpel_mmvd_enabled_flag       = sps.sps_mmvd_enabled_flag && draw.flag();
  sps.sps_affine_enabled_flag          = mostly();
  sps.sps_affine_type_flag             = sps.sps_affine_enabled_flag && mostly();
  sps.sps_affine_amvr_enabled_flag     = sps.sps_affine_enabled_flag && sps.sps_amvr_enabled_flag && mostly();
  sps.sps_affine_prof_enabled_flag     = sps.sps_affine_enabled_flag && mostly();
  sps.sps_ciip_enabled_flag            = mostly();
  sps.sps_triangle_enabled_flag        = mostly();
  sps.sps_bcw_enabled_flag             = mostly();
  // Palette units in every stream that allows them: the sanitizer tree writes few 4:4:4 streams.
  sps.sps_palette_enabled_flag         = d.fmt == CHROMA_444;
  sps.sps_ibc_enabled_flag             = ibcInStream(d.seed);
  sps.sps_weighted_pred_flag = sps.sps_weighted_bipred_flag = d.weighted;
  pps.pps_weighted_pred_flag = pps.pps_weighted_bipred_flag = d.weighted;
  pps.cu_qp_delta_enabled_flag = draw.flag();
  // Constrained intra prediction appears only in streams that also draw local dual trees.
  pps.constrained_intra_pred_flag = d.localDualTrees && constrainedIntraInStream(d.seed);
  sps.partition_constraints_override_enabled_flag = d.partitionOverride;
  configureFilters(ps, d.layout, d.lmcs, d.scalingLists, draw);
  sps.sps_sao_enabled_flag = d.sao;
}

// The slice-level inter choices that decide which unit decisions fit.
struct SliceChoices
{
  SliceType type;
  unsigned  numRef[2];
  unsigned  maxMerge;
  unsigned  maxSubblock;
  unsigned  maxTriangle;
  bool      symmetric;
  bool      mvdL1Zero;
  bool      lowDelay;
  // The writer takes a split decision only at a node with a choice, so
  // the parts of a ternary split of 16 must be able to split again, or the
  // units after them would take their decisions.
  bool      ternary16;
};

Mv smallMv(Draw& draw, int range)
{
  // One vector in six is zero. Otherwise each component lies in [-range, range].
  return draw.oneIn(6) ? Mv() : Mv(draw.between(-range, range), draw.between(-range, range));
}

void drawMerge(CuDecision& cu, const SliceChoices& s, const SPS& sps, unsigned w, unsigned h, Draw& draw)
{
  InterPuDecisions& m = cu.inter;
  m.merge             = true;
  // Triangles need a B slice and at least two triangle candidates, because the second index must
  // differ from the first.
  const bool triangle = sps.sps_triangle_enabled_flag && s.type == B_SLICE && s.maxTriangle > 1;
  const bool ciip     = sps.sps_ciip_enabled_flag && !cu.skip;
  // Units 4 samples wide or high mostly take triangles, whose partitions
  // there lie wholly on the split.
  const bool thin     = w == 4 || h == 4;
  // For thin units with triangles available, a coin forces kind 1. Otherwise kind is 0 to 4, and
  // kinds 3 and 4, along with any kind whose condition fails, fall to a regular merge.
  const int  kind     = thin && triangle && draw.flag() ? 1 : draw.below(5);
  if (kind == 0 && s.maxSubblock > 0 && !thin)
  {
    m.subblock = true;
    m.mergeIdx = unsigned(draw.below(int(s.maxSubblock)));
  }
  else if (kind == 1 && (triangle || ciip) && w * h >= 64)
  {
    m.regular = false;
    // When both tools are possible, a coin chooses CIIP over a triangle.
    m.ciip    = ciip && (!triangle || draw.flag());
    if (!m.ciip)
    {
      m.triangleSplit = unsigned(draw.below(2));
      m.triangleIdx0  = unsigned(draw.below(int(s.maxTriangle)));
      // The offset is 1 to max - 1, so the second index never equals the first. With 3 candidates,
      // idx0 2 and offset 2, idx1 is 1.
      m.triangleIdx1  = unsigned((int(m.triangleIdx0) + draw.between(1, int(s.maxTriangle) - 1)) % int(s.maxTriangle));
    }
    else
    {
      m.mergeIdx = unsigned(draw.below(int(s.maxMerge)));
    }
  }
  else if (kind == 2 && sps.sps_mmvd_enabled_flag)
  {
    m.mmvd     = true;
    // The MMVD base is one of the first two merge candidates, or the only one when the list holds
    // one.
    m.mmvdBase = unsigned(draw.below(std::min(2, int(s.maxMerge))));
    m.mmvdStep = unsigned(draw.below(8));
    m.mmvdDir  = unsigned(draw.below(4));
  }
  else
  {
    m.mergeIdx = unsigned(draw.below(int(s.maxMerge)));
  }
}

void drawExplicit(CuDecision& cu, const SliceChoices& s, const SPS& sps, unsigned w, unsigned h, Draw& draw)
{
  InterPuDecisions& m = cu.inter;
  // P slices predict from list 0 only. B slices draw 1 (list 0), 2 (list 1) or 3 (both).
  m.interDir          = s.type == P_SLICE ? 1 : unsigned(draw.between(1, 3));
  // Affine needs both sides above 8 and then comes one time in three.
  m.affine            = sps.sps_affine_enabled_flag && w > 8 && h > 8 && draw.oneIn(3);
  m.sixParam          = m.affine && sps.sps_affine_type_flag && draw.flag();
  m.smvd              = m.interDir == 3 && !m.affine && s.symmetric && draw.flag();
  for (int l = 0; l < 2; l++)
  {
    // An empty list still draws below(1), so its index is 0.
    m.refIdx[l] = unsigned(draw.below(int(std::max(s.numRef[l], 1u))));
    m.mvpIdx[l] = unsigned(draw.below(2));
    m.mvd[l]    = smallMv(draw, 24);
    for (Mv& cp: m.affineMvd[l])
    {
      cp = smallMv(draw, 6);
    }
  }
  // Coarser resolutions scale the coded differences; keep them short then.
  const bool imv = m.affine ? sps.sps_affine_amvr_enabled_flag : sps.sps_amvr_enabled_flag;
  if (imv && draw.flag())
  {
    // Affine units draw resolution 1 or 2, others 1 to 3.
    cu.imv = unsigned(m.affine ? draw.between(1, 2) : draw.between(1, 3));
    for (int l = 0; l < 2; l++)
    {
      // Never zero, so that the resolution is coded.
      m.mvd[l] = Mv(m.mvd[l].hor / 4, m.mvd[l].ver / 4 == 0 ? 1 : m.mvd[l].ver / 4);
      for (Mv& cp: m.affineMvd[l])
      {
        cp = Mv(cp.hor / 2, cp.ver / 2 == 0 ? -1 : cp.ver / 2);
      }
    }
  }
  // Low-delay slices draw from five coded weight indices, others from three.
  cu.gbiCoded = unsigned(draw.below(s.lowDelay ? 5 : 3));
  cu.rootCbf  = draw.flag();
  (void) s.mvdL1Zero;
}

CuDecision drawUnit(const SliceChoices& s, const SPS& sps, unsigned w, unsigned h, const CuDecision& intra,
                    Draw& draw)
{
  // kind is 0 to 99. Below 7 the intra decisions are kept, 92 and up gives IBC when enabled, and 7
  // to 12 gives palette when enabled. Then 13 to 34 (7 to 34 without palette) is skip, 35 to 59 is
  // merge and the rest is explicit motion, including 92 to 99 without IBC.
  const int kind = draw.below(100);
  if (kind < 7)
  {
    return intra;
  }
  if (kind >= 92 && sps.sps_ibc_enabled_flag)
  {
    return randomIbcUnit(intra, uint32_t(draw.below(1 << 30)));
  }
  CuDecision cu;
  if (kind < 13 && sps.sps_palette_enabled_flag)
  {
    drawPaletteUnit(cu, sps.bit_depth[CHANNEL_TYPE_LUMA], uint32_t(draw.below(1 << 30)));
    return cu;
  }
  cu.predMode = MODE_INTER;
  // Inter units reuse the transform tree of the intra decisions in their place but never explicit
  // MTS.
  cu.tus      = intra.tus;
  for (TuDecision& tu: cu.tus)
  {
    tu.mtsIdx = 0;
  }
  if (kind < 35)
  {
    cu.skip = true;
    drawMerge(cu, s, sps, w, h, draw);
  }
  else if (kind < 60)
  {
    drawMerge(cu, s, sps, w, h, draw);
  }
  else
  {
    drawExplicit(cu, s, sps, w, h, draw);
  }
  return cu;
}

// A CTU of units of 16 and 32 samples: every quadrant of 32 stays whole or
// splits into four, two rows or two columns, and some of the four split
// again into three rows or columns of 4, 8 and 4 samples. The SAO and ALF
// choices and the intra units come from the random decision of the layout.
CtuDecision drawCtu(const SliceChoices& s, const SPS& sps, int ctuSize, const CtuDecision& random, Draw& draw)
{
  // splits holds the split decisions in the writer's depth-first order with CU_DONT_SPLIT for each
  // leaf, and cus holds one decision per leaf in the same order.
  CtuDecision ctu;
  ctu.sao          = random.sao;
  ctu.alfFilterSet = random.alfFilterSet;
  for (int k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    ctu.alfOn[k]        = random.alfOn[k];
    ctu.alfChromaAlt[k] = random.alfChromaAlt[k];
  }
  size_t intra = 0;
  const auto unit = [&](unsigned w, unsigned h) {
    ctu.splits.push_back(CU_DONT_SPLIT);
    // Intra decisions are taken round-robin from the random CTU, so it must hold at least one
    // unit.
    ctu.cus.push_back(drawUnit(s, sps, w, h, random.cus[intra++ % random.cus.size()], draw));
  };
  const auto unit16 = [&] {
    // Ternary splits come only when the slice allows them, and then for one unit of 16 in four.
    if (!s.ternary16 || !draw.oneIn(4))
    {
      unit(16, 16);
      return;
    }
    const bool vertical = draw.flag();
    ctu.splits.push_back(vertical ? CU_TRIV_SPLIT : CU_TRIH_SPLIT);
    for (unsigned side: { 4u, 8u, 4u })
    {
      vertical ? unit(side, 16) : unit(16, side);
    }
  };
  const auto quadrant32 = [&] {
    switch (draw.below(4))
    {
    case 0: unit(32, 32); break;
    case 1:
      ctu.splits.push_back(CU_QUAD_SPLIT);
      for (int i = 0; i < 4; i++)
      {
        unit16();
      }
      break;
    case 2:
      ctu.splits.push_back(CU_HORZ_SPLIT);
      unit(32, 16);
      unit(32, 16);
      break;
    default:
      ctu.splits.push_back(CU_VERT_SPLIT);
      unit(16, 32);
      unit(16, 32);
      break;
    }
  };
  const auto quadrant64 = [&] {
    ctu.splits.push_back(CU_QUAD_SPLIT);
    for (int q = 0; q < 4; q++)
    {
      quadrant32();
    }
  };
  // A 128 CTU splits into four 64 quadrants, a 64 CTU is one such quadrant, and any other size is
  // treated as a single 32 quadrant.
  if (ctuSize == 128)
  {
    ctu.splits.push_back(CU_QUAD_SPLIT);
    for (int q = 0; q < 4; q++)
    {
      quadrant64();
    }
  }
  else if (ctuSize == 64)
  {
    quadrant64();
  }
  else
  {
    quadrant32();
  }
  return ctu;
}

// The pictures written so far, each in its writer; a picture owns its
// slices, through which later pictures find the slice of collocated motion.
typedef std::vector<std::unique_ptr<CtuStreamWriter>> WrittenPictures;

Picture* findPicture(WrittenPictures& written, int poc)
{
  // Linear search by POC. The current picture is not in written yet, so only earlier pictures are
  // found.
  for (const std::unique_ptr<CtuStreamWriter>& w: written)
  {
    if (w->picture().pic.poc == poc)
    {
      return &w->picture().pic;
    }
  }
  THROW("no picture " << poc << " written");
}

// The reference lists of a picture: its references, then in list 0 the
// pictures later ones still need; of its references the slice makes the
// first active[l] active.
void setReferences(Slice& slice, SliceHeaderValues& h, size_t codedIdx, size_t numCoded, const unsigned active[2],
                   WrittenPictures& written)
{
  const Coded& c = HIERARCHY[codedIdx];
  // The picture's own references come first. Pictures still needed later are appended to list 0
  // when already decoded and absent from both lists.
  std::vector<int> entries[2] = { c.refs[0], c.refs[1] };
  for (size_t later = codedIdx + 1; later < numCoded; later++)
  {
    for (const std::vector<int>& refs: HIERARCHY[later].refs)
    {
      for (int poc: refs)
      {
        // Only pictures before this one in decoding order count as decoded, so the current POC is
        // never added.
        const bool decoded = std::any_of(HIERARCHY, HIERARCHY + codedIdx, [poc](const Coded& e) { return e.poc == poc; });
        if (decoded && std::find(entries[0].begin(), entries[0].end(), poc) == entries[0].end()
            && std::find(entries[1].begin(), entries[1].end(), poc) == entries[1].end())
        {
          entries[0].push_back(poc);
        }
      }
    }
  }
  for (int l = 0; l < 2; l++)
  {
    int shortTerm = 0, longTerm = 0;
    for (size_t i = 0; i < entries[l].size(); i++)
    {
      const int  poc = entries[l][i];
      // POC 0 turns long-term from the fifth coded picture on.
      const bool lt  = poc == 0 && codedIdx >= LONG_TERM_FROM;
      // A short-term entry is coded as the POC distance: for POC 3, reference 2 gives 1 and
      // reference 4 gives -1.
      h.rpl[l].setRefPicIdentifier(int(i), lt ? poc % (1 << POC_LSB_BITS) : c.poc - poc, lt);
      shortTerm += !lt;
      longTerm += lt;
      if (lt)
      {
        h.deltaPocMsbCycle[l].push_back(-1);
      }
    }
    h.rpl[l].setNumberOfShorttermPictures(shortTerm);
    h.rpl[l].setNumberOfLongtermPictures(longTerm);
    slice.setNumRefIdx(RefPicList(l), int(active[l]));
    for (int i = 0; i < int(active[l]); i++)
    {
      // Active references come from the hierarchy's own list, not from the extended entries.
      Picture*   ref = findPicture(written, c.refs[l][size_t(i)]);
      const bool lt  = ref->poc == 0 && codedIdx >= LONG_TERM_FROM;
      ref->isLongTerm = lt;
      // The reference's borders are padded before prediction reads past its edges.
      ref->extendPicBorder();
      slice.setRefPic(RefPicList(l), i, ref);
      slice.setIsUsedAsLongTerm(RefPicList(l), i, lt);
    }
  }
  h.numRefIdxActiveOverride  = true;
  // An empty list still codes 0, since the minus-one form cannot be negative.
  h.numRefIdxActiveMinus1[0] = std::max(active[0], 1u) - 1;
  h.numRefIdxActiveMinus1[1] = std::max(active[1], 1u) - 1;
  // The POC lists are filled only after every reference picture is set.
  slice.setRefPOCList();
}

// The short-term pair closest to the picture on either side, list 0 before
// and list 1 after, or the other way round.
void setSymmetricPair(Slice& slice, const SliceChoices& s)
{
  // The pair is reset first, so a slice that returns early never keeps an earlier slice's pair.
  slice.setBiDirPred(false, -1, -1);
  if (!slice.getSPS()->sps_smvd_enabled_flag || s.lowDelay || s.mvdL1Zero || s.type != B_SLICE)
  {
    return;
  }
  const int  poc     = slice.getPOC();
  const auto nearest = [&](RefPicList l, bool before) {
    int best = -1;
    for (int i = 0; i < slice.getNumRefIdx(l); i++)
    {
      const int d = poc - slice.getRefPOC(l, i);
      // Only short-term references on the requested side count, and the nearest in POC wins. For
      // POC 2 with list 0 {0, 4} and list 1 {4, 0}, the pair is index 0 in both lists.
      if (!slice.getIsUsedAsLongTerm(l, i) && (before ? d > 0 : d < 0)
          && (best < 0 || std::abs(d) < std::abs(poc - slice.getRefPOC(l, best))))
      {
        best = i;
      }
    }
    return best;
  };
  // The order with list 0 before the picture is tried first.
  for (bool l0Before: { true, false })
  {
    const int r0 = nearest(REF_PIC_LIST_0, l0Before), r1 = nearest(REF_PIC_LIST_1, !l0Before);
    if (r0 >= 0 && r1 >= 0)
    {
      slice.setBiDirPred(true, r0, r1);
      return;
    }
  }
}

void drawWeights(Slice& slice, SliceHeaderValues& h, const SPS& sps, Draw& draw)
{
  const bool chroma = sps.chroma_format_idc != CHROMA_400;
  // The luma denominator is 2 to 6. The chroma denominator differs from it by -2 to 1, and by
  // nothing for 4:0:0.
  h.lumaLog2WeightDenom        = uint32_t(draw.between(2, 6));
  h.deltaChromaLog2WeightDenom = chroma ? draw.between(-2, 1) : 0;
  const int chromaDenom        = int(h.lumaLog2WeightDenom) + h.deltaChromaLog2WeightDenom;
  // P slices carry weights for list 0 only, with one entry per active reference.
  for (int l = 0; l < (slice.getSliceType() == B_SLICE ? 2 : 1); l++)
  {
    for (int i = 0; i < slice.getNumRefIdx(RefPicList(l)); i++)
    {
      WeightValues v;
      v.lumaFlag   = !draw.oneIn(3);
      v.chromaFlag = chroma && !draw.oneIn(3);
      WPScalingParam* wp = nullptr;
      slice.getWpScaling(RefPicList(l), i, wp);
      for (int c = 0; c < int(getNumberValidComponents(sps.chroma_format_idc)); c++)
      {
        const bool present = c == 0 ? v.lumaFlag : v.chromaFlag;
        const int  denom   = c == 0 ? int(h.lumaLog2WeightDenom) : chromaDenom;
        v.deltaWeight[c]   = present ? draw.between(-24, 24) : 0;
        v.offset[c]        = present ? draw.between(-40, 40) : 0;
        // The weight is coded as a difference from 1 << denom: with denom 4 and difference 8, the
        // weight is 24.
        const int weight   = (1 << denom) + v.deltaWeight[c];
        wp[c].presentFlag     = present;
        wp[c].log2WeightDenom = uint32_t(denom);
        wp[c].codedWeight     = weight;
        wp[c].codedOffset =
          c == 0 ? v.offset[0] : std::clamp(128 - ((128 * weight) >> denom) + v.offset[c], -128, 127);
      }
      h.weights[l].push_back(v);
    }
  }
  // The scaling is initialised from the values just stored, so it must follow the loop.
  slice.initWpScaling(&sps);
}

// What all slices of an inter picture share: its place in the hierarchy,
// its filter tools and its collocated picture.
struct InterPicture
{
  // Position of the picture in HIERARCHY.
  size_t       codedIdx;
  // How many pictures of HIERARCHY the stream codes. setReferences looks only this far ahead.
  size_t       numCoded;
  PictureTools tools;
  // Temporal MVP for every slice of the picture, with its collocated list and index.
  bool         tmvp      = false;
  bool         colFromL0 = true;
  uint32_t     colRefIdx = 0;
};

InterPicture drawInterPicture(const CtuParams& ps, bool lmcs, size_t codedIdx, size_t numCoded, Draw& draw)
{
  const Coded& c = HIERARCHY[codedIdx];
  InterPicture p { codedIdx, numCoded, drawPictureTools(ps, lmcs, draw) };
  // When the SPS allows temporal MVP, about three inter pictures in four use it.
  p.tmvp = c.type != I_SLICE && ps.sps->sps_temporal_mvp_enabled_flag && !draw.oneIn(4);
  if (p.tmvp)
  {
    // P pictures always take the collocated picture from list 0, B pictures by coin.
    p.colFromL0 = c.type == P_SLICE || draw.flag();
    p.colRefIdx = uint32_t(draw.below(int(c.refs[p.colFromL0 ? 0 : 1].size())));
  }
  return p;
}

// Limits of the slice's own in place of the SPS's: quad-tree leaves of 16,
// so that the units of 16 and 32 samples still fit, binary splits of 32 at
// least, and a drawn depth and ternary size.
void drawPartitionLimits(Slice& slice, SliceHeaderValues& h, int ctuSize, Draw& draw)
{
  // Room is 3 for CTUs of 128, 2 for 64 and 1 for 32.
  const uint32_t room = floorLog2(uint32_t(ctuSize)) - 4;   // log2 of the CTU over the leaves
  h.partitionOverride = true;
  h.partitionLuma[0]  = 2;   // leaves of 1 << (2 + log2 of the minimum block of 4)
  h.partitionLuma[1]  = uint32_t(draw.between(1, 3));
  h.partitionLuma[2]  = uint32_t(draw.between(1, int(room)));
  h.partitionLuma[3]  = uint32_t(draw.between(0, int(room)));
  slice.setPartitionConstraintsOverrideFlag(true);
  slice.setMinQtSizeLuma(16);
  slice.setMaxMttHierarchyDepthLuma(int(h.partitionLuma[1]));
  // The binary limit is at least 16 << 1 = 32. For a CTU of 64, it is 32 or 64, and the ternary
  // limit is 16, 32 or 64.
  slice.setMaxBtSizeLuma(16 << h.partitionLuma[2]);
  slice.setMaxTtSizeLuma(16 << h.partitionLuma[3]);
}

// A slice of an inter picture, its header values and the choices that
// bound its units.
SliceChoices drawSlice(Slice& slice, SliceHeaderValues& h, const CtuParams& ps, const InterPicture& p,
                       const std::shared_ptr<APS>& lmcsAps, WrittenPictures& written, bool weighted,
                       Draw& draw)
{
  const SPS&   sps      = *ps.sps;
  const size_t codedIdx = p.codedIdx;
  const Coded& c        = HIERARCHY[codedIdx];
  // QP 22 to 38, coded as a difference from 26: QP 30 gives 4.
  const int    qp       = draw.between(22, 38);
  initSlice(slice, ps, c.type, qp, false);
  slice.setDefaultClpRng(sps);
  slice.setSliceQpBase(qp);
  slice.setSliceQpDelta(qp - 26);
  slice.setPOC(c.poc);
  slice.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  h.nalUnitType = NAL_UNIT_CODED_SLICE_TRAIL;
  h.sliceType   = c.type;
  h.pocLsb      = uint32_t(c.poc);
  h.qpDelta     = qp - 26;
  drawSliceTools(slice, h, ps, p.tools, lmcsAps, draw);
  if (sps.partition_constraints_override_enabled_flag)
  {
    drawPartitionLimits(slice, h, sps.m_ctuSize, draw);
  }
  // Some slices use fewer of the picture's references, keeping the
  // collocated one.
  SliceChoices s;
  s.type = c.type;
  for (int l = 0; l < 2; l++)
  {
    const int total = int(c.refs[l].size());
    // The collocated list keeps at least colRefIdx + 1 references. With 3 references and colRefIdx
    // 1 there, a reduced count is 2.
    const int least = p.tmvp && p.colFromL0 == (l == 0) ? int(p.colRefIdx) + 1 : 1;
    s.numRef[l]     = unsigned(total > least && draw.oneIn(3) ? draw.between(least, total - 1) : total);
  }
  // References must be set before lowDelay, the weights and the symmetric pair, which all read
  // them.
  setReferences(slice, h, codedIdx, p.numCoded, s.numRef, written);
  s.ternary16 = ps.pps->pcv->getMaxBtDepth(slice, CHANNEL_TYPE_LUMA) >= 2;
  s.lowDelay = true;
  for (int l = 0; l < 2; l++)
  {
    for (unsigned i = 0; i < s.numRef[l]; i++)
    {
      // Low delay holds only when every active reference precedes or equals the current POC.
      s.lowDelay = s.lowDelay && c.refs[l][i] <= c.poc;
    }
  }
  slice.setCheckLDC(s.lowDelay);
  h.mvdL1Zero = c.type == B_SLICE && draw.oneIn(5);
  s.mvdL1Zero = h.mvdL1Zero;
  slice.setMvdL1ZeroFlag(h.mvdL1Zero);

  h.tmvp = p.tmvp;
  slice.setEnableTMVPFlag(h.tmvp);
  if (h.tmvp)
  {
    h.colFromL0 = p.colFromL0;
    h.colRefIdx = p.colRefIdx;
    slice.setColFromL0Flag(h.colFromL0);
    slice.setColRefIdx(h.colRefIdx);
  }
  // The merge list holds 2 to 6 candidates.
  h.sixMinusMaxNumMergeCand = uint32_t(draw.below(5));
  s.maxMerge                = 6 - h.sixMinusMaxNumMergeCand;
  slice.setMaxNumMergeCand(s.maxMerge);
  if (sps.sps_affine_enabled_flag)
  {
    h.fiveMinusMaxNumSubblockMergeCand = uint32_t(draw.below(5));
    s.maxSubblock                      = 5 - h.fiveMinusMaxNumSubblockMergeCand;
  }
  else
  {
    // Without affine, the subblock list holds only the sub-block temporal candidate, when both
    // temporal tools are on.
    s.maxSubblock = sps.sps_sbtmvp_enabled_flag && h.tmvp ? 1 : 0;
  }
  slice.setMaxNumAffineMergeCand(s.maxSubblock);
  if (sps.sps_fpel_mmvd_enabled_flag)
  {
    h.fpelMmvd = draw.flag();
    slice.setDisFracMMVD(h.fpelMmvd);
  }
  if (sps.sps_bdof_dmvr_slice_present_flag)
  {
    h.disableBdofDmvr = draw.oneIn(3);
    slice.setDisBdofDmvrFlag(h.disableBdofDmvr);
  }
  s.maxTriangle = 0;
  if (sps.sps_triangle_enabled_flag && s.maxMerge >= 2)
  {
    // The triangle list holds 2 up to maxMerge candidates. With 4 merge candidates it holds 4, 3
    // or 2.
    h.maxNumMergeCandMinusMaxNumTriangleCand = uint32_t(draw.below(int(s.maxMerge) - 1));
    s.maxTriangle                            = s.maxMerge - h.maxNumMergeCandMinusMaxNumTriangleCand;
  }
  slice.setMaxNumTriangleCand(s.maxTriangle);
  if (weighted)
  {
    drawWeights(slice, h, sps, draw);
  }
  // The pair depends on lowDelay and mvdL1Zero, so it is chosen after both are drawn.
  setSymmetricPair(slice, s);
  s.symmetric = slice.getBiDirPred();
  if (sps.sps_ibc_enabled_flag)
  {
    drawIbcMergeListSize(slice, h, uint32_t(draw.below(6)));
  }
  return s;
}

// The inter tools of one written picture's units and slices.
void tallyPicture(const CodingStructure& cs, const std::vector<const Slice*>& slices, ToolCensus& census)
{
  for (const CodingUnit* cu: cs.cus)
  {
    const PredictionUnit& pu    = *cu->firstPU;
    const Slice&          slice = *cu->slice;
    census["palette"] += CU::isPLT(*cu);
    // Palette counts go before the inter filter, because palette units are not inter.
    census["palette escape"] += CU::isPLT(*cu) && cu->paletteData().paletteEscape[COMPONENT_Y];
    census["palette reuse"] += CU::isPLT(*cu) && cu->paletteData().reusedPaletteSize[COMPONENT_Y] != 0;
    census["intra in inter slice"] += CU::isIntra(*cu) && slice.getSliceType() != I_SLICE;
    if (!CU::isInter(*cu))
    {
      continue;
    }
    const bool merge = pu.mergeFlag;
    census["skip"] += cu->skip;
    census["regular merge"] += merge && pu.regularMergeFlag && !pu.mmvdMergeFlag;
    census["mmvd"] += pu.mmvdMergeFlag;
    census["ciip"] += pu.mhIntraFlag;
    census["triangle"] += cu->triangle;
    census["triangle 4 wide or high"] += cu->triangle && (cu->lwidth() == 4 || cu->lheight() == 4);
    census["affine merge"] += merge && cu->affine && pu.mergeType != MRG_TYPE_SUBPU_ATMVP;
    census["sub-block temporal"] += merge && pu.mergeType == MRG_TYPE_SUBPU_ATMVP;
    census["amvp uni"] += !merge && pu.interDir != 3;
    census["amvp bi"] += !merge && pu.interDir == 3;
    census["affine amvp"] += !merge && cu->affine;
    census["six-parameter affine"] += !merge && cu->affine && cu->affineType == AFFINEMODEL_6PARAM;
    census["prof"] += cu->affine && slice.getSPS()->sps_affine_prof_enabled_flag;
    census["smvd"] += cu->smvdMode != 0;
    census["amvr"] += !merge && cu->imv != 0;
    census["gbi"] += cu->gbiIdx != GBI_DEFAULT;
    census["dmvr"] += !cu->affine && !cu->triangle && PU::checkDMVRCondition(pu);
    // A negative product of the two POC distances means the references lie on opposite sides: for
    // POC 2 with references 0 and 4, it is -2 * 2 = -4.
    census["bi both sides"] +=
      pu.interDir == 3 && (slice.getRefPOC(REF_PIC_LIST_0, pu.refIdx[0]) - slice.getPOC())
                              * (slice.getRefPOC(REF_PIC_LIST_1, pu.refIdx[1]) - slice.getPOC())
                            < 0;
    for (int l = 0; l < 2; l++)
    {
      // Only lists the unit actually predicts from are checked.
      census["long-term reference"] += (pu.interDir & (1 << l)) != 0 && slice.getIsUsedAsLongTerm(RefPicList(l), pu.refIdx[l]);
    }
    census["lmcs inter"] += slice.getLmcsEnabledFlag();
    census["lmcs inter chroma scaling"] +=
      slice.getLmcsEnabledFlag() && slice.getLmcsChromaResidualScaleFlag() && cu->rootCbf;
    census["explicit scaling lists inter"] += slice.getSPS()->sps_scaling_list_data_present_flag && cu->rootCbf;
  }
  for (const Slice* slice: slices)
  {
    census["partition override"] += slice->getPartitionConstraintsOverrideFlag();
    census["temporal mvp slice"] += slice->getEnableTMVPFlag();
    WPScalingParam* wp = nullptr;
    // Only the luma flag of list 0's first reference is sampled per inter slice.
    if (slice->getSliceType() != I_SLICE)
    {
      slice->getWpScaling(REF_PIC_LIST_0, 0, wp);
      census["weighted prediction"] += wp[COMPONENT_Y].presentFlag;
    }
    census["b slice"] += slice->getSliceType() == B_SLICE;
    census["p slice"] += slice->getSliceType() == P_SLICE;
    for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
    {
      // Each slice is compared with the picture's first slice, list by list.
      census["slices of differing references"] += slice->getNumRefIdx(l) != slices[0]->getNumRefIdx(l);
    }
  }
  tallyIbc(cs, census);
  tallyLocalDualTrees(cs, census);
}
}   // namespace

std::vector<uint8_t> writeRandomInterStream(const RandomInterDraw& d, ToolCensus* census)
{
  Draw      draw(d.seed);
  CtuParams ps(d.fmt, d.width, d.height, d.ctuSize);
  // The margin covers a CTU plus 16 samples beyond the picture edges.
  ps.pictureMargin = unsigned(d.ctuSize) + 16;
  configure(ps, d, draw);
  const std::shared_ptr<APS> lmcsAps = d.lmcs ? randomLmcsAps(draw, d.bitDepth) : nullptr;
  StreamWriter stream(ps);
  writeParameterSets(stream, ps, lmcsAps);
  const HashType hashes[] = { HASHTYPE_MD5, HASHTYPE_CRC, HASHTYPE_CHECKSUM };
  // At most the nine pictures of HIERARCHY are coded.
  const size_t   numCoded = std::min(size_t(d.pictures), sizeof(HIERARCHY) / sizeof(HIERARCHY[0]));
  WrittenPictures written;
  for (size_t k = 0; k < numCoded; k++)
  {
    auto     writer = std::make_unique<CtuStreamWriter>(ps, true);
    Picture& pic    = writer->picture().pic;
    pic.poc         = HIERARCHY[k].poc;
    // Slices of one or two bricks where the layout has bricks.
    const std::vector<SliceSpan> spans = sliceSpans(pic, d.layout, draw.flag() ? 1 : 2);
    // Drawn for the IDR picture too, so its draws keep their place in the sequence.
    InterPicture                 p     = drawInterPicture(ps, lmcsAps != nullptr, k, numCoded, draw);
    if (k == 0)
    {
      // The IDR picture names every ALF APS: a sequence that follows another
      // replaces them all, and the decoder takes a replaced APS only when the
      // first slice of a picture names it.
      p.tools.alfEnabled    = true;
      p.tools.alfApsIdsLuma = { 0, 1, 2 };
    }
    // Later pictures also filter with APS contents sent just before them.
    const bool newAlfAps = k > 0 && p.tools.alfEnabled && draw.oneIn(3);
    if (newAlfAps)
    {
      const std::vector<uint32_t>& ids = p.tools.alfApsIdsLuma;
      redrawAlfAps(stream, ps, int(ids[size_t(draw.below(int(ids.size())))]), draw);
    }
    // A fresh reconstructor for each picture, built from the stream's sets.
    PictureReconstructor      recon(ps);
    std::vector<const Slice*> slices;
    for (unsigned s = 0; s < spans.size(); s++)
    {
      // The picture takes the new slice, and later pictures reach it there for collocated motion.
      pic.slices.push_back(new Slice());
      Slice& slice = *pic.slices.back();
      SliceHeaderValues h;
      SliceChoices      choices {};
      if (k == 0)
      {
        h = drawIntraSlice(slice, ps, p.tools, lmcsAps, draw, 0);
      }
      else
      {
        choices = drawSlice(slice, h, ps, p, lmcsAps, written, d.weighted, draw);
      }
      placeSlice(slice, h, spans[s], s);
      // Each slice gets its own seed from the stream seed, the picture and the slice: seed 5,
      // picture 2 and slice 1 give 39595 + 62 + 1 = 39658.
      const uint32_t seed = d.seed * 7919 + uint32_t(k * 31) + s;
      SliceCtus      ctus = layoutSlice(slice, pic, spans[s].firstCtu, spans[s].numCtus,
                                        ps.pps->entropy_coding_sync_enabled_flag, seed, 8);
      // IBC and palette are drawn here only for the IDR picture. In later pictures drawUnit
      // chooses them.
      if (k == 0 && ps.sps->sps_ibc_enabled_flag)
      {
        drawIbcUnits(ctus, seed);
        drawIbcMergeListSize(slice, h, seed);
      }
      if (k == 0 && ps.sps->sps_palette_enabled_flag)
      {
        drawPaletteUnits(ctus.decisions, d.bitDepth, 4, seed * 104729);
      }
      if (k > 0)
      {
        for (CtuDecision& ctu: ctus.decisions)
        {
          // Each random CTU is replaced, but its SAO, ALF and intra decisions are reused.
          ctu = drawCtu(choices, *ps.sps, d.ctuSize, ctu, draw);
        }
      }
      if (d.localDualTrees && (d.fmt == CHROMA_420 || d.fmt == CHROMA_422))
      {
        drawLocalDualTree(ctus, pic, d.ctuSize, seed * 48271);
      }
      if (slice.getSliceType() == B_SLICE)
      {
        // The order of coded bi-prediction weights, set as the slice decoder sets it.
        resetGbiCodingOrder(true, writer->picture().cs());
      }
      // Writing comes first, then reconstruction from the writer's own picture, which now holds
      // the written units.
      stream.writeSlice(h, ctus, *writer);
      recon.reconstructSlice(writer->picture(), ctus);
      slices.push_back(&slice);
    }
    // After the last slice the whole picture is filtered, as the decoder filters it.
    const CPelUnitBuf reco = recon.filterPicture(writer->picture(), *pic.slices.back());
    if (census != nullptr)
    {
      tallyPicture(writer->picture().cs(), slices, *census);
      tallyPictureTools(writer->picture(), slices, *census);
      (*census)["alf aps update"] += newAlfAps;
    }
    // Hash types take turns MD5, CRC and checksum by picture index.
    stream.writeHash(reco, hashes[k % 3]);
    // The writer is stored only after its picture is complete, so later pictures can reference it.
    written.push_back(std::move(writer));
  }
  return stream.bytes();
}

std::vector<uint8_t> writeRandomInterSequences(const std::vector<RandomInterDraw>& draws, ToolCensus* census)
{
  std::vector<uint8_t> bytes;
  // Sequences are concatenated, and each begins with its own parameter sets and IDR picture.
  for (size_t i = 0; i < draws.size(); i++)
  {
    const std::vector<uint8_t> sequence = writeRandomInterStream(draws[i], census);
    bytes.insert(bytes.end(), sequence.begin(), sequence.end());
    // Changes between consecutive sequences are counted only when there is a census and a previous
    // sequence.
    if (census != nullptr && i > 0)
    {
      const RandomInterDraw &a = draws[i - 1], &b = draws[i];
      ToolCensus&            c = *census;
      c["new picture size"] += a.width != b.width || a.height != b.height;
      c["new ctu size"] += a.ctuSize != b.ctuSize;
      c["new bit depth"] += a.bitDepth != b.bitDepth;
      c["new chroma format"] += a.fmt != b.fmt;
      // The layouts count as changed only when exactly one side uses bricks.
      c["new tile layout"] += (a.layout == StreamLayout::BRICK_SLICES || a.layout == StreamLayout::WAVEFRONT_BRICKS)
                              != (b.layout == StreamLayout::BRICK_SLICES || b.layout == StreamLayout::WAVEFRONT_BRICKS);
      c["partition override dropped"] += a.partitionOverride && !b.partitionOverride;
    }
  }
  return bytes;
}
