/*
 * Tests how a CodingStructure starts, takes back and copies trial sub-structures:
 * initSubStructure, useSubStructure, copyStructure, and how their units go back to the global
 * pools. PictureSetup builds a picture-level structure that writes straight into margin-free
 * picture planes, and newStructure builds a free structure that owns its buffers. Each test first
 * binds trials to a parent with initSubStructure, then fills them, then uses or copies them back,
 * and checks the picture planes, the target's own buffers, units, motion, predictors and cost.
 * sampleAt reads through a structure and pictureSample reads the plane itself, which tells which
 * buffers a step wrote. ensureIdle must run before pool counts are taken, so that the counts stay
 * fixed.
 */
#include "CommonLib/CodingStructure.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds the whole text that a failing check in CodingStructure raises, so that EXPECT_EQ can
// compare it with exceptionText; the function name and number are part of the compared text and
// must match the raising check exactly.
std::string csError(const char* func, int line, const std::string& text)
{
  return std::string("\nERROR: In function \"") + func + "\" in ../source/Lib/CommonLib/CodingStructure:"
         + std::to_string(line) + ": " + text;
}

// A decoded picture with its picture-level structure bound to the
// picture's buffers, and one slice; margins are left out so that a write
// before a plane runs off its allocation.
struct PictureSetup
{
  // Declared before pic, and members are destroyed in reverse order, so the picture, which holds
  // pointers to these parameter sets and to the slice, goes first.
  ParamSets ps;
  Slice     slice;
  Picture   pic;

  // ctuSize sets both the parameter sets and the picture's CTU size; dualTree and ibc only reach
  // the SPS.
  PictureSetup(ChromaFormat fmt, int width, int height, SliceType type = B_SLICE, bool dualTree = false,
               bool ibc = false, int ctuSize = 32)
    : ps(fmt, width, height, ctuSize)
  {
    // Both flags are written before finish() and before the picture is initialised with these
    // parameter sets.
    ps.sps->qtbtt_dual_tree_intra_flag = dualTree;
    ps.sps->sps_ibc_enabled_flag       = ibc;
    ps.finish();
    pic.create(fmt, Size(SizeType(width), SizeType(height)), unsigned(ctuSize), 0, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    pic.createTempBuffers(unsigned(ctuSize));
    // The picture-level structure gets coefficient storage of its own because used trials hand
    // their TUs into it.
    cs().createCoeffs();
    slice.setSPS(ps.sps);
    slice.setPPS(ps.pps);
    slice.setSliceType(type);
    // initSubStructure refuses a parent with no slice (see InitRefusals), so every setup binds
    // one.
    cs().slice = &slice;
    // All three planes start at zero, so any sample a test reads as nonzero was written by the
    // step under test.
    for (PictureType t: { PIC_RECONSTRUCTION, PIC_PREDICTION, PIC_RESIDUAL })
    {
      fill(pic.getBuf(pic, t), 0);
    }
  }

  // Valid only once the constructor has run finalInit, which gives pic its structure.
  CodingStructure& cs() { return *pic.cs; }

  // Takes the unit buffer by value and fills each plane it holds, whatever the chroma format.
  static void fill(PelUnitBuf buf, Pel value)
  {
    for (PelBuf& b: buf.bufs)
    {
      b.fill(value);
    }
  }
};

// A structure below picture level: it owns its buffers and planes.
std::unique_ptr<CodingStructure> newStructure(ChromaFormat fmt, SizeType width, SizeType height)
{
  // Units come from the global pools, and TrialUnitsReturnToThePools counts those pools.
  auto cs = std::make_unique<CodingStructure>(g_globalUnitCache.cuPool, g_globalUnitCache.puPool,
                                              g_globalUnitCache.tuPool);
  // The area starts at the origin; initSubStructure later moves it to the trial's position.
  cs->create(fmt, Area(0, 0, width, height), false);
  return cs;
}

// Chroma blocks are derived from the luma rectangle; in 4:2:0, (16, 32, 16, 16) gives chroma (8,
// 16, 8, 8).
UnitArea lumaArea(ChromaFormat fmt, PosType x, PosType y, SizeType w, SizeType h)
{
  return UnitArea(fmt, Area(x, y, w, h));
}

// Reads one sample through the structure's getBuf at picture coordinates of that component. For a
// structure that owns its buffers it therefore sees those buffers and not the picture.
Pel sampleAt(const CodingStructure& cs, PictureType type, ComponentID comp, PosType x, PosType y)
{
  return cs.getBuf(CompArea(comp, cs.area.chromaFormat, Area(x, y, 1, 1)), type).at(0, 0);
}

// Reads the picture plane directly at plane coordinates, whatever structure wrote there.
Pel pictureSample(const Picture& pic, PictureType type, ComponentID comp, PosType x, PosType y)
{
  return pic.getBuf(comp, type).at(x, y);
}

// Uni-directional list-0 motion; isInter set to true tells taken motion apart from zeroed motion.
MotionInfo motion(int hor, int ver)
{
  MotionInfo mi;
  mi.isInter   = true;
  mi.interDir  = 1;
  mi.refIdx[0] = 0;
  mi.mv[0]     = Mv(hor, ver);
  return mi;
}

// Gives every pool at least n idle units, so that a scene that takes fewer
// creates none and must hand back exactly what it took.
void ensureIdle(size_t n)
{
  std::vector<CodingUnit*>     cus;
  std::vector<PredictionUnit*> pus;
  std::vector<TransformUnit*>  tus;
  // All n units are held before any is released: acquiring and releasing one by one could hand
  // back the same unit n times and leave a single idle unit.
  for (size_t i = 0; i < n; i++)
  {
    cus.push_back(g_globalUnitCache.cuPool.acquire());
    pus.push_back(g_globalUnitCache.puPool.acquire());
    tus.push_back(g_globalUnitCache.tuPool.acquire());
  }
  g_globalUnitCache.cuPool.releaseAll(cus);
  g_globalUnitCache.puPool.releaseAll(pus);
  g_globalUnitCache.tuPool.releaseAll(tus);
}
}   // namespace

// initSubStructure must move the trial to the given area, empty it, reset its cost and deblocking
// flag, and hand on the parent's QPs, lossless flag, tree type, HMVP list and palette predictor.
TEST(CodingSubStructure, InitMovesTheSubStructureAndHandsOnTheState)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_400 })
  {
    PictureSetup     p(fmt, 64, 64);
    CodingStructure& parent = p.cs();
    parent.currQp[CHANNEL_TYPE_LUMA]   = 30;
    parent.prevQp[CHANNEL_TYPE_LUMA]   = 29;
    parent.baseQp                      = 27;
    parent.lossless                    = true;
    parent.treeType                    = TREE_L;
    parent.hmvpCands.push_back(motion(1, 2));
    parent.palettePredictor.curPLTSize[0] = 4;
    // A parent CU outside the trial's area; it shows that lookups outside the trial go on in the
    // parent.
    CodingUnit& outer = parent.addCU(lumaArea(fmt, 0, 0, 16, 16), CHANNEL_TYPE_LUMA);

    auto sub = newStructure(fmt, 16, 16);
    sub->useDeblockCost = true;
    // A CU added before init, so that the empty trial afterwards shows init cleared it.
    sub->addCU(sub->area, CHANNEL_TYPE_LUMA);
    // The area lies at (16, 32), away from the trial's original origin, so the area check also
    // tests the move.
    parent.initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(fmt, 16, 32, 16, 16), false);

    EXPECT_EQ(sub->area, lumaArea(fmt, 16, 32, 16, 16)) << "format " << fmt;
    EXPECT_EQ(sub->parent, &parent);
    EXPECT_EQ(sub->picture, &p.pic);
    EXPECT_EQ(sub->slice, &p.slice);
    EXPECT_EQ(sub->preCalc, parent.preCalc);
    EXPECT_EQ(sub->currQp[CHANNEL_TYPE_LUMA], 30);
    EXPECT_EQ(sub->prevQp[CHANNEL_TYPE_LUMA], 29);
    EXPECT_EQ(sub->baseQp, 27);
    EXPECT_TRUE(sub->lossless);
    EXPECT_EQ(sub->treeType, TREE_L);
    EXPECT_EQ(sub->hmvpCands.size(), 1u);
    EXPECT_EQ(sub->palettePredictor.curPLTSize[0], 4u);
    EXPECT_FALSE(sub->useDeblockCost);
    // 1.7e308 is the reset cost the test expects from init.
    EXPECT_EQ(sub->cost, 1.7e308);
    EXPECT_EQ(sub->cuCount(), 0u) << "the trial starts empty";
    // Lookups outside the sub-structure climb to the parent.
    EXPECT_EQ(sub->getCU(Position(4, 4), CHANNEL_TYPE_LUMA), &outer);
    // This position is inside the empty trial's own area: the lookup does not climb and gives
    // null.
    EXPECT_EQ(sub->getCU(Position(20, 36), CHANNEL_TYPE_LUMA), nullptr);
  }
}

// Each case names one check in initSubStructure and compares the whole raised text.
TEST(CodingSubStructure, InitRefusals)
{
  PictureSetup p(CHROMA_420, 64, 64);
  auto         level1 = newStructure(CHROMA_420, 32, 32);
  // level1 has a parent, so containment in it is tested at init; a picture-level parent does not
  // test it (see UseClipsAtThePictureEdgeAndRefusesOutsideAreas).
  p.cs().initSubStructure(*level1, CHANNEL_TYPE_LUMA, level1->area, false);
  auto sub = newStructure(CHROMA_420, 16, 16);

  const struct
  {
    const char*           name;
    std::function<void()> run;
    std::string           expected;
  } cases[] = {
    { "self", [&] { level1->initSubStructure(*level1, CHANNEL_TYPE_LUMA, level1->area, false); },
      csError("initSubStructure", 1026, "Trying to init self as sub-structure") },
    { "other size",
      [&] { level1->initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 0, 0, 16, 8), false); },
      csError("initSubStructure", 1033, "Trying to init sub-structure of incompatible size") },
    { "other chroma size",
      [&] { level1->initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_444, 0, 0, 16, 16), false); },
      csError("initSubStructure", 1033, "Trying to init sub-structure of incompatible size") },
    { "outside the parent",
      [&] { level1->initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 24, 0, 16, 16), false); },
      csError("initSubStructure", 1041, "Trying to init sub-structure not contained in the parent") },
    { "TU encoding of a smaller area",
      [&] { level1->initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 0, 0, 16, 16), true); },
      csError("initSubStructure", 1077, "Trying to init sub-structure for TU-encoding of incompatible size") },
  };
  for (const auto& c: cases)
  {
    // exceptionText runs the call and gives the text of what it throws, compared in full.
    EXPECT_EQ(exceptionText(c.run), c.expected) << c.name;
  }

  // A parent that is not bound to a slice yet cannot say whether the
  // sub-structure keeps motion.
  p.cs().slice = nullptr;
  EXPECT_TRUE(raisesCheck([&] { p.cs().initSubStructure(*sub, CHANNEL_TYPE_LUMA, sub->area, false); },
                          "Coding structure without a slice"));
}

// Runs useSubStructure once at picture level and once below it, and checks that samples, units,
// motion, predictors and cost all arrive inside the trial's area only.
TEST(CodingSubStructure, UseTakesOverSamplesUnitsMotionAndBookkeeping)
{
  const struct
  {
    ChromaFormat fmt;
    bool         withParent;
  } cases[] = { { CHROMA_420, false }, { CHROMA_420, true }, { CHROMA_400, false }, { CHROMA_400, true } };
  for (const auto& c: cases)
  {
    const std::string name = std::string("format ") + std::to_string(c.fmt) + (c.withParent ? " below" : " at")
                             + " picture level";
    PictureSetup p(c.fmt, 64, 64);

    // Without a parent the target's own buffers are not the picture's, so
    // it shows which of the two is written.
    std::unique_ptr<CodingStructure> target = newStructure(c.fmt, 64, 64);
    if (c.withParent)
    {
      target = newStructure(c.fmt, 32, 32);
      p.cs().initSubStructure(*target, CHANNEL_TYPE_LUMA, target->area, false);
    }
    else
    {
      // Binds by hand what initSubStructure would hand on, leaving parent null so the target acts
      // as picture-level.
      target->picture = &p.pic;
      target->slice   = &p.slice;
      target->sps     = p.ps.sps;
      target->pps     = p.ps.pps;
      target->preCalc = p.cs().preCalc;
    }
    for (PictureType t: { PIC_PREDICTION, PIC_RESIDUAL, PIC_RECONSTRUCTION, PIC_ORG_RESI })
    {
      PictureSetup::fill(target->getBuf(target->area, t), 0);
    }
    // Start values of the bookkeeping; the sub's 5.0, 7 and 8 are added, giving 6.0, 17 and 108.
    target->cost       = 1.0;
    target->fracBits   = 10;
    target->distortion = 100;

    auto sub = newStructure(c.fmt, 16, 16);
    // The trial covers (16, 16, 16, 16) of the target; in 4:2:0 its chroma is (8, 8, 8, 8).
    target->initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(c.fmt, 16, 16, 16, 16), false);
    PictureSetup::fill(sub->getPredBuf(sub->area), 11);
    PictureSetup::fill(sub->getResiBuf(sub->area), 22);
    PictureSetup::fill(sub->getRecoBuf(sub->area), 33);
    PictureSetup::fill(sub->getOrgResiBuf(sub->area), 44);
    // A CU, PU and TU with marked fields, so that copies can be told apart from these originals.
    CodingUnit& cu = sub->addCU(sub->area, CHANNEL_TYPE_LUMA);
    cu.predMode    = MODE_INTER;
    cu.slice       = &p.slice;
    PredictionUnit& pu = sub->addPU(sub->area, CHANNEL_TYPE_LUMA);
    pu.mergeIdx        = 2;
    TransformUnit& tu  = sub->addTU(sub->area, CHANNEL_TYPE_LUMA);
    tu.getCoeffs(COMPONENT_Y).fill(5);
    pu.getMotionBuf().fill(motion(3, 4));
    sub->hmvpCands.push_back(motion(3, 4));
    sub->palettePredictor.curPLTSize[0] = 3;
    sub->cost       = 5.0;
    sub->fracBits   = 7;
    sub->distortion = 8;

    // Every boolean argument is true; the checks below expect prediction, residual, reconstruction
    // and original-residual samples all to arrive.
    target->useSubStructure(*sub, CHANNEL_TYPE_LUMA, sub->area, true, true, true, true);

    const std::vector<ComponentID> comps =
      c.fmt == CHROMA_400 ? std::vector<ComponentID>{ COMPONENT_Y }
                          : std::vector<ComponentID>{ COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr };
    for (ComponentID comp: comps)
    {
      const CompArea& blk  = sub->area.blocks[comp];
      // Rightmost column of the block; for luma 16 + 16 - 1 = 31.
      const PosType   last = blk.x + PosType(blk.width) - 1;
      // The picture planes get the samples in both cases.
      EXPECT_EQ(pictureSample(p.pic, PIC_PREDICTION, comp, blk.x, blk.y), 11) << name << " comp " << comp;
      EXPECT_EQ(pictureSample(p.pic, PIC_RESIDUAL, comp, last, blk.y), 22) << name << " comp " << comp;
      EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, comp, last, blk.y), 33) << name << " comp " << comp;
      // Column 32 right of the block and column 15 left of it must stay zero; with no margins, a
      // spill would show here.
      EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, comp, last + 1, blk.y), 0) << name << " comp " << comp;
      EXPECT_EQ(pictureSample(p.pic, PIC_PREDICTION, comp, blk.x - 1, blk.y), 0) << name << " comp " << comp;
      // Only a target with a parent gets the samples in its own buffers as well; at picture level
      // they stay zero.
      const Pel own = c.withParent ? 1 : 0;
      EXPECT_EQ(sampleAt(*target, PIC_PREDICTION, comp, blk.x, blk.y), 11 * own) << name << " comp " << comp;
      EXPECT_EQ(sampleAt(*target, PIC_RESIDUAL, comp, blk.x, blk.y), 22 * own) << name << " comp " << comp;
      EXPECT_EQ(sampleAt(*target, PIC_RECONSTRUCTION, comp, blk.x, blk.y), 33 * own) << name << " comp " << comp;
      EXPECT_EQ(sampleAt(*target, PIC_ORG_RESI, comp, blk.x, blk.y), 44 * own) << name << " comp " << comp;
    }
    // The trial's area (16..31, 16..31) is marked decomposed in the target; (15, 31) lies left of
    // it.
    EXPECT_TRUE(target->isDecomp(Position(31, 31), CHANNEL_TYPE_LUMA)) << name;
    EXPECT_FALSE(target->isDecomp(Position(15, 31), CHANNEL_TYPE_LUMA)) << name;

    const CodingUnit* taken = target->getCU(Position(20, 20), CHANNEL_TYPE_LUMA);
    ASSERT_NE(taken, nullptr) << name;
    // The target gets copies it owns: a different CU whose cs is the target, whose PU links to
    // that copy and whose TU has its own coefficient planes.
    EXPECT_NE(taken, &cu);
    EXPECT_EQ(taken->cs, target.get());
    EXPECT_EQ(taken->predMode, MODE_INTER);
    const PredictionUnit* takenPu = target->getPU(Position(20, 20), CHANNEL_TYPE_LUMA);
    ASSERT_NE(takenPu, nullptr) << name;
    EXPECT_EQ(takenPu->cu, taken);
    EXPECT_EQ(takenPu->mergeIdx, 2);
    const TransformUnit* takenTu = target->getTU(Position(20, 20), CHANNEL_TYPE_LUMA);
    ASSERT_NE(takenTu, nullptr) << name;
    EXPECT_NE(takenTu->coeffs[COMPONENT_Y], tu.coeffs[COMPONENT_Y]) << "own coefficient planes";
    // (15, 15) is the last coefficient of the 16x16 luma block, relative to the TU.
    EXPECT_EQ(takenTu->getCoeffs(COMPONENT_Y).at(15, 15), 5) << name;

    // Motion arrives at the trial's top-left corner; (12, 16) lies left of the trial and keeps
    // zero motion.
    EXPECT_EQ(target->getMotionInfo(Position(16, 16)).mv[0], Mv(3, 4)) << name;
    EXPECT_EQ(target->getMotionInfo(Position(12, 16)).mv[0], Mv(0, 0)) << name;
    // The trial's one HMVP candidate and its palette size reach the target.
    EXPECT_EQ(target->hmvpCands.size(), 1u) << name;
    EXPECT_EQ(target->palettePredictor.curPLTSize[0], 3u) << name;
    EXPECT_EQ(target->cost, 6.0) << name;
    EXPECT_EQ(target->fracBits, 17u) << name;
    EXPECT_EQ(target->distortion, 108u) << name;
  }
}

TEST(CodingSubStructure, ChromaOrIntraTrialsKeepTheMotion)
{
  const struct
  {
    const char* name;
    SliceType   type;
    bool        ibc;
    ChannelType ch;
    bool        motionTaken;
  } cases[] = { { "luma trial of a B slice", B_SLICE, false, CHANNEL_TYPE_LUMA, true },
                { "chroma trial of a B slice", B_SLICE, false, CHANNEL_TYPE_CHROMA, false },
                { "luma trial of an I slice", I_SLICE, false, CHANNEL_TYPE_LUMA, false },
                { "luma trial of an I slice with IBC", I_SLICE, true, CHANNEL_TYPE_LUMA, true } };
  for (const auto& c: cases)
  {
    PictureSetup p(CHROMA_420, 64, 64, c.type, false, c.ibc);
    auto         sub = newStructure(CHROMA_420, 16, 16);
    p.cs().initSubStructure(*sub, c.ch, sub->area, false);
    sub->getMotionBuf(sub->area.Y()).fill(motion(7, 7));
    sub->hmvpIbcCands.push_back(motion(7, 7));
    // Every boolean argument is false, so only the motion path is under test.
    p.cs().useSubStructure(*sub, c.ch, sub->area, false, false, false, false);
    EXPECT_EQ(p.cs().getMotionInfo(Position(0, 0)).isInter, c.motionTaken) << c.name;
    EXPECT_EQ(p.cs().hmvpIbcCands.size(), c.motionTaken ? 1u : 0u) << c.name;
  }
}

TEST(CodingSubStructure, UseClipsAtThePictureEdgeAndRefusesOutsideAreas)
{
  // 40x40 picture: a 32x32 trial at (32, 0) has only 8 columns inside.
  {
    PictureSetup p(CHROMA_420, 40, 40);
    // Only columns 32..39 of the 32x32 trial lie inside the 40-wide picture; all 32 rows fit in
    // its 40 rows.
    auto         sub = newStructure(CHROMA_420, 32, 32);
    p.cs().initSubStructure(*sub, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32, 0, 32, 32), false);
    PictureSetup::fill(sub->getRecoBuf(sub->area), 7);
    p.cs().useSubStructure(*sub, CHANNEL_TYPE_LUMA, sub->area, false, true, false, false);
    // (39, 31) is the last sample inside; (39, 32) lies below the trial and (31, 0) to its left.
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 39, 31), 7);
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 39, 32), 0);
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 31, 0), 0);
    // Chroma of the 40x40 picture is 20x20, so the trial's chroma (16, 0, 16, 16) has columns
    // 16..19 and rows 0..15 inside.
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Cr, 19, 15), 7);
    EXPECT_TRUE(p.cs().isDecomp(Position(39, 31), CHANNEL_TYPE_LUMA));
  }

  // I slices carry no motion, so only samples and units reach the tests.
  PictureSetup p(CHROMA_420, 40, 40, I_SLICE);

  // The containment test comes after samples, flags and bookkeeping.
  auto edge  = newStructure(CHROMA_420, 32, 32);
  auto trial = newStructure(CHROMA_420, 16, 16);
  // edge has a parent, so the trial at (48, 0, 16, 16) is tested at init and fits in edge's
  // columns 32..63.
  p.cs().initSubStructure(*edge, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32, 0, 32, 32), false);
  edge->initSubStructure(*trial, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 48, 0, 16, 16), false);
  edge->cost  = 1.0;
  trial->cost = 2.0;
  trial->addCU(trial->area, CHANNEL_TYPE_LUMA);
  EXPECT_EQ(exceptionText([&] {
              // (56, 0, 16, 16) reaches column 72, past edge's column 63.
              edge->useSubStructure(*trial, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 56, 0, 16, 16), false, false,
                                    false, false);
            }),
            csError("useSubStructure", 1224, "Trying to use a sub-structure not contained in self"));
  // Costs 1.0 + 2.0 are already summed, but no CU has arrived: units are taken after the test.
  EXPECT_EQ(edge->cost, 3.0);
  EXPECT_EQ(edge->cuCount(), 0u);

  // A picture-level structure does not test containment at init: the trial
  // is refused when it is used, before anything is written.
  auto left = newStructure(CHROMA_420, 16, 16);
  // (-16, 0) lies wholly left of the picture.
  p.cs().initSubStructure(*left, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, -16, 0, 16, 16), false);
  const double before = p.cs().cost;
  EXPECT_TRUE(raisesCheck([&] { p.cs().useSubStructure(*left, CHANNEL_TYPE_LUMA, left->area, true, true, true, true); },
                          "Block outside of the coding structure"));
  // The cost is left alone, which shows the refusal came before the bookkeeping.
  EXPECT_EQ(p.cs().cost, before);
}

// A TU-encoding trial gets copies of the parent's CUs, PUs and decomposition marks. Its TUs come
// back with useSubStructure and link to the parent's own CUs.
TEST(CodingSubStructure, TransformUnitTrialsShareTheCodingUnits)
{
  for (ChromaFormat fmt: { CHROMA_420, CHROMA_400 })
  {
    PictureSetup p(fmt, 64, 64);
    auto         cuLevel = newStructure(fmt, 16, 16);
    p.cs().initSubStructure(*cuLevel, CHANNEL_TYPE_LUMA, lumaArea(fmt, 16, 16, 16, 16), false);
    CodingUnit& top    = cuLevel->addCU(lumaArea(fmt, 16, 16, 16, 8), CHANNEL_TYPE_LUMA);
    CodingUnit& bottom = cuLevel->addCU(lumaArea(fmt, 16, 24, 16, 8), CHANNEL_TYPE_LUMA);
    top.slice = bottom.slice = &p.slice;
    bottom.predMode          = MODE_INTRA;
    cuLevel->addPU(top, CHANNEL_TYPE_LUMA).mergeIdx = 1;
    cuLevel->addPU(bottom, CHANNEL_TYPE_LUMA).mergeIdx = 4;
    // Only the top CU's luma area, rows 16..23, is marked decomposed.
    cuLevel->setDecomp(top.Y());

    auto tuTrial = newStructure(fmt, 16, 16);
    cuLevel->initSubStructure(*tuTrial, CHANNEL_TYPE_LUMA, cuLevel->area, true);
    ASSERT_EQ(tuTrial->cuCount(), 2u) << "format " << fmt;
    ASSERT_EQ(tuTrial->puCount(), 2u);
    EXPECT_EQ(tuTrial->cus[1]->predMode, MODE_INTRA);
    EXPECT_EQ(tuTrial->pus[1]->mergeIdx, 4);
    for (const PredictionUnit* pu: tuTrial->pus)
    {
      EXPECT_EQ(pu->cu, tuTrial->cus[0]) << "format " << fmt;
    }
    // (31, 23) is the last marked sample; (31, 24) is the first row of the bottom CU.
    EXPECT_TRUE(tuTrial->isDecomp(Position(31, 23), CHANNEL_TYPE_LUMA));
    EXPECT_FALSE(tuTrial->isDecomp(Position(31, 24), CHANNEL_TYPE_LUMA));
    // No TU yet: the lookup goes on in the parent.
    TransformUnit& parentTu = cuLevel->addTU(top, CHANNEL_TYPE_LUMA);
    EXPECT_EQ(tuTrial->getTU(Position(16, 16), CHANNEL_TYPE_LUMA), &parentTu);

    TransformUnit& trialTu = tuTrial->addTU(bottom, CHANNEL_TYPE_LUMA);
    trialTu.getCoeffs(COMPONENT_Y).fill(3);
    EXPECT_EQ(trialTu.cu, tuTrial->cus[0]);

    // Only the TUs come back; they attach to the parent's own CUs.
    cuLevel->useSubStructure(*tuTrial, CHANNEL_TYPE_LUMA, lumaArea(fmt, 16, 24, 16, 8), false, false, false, false);
    // The CUs and PUs in the parent stay the same two; only the one trial TU is added, next to
    // parentTu.
    EXPECT_EQ(cuLevel->cuCount(), 2u);
    EXPECT_EQ(cuLevel->puCount(), 2u);
    ASSERT_EQ(cuLevel->tuCount(), 2u);
    EXPECT_EQ(cuLevel->tus[1]->cu, &bottom);
    // (15, 7) is the last coefficient of the 16x8 bottom block.
    EXPECT_EQ(cuLevel->tus[1]->getCoeffs(COMPONENT_Y).at(15, 7), 3);
    EXPECT_EQ(bottom.firstTU, cuLevel->tus[1]);
  }
}

// Without a CU to share, the trial refuses a PU; a TU is still added, but it links to no CU.
TEST(CodingSubStructure, TransformUnitTrialWithoutCodingUnits)
{
  // The parent has no CU to share: a PU is refused, a TU has no CU.
  PictureSetup p(CHROMA_420, 64, 64);
  auto         cuLevel = newStructure(CHROMA_420, 16, 16);
  auto         tuTrial = newStructure(CHROMA_420, 16, 16);
  p.cs().initSubStructure(*cuLevel, CHANNEL_TYPE_LUMA, cuLevel->area, false);
  cuLevel->initSubStructure(*tuTrial, CHANNEL_TYPE_LUMA, cuLevel->area, true);
  EXPECT_TRUE(raisesCheck([&] { tuTrial->addPU(tuTrial->area, CHANNEL_TYPE_LUMA); },
                          "Prediction unit without a coding unit"));
  EXPECT_EQ(tuTrial->addTU(tuTrial->area, CHANNEL_TYPE_LUMA).cu, nullptr);
}

TEST(CodingSubStructure, CopySelectsTheUnitsOfTheChannel)
{
  const struct
  {
    const char* name;
    SliceType   type;
    bool        dualTree;
    TreeType    tree;
    ChannelType ch;
    size_t      lumaCUs;
    size_t      chromaCUs;
    bool        motionTaken;
  } cases[] = {
    { "joint tree", B_SLICE, false, TREE_D, CHANNEL_TYPE_LUMA, 1, 1, true },
    { "separate trees, chroma", I_SLICE, true, TREE_D, CHANNEL_TYPE_CHROMA, 0, 1, false },
    { "separate trees, luma", I_SLICE, true, TREE_D, CHANNEL_TYPE_LUMA, 1, 0, false },
    { "dual tree flag in a B slice", B_SLICE, true, TREE_D, CHANNEL_TYPE_CHROMA, 1, 1, true },
    { "local chroma tree", B_SLICE, false, TREE_C, CHANNEL_TYPE_CHROMA, 0, 1, true },
  };
  for (const auto& c: cases)
  {
    PictureSetup p(CHROMA_420, 64, 64, c.type, c.dualTree);
    auto         to   = newStructure(CHROMA_420, 32, 32);
    auto         from = newStructure(CHROMA_420, 32, 32);
    p.cs().initSubStructure(*to, c.ch, lumaArea(CHROMA_420, 32, 32, 32, 32), false);
    p.cs().initSubStructure(*from, c.ch, lumaArea(CHROMA_420, 32, 32, 32, 32), false);
    to->treeType = c.tree;

    const UnitArea whole = from->area;
    // The luma CU is marked inter and the chroma CU intra; the counting below tells the copies
    // apart by this alone, since every copy takes the asked channel type.
    from->addCU(whole.singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA).predMode     = MODE_INTER;
    from->addCU(whole.singleChan(CHANNEL_TYPE_CHROMA), CHANNEL_TYPE_CHROMA).predMode = MODE_INTRA;
    from->addTU(whole.singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA).getCoeffs(COMPONENT_Y).fill(6);
    from->addTU(whole.singleChan(CHANNEL_TYPE_CHROMA), CHANNEL_TYPE_CHROMA).getCoeffs(COMPONENT_Cb).fill(8);
    from->getMotionBuf(whole.Y()).fill(motion(2, 2));
    from->hmvpCands.push_back(motion(2, 2));
    from->palettePredictor.curPLTSize[1] = 5;
    // The cost is copied, not added: the target ends at 4.0.
    from->cost                           = 4.0;

    // The first flag is set and the second clear; the checks below show that units, motion,
    // predictors and cost arrive this way.
    to->copyStructure(*from, c.ch, true, false);
    size_t luma = 0, chroma = 0;
    for (const CodingUnit* cu: to->cus)
    {
      EXPECT_EQ(cu->chType, c.ch) << c.name << ": units take the asked channel";
      (cu->predMode == MODE_INTER ? luma : chroma)++;
    }
    EXPECT_EQ(luma, c.lumaCUs) << c.name;
    EXPECT_EQ(chroma, c.chromaCUs) << c.name;
    EXPECT_EQ(to->tuCount(), c.lumaCUs + c.chromaCUs) << c.name;
    if (c.chromaCUs != 0)
    {
      // (16, 16) is the far corner of the 16x16 chroma block, and the Cb coefficient at (15, 15)
      // is its last.
      const TransformUnit* tu = to->getTU(Position(16, 16), CHANNEL_TYPE_CHROMA);
      ASSERT_NE(tu, nullptr) << c.name;
      EXPECT_EQ(tu->getCoeffs(COMPONENT_Cb).at(15, 15), 8) << c.name;
    }
    EXPECT_EQ(to->getMotionInfo(Position(63, 63)).isInter, c.motionTaken) << c.name;
    EXPECT_EQ(to->hmvpCands.size(), c.motionTaken ? 1u : 0u) << c.name;
    EXPECT_EQ(to->palettePredictor.curPLTSize[1], 5u) << c.name;
    EXPECT_EQ(to->cost, 4.0) << c.name;
  }
}

// copyStructure with only the second flag set copies reconstruction and decomposition marks into
// the target's buffers and into the picture. Prediction comes along only when the source's preCalc
// was built with the third argument true; no units come along.
TEST(CodingSubStructure, CopyOfTheReconstruction)
{
  const struct
  {
    ChromaFormat fmt;
    bool         isEncoder;
  } cases[] = { { CHROMA_420, false }, { CHROMA_420, true }, { CHROMA_400, false }, { CHROMA_400, true } };
  for (const auto& c: cases)
  {
    const std::string name = "format " + std::to_string(c.fmt) + (c.isEncoder ? ", encoder" : "");
    PictureSetup      p(c.fmt, 64, 64);
    // Built from the same parameter sets, with the third argument true.
    PreCalcValues     encoder(*p.ps.sps, *p.ps.pps, true);
    auto              to   = newStructure(c.fmt, 32, 32);
    auto              from = newStructure(c.fmt, 32, 32);
    p.cs().initSubStructure(*to, CHANNEL_TYPE_LUMA, lumaArea(c.fmt, 0, 32, 32, 32), false);
    p.cs().initSubStructure(*from, CHANNEL_TYPE_LUMA, lumaArea(c.fmt, 0, 32, 32, 32), false);
    if (c.isEncoder)
    {
      from->preCalc = &encoder;
    }
    PictureSetup::fill(to->getRecoBuf(to->area), 0);
    PictureSetup::fill(to->getPredBuf(to->area), 0);
    PictureSetup::fill(from->getRecoBuf(from->area), 12);
    PictureSetup::fill(from->getPredBuf(from->area), 13);
    // Marks luma (0, 32, 8, 8); in 4:2:0 the chroma mark is (0, 16, 4, 4).
    from->setDecomp(lumaArea(c.fmt, 0, 32, 8, 8));

    to->copyStructure(*from, CHANNEL_TYPE_LUMA, false, true);
    const Pel pred = c.isEncoder ? 13 : 0;
    // (31, 63) is the last sample of the area (0, 32, 32, 32); (32, 63) lies right of it and (0,
    // 31) above it.
    EXPECT_EQ(sampleAt(*to, PIC_RECONSTRUCTION, COMPONENT_Y, 31, 63), 12) << name;
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 31, 63), 12) << name;
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 32, 63), 0) << name;
    EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 0, 31), 0) << name;
    EXPECT_EQ(sampleAt(*to, PIC_PREDICTION, COMPONENT_Y, 0, 32), pred) << name;
    EXPECT_EQ(pictureSample(p.pic, PIC_PREDICTION, COMPONENT_Y, 0, 32), pred) << name;
    if (c.fmt != CHROMA_400)
    {
      EXPECT_EQ(pictureSample(p.pic, PIC_RECONSTRUCTION, COMPONENT_Cr, 15, 31), 12) << name;
      // (3, 19) lies in the chroma mark; (4, 16) is the first column past it.
      EXPECT_TRUE(to->isDecomp(Position(3, 19), CHANNEL_TYPE_CHROMA)) << name;
      EXPECT_FALSE(to->isDecomp(Position(4, 16), CHANNEL_TYPE_CHROMA)) << name;
    }
    EXPECT_TRUE(to->isDecomp(Position(7, 39), CHANNEL_TYPE_LUMA)) << name;
    EXPECT_FALSE(to->isDecomp(Position(8, 39), CHANNEL_TYPE_LUMA)) << name;
    EXPECT_EQ(to->tuCount(), 0u) << name;
  }
}

// copyStructure wants both structures to have the same area and format: a shifted area or another
// format raises the same text, after the cost has been taken.
TEST(CodingSubStructure, CopyRefusals)
{
  PictureSetup p(CHROMA_420, 64, 64);
  auto         to   = newStructure(CHROMA_420, 32, 32);
  auto         from = newStructure(CHROMA_420, 32, 32);
  p.cs().initSubStructure(*to, CHANNEL_TYPE_LUMA, to->area, false);
  // Same size as to, but at (32, 0) against to's (0, 0), which counts as incompatible.
  p.cs().initSubStructure(*from, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32, 0, 32, 32), false);
  from->cost = 9.0;
  EXPECT_EQ(exceptionText([&] { to->copyStructure(*from, CHANNEL_TYPE_LUMA, true, true); }),
            csError("copyStructure", 1292, "Incompatible sizes"));
  EXPECT_EQ(to->cost, 9.0) << "the bookkeeping is taken before the test";

  auto mono = newStructure(CHROMA_400, 32, 32);
  EXPECT_EQ(exceptionText([&] { to->copyStructure(*mono, CHANNEL_TYPE_LUMA, true, true); }),
            csError("copyStructure", 1292, "Incompatible sizes"));

  // Copies are not clipped: a structure reaching beyond the right edge of a
  // 48x48 picture would wrap its samples into the next rows of the planes.
  PictureSetup  q(CHROMA_420, 48, 48, B_SLICE, false, false, 16);
  PreCalcValues encoder(*q.ps.sps, *q.ps.pps, true);
  auto          edgeTo   = newStructure(CHROMA_420, 32, 32);
  auto          edgeFrom = newStructure(CHROMA_420, 32, 32);
  q.cs().initSubStructure(*edgeTo, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32, 0, 32, 32), false);
  q.cs().initSubStructure(*edgeFrom, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32, 0, 32, 32), false);
  edgeFrom->preCalc = &encoder;
  PictureSetup::fill(edgeFrom->getRecoBuf(edgeFrom->area), 5);
  PictureSetup::fill(edgeFrom->getPredBuf(edgeFrom->area), 5);
  // The copy is refused with a check, since copies are not clipped as uses are.
  EXPECT_TRUE(raisesCheck([&] { edgeTo->copyStructure(*edgeFrom, CHANNEL_TYPE_LUMA, false, true); },
                          "Block outside of the picture"));
  // In a 48-wide plane, columns 48..63 of row 0 would land at the start of row 1; these samples
  // staying zero shows nothing was written.
  EXPECT_EQ(pictureSample(q.pic, PIC_PREDICTION, COMPONENT_Y, 0, 1), 0);
  EXPECT_EQ(pictureSample(q.pic, PIC_RECONSTRUCTION, COMPONENT_Y, 0, 1), 0);
}

// Trial units taken from the pools must all be idle again once every structure that took them is
// gone.
TEST(CodingSubStructure, TrialUnitsReturnToThePools)
{
  // With 64 idle units of each kind, the pools need not grow, so idle counts compare directly.
  ensureIdle(64);
  const size_t idleCUs = g_globalUnitCache.cuPool.idleCount();
  const size_t idlePUs = g_globalUnitCache.puPool.idleCount();
  const size_t idleTUs = g_globalUnitCache.tuPool.idleCount();
  {
    PictureSetup p(CHROMA_420, 64, 64);
    auto         cuLevel = newStructure(CHROMA_420, 32, 32);
    auto         tuTrial = newStructure(CHROMA_420, 32, 32);
    // Three trials in a row with the same two structures; each init replaces what the structure
    // held before.
    for (int trial = 0; trial < 3; trial++)
    {
      // The third trial at x = 64 lies right of the 64-wide picture; a picture-level parent does
      // not test this at init, and this trial is never used.
      p.cs().initSubStructure(*cuLevel, CHANNEL_TYPE_LUMA, lumaArea(CHROMA_420, 32 * trial, 0, 32, 32), false);
      CodingUnit& cu = cuLevel->addCU(cuLevel->area, CHANNEL_TYPE_LUMA);
      cuLevel->addPU(cu, CHANNEL_TYPE_LUMA);
      cuLevel->initSubStructure(*tuTrial, CHANNEL_TYPE_LUMA, cuLevel->area, true);
      tuTrial->addTU(cu, CHANNEL_TYPE_LUMA);
      cuLevel->useSubStructure(*tuTrial, CHANNEL_TYPE_LUMA, cuLevel->area, false, false, false, false);
      if (trial < 2)
      {
        p.cs().useSubStructure(*cuLevel, CHANNEL_TYPE_LUMA, cuLevel->area, false, false, false, false);
      }
    }
    // Only the first two trials reached the picture, and the picture-level structure still holds
    // their units.
    EXPECT_EQ(p.cs().cuCount(), 2u);
    EXPECT_LT(g_globalUnitCache.cuPool.idleCount(), idleCUs);
  }
  // Once the scope ends, every unit the scene took is back in its pool.
  EXPECT_EQ(g_globalUnitCache.cuPool.idleCount(), idleCUs);
  EXPECT_EQ(g_globalUnitCache.puPool.idleCount(), idlePUs);
  EXPECT_EQ(g_globalUnitCache.tuPool.idleCount(), idleTUs);
}
