/*
 * Checks the CABAC reader's inter-prediction syntax by writing bins for chosen decisions and
 * reading them back. Each case builds an InterFixture from InterPuConditions: the constructor sets
 * the SPS tool flags, and start sets the slice limits and the coding units. writePredictionUnit
 * and the tool writers then encode bins, startReading switches to decoding, and the reader's
 * result is compared with the InterPuDecisions. The calls must run in that order, because start
 * activates the slice that the later steps work on. After each read the tests expect the
 * terminating bit and matching contexts, so reading must stop where writing did.
 */
#include "CtuReaderFixture.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/MergeCtx.h"
#include "CommonLib/Rom.h"
#include "support/CheckText.h"
#include "support/InterSyntaxWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// A picture whose slice and parameter sets take the conditions of a written
// prediction unit, with one inter (or IBC) CU at (16, 16) to read it into.
struct InterFixture : CtuReaderFixture
{
  // Set by start to the CU under test and its first prediction unit; both stay null until start
  // runs.
  CodingUnit*     cu = nullptr;
  PredictionUnit* pu = nullptr;

  // Only the SPS tool flags are copied here; slice-level limits wait for start, which activates
  // the slice they belong to.
  explicit InterFixture(const InterPuConditions& c) : CtuReaderFixture(CHROMA_420, 64, 64, 64)
  {
    SPS& sps                    = *ps.sps;
    sps.sps_mmvd_enabled_flag     = c.mmvdEnabled;
    sps.sps_ciip_enabled_flag     = c.ciipEnabled;
    sps.sps_triangle_enabled_flag = c.triangleEnabled;
    sps.sps_affine_enabled_flag   = c.affineEnabled;
    sps.sps_affine_type_flag      = c.sixParamEnabled;
  }

  void start(const InterPuConditions& c, bool affineNeighbour = false)
  {
    // Activation comes first, so the merge limits and reference counts set next go on the active
    // slice.
    activate(c.bSlice ? B_SLICE : P_SLICE);
    slice.setMaxNumMergeCand(c.maxMergeCand);
    slice.setMaxNumAffineMergeCand(c.maxSubblockCand);
    slice.setMaxNumTriangleCand(c.maxTriangleCand);
    slice.setMaxNumIBCMergeCand(c.maxIbcMergeCand);
    slice.setNumRefIdx(REF_PIC_LIST_0, int(c.numRefIdx[0]));
    // A P slice always gets zero list-1 references, whatever numRefIdx[1] holds.
    slice.setNumRefIdx(REF_PIC_LIST_1, c.bSlice ? int(c.numRefIdx[1]) : 0);
    slice.setMvdL1ZeroFlag(c.mvdL1Zero);
    // The symmetric-MVD reference pair is index 1 in list 0 and index 0 in list 1, which is what
    // expectRead checks when a case decodes SMVD.
    slice.setBiDirPred(c.smvdPossible, 1, 0);
    // An affine CU to the left, at (0, 16), gives the CU under test an affine neighbour for the
    // sub-block merge case.
    if (affineNeighbour)
    {
      CodingUnit& left = addCu(Area(0, 16, 16, 16), false);
      left.affine      = true;
    }
    // The CU under test always sits at (16, 16) and takes the case's width and height.
    cu       = &addCu(Area(16, 16, c.width, c.height), c.ibc);
    cu->skip = c.skip;
    pu       = cu->firstPU;
  }

  // Reuses the intra CU helper to create the area and its units, then replaces the prediction mode
  // with IBC or inter.
  CodingUnit& addCu(const Area& lumaArea, bool ibc)
  {
    CodingUnit& unit = addIntraCu(lumaArea);
    unit.predMode    = ibc ? MODE_IBC : MODE_INTER;
    return unit;
  }
};

// One read-back case: cond configures both the fixture and the writer, dec gives the bins to write
// and the values to expect, and affineNeighbour adds the affine CU on the left.
struct PuCase
{
  const char*       name;
  InterPuConditions cond;
  InterPuDecisions  dec;
  bool              affineNeighbour = false;
};

// P-slice conditions with the given block size; every other field keeps its InterPuConditions
// default.
InterPuConditions pSlice(unsigned w = 16, unsigned h = 16)
{
  InterPuConditions c;
  c.width  = w;
  c.height = h;
  return c;
}

// Two references in each list, so reference indices 0 and 1 can be coded in either list.
InterPuConditions bSlice(unsigned w = 16, unsigned h = 16)
{
  InterPuConditions c = pSlice(w, h);
  c.bSlice            = true;
  c.numRefIdx[0] = c.numRefIdx[1] = 2;
  return c;
}

// Returns a changed copy, so a case can adjust a base set of conditions without a named variable.
template<class F>
InterPuConditions with(InterPuConditions c, F&& change)
{
  change(c);
  return c;
}

// A merge decision whose other fields keep their defaults; callers add sub-block, MMVD, CIIP or
// triangle changes through withDec.
InterPuDecisions mergeIdx(unsigned idx)
{
  InterPuDecisions d;
  d.merge    = true;
  d.mergeIdx = idx;
  return d;
}

template<class F>
InterPuDecisions withDec(InterPuDecisions d, F&& change)
{
  change(d);
  return d;
}

// Checks only the fields the decoded path fills: IBC merge stops at the index, sub-block merge
// stops at the affine flag and index, and the other merge kinds are told apart by the regular and
// CIIP choices.
void expectRead(const PuCase& c, const CodingUnit& cu, const PredictionUnit& pu)
{
  const InterPuDecisions& d = c.dec;
  // A skipped CU counts as merge even though no merge flag is coded.
  const bool              merge = d.merge || c.cond.skip;
  ASSERT_EQ(pu.mergeFlag, merge) << c.name;
  if (merge)
  {
    if (c.cond.ibc)
    {
      EXPECT_EQ(pu.mergeIdx, d.mergeIdx) << c.name;
      return;
    }
    EXPECT_EQ(cu.affine, d.subblock) << c.name;
    if (d.subblock)
    {
      EXPECT_FALSE(pu.regularMergeFlag) << c.name;
      EXPECT_EQ(pu.mergeIdx, d.mergeIdx) << c.name;
      return;
    }
    EXPECT_EQ(pu.regularMergeFlag, d.regular) << c.name;
    EXPECT_EQ(pu.mmvdMergeFlag, d.regular && d.mmvd) << c.name;
    // Triangle mode is what is left when neither the regular choice nor the CIIP choice was taken.
    EXPECT_EQ(cu.triangle, !d.regular && !d.ciip) << c.name;
    EXPECT_EQ(pu.mhIntraFlag, !d.regular && d.ciip) << c.name;
    if (d.regular && d.mmvd)
    {
      // The three MMVD parts pack into one index; for base 1, step 3 and direction 2 this is 1*32
      // + 3*4 + 2 = 46.
      EXPECT_EQ(pu.mmvdMergeIdx, d.mmvdBase * 32 + d.mmvdStep * 4 + d.mmvdDir) << c.name;
    }
    else if (cu.triangle)
    {
      EXPECT_EQ(pu.triangleSplitDir, d.triangleSplit) << c.name;
      EXPECT_EQ(pu.triangleMergeIdx0, d.triangleIdx0) << c.name;
      EXPECT_EQ(pu.triangleMergeIdx1, d.triangleIdx1) << c.name;
    }
    else
    {
      EXPECT_EQ(pu.mergeIdx, d.mergeIdx) << c.name;
    }
    // CIIP is expected to set planar luma and direct chroma intra modes.
    if (pu.mhIntraFlag)
    {
      EXPECT_EQ(pu.intraDir[CHANNEL_TYPE_LUMA], PLANAR_IDX) << c.name;
      EXPECT_EQ(pu.intraDir[CHANNEL_TYPE_CHROMA], DM_CHROMA_IDX) << c.name;
    }
    return;
  }
  // IBC AMVP always predicts from list 0, using the IBC reference index.
  if (c.cond.ibc)
  {
    EXPECT_EQ(pu.interDir, 1) << c.name;
    EXPECT_EQ(pu.refIdx[0], IBC_REF_IDX) << c.name;
    EXPECT_EQ(pu.mvd[0], d.mvd[0]) << c.name;
    EXPECT_EQ(pu.mvpIdx[0], d.mvpIdx[0]) << c.name;
    return;
  }
  EXPECT_EQ(pu.interDir, d.interDir) << c.name;
  EXPECT_EQ(cu.affine, d.affine) << c.name;
  EXPECT_EQ(cu.affineType, d.sixParam ? 1 : 0) << c.name;
  EXPECT_EQ(cu.smvdMode, d.smvd ? 1 : 0) << c.name;
  // Only lists whose bit is set in interDir are checked: 1 means list 0, 2 means list 1 and 3
  // means both.
  for (int l = 0; l < 2; l++)
  {
    if ((d.interDir & (1 << l)) == 0)
    {
      continue;
    }
    EXPECT_EQ(pu.mvpIdx[l], d.mvpIdx[l]) << c.name << " list " << l;
    // Under SMVD the reference indices come from the slice setup in start (1 in list 0, 0 in list
    // 1), not from coded bins.
    if (d.smvd)
    {
      EXPECT_EQ(pu.refIdx[l], l == 0 ? 1 : 0) << c.name << " list " << l;
      continue;
    }
    EXPECT_EQ(pu.refIdx[l], int(d.refIdx[l])) << c.name << " list " << l;
    // Affine AMVP carries one difference per control point: three for six-parameter, two for
    // four-parameter, and none for a non-affine PU.
    for (int cp = 0; cp < (d.affine ? (d.sixParam ? 3 : 2) : 0); cp++)
    {
      EXPECT_EQ(pu.mvdAffi[l][cp], d.affineMvd[l][cp]) << c.name << " list " << l << " point " << cp;
    }
    if (!d.affine)
    {
      EXPECT_EQ(pu.mvd[l], d.mvd[l]) << c.name << " list " << l;
    }
  }
  // SMVD codes only the list-0 difference, and list 1 must be its negation; for example, (5,
  // -131071) gives (-5, 131071).
  if (d.smvd)
  {
    EXPECT_EQ(pu.mvd[1], Mv(-d.mvd[0].hor, -d.mvd[0].ver)) << c.name;
  }
}

TEST(CABACReaderInter, PredictionUnitsReadBackTheWrittenDecisions)
{
  // The cases probe boundaries: the last merge index, the largest MMVD step, differences at the
  // limits -131072 and 131071, block sizes at which flags drop out, and both triangle index pairs
  // with two candidates.
  const PuCase cases[] = {
    { "P: merge index 3 of 5", pSlice(), mergeIdx(3) },
    { "P: last merge index of 5 has no end bin", pSlice(), mergeIdx(4) },
    { "P: skipped CU reads no merge flag; MMVD bins base 1, steps 1 1 1 0, direction 1 0 give 46",
      with(pSlice(), [](InterPuConditions& c) { c.skip = true; c.mmvdEnabled = true; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) { d.mmvd = true; d.mmvdBase = 1; d.mmvdStep = 3; d.mmvdDir = 2; }) },
    { "P: MMVD with the largest step and one merge candidate",
      with(pSlice(), [](InterPuConditions& c) { c.mmvdEnabled = true; c.maxMergeCand = 1; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) { d.mmvd = true; d.mmvdStep = 7; d.mmvdDir = 3; }) },
    { "P: sub-block merge index 2 next to an affine CU",
      with(pSlice(), [](InterPuConditions& c) { c.maxSubblockCand = 5; c.affineCtx = 1; }),
      withDec(mergeIdx(2), [](InterPuDecisions& d) { d.subblock = true; }), true },
    { "P: regular merge after a sub-block merge bin of 0",
      with(pSlice(), [](InterPuConditions& c) { c.maxSubblockCand = 3; c.mmvdEnabled = true; }), mergeIdx(1) },
    { "P: CIIP without triangles is a regular-merge bin of 0 without a CIIP bin",
      with(pSlice(), [](InterPuConditions& c) { c.ciipEnabled = true; }),
      withDec(mergeIdx(2), [](InterPuDecisions& d) { d.regular = false; d.ciip = true; }) },
    { "P: an 8x4 CU reads no regular-merge flag",
      with(pSlice(8, 4), [](InterPuConditions& c) { c.ciipEnabled = true; c.mmvdEnabled = true; }), mergeIdx(1) },
    { "P: AMVP with four references: index 3, extreme MVD components, predictor 1",
      with(pSlice(), [](InterPuConditions& c) { c.numRefIdx[0] = 4; }),
      [] {
        InterPuDecisions d;
        d.refIdx[0] = 3;
        d.mvd[0]    = Mv(-131072, 131071);
        d.mvpIdx[0] = 1;
        return d;
      }() },
    { "P: AMVP with four references: index 2",
      with(pSlice(), [](InterPuConditions& c) { c.numRefIdx[0] = 4; }),
      [] {
        InterPuDecisions d;
        d.refIdx[0] = 2;
        d.mvd[0]    = Mv(1, -2);
        return d;
      }() },
    { "P: six-parameter affine AMVP",
      with(pSlice(), [](InterPuConditions& c) { c.affineEnabled = true; c.sixParamEnabled = true; c.numRefIdx[0] = 2; }),
      [] {
        InterPuDecisions d;
        d.affine       = true;
        d.sixParam     = true;
        d.refIdx[0]    = 1;
        d.affineMvd[0][0] = Mv(3, 0);
        d.affineMvd[0][1] = Mv(0, -1);
        d.affineMvd[0][2] = Mv(-40, 77);
        return d;
      }() },
    { "B: bi-predicted AMVP with two references per list",
      bSlice(),
      [] {
        InterPuDecisions d;
        d.interDir  = 3;
        d.refIdx[0] = 1;
        d.refIdx[1] = 1;
        d.mvd[0]    = Mv(-5, 9);
        d.mvd[1]    = Mv(1000, 0);
        d.mvpIdx[0] = 1;
        return d;
      }() },
    { "B: list 1 only", bSlice(),
      [] {
        InterPuDecisions d;
        d.interDir  = 2;
        d.mvd[1]    = Mv(0, 2);
        d.mvpIdx[1] = 1;
        return d;
      }() },
    { "B: an 8x8 bi-predicted PU uses the inter-direction context 4",
      bSlice(8, 8),
      [] {
        InterPuDecisions d;
        d.interDir = 3;
        d.mvd[0]   = Mv(1, 1);
        return d;
      }() },
    { "B: a 4x8 PU reads only the list bin", bSlice(4, 8),
      [] {
        InterPuDecisions d;
        d.interDir = 2;
        return d;
      }() },
    { "B: MVD-L1-zero leaves the list-1 difference unread",
      with(bSlice(), [](InterPuConditions& c) { c.mvdL1Zero = true; }),
      [] {
        InterPuDecisions d;
        d.interDir  = 3;
        d.mvd[0]    = Mv(7, 7);
        d.mvpIdx[1] = 1;
        return d;
      }() },
    { "B: symmetric MVD: one difference, both predictor flags, mirrored list 1",
      with(bSlice(), [](InterPuConditions& c) { c.smvdPossible = true; }),
      [] {
        InterPuDecisions d;
        d.interDir  = 3;
        d.smvd      = true;
        d.mvd[0]    = Mv(5, -131071);
        d.mvpIdx[0] = 1;
        d.mvpIdx[1] = 1;
        return d;
      }() },
    { "B: four-parameter affine bi-prediction",
      with(bSlice(32, 16), [](InterPuConditions& c) { c.affineEnabled = true; c.smvdPossible = true; }),
      [] {
        InterPuDecisions d;
        d.interDir        = 3;
        d.affine          = true;
        d.affineMvd[0][0] = Mv(1, 0);
        d.affineMvd[0][1] = Mv(0, 3);
        d.affineMvd[1][1] = Mv(-9, 0);
        return d;
      }() },
    { "B: triangles and CIIP: CIIP bin 0, split 1, candidates 2 and 0",
      with(bSlice(8, 8), [](InterPuConditions& c) { c.triangleEnabled = true; c.ciipEnabled = true; c.maxTriangleCand = 5; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) {
        d.regular       = false;
        d.triangleSplit = 1;
        d.triangleIdx0  = 2;
        d.triangleIdx1  = 0;
      }) },
    { "B: triangle candidates 1 and 4 of 5",
      with(bSlice(16, 4), [](InterPuConditions& c) { c.triangleEnabled = true; c.maxTriangleCand = 5; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) {
        d.regular      = false;
        d.triangleIdx0 = 1;
        d.triangleIdx1 = 4;
      }) },
    { "B: two triangle candidates: first 1 gives second 0",
      with(bSlice(), [](InterPuConditions& c) { c.triangleEnabled = true; c.maxTriangleCand = 2; c.skip = true; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) {
        d.regular      = false;
        d.triangleIdx0 = 1;
        d.triangleIdx1 = 0;
      }) },
    { "B: two triangle candidates: first 0 gives second 1",
      with(bSlice(), [](InterPuConditions& c) { c.triangleEnabled = true; c.maxTriangleCand = 2; }),
      withDec(mergeIdx(0), [](InterPuDecisions& d) { d.regular = false; }) },
    { "B: CIIP bin 1 with triangles available",
      with(bSlice(), [](InterPuConditions& c) { c.triangleEnabled = true; c.ciipEnabled = true; c.maxTriangleCand = 3; }),
      withDec(mergeIdx(4), [](InterPuDecisions& d) { d.regular = false; d.ciip = true; }) },
    { "IBC: AMVP with a predictor flag",
      with(pSlice(), [](InterPuConditions& c) { c.ibc = true; c.maxIbcMergeCand = 2; }),
      [] {
        InterPuDecisions d;
        d.mvd[0]    = Mv(-64, 16);
        d.mvpIdx[0] = 1;
        return d;
      }() },
    { "IBC: one merge candidate: no predictor flag",
      with(pSlice(), [](InterPuConditions& c) { c.ibc = true; }),
      [] {
        InterPuDecisions d;
        d.mvd[0] = Mv(-16, 0);
        return d;
      }() },
    { "IBC: skipped CU reads only the merge index, of the IBC candidates",
      with(pSlice(), [](InterPuConditions& c) { c.ibc = true; c.skip = true; c.maxIbcMergeCand = 6; c.maxMergeCand = 2; }),
      mergeIdx(5) },
  };
  // A fresh fixture per case keeps contexts and coding structures from carrying over between
  // cases.
  for (const PuCase& c: cases)
  {
    InterFixture f(c.cond);
    f.start(c.cond, c.affineNeighbour);
    // The writer is driven by the same conditions as the fixture, so both agree on which bins
    // exist.
    writePredictionUnit(f.enc, c.cond, c.dec);
    f.startReading();
    f.reader.prediction_unit(*f.pu);
    expectRead(c, *f.cu, *f.pu);
    // The terminating bit must come next, which shows the reader took exactly the bins that were
    // written.
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// The CU-level tools after the prediction unit: vector resolution and the bi-prediction weight.
struct ToolCase
{
  const char*       name;
  InterPuConditions cond;
  InterPuDecisions  dec;
  // enable turns the tool on, writeTools emits its bins after the prediction unit, and imv and
  // gbiIdx are the values the CU must hold after reading.
  std::function<void(SPS&, Slice&)> enable;
  std::function<void(BinEncoder&)>  writeTools;
  uint8_t           imv;
  uint8_t           gbiIdx;
};

// An AMVP decision with a list-0 difference; with interDir 3, list 1 is also used and keeps its
// default difference.
InterPuDecisions amvp(const Mv& mvd, unsigned interDir = 1)
{
  InterPuDecisions d;
  d.interDir = interDir;
  d.mvd[0]   = mvd;
  return d;
}

TEST(CABACReaderInter, MotionToolsFollowThePredictionUnits)
{
  auto amvr       = [](SPS& sps, Slice&) { sps.sps_amvr_enabled_flag = true; };
  // Sets up the bi-prediction weight; lowDelay sets the slice's low-delay check, which changes the
  // weight's code, as the "longest code without low delay" case shows.
  auto gbi        = [](bool lowDelay) {
    return [lowDelay](SPS& sps, Slice& slice) {
      sps.sps_bcw_enabled_flag = true;
      slice.setCheckLDC(lowDelay);
    };
  };
  InterPuDecisions affineDec;
  affineDec.affine          = true;
  affineDec.affineMvd[0][1] = Mv(0, 2);
  const InterPuConditions affineCond = with(pSlice(), [](InterPuConditions& c) { c.affineEnabled = true; });
  InterPuConditions       ibcCond    = with(pSlice(), [](InterPuConditions& c) { c.ibc = true; });

  // Resolution bins are read only for a nonzero translational difference, so the zero-difference
  // and affine cases keep imv 0 with no bins. gbiIdx stays 2 when no weight is read; for example,
  // an 8x16 CU has 128 samples, below 256.
  const ToolCase cases[] = {
    { "quarter sample", pSlice(), amvp(Mv(4, 0)), amvr, [](BinEncoder& e) { writeImv(e, false, 0); }, 0, 2 },
    { "integer sample", pSlice(), amvp(Mv(4, 0)), amvr, [](BinEncoder& e) { writeImv(e, false, 1); }, 1, 2 },
    { "four samples", pSlice(), amvp(Mv(0, -8)), amvr, [](BinEncoder& e) { writeImv(e, false, 2); }, 2, 2 },
    { "half sample", pSlice(), amvp(Mv(1, 1)), amvr, [](BinEncoder& e) { writeImv(e, false, 3); }, 3, 2 },
    { "zero difference: no resolution bins", pSlice(), amvp(Mv()), amvr, [](BinEncoder&) {}, 0, 2 },
    { "IBC four samples without the first bin", ibcCond, amvp(Mv(-32, 0)), amvr,
      [](BinEncoder& e) { writeImv(e, true, 2); }, 2, 2 },
    { "affine CU reads no translational resolution", affineCond, affineDec, amvr, [](BinEncoder&) {}, 0, 2 },
    { "affine 1/16 sample", affineCond, affineDec,
      [](SPS& sps, Slice&) { sps.sps_affine_amvr_enabled_flag = true; },
      [](BinEncoder& e) { writeAffineImv(e, 1); }, 1, 2 },
    { "affine integer sample", affineCond, affineDec,
      [](SPS& sps, Slice&) { sps.sps_affine_amvr_enabled_flag = true; },
      [](BinEncoder& e) { writeAffineImv(e, 2); }, 2, 2 },
    { "weight coded 4 with low delay", bSlice(), amvp(Mv(1, 0), 3), gbi(true),
      [](BinEncoder& e) { writeGbi(e, 4, true); }, 0, uint8_t(g_GbiParsingOrder[4]) },
    { "weight coded 0", bSlice(), amvp(Mv(1, 0), 3), gbi(true),
      [](BinEncoder& e) { writeGbi(e, 0, true); }, 0, uint8_t(g_GbiParsingOrder[0]) },
    { "weight coded 2 is the longest code without low delay", bSlice(), amvp(Mv(1, 0), 3), gbi(false),
      [](BinEncoder& e) { writeGbi(e, 2, false); }, 0, uint8_t(g_GbiParsingOrder[2]) },
    { "no weight below 256 samples", bSlice(8, 16), amvp(Mv(1, 0), 3), gbi(true), [](BinEncoder&) {}, 0, 2 },
    { "no weight for one list", bSlice(), amvp(Mv(1, 0), 1), gbi(true), [](BinEncoder&) {}, 0, 2 },
  };
  for (const ToolCase& c: cases)
  {
    InterFixture f(c.cond);
    // Enable runs before start so activation sees the SPS flags, and again after start so the
    // settings are restated on the active slice.
    c.enable(*f.ps.sps, f.slice);
    f.start(c.cond);
    c.enable(*f.ps.sps, f.slice);
    writePredictionUnit(f.enc, c.cond, c.dec);
    c.writeTools(f.enc);
    f.startReading();
    // cu_pred_data reads the prediction unit and then the CU-level tool bins, so the writer emits
    // them in that order.
    f.reader.cu_pred_data(*f.cu);
    EXPECT_EQ(f.cu->imv, c.imv) << c.name;
    EXPECT_EQ(f.cu->gbiIdx, c.gbiIdx) << c.name;
    EXPECT_TRUE(f.reader.terminating_bit()) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// Whole CTUs go through parseCtu here, so the split, skip, prediction-mode and root-CBF bins
// around the prediction unit are written by hand, in the order the coding tree reads them.
TEST(CABACReaderInter, InterCodingUnitsOfAWholeCtu)
{
  // One 16x16 CU per CTU, through the coding tree: skipped merge CUs, and an AMVP CU without residual whose
  // vector resolution and weight follow its prediction unit.
  struct CtuCase
  {
    const char*       name;
    InterPuConditions cond;
    bool              skip;
    InterPuDecisions  dec;
    bool              writeToolBins;   // resolution 1 and weight coded 1
  };
  // Bi-prediction using reference 1 and predictor 1 in list 1; list 0 keeps reference 0 and
  // predictor 0.
  InterPuDecisions bi;
  bi.interDir  = 3;
  bi.refIdx[1] = 1;
  bi.mvd[0]    = Mv(12, -3);
  bi.mvpIdx[1] = 1;
  const CtuCase cases[] = {
    { "P: skipped CU with merge index 2", pSlice(), true, mergeIdx(2), false },
    { "B: bi-predicted AMVP CU, integer resolution, weight coded 1", bSlice(), false, bi, true },
    { "B: skipped CU with MMVD", with(bSlice(), [](InterPuConditions& c) { c.mmvdEnabled = true; }), true,
      withDec(mergeIdx(0), [](InterPuDecisions& d) { d.mmvd = true; d.mmvdStep = 2; }), false },
  };
  for (const CtuCase& c: cases)
  {
    CtuReaderFixture f(CHROMA_420, 16, 16, 16);
    SPS&             sps        = *f.ps.sps;
    sps.sps_mmvd_enabled_flag   = c.cond.mmvdEnabled;
    // AMVR and weights are always on, so the AMVP case must carry their bins, while merge cases
    // read none.
    sps.sps_amvr_enabled_flag   = true;
    sps.sps_bcw_enabled_flag    = true;
    f.activate(c.cond.bSlice ? B_SLICE : P_SLICE);
    f.slice.setMaxNumMergeCand(c.cond.maxMergeCand);
    f.slice.setMaxNumAffineMergeCand(c.cond.maxSubblockCand);
    f.slice.setMaxNumTriangleCand(c.cond.maxTriangleCand);
    f.slice.setNumRefIdx(REF_PIC_LIST_0, int(c.cond.numRefIdx[0]));
    f.slice.setNumRefIdx(REF_PIC_LIST_1, c.cond.bSlice ? int(c.cond.numRefIdx[1]) : 0);
    // Low delay is fixed on, to match the true passed to writeGbi.
    f.slice.setCheckLDC(true);

    // A split flag of 0 keeps the CTU as one CU.
    f.bin(ContextSetCfg::SplitFlag, 0, 0);
    f.bin(ContextSetCfg::SkipFlag, 0, c.skip);
    InterPuConditions cond = c.cond;
    cond.skip              = c.skip;
    // Skipped CUs have no prediction-mode bin and no root CBF; a CU that is not skipped writes
    // mode bin 0, which is read as inter.
    if (!c.skip)
    {
      f.bin(ContextSetCfg::PredMode, 0, 0);
    }
    writePredictionUnit(f.enc, cond, c.dec);
    if (c.writeToolBins)
    {
      writeImv(f.enc, false, 1);
      writeGbi(f.enc, 1, true);
    }
    if (!c.skip)
    {
      // A root CBF of 0 ends the CU without residual, which the rootCbf check confirms.
      f.bin(ContextSetCfg::QtRootCbf, 0, 0);
    }
    f.startReading();
    int qps[2] = { 32, 32 };
    EXPECT_TRUE(f.parseCtu(0, qps)) << c.name;

    const CodingUnit* cu = f.cs().getCU(Position(0, 0), CHANNEL_TYPE_LUMA);
    ASSERT_NE(cu, nullptr) << c.name;
    EXPECT_EQ(cu->predMode, MODE_INTER) << c.name;
    EXPECT_EQ(cu->skip, c.skip) << c.name;
    // The CTU case is wrapped as a PuCase so expectRead can be reused; cond carries the skip flag,
    // so merge is inferred.
    PuCase expected{ c.name, cond, c.dec, false };
    expectRead(expected, *cu, *cu->firstPU);
    EXPECT_EQ(cu->imv, c.writeToolBins ? 1 : 0) << c.name;
    // Without weight bins gbiIdx stays 2; coded weight 1 is mapped through g_GbiParsingOrder.
    EXPECT_EQ(cu->gbiIdx, c.writeToolBins ? uint8_t(g_GbiParsingOrder[1]) : 2) << c.name;
    EXPECT_FALSE(cu->rootCbf) << c.name;
    // The unit's motion reached the coding structure's motion field.
    const MotionInfo& mi = cu->firstPU->getMotionInfo(Position(15, 15));
    EXPECT_TRUE(mi.isInter) << c.name;
    EXPECT_EQ(mi.interDir, cu->firstPU->interDir) << c.name;
    EXPECT_TRUE(f.sameContexts()) << c.name;
  }
}

// Each case writes bins that decode to a value outside the allowed range, then reads them and
// expects a check failure carrying the given text.
TEST(CABACReaderInter, BadMotionValuesRaiseException)
{
  struct BadCase
  {
    const char*                             name;
    InterPuConditions                       cond;
    std::function<void(InterFixture&)>      write;
    std::function<void(InterFixture&)>      read;
    const char*                             text;
  };
  auto readPu  = [](InterFixture& f) { f.reader.prediction_unit(*f.pu); };
  // mvd_coding is called on its own, so only the difference bins are read.
  auto readMvd = [](InterFixture& f) {
    Mv mvd;
    f.reader.mvd_coding(mvd);
  };
  // Accepted differences run from -131072 to 131071; 131072 and -131073 lie one past each end.
  const BadCase cases[] = {
    { "horizontal difference 2^17", pSlice(), [](InterFixture& f) { writeMvd(f.enc, Mv(131072, 0)); }, readMvd,
      "Illegal MVD value" },
    { "vertical difference -2^17 - 1", pSlice(), [](InterFixture& f) { writeMvd(f.enc, Mv(0, -131073)); }, readMvd,
      "Illegal MVD value" },
    { "largest Exp-Golomb difference", pSlice(), [](InterFixture& f) { writeMvd(f.enc, Mv(-2147483647, 3)); },
      readMvd, "Illegal MVD value" },
    { "symmetric MVD of -2^17 cannot be mirrored",
      with(bSlice(), [](InterPuConditions& c) { c.smvdPossible = true; }),
      [](InterFixture& f) {
        // -131072 is in range for list 0, but its mirror for list 1, 131072, is not, so the read
        // must fail when it mirrors.
        InterPuDecisions d;
        d.interDir = 3;
        d.smvd     = true;
        d.mvd[0]   = Mv(0, -131072);
        writePredictionUnit(f.enc, with(bSlice(), [](InterPuConditions& c) { c.smvdPossible = true; }), d);
      },
      readPu, "Illegal MVD value" },
    { "triangle merge index with one triangle candidate",
      with(bSlice(), [](InterPuConditions& c) { c.maxTriangleCand = 1; }), [](InterFixture& f) { f.enc.encodeBinEP(0); },
      [](InterFixture& f) {
        // The triangle flag is set by hand so that merge_idx takes the triangle path while the
        // slice allows only one triangle candidate.
        f.cu->triangle = true;
        f.reader.merge_idx(*f.pu);
      },
      "Incorrect max number of triangle candidates" },
  };
  for (const BadCase& c: cases)
  {
    InterFixture f(c.cond);
    f.start(c.cond);
    c.write(f);
    f.startReading();
    // raisesCheck runs the read and is expected to see a check failure matching the case's text.
    EXPECT_TRUE(raisesCheck([&] { c.read(f); }, c.text)) << c.name;
  }
}
}   // namespace
