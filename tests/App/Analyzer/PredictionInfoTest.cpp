// The prediction view's text lines, boxes and direction lines for units of
// decoded written pictures, against texts written from the rules of the view.

#include "BlockCapture.h"
#include "BlockStreams.h"
#include "PredictionInfo.h"
#include "StageGrid.h"
#include "Stats.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/InterPrediction.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"
#include "support/RandomInterStream.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Builds the view's lines with a fresh IntraPrediction and keeps only their texts, so checks
// compare plain strings and ignore highlights and token spacing.
std::vector<std::string> linesOf(const CodingUnit& cu, ComponentID comp)
{
  IntraPrediction intra;
  return lineTexts(predictionInfoLines(cu, comp, intra));
}

// The first line expected for any unit: a 16x8 luma block gives "BLOCK SIZE: 16 x 8".
std::string blockSize(const CodingUnit& cu, ComponentID comp)
{
  return "BLOCK SIZE: " + std::to_string(cu.blocks[comp].width) + " x " + std::to_string(cu.blocks[comp].height);
}

// Whole-line match: a line that merely starts with the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The PDPC flag and reference line the intra lines are built on.
IntraPredSetup setupOf(const CodingUnit& cu)
{
  IntraPrediction intra;
  // The PDPC flag comes from the first prediction unit over the luma area and the stream's SPS, so
  // tests derive the mode-line prefix instead of fixing it.
  intra.initPredIntraParams(*cu.firstPU, cu.Y(), *cu.cs->sps);
  return intra.getSetup();
}

// Intra with a luma block and not PCM; PCM units get a two-line list of their own.
bool lumaIntra(const CodingUnit& cu)
{
  return CU::isIntra(cu) && cu.Y().valid() && !cu.ipcm;
}

// Returns the first unit the predicate accepts; a stream without one throws with the kind in the
// message, which gtest reports as a failure of that test instead of a null dereference.
const CodingUnit& unitOf(const DecodedPictures& d, const char* what, const std::function<bool(const CodingUnit&)>& pick)
{
  const CodingUnit* cu = findUnit(d, pick);
  if (cu == nullptr)
  {
    throw std::runtime_error(std::string("no ") + what + " unit in the stream");
  }
  return *cu;
}
}   // namespace

// Luma intra lines in order: size, mode, reference line, ISP, PDPC, wide angle, MIP, then the MPM
// lines.
TEST(PredictionInfo, IntraLumaLinesFollowTheUnitsTools)
{
  const DecodedPictures& d = decodedIntraStream();
  ASSERT_EQ(0u, d.hashErrors());

  const CodingUnit& mip  = unitOf(d, "MIP", [](const CodingUnit& cu) { return lumaIntra(cu) && cu.mipFlag; });
  // For a MIP unit the luma intra direction is the MIP index, printed in both the mode line and
  // the MIP line.
  const std::string idx  = std::to_string(mip.firstPU->intraDir[CHANNEL_TYPE_LUMA]);
  std::vector<std::string> l = linesOf(mip, COMPONENT_Y);
  ASSERT_GE(l.size(), 8u);
  EXPECT_EQ(blockSize(mip, COMPONENT_Y), l[0]);
  EXPECT_EQ("MODE: INTRA MIP IDX: " + idx, l[1]);
  EXPECT_EQ("MULTI REF IDX: 0", l[2]);
  EXPECT_EQ("ISP: Off", l[3]);
  EXPECT_EQ("PDPC Off", l[4]);
  EXPECT_EQ("MIP: On (IDX: " + idx + ")", l[6]);

  const CodingUnit& mrl = unitOf(d, "MRL",
                                 [](const CodingUnit& cu)
                                 {
                                   // No BDPCM and a final mode above DC, so the mode line takes
                                   // the angular MRLP form; find at 0 checks only the prefix,
                                   // leaving room for a wide-angle suffix.
                                   return lumaIntra(cu) && cu.firstPU->multiRefIdx > 0 && cu.bdpcmMode == 0 &&
                                          PU::getFinalIntraMode(*cu.firstPU, CHANNEL_TYPE_LUMA) > 1;
                                 });
  l = linesOf(mrl, COMPONENT_Y);
  EXPECT_EQ(0u, l[1].find("MODE: INTRA MRLP ANG: " + std::to_string(mrl.firstPU->intraDir[0]))) << l[1];
  EXPECT_EQ("MULTI REF IDX: " + std::to_string(mrl.firstPU->multiRefIdx), l[2]);
  EXPECT_EQ("PDPC Off", l[4]);
  EXPECT_EQ("MIP: Off", l[6]);

  const CodingUnit& isp = unitOf(d, "ISP", [](const CodingUnit& cu) { return lumaIntra(cu) && cu.ispMode != 0; });
  l = linesOf(isp, COMPONENT_Y);
  // The ISP mode line opens with "PDPC " when the setup applies PDPC and with "ISP " otherwise.
  const std::string prefix = setupOf(isp).applyPdpc ? "PDPC " : "ISP ";
  EXPECT_EQ(0u, l[1].find("MODE: INTRA " + prefix)) << l[1];
  EXPECT_EQ("ISP: On", l[3]);

  const CodingUnit& bdpcm = unitOf(d, "BDPCM", [](const CodingUnit& cu) { return lumaIntra(cu) && cu.bdpcmMode != 0; });
  l = linesOf(bdpcm, COMPONENT_Y);
  // BDPCM shows no angle, only the optional PDPC prefix.
  EXPECT_EQ(std::string("MODE: INTRA ") + (setupOf(bdpcm).applyPdpc ? "PDPC " : "") + "BDPCM", l[1]);
}

TEST(PredictionInfo, MostProbableModesAreListedOnlyWhenTheModeIsOneOfThem)
{
  const DecodedPictures& d = decodedIntraStream();
  // Position of the luma mode in the MPM list, or NUM_MOST_PROBABLE_MODES when the mode is absent.
  const auto inMpm = [](const CodingUnit& cu) {
    unsigned mpm[NUM_MOST_PROBABLE_MODES];
    PU::getIntraMPMs(*cu.firstPU, mpm);
    return std::find(mpm, mpm + NUM_MOST_PROBABLE_MODES, cu.firstPU->intraDir[0]) - mpm;
  };
  // The mode must sit at position 1 or later, so the index line shows a number above 0.
  const CodingUnit& on = unitOf(d, "MPM", [&](const CodingUnit& cu) {
    return lumaIntra(cu) && !cu.mipFlag && cu.ispMode == 0 && inMpm(cu) > 0 && inMpm(cu) < NUM_MOST_PROBABLE_MODES;
  });
  IntraPrediction       intra;
  std::vector<InfoLine> lines = predictionInfoLines(on, COMPONENT_Y, intra);
  unsigned              mpm[NUM_MOST_PROBABLE_MODES];
  PU::getIntraMPMs(*on.firstPU, mpm);
  // Each mode stands between two blanks: modes 0 and 50 give "MPMList:[ 0  50  ]", with one more
  // blank before the bracket.
  std::string list = "MPMList:[";
  for (unsigned m: mpm)
  {
    list += " " + std::to_string(m) + " ";
  }
  list += " ]";
  // The seven leading lines plus MPM On, its index and the list.
  ASSERT_EQ(10u, lines.size());
  EXPECT_EQ("MPM On", lines[7].text.toStdString());
  EXPECT_EQ("MPM Index:" + std::to_string(inMpm(on)), lines[8].text.toStdString());
  EXPECT_EQ(list, lines[9].text.toStdString());
  EXPECT_EQ(8, lines[9].tokenAdvance);
  // Exactly one token of the list is red, and it is the unit's own mode.
  int red = 0;
  for (const InfoToken& t: layoutTokens(lines[9]))
  {
    red += t.red;
    if (t.red)
    {
      EXPECT_EQ(std::to_string(on.firstPU->intraDir[0]), t.text.toStdString());
    }
  }
  EXPECT_EQ(1, red);

  // A mode outside the list drops the index and list lines, leaving eight with "MPM Off" last.
  const CodingUnit& off = unitOf(d, "non-MPM", [&](const CodingUnit& cu) {
    return lumaIntra(cu) && !cu.mipFlag && inMpm(cu) == NUM_MOST_PROBABLE_MODES;
  });
  const std::vector<std::string> l = linesOf(off, COMPONENT_Y);
  ASSERT_EQ(8u, l.size());
  EXPECT_EQ("MPM Off", l.back());
}

TEST(PredictionInfo, ChromaBlocksShowTwoLines)
{
  const DecodedPictures& d = decodedIntraStream();
  const auto chromaIntra   = [](const CodingUnit& cu) { return CU::isIntra(cu) && !cu.ipcm && cu.Cb().valid(); };
  const CodingUnit& lm     = unitOf(d, "cross-component", [&](const CodingUnit& cu) {
    return chromaIntra(cu) && PU::isLMCMode(cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA]);
  });
  // The three cross-component modes in order from LM_CHROMA_IDX, indexed by the unit's chroma mode
  // minus that constant.
  const char* names[] = { "MODE: INTRA LM", "MODE: INTRA MDLM_L", "MODE: INTRA MDLM_T" };
  // A chroma block has exactly two lines: its size and its mode.
  EXPECT_EQ((std::vector<std::string>{ blockSize(lm, COMPONENT_Cr),
                                       names[lm.firstPU->intraDir[CHANNEL_TYPE_CHROMA] - LM_CHROMA_IDX] }),
            linesOf(lm, COMPONENT_Cr));

  const CodingUnit& dm = unitOf(d, "direct-mode", [&](const CodingUnit& cu) {
    // DM with a derived mode above DC, so the line names an angle and ends with "(DM)".
    return chromaIntra(cu) && cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA] == DM_CHROMA_IDX
           && PU::getFinalIntraMode(*cu.firstPU, CHANNEL_TYPE_CHROMA) > DC_IDX;
  });
  const std::vector<std::string> l = linesOf(dm, COMPONENT_Cb);
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ(blockSize(dm, COMPONENT_Cb), l[0]);
  EXPECT_EQ("(DM)", l[1].substr(l[1].size() - 4)) << l[1];
  EXPECT_NE(std::string::npos,
            l[1].find("ANG: " + std::to_string(PU::getFinalIntraMode(*dm.firstPU, CHANNEL_TYPE_CHROMA))));

  // PCM: the size and "MODE: INTRA IPCM" only.
  const CodingUnit& pcm = unitOf(d, "PCM", [](const CodingUnit& cu) { return cu.ipcm && cu.Y().valid(); });
  EXPECT_EQ((std::vector<std::string>{blockSize(pcm, COMPONENT_Y), "MODE: INTRA IPCM"}), linesOf(pcm, COMPONENT_Y));
}

TEST(PredictionInfo, WideAnglesAreMarked)
{
  // The wide-angle mapping for the block's shape must move the final mode; MIP, ISP and BDPCM are
  // left out so the mode line carries the angle.
  const CodingUnit& wide = unitOf(decodedIntraStream(), "wide-angle", [](const CodingUnit& cu) {
    const int m = int(PU::getFinalIntraMode(*cu.firstPU, CHANNEL_TYPE_LUMA));
    return lumaIntra(cu) && !cu.mipFlag && cu.ispMode == 0 && cu.bdpcmMode == 0 && m > 1
           && IntraPrediction::getWideAngle(int(cu.Y().width), int(cu.Y().height), m) != m;
  });
  const std::vector<std::string> l = linesOf(wide, COMPONENT_Y);
  // The mode line ends with "(W)" and the wide-angle line reads On.
  EXPECT_EQ("(W)", l[1].substr(l[1].size() - 3)) << l[1];
  EXPECT_EQ("WAP: On", l[5]);
}

TEST(PredictionInfo, InterLinesNameTheMergeKindAndTheRefinements)
{
  const DecodedPictures& d = decodedInterStream();
  ASSERT_EQ(0u, d.hashErrors());
  const auto inter = [](const CodingUnit& cu) { return CU::isInter(cu); };
  // Each case names the unit kind, how to find it, and the prefix its mode line must start with;
  // an empty prefix matches any line.
  struct Case
  {
    const char*                               name;
    std::function<bool(const CodingUnit&)>    pick;
    std::string                               modeStart;
  } cases[] = {
      {"skip", [](const CodingUnit& cu) { return cu.skip && !cu.affine && !cu.triangle && !cu.mmvdSkip; },
       "MODE : INTER SKIP "},
      {"MMVD", [](const CodingUnit& cu) { return cu.firstPU->mmvdMergeFlag || cu.mmvdSkip; }, ""},
      {"CIIP", [](const CodingUnit& cu) { return cu.firstPU->mhIntraFlag; }, "MODE : INTER MERGE CIIP"},
      {"affine merge",
       [](const CodingUnit& cu) { return cu.affine && cu.firstPU->mergeFlag && cu.firstPU->mergeType == 0; }, ""},
      {"sub-block temporal",
       [](const CodingUnit& cu) { return cu.affine && cu.firstPU->mergeType == MRG_TYPE_SUBPU_ATMVP; }, ""},
      {"affine AMVP", [](const CodingUnit& cu) { return cu.affine && !cu.firstPU->mergeFlag; },
       "MODE : INTER AMVP AFFINE"},
      {"SMVD", [](const CodingUnit& cu) { return cu.smvdMode != 0; }, "MODE : INTER AMVP SMVD"},
      {"triangle", [](const CodingUnit& cu) { return cu.triangle; }, ""},
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.name);
    const CodingUnit& cu = unitOf(d, c.name, [&](const CodingUnit& u) { return inter(u) && c.pick(u); });
    const PredictionUnit& pu = *cu.firstPU;
    const std::vector<std::string> l = linesOf(cu, COMPONENT_Y);
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(blockSize(cu, COMPONENT_Y), l[0]);
    // Skip wins over merge, and merge over AMVP.
    const std::string kind = cu.skip ? "SKIP " : pu.mergeFlag ? "MERGE " : "AMVP ";
    // sbTMVP when an affine unit is merged with mergeType 1, else AFFINE; after that triangle,
    // MMVD, CIIP and SMVD in that order.
    const std::string tool = cu.affine ? (pu.mergeFlag && pu.mergeType == 1 ? "sbTMVP" : "AFFINE")
                             : cu.triangle ? "TPM" : (cu.mmvdSkip || pu.mmvdMergeFlag) ? "MMVD"
                             : pu.mhIntraFlag ? "CIIP" : cu.smvdMode ? "SMVD" : "";
    const bool dmvr = PU::checkDMVRCondition(pu);
    // BDOF is looked at only when DMVR is off, so the mode line names at most one refinement, DMVR
    // first.
    const bool bdof = !dmvr && checkBDOFCondition(pu);
    EXPECT_EQ("MODE : INTER " + kind + tool + (dmvr ? " + DMVR" : bdof ? " + BDOF" : ""), l[1]);
    EXPECT_EQ(0u, l[1].find(c.modeStart)) << l[1];
    EXPECT_EQ("[Decoder-side Refinement]", l[2]);
    EXPECT_EQ(dmvr ? "DMVR : On" : "DMVR : Off", l[3]);
    EXPECT_EQ(bdof ? "BDOF : On" : "BDOF : Off", l[4]);
    // Affine units show no MVP block.
    EXPECT_EQ(!cu.affine, contains(l, "[MVP Information]"));
    if (cu.mmvdSkip || pu.mmvdMergeFlag)
    {
      // The MMVD line shows mmvdMergeIdx / 32: a stored 70 gives "mergeidx: 2".
      EXPECT_EQ("mergeidx: " + std::to_string(pu.mmvdMergeIdx / 32), l[6]);
    }
    else if (cu.triangle)
    {
      EXPECT_EQ(std::string(pu.triangleSplitDir ? "TRIANGLE_DIR_45" : "TRIANGLE_DIR_135") + ", Candidx["
                  + std::to_string(pu.triangleMergeIdx0) + ", " + std::to_string(pu.triangleMergeIdx1) + "]",
                l[6]);
    }
    else if (pu.mergeFlag && !cu.affine)
    {
      EXPECT_EQ("mergeidx: " + std::to_string(pu.mergeIdx), l[6]);
    }
    else if (!pu.mergeFlag && !cu.affine)
    {
      // L0's predictor index is listed unless the unit predicts from L1 only (interDir 2), L1's
      // unless from L0 only (interDir 1).
      EXPECT_EQ(pu.interDir != 2, contains(l, "MVP L0 IDX: [" + std::to_string(pu.mvpIdx[0]) + "]"));
      EXPECT_EQ(pu.interDir != 1, contains(l, "MVP L1 IDX: [" + std::to_string(pu.mvpIdx[1]) + "]"));
    }
    EXPECT_TRUE(contains(l, "[MV Information]"));
    // The second-to-last line is the reference-index line for every kind except triangle.
    EXPECT_EQ(!cu.triangle, l[l.size() - 2].rfind("REf IDX : ", 0) == 0) << l[l.size() - 2];
  }
}

// A bi-predicted AMVP unit, so both lists carry a selected picture.
TEST(PredictionInfo, ReferenceListsHighlightTheSelectedPictures)
{
  const CodingUnit& cu = unitOf(decodedInterStream(), "bi-predicted AMVP", [](const CodingUnit& u) {
    return CU::isInter(u) && !u.triangle && !u.firstPU->mergeFlag && u.firstPU->interDir == 3;
  });
  IntraPrediction             intra;
  const std::vector<InfoLine> lines = predictionInfoLines(cu, COMPONENT_Y, intra);
  const PredictionUnit&       pu    = *cu.firstPU;
  const Slice&                slice = *cu.slice;
  // Each list gives its POCs between blanks: L0 POCs 8 and 16 give "[ L0:  8  16  ]".
  std::string                 list  = "REf LIST: ";
  for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
  {
    list += l == REF_PIC_LIST_0 ? "[ L0: " : "[ L1: ";
    for (int i = 0; i < slice.getNumRefIdx(l); i++)
    {
      list += " " + std::to_string(slice.getRefPOC(l, i)) + " ";
    }
    list += " ]";
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("DIR: BI", lines[lines.size() - 3].text.toStdString());
  EXPECT_EQ("REf IDX : [L0: " + std::to_string(pu.refIdx[0]) + "][L1: " + std::to_string(pu.refIdx[1]) + "]",
            lines[lines.size() - 2].text.toStdString());
  EXPECT_EQ(list, lines.back().text.toStdString());
  // The gap added after each token's width is 5 on this line, against 8 on the MPM list.
  EXPECT_EQ(5, lines.back().tokenAdvance);
  // The first list's selected POC is red before "L1:", the second's after it.
  bool        second = false;
  std::string red[2];
  for (const InfoToken& t: layoutTokens(lines.back()))
  {
    // Once "L1:" is passed the flag stays set, and the bool indexes red so that only the first red
    // token on each side is kept.
    second = second || t.text == "L1:";
    if (t.red && red[second].empty())
    {
      red[second] = t.text.toStdString();
    }
  }
  EXPECT_EQ(std::to_string(slice.getRefPOC(REF_PIC_LIST_0, pu.refIdx[0])), red[0]);
  EXPECT_EQ(std::to_string(slice.getRefPOC(REF_PIC_LIST_1, pu.refIdx[1])), red[1]);
}

namespace
{
// The cells of all components of a triangle unit's prediction stage that
// differ from the unit predicted again from the motion given for its two
// partitions and blended as the decoder blends them.
int samplesOffPrediction(const CodingUnit& cu, const MotionInfo (&parts)[2])
{
  InterPrediction inter;
  // Set up for the unit's chroma format and the SPS CTU size.
  inter.init(nullptr, cu.chromaFormat, int(cu.cs->sps->m_ctuSize));
  // A copy of the first prediction unit, so each partition's motion can replace its own without
  // touching the decoded unit.
  PredictionUnit pu = *cu.firstPU;
  PelStorage     pred[2];
  for (int part = 0; part < 2; part++)
  {
    // Each buffer covers the whole unit at origin 0,0, so the stage cells' x and y index it
    // directly.
    pred[part].create(UnitArea(cu.chromaFormat, Area(0, 0, cu.lwidth(), cu.lheight())));
    pu             = parts[part];
    PelUnitBuf buf = pred[part];
    inter.motionCompensation(pu, buf, REF_PIC_LIST_X, true, true, nullptr);
  }
  PelUnitBuf blend = pred[1], first = pred[0], second = pred[1];
  // The blend runs with part 1's motion still in pu, over every channel, along the unit's split
  // direction.
  inter.weightedTriangleBlk(pu, cu.firstPU->triangleSplitDir != 0, MAX_NUM_CHANNEL_TYPE, blend, first, second);
  int off = 0;
  for (uint32_t c = 0; c < getNumberValidComponents(cu.chromaFormat); c++)
  {
    for (const StageCell& cell: stageCells(cu, ComponentID(c), DRAW_PREDICTION))
    {
      // A stage cell counts once when its value differs from the blend at the same place in its
      // component.
      off += cell.value != blend.get(ComponentID(c)).at(cell.x, cell.y);
    }
  }
  return off;
}
}   // namespace

// Both views show each triangle partition with the list, vector and
// reference it was predicted with: the motion that, predicted and blended
// again, gives the unit's prediction stage sample for sample. Random
// streams draw many units 4 samples wide or high, whose motion field holds
// only the two partitions' combined motion, and the conformance stream
// has them too, besides a 32x16 unit whose blend is flat.
TEST(PredictionInfo, TrianglePartitionsShowTheMotionTheyWerePredictedWith)
{
  // Four random inter streams that vary format, bit depth, CTU size and layout, one of them
  // weighted, beside a conformance stream.
  const RandomInterDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed, pictures
    { CHROMA_420, 8, 64, 128, 128, StreamLayout::ONE_SLICE, false, false, false, 31, 5 },
    { CHROMA_420, 8, 64, 128, 128, StreamLayout::ONE_SLICE, false, false, false, 43, 9 },
    { CHROMA_420, 10, 32, 128, 64, StreamLayout::BRICK_SLICES, false, false, false, 44, 9 },
    { CHROMA_444, 8, 32, 64, 64, StreamLayout::ONE_SLICE, true, false, false, 45, 9 },
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
  for (const RandomInterDraw& draw: draws)
  {
    streams.emplace_back("seed " + std::to_string(draw.seed), writeRandomInterStream(draw));
  }
  streams.emplace_back("interf-12559", readFileBytes(std::string(ORVO_CONFORMANCE_STREAMS) + "/interf-12559.bin"));
  int  triangles = 0, thin = 0;
  bool flatUnit  = false;
  for (const auto& stream: streams)
  {
    const DecodedPictures d(stream.second);
    ASSERT_EQ(0u, d.hashErrors()) << stream.first;
    for (Picture* pic: d.pictures())
    {
      // The capture is filled per picture; saveCUinfo gathers the motion arrows the view draws.
      BlockCapture cap;
      Stats        stats;
      cap.m_picture = pic;
      cap.m_pStats  = &stats;
      cap.saveCUinfo();
      for (const CodingUnit* cu: pic->cs->cus)
      {
        if (!cu->triangle)
        {
          continue;
        }
        const PredictionUnit& pu    = *cu->firstPU;
        const CompArea&       y     = pu.Y();
        const bool            dir45 = pu.triangleSplitDir != 0;
        // Doubles, so the quarter points below are computed without integer division.
        const double          X = y.x, Y = y.y, W = y.width, H = y.height;
        const std::string     unit  = stream.first + " POC " + std::to_string(pic->poc) + " unit at "
                                 + std::to_string(y.x) + "," + std::to_string(y.y) + " "
                                 + std::to_string(y.width) + "x" + std::to_string(y.height);
        // Each partition's motion as the view derives it; the prediction check and the arrow and
        // text checks all use these.
        const MotionInfo parts[2] = { trianglePartitionMotion(pu, 0), trianglePartitionMotion(pu, 1) };
        triangles++;
        // Units 4 samples wide or high count toward the thin total.
        thin += y.width == 4 || y.height == 4;
        // Only the 32x16 unit at 32,16 of POC 2 in the conformance stream sets this.
        flatUnit = flatUnit
                   || (stream.first == "interf-12559" && pic->poc == 2 && Area(y) == Area(32, 16, 32, 16));
        EXPECT_EQ(0, samplesOffPrediction(*cu, parts)) << unit;

        // Partition 0 top-left (45 degrees) or top-right, partition 1 the other half.
        const QPointF starts[2] = { QPointF(dir45 ? X + W / 4 : X + 3 * W / 4, Y + H / 4),
                                    QPointF(dir45 ? X + 3 * W / 4 : X + W / 4, Y + 3 * H / 4) };
        IntraPrediction                intra;
        const std::vector<InfoLine>    lines = predictionInfoLines(*cu, COMPONENT_Y, intra);
        const std::vector<std::string> texts = lineTexts(lines);
        for (int part = 0; part < 2; part++)
        {
          const std::string where = unit + " part " + std::to_string(part);
          ASSERT_TRUE(parts[part].interDir == 1 || parts[part].interDir == 2) << where;
          // Parts are uni-predicted: interDir 1 reads list 0, interDir 2 list 1.
          const int    l  = parts[part].interDir - 1;
          const Mv&    mv = parts[part].mv[l];
          // A 16x8 unit at 0,0 split at 45 degrees starts part 0 at (4, 2) and part 1 at (12, 6),
          // the other split swapping the x values; the vector divided by 16 gives samples, so a
          // horizontal 32 ends the arrow 2 samples right.
          const QLineF arrow(starts[part], starts[part] + QPointF(mv.hor / 16.0, mv.ver / 16.0));
          const QVector<QLineF>& own   = (l == 0 ? cap.m_mvArrowsL0 : cap.m_mvArrowsL1)[CHANNEL_TYPE_LUMA];
          const QVector<QLineF>& other = (l == 0 ? cap.m_mvArrowsL1 : cap.m_mvArrowsL0)[CHANNEL_TYPE_LUMA];
          EXPECT_TRUE(own.contains(arrow)) << where;
          // No arrow of the unused list may start at this partition's point.
          EXPECT_TRUE(std::none_of(other.begin(), other.end(), [&](const QLineF& a) { return a.p1() == starts[part]; }))
            << where;

          // Each partition's block is its title, then its direction line, then its reference list
          // line.
          const size_t title = std::find(texts.begin(), texts.end(), part == 0 ? "Frist PU" : "Second PU") - texts.begin();
          ASSERT_LT(title + 2, texts.size()) << where;
          EXPECT_EQ(l == 0 ? "DIR: UNI(L0)" : "DIR: UNI(L1)", texts[title + 1]) << where;
          const InfoLine& list = lines[title + 2];
          EXPECT_EQ(0, list.text.indexOf(l == 0 ? "REf LIST: [ L0: " : "REf LIST: [ L1: ")) << where;
          const QString poc = QString::number(cu->slice->getRefPOC(RefPicList(l), parts[part].refIdx[l]));
          // The list line's first highlight is the POC of the reference this partition used.
          EXPECT_TRUE(list.hasHighlight[0] && list.highlight[0] == poc) << where;
        }
      }
    }
  }
  // Floors that keep the check from passing on streams that drew few triangle or thin units.
  EXPECT_GT(triangles, 40);
  EXPECT_GT(thin, 20);
  EXPECT_TRUE(flatUnit);
}

TEST(PredictionInfo, BlockCopyAndPaletteUnits)
{
  const CodingUnit& ibc =
      unitOf(decodedInterStream(), "block copy", [](const CodingUnit& cu) { return CU::isIBC(cu); });
  // The kind follows the same order as for inter units: skip, merge, AMVP.
  const std::string kind = ibc.skip ? "SKIP" : ibc.firstPU->mergeFlag ? "MERGE" : "AMVP";
  EXPECT_EQ((std::vector<std::string>{blockSize(ibc, COMPONENT_Y), "Prediction mode: IBC (" + kind + ", PU)"}),
            linesOf(ibc, COMPONENT_Y));

  const CodingUnit& plt =
      unitOf(decodedInter444Stream(), "palette", [](const CodingUnit& cu) { return CU::isPLT(cu); });
  // A palette unit's chroma lines take the inter AMVP form with empty reference lines.
  const std::vector<std::string> l = linesOf(plt, COMPONENT_Cb);
  EXPECT_EQ("MODE : INTER AMVP ", l[1]);
  EXPECT_EQ("REf IDX : ", l[l.size() - 2]);
  EXPECT_EQ("REf LIST: ", l.back());
}

TEST(PredictionInfo, IspTransformUnitsStartAtTheUnitsCorner)
{
  // Each sub-partition's box stands where its block stands in the unit.
  const CodingUnit& isp =
      unitOf(decodedIntraStream(), "ISP", [](const CodingUnit& cu) { return lumaIntra(cu) && cu.ispMode != 0; });
  // Origin and zoom as the view draws the prediction stage.
  const QPointF             origin(35, 300);
  const double              zoom  = 20;
  const std::vector<QRectF> boxes = predictionBoxes(isp, COMPONENT_Y, zoom, origin);
  std::vector<QRectF>       expected;
  for (const TransformUnit& tu: CU::traverseTUs(isp))
  {
    const CompArea& b = tu.Y();
    // Each box is offset from the origin by its block's distance from the unit's corner: a
    // sub-partition 4 rows down at zoom 20 lies 80 pixels below the origin.
    expected.push_back(QRectF(origin + zoom * QPointF(b.x - isp.Y().x, b.y - isp.Y().y),
                              QSizeF(zoom * b.width, zoom * b.height)));
  }
  // At least two sub-partitions, so the check sees more than one box.
  EXPECT_GE(expected.size(), 2u);
  EXPECT_EQ(expected, boxes);

  const CodingUnit& plain =
      unitOf(decodedIntraStream(), "chroma", [](const CodingUnit& cu) { return CU::isIntra(cu) && cu.Cb().valid(); });
  // A unit without sub-partitions gets one box with its chroma size doubled: an 8x8 Cb block at
  // zoom 20 makes 320x320.
  EXPECT_EQ((std::vector<QRectF>{QRectF(origin, QSizeF(zoom * 2 * plain.Cb().width, zoom * 2 * plain.Cb().height))}),
            predictionBoxes(plain, COMPONENT_Cb, zoom, origin));
}

TEST(PredictionInfo, IntraDirectionLinesMeetTheReferenceEdges)
{
  struct Case
  {
    int     mode;
    int     w, h;
    QPointF end;
  } cases[] = {
    { 0, 8, 8, QPointF(40, 40) },     // planar: no visible line
    { 1, 8, 8, QPointF(40, 40) },     // DC
    { 18, 8, 8, QPointF(0, 40) },     // pure horizontal: middle of the left edge
    { 50, 8, 8, QPointF(40, 0) },     // pure vertical: middle of the top edge
    { 34, 8, 8, QPointF(0, 0) },      // diagonal up-left: the corner
    { 66, 8, 8, QPointF(80, 0) },     // towards the top right
    { 2, 8, 8, QPointF(0, 80) },      // towards the bottom left
  };
  for (const Case& c: cases)
  {
    // An 8x8 block at zoom 10 spans 80 pixels with its centre at (40, 40); planar and DC end at
    // the centre, so their line has no length.
    const QPointF e = intraDirectionEnd(0, 0, c.w, c.h, 10, c.mode);
    EXPECT_NEAR(c.end.x(), e.x(), 1e-9) << "mode " << c.mode;
    EXPECT_NEAR(c.end.y(), e.y(), 1e-9) << "mode " << c.mode;
  }
}

TEST(PredictionInfo, TokensSplitAtEveryBlank)
{
  InfoLine line;
  // Offsets grow by 12 per character plus the advance: "REf" takes 36, so "LIST:" starts at 41 and
  // the next token at 41 + 60 + 5 = 106.
  line.text         = "REf LIST: [ L0:  4  8  ][ L1:  8  16  ]";
  line.tokenAdvance = 5;
  line.hasHighlight[0] = line.hasHighlight[1] = true;
  line.highlight[0] = "8";
  line.highlight[1] = "16";
  const std::vector<InfoToken> t = layoutTokens(line);
  std::vector<std::string>     red;
  for (const InfoToken& k: t)
  {
    if (k.red)
    {
      red.push_back(k.text.toStdString());
    }
  }
  // The list 0 highlight before "L1:", the list 1 highlight after it; the
  // 8 of list 1 is not the highlight there.
  EXPECT_EQ((std::vector<std::string>{ "8", "16" }), red);
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ("REf", t[0].text.toStdString());
  EXPECT_DOUBLE_EQ(0, t[0].offset);
  EXPECT_DOUBLE_EQ(12 * 3 + 5, t[1].offset);
  EXPECT_DOUBLE_EQ(12 * 3 + 5 + 12 * 5 + 5, t[2].offset);
}
