/*
 * Checks how a Picture lays out its sample buffers and how its coding structure's views, motion
 * field, borders, slices and per-picture tables behave. Most tests build a picture from a
 * ParamSets fixture in the order create, finalInit, createTempBuffers, then createCoeffs, which
 * the activate helper bundles. Buffer views are checked by comparing pointers, so any mapping from
 * a block's position into a plane must stay exact. Failing preconditions are checked through
 * raisesCheck and the text of the raised check.
 */
#include "CommonLib/Picture.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A decoder-made picture: created, activated, with its temporary buffers
// and coefficient planes.
void activate(Picture& pic, ParamSets& ps, bool create = true)
{
  // Geometry comes only from the SPS. With create false, no allocation happens, so a second
  // activation at the same size keeps the existing planes and only rebinds them.
  const SPS& sps = *ps.sps;
  if (create)
  {
    // The margin passed is the CTU size plus 16. For 128-sample CTUs that is 144, the offset the
    // first test expects in front of the reconstruction origin.
    pic.create(sps.chroma_format_idc, Size(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples),
               sps.m_ctuSize, sps.m_ctuSize + 16, true);
  }
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  pic.createTempBuffers(ps.pps->pcv->ctuWidth);
  pic.cs->createCoeffs();
}

void fillRamp(PelBuf buf)
{
  for (SizeType y = 0; y < buf.height; y++)
  {
    for (SizeType x = 0; x < buf.width; x++)
    {
      // Each sample encodes its position as x + 100 * y, so a border sample shows which sample it
      // copied. For example (5, 3) holds 305.
      buf.at(int(x), int(y)) = Pel(x + 100 * y);
    }
  }
}
}   // namespace

TEST(Picture, BuffersAndStructureViews)
{
  // 416x240 with 128-sample CTUs gives 4 CTU columns (416 / 128 rounded up) and 2 rows. That is
  // the 8 CTUs checked after reactivation.
  ParamSets ps(CHROMA_420, 416, 240, 128);
  Picture   pic;
  activate(pic, ps);

  EXPECT_EQ(pic.getRecoBuf(COMPONENT_Y).stride, 800);
  EXPECT_EQ(pic.getRecoBuf(COMPONENT_Cb).stride, 416);
  // The reconstruction origin lies 144 rows and 144 columns into the allocation, the margin given
  // at creation. 800 is the luma stride.
  EXPECT_EQ(pic.getRecoBuf(COMPONENT_Y).buf - pic.getOrigin(PIC_RECONSTRUCTION, COMPONENT_Y), 144 * 800 + 144);
  EXPECT_TRUE(pic.buffers[PIC_RECON_WRAP].bufs.empty()) << "no wrap-around buffer without wrap-around";
  EXPECT_TRUE(pic.buffers[PIC_ORIGINAL].bufs.empty());
  // In 4:2:0, chroma is half the luma width, 416 / 2 = 208.
  EXPECT_EQ(pic.getPredBuf(pic.Cb()).width, 208u);

  const CompArea cb(COMPONENT_Cb, CHROMA_420, Area(8, 4, 4, 4));
  PelBuf         view = pic.cs->getPredBuf(cb);
  EXPECT_EQ(view.buf, pic.buffers[PIC_PREDICTION].getBuf(COMPONENT_Cb).bufAt(8, 4));
  EXPECT_EQ(view.width, 4u);
  EXPECT_EQ(pic.cs->getResiBuf(cb).buf, pic.buffers[PIC_RESIDUAL].getBuf(COMPONENT_Cb).bufAt(8, 4));
  EXPECT_EQ(pic.cs->getRecoBuf(cb).buf, pic.getRecoBuf(cb).buf);
  // A block with zero width or height yields a null buffer instead of raising a check.
  EXPECT_EQ(pic.cs->getPredBuf(CompArea(COMPONENT_Cb, CHROMA_420, Area(8, 4, 0, 4))).buf, nullptr);
  EXPECT_EQ(pic.getRecoBuf(CompArea(COMPONENT_Cr, CHROMA_420, Area(8, 4, 4, 0))).buf, nullptr);
  EXPECT_TRUE(raisesCheck([&] { pic.cs->getBuf(cb, PIC_TRUE_ORIGINAL); }, "Unknown buffer requested"));
  EXPECT_TRUE(raisesCheck([&] { pic.cs->getBuf(cb, PIC_RECON_WRAP); }, "Unknown buffer requested"));
  // The Cb plane is 208 wide, so a 4-wide block at x 206 runs 2 samples past it.
  EXPECT_TRUE(raisesCheck([&] { pic.cs->getPredBuf(CompArea(COMPONENT_Cb, CHROMA_420, Area(206, 4, 4, 4))); },
                          "Buffer not contained in self requested"));
  // The check's text carries the failing function's name and its source location.
  EXPECT_NE(exceptionText([&] { pic.cs->getBuf(cb, PIC_TRUE_ORIGINAL); })
              .find("\"getBuf\" in ../source/Lib/CommonLib/CodingStructure:1572"),
            std::string::npos);

  // Reactivation at the same size keeps the buffers and binds the views again.
  const Pel* pred = pic.buffers[PIC_PREDICTION].getBuf(COMPONENT_Y).buf;
  activate(pic, ps, false);
  EXPECT_EQ(pic.buffers[PIC_PREDICTION].getBuf(COMPONENT_Y).buf, pred);
  EXPECT_EQ(pic.cs->getPredBuf(pic.cs->area.Y()).buf, pred);
  EXPECT_EQ(pic.brickMap->getNumBricks(), 1u);
  EXPECT_EQ(pic.ctuCount, 8);

  Picture mono;
  ParamSets monoSets(CHROMA_400, 64, 64);
  activate(mono, monoSets);
  EXPECT_EQ(mono.getRecoBuf(UnitArea(CHROMA_400, Area(0, 0, 64, 64))).bufs.size(), 1u);
  EXPECT_EQ(mono.cs->getPredBuf(mono.cs->area).bufs.size(), 1u);
  EXPECT_TRUE(raisesCheck([&] { mono.getRecoBuf(COMPONENT_Cb); }, "Trying to access an out-of-bound-element"));
}

// A decode that shows no picture's prediction or residual has them for the
// CTU being decoded only: the views follow startCtu, and a block outside
// that CTU is refused instead of reaching another one's samples.
TEST(Picture, StagesOfOneCtuWhenNoneIsShown)
{
  // No activate here, because createTempBuffers is called with both trailing flags false. With
  // those flags the picture-wide prediction and residual planes stay empty.
  ParamSets ps(CHROMA_420, 416, 240, 128);
  Picture   pic;
  pic.create(CHROMA_420, Size(416, 240), 128, 144, true);
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  pic.createTempBuffers(128, false, false);
  EXPECT_TRUE(pic.buffers[PIC_PREDICTION].bufs.empty());
  EXPECT_TRUE(pic.buffers[PIC_RESIDUAL].bufs.empty());

  // The last CTU of the first row is cut at the picture's right edge: its
  // chroma blocks are 16 wide from 192.
  pic.cs->startCtu(UnitArea(CHROMA_420, Area(384, 0, 128, 128)));
  // The CTU at luma x 384 starts at chroma x 192. The Cb plane is 208 wide, so only 16 chroma
  // columns belong to it.
  const CompArea corner(COMPONENT_Cb, CHROMA_420, Area(192, 0, 8, 8));
  const CompArea inside(COMPONENT_Cb, CHROMA_420, Area(200, 8, 4, 4));
  const Pel*     origin = pic.cs->getPredBuf(corner).buf;
  PelBuf         pred   = pic.cs->getPredBuf(inside);
  // The block at (200, 8) lies 8 columns and 8 rows past the CTU's chroma origin, hence the offset
  // 8 * stride + 8.
  EXPECT_EQ(pred.buf, origin + 8 * pred.stride + 8);
  pred.fill(7);
  pic.cs->getResiBuf(inside).fill(9);
  pic.getRecoBuf(inside).fill(5);
  EXPECT_EQ(pic.cs->getPredBuf(inside).at(3, 3), 7);
  EXPECT_EQ(pic.cs->getResiBuf(inside).at(3, 3), 9);
  EXPECT_EQ(pic.cs->getRecoBuf(inside).buf, pic.getRecoBuf(inside).buf) << "the reconstruction stays the picture's";
  // Each area leaves the CTU's chroma block at (192, 0) of 16x64 on one side. The first starts
  // left of it, the second ends at column 216, the third ends at row 68.
  for (const Area& outside: { Area(188, 0, 8, 8), Area(200, 0, 16, 4), Area(192, 60, 4, 8) })
  {
    EXPECT_TRUE(raisesCheck([&] { pic.cs->getPredBuf(CompArea(COMPONENT_Cb, CHROMA_420, outside)); },
                            "Buffer not contained in self requested"))
      << outside.x << "," << outside.y << " " << outside.width << "x" << outside.height;
  }

  // The next CTU takes the same planes.
  pic.cs->startCtu(UnitArea(CHROMA_420, Area(0, 128, 128, 128)));
  // The luma CTU at (0, 128) starts at chroma (0, 64), and its views begin at the same memory as
  // the previous CTU's. The planes are reused per CTU.
  EXPECT_EQ(pic.cs->getPredBuf(CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 64, 8, 8))).buf, origin);
  EXPECT_TRUE(raisesCheck([&] { pic.cs->getResiBuf(inside); }, "Buffer not contained in self requested"));
  // The per-CTU planes were made for 128-sample CTUs, so a 256-sample CTU cannot fit in them.
  EXPECT_TRUE(raisesCheck([&] { pic.cs->startCtu(UnitArea(CHROMA_420, Area(0, 0, 256, 256))); },
                          "CTU larger than its prediction planes"));

  // Shown again, the buffer has the picture's planes, cleared, and views of them.
  pic.createTempBuffers(128);
  EXPECT_EQ(pic.cs->getPredBuf(inside).buf, pic.buffers[PIC_PREDICTION].getBuf(inside).buf);
  EXPECT_EQ(pic.cs->getResiBuf(inside).at(3, 3), 0);
}

// A buffer decoded again with its motion cleared per CTU: startCtu clears
// the entries of its CTU, cut at the picture's right and bottom edges (all
// of them for a CTU off the grid), before the CTU's units write theirs, and
// completing the field clears every CTU no slice reached. The units' motion
// stays.
TEST(Picture, MotionFieldClearedPerCtu)
{
  struct Case
  {
    int  ctuSize;
    Area ctu;    // the started CTU
    Area unit;   // where a unit of it writes motion
    Area clear;  // what the start clears at least
  };
  // The first CTU is cut to 32x112 (416 - 384 by 240 - 128), and the second to 64x48. The third
  // lies off the 64 grid, so its start must clear the whole field.
  const Case cases[] = {
    { 128, Area(384, 128, 128, 128), Area(384, 128, 16, 16), Area(384, 128, 32, 112) },
    { 64, Area(320, 192, 64, 64), Area(336, 208, 8, 8), Area(320, 192, 64, 48) },
    { 64, Area(32, 32, 64, 64), Area(32, 32, 16, 16), Area(0, 0, 416, 240) },
  };
  const Area whole(0, 0, 416, 240);
  // The whole field is first filled with this nonzero motion, so a cleared entry can be told apart
  // from one never touched.
  MotionInfo stale;
  stale.isInter   = true;
  stale.interDir  = 3;
  stale.mv[1]     = Mv(-4, 9);
  stale.refIdx[1] = 1;
  MotionInfo own  = stale;
  own.mv[1]       = Mv(20, 2);
  // The comparison is byte for byte against a zero-filled MotionInfo, so any nonzero byte counts
  // as motion.
  const auto noMotion = [](const MotionInfo& mi) {
    const MotionInfo zero = [] {
      MotionInfo z;
      std::memset(static_cast<void*>(&z), 0, sizeof(MotionInfo));
      return z;
    }();
    return std::memcmp(static_cast<const void*>(&mi), static_cast<const void*>(&zero), sizeof(MotionInfo)) == 0;
  };
  for (const Case& c: cases)
  {
    ParamSets ps(CHROMA_420, 416, 240, c.ctuSize);
    Picture   pic;
    pic.create(CHROMA_420, Size(416, 240), unsigned(c.ctuSize), unsigned(c.ctuSize) + 16, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    pic.cs->getMotionBuf(whole).fill(stale);

    // The test relies on this second finalInit, with its last argument true, to make startCtu
    // clear its CTU's motion entries.
    pic.finalInit(ps.sps, ps.pps, {}, nullptr, true);
    pic.cs->startCtu(UnitArea(CHROMA_420, c.ctu));
    // One entry per 4x4 block is sampled over the area the start must have cleared.
    for (int y = c.clear.y; y < c.clear.y + int(c.clear.height); y += 4)
    {
      for (int x = c.clear.x; x < c.clear.x + int(c.clear.width); x += 4)
      {
        ASSERT_TRUE(noMotion(pic.cs->getMotionInfo(Position(x, y)))) << "CTU " << c.ctu.x << "," << c.ctu.y << " at "
                                                                     << x << "," << y;
      }
    }
    pic.cs->getMotionBuf(c.unit).fill(own);
    // After completion, only the unit's own area may keep motion. Every other entry, including
    // those of CTUs no start reached, must read as zero.
    pic.cs->completeMotionField();
    for (int y = 0; y < int(whole.height); y += 4)
    {
      for (int x = 0; x < int(whole.width); x += 4)
      {
        const MotionInfo& mi = pic.cs->getMotionInfo(Position(x, y));
        if (c.unit.contains(Position(x, y)))
        {
          ASSERT_TRUE(mi.isInter && mi.mv[1] == own.mv[1]) << "CTU " << c.ctu.x << "," << c.ctu.y << " at " << x << ","
                                                           << y;
        }
        else
        {
          ASSERT_TRUE(noMotion(mi)) << "CTU " << c.ctu.x << "," << c.ctu.y << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Picture, BorderExtension)
{
  const struct
  {
    ChromaFormat fmt;
    uint32_t     chromaMarginX;
    uint32_t     chromaMarginY;
  } cases[] = { { CHROMA_420, 40, 40 }, { CHROMA_422, 40, 80 }, { CHROMA_444, 80, 80 }, { CHROMA_400, 0, 0 } };
  for (const auto& c: cases)
  {
    ParamSets ps(c.fmt, 64, 32, 64);
    Picture   pic;
    activate(pic, ps);
    // The margin is 64 + 16 for these 64-sample CTUs.
    EXPECT_EQ(pic.margin, 80u);
    const uint32_t numComp = getNumberValidComponents(c.fmt);
    for (uint32_t i = 0; i < numComp; i++)
    {
      fillRamp(pic.getRecoBuf(ComponentID(i)));
    }
    pic.extendPicBorder();
    EXPECT_TRUE(pic.borderExtended);
    for (uint32_t i = 0; i < numComp; i++)
    {
      const PelBuf   p  = pic.getRecoBuf(ComponentID(i));
      // The chroma margin follows subsampling: 4:2:0 halves both directions (40, 40), 4:2:2 halves
      // only the horizontal (40, 80), and 4:4:4 keeps 80. In 4:0:0 the loop covers luma alone.
      const int      mx = int(i == 0 ? 80 : c.chromaMarginX);
      const int      my = int(i == 0 ? 80 : c.chromaMarginY);
      const int      w  = int(p.width);
      const int      h  = int(p.height);
      EXPECT_EQ(p.at(-mx, 3), p.at(0, 3)) << "format " << c.fmt << " comp " << i;
      EXPECT_EQ(p.at(w - 1 + mx, 3), p.at(w - 1, 3)) << "format " << c.fmt << " comp " << i;
      EXPECT_EQ(p.at(-mx, -my), p.at(0, 0)) << "format " << c.fmt << " comp " << i;
      EXPECT_EQ(p.at(w - 1 + mx, h - 1 + my), p.at(w - 1, h - 1)) << "format " << c.fmt << " comp " << i;
    }
    // Once extended, a second call leaves the margins alone.
    pic.getRecoBuf(COMPONENT_Y).at(0, 0) = 999;
    // The borderExtended flag makes a repeat call do nothing, so the edited corner is not copied
    // out. Clearing the flag lets the next call spread 999 into the margin.
    pic.extendPicBorder();
    EXPECT_NE(pic.getRecoBuf(COMPONENT_Y).at(-1, 0), 999);
    pic.borderExtended = false;
    pic.extendPicBorder();
    EXPECT_EQ(pic.getRecoBuf(COMPONENT_Y).at(-1, 0), 999);
  }
}

TEST(Picture, WrapAroundBorder)
{
  ParamSets ps(CHROMA_420, 64, 32, 64);
  // With a wrap-around offset of 48, the separate wrap buffer is read through getRecoBuf with its
  // second argument true.
  ps.sps->sps_ref_wraparound_enabled_flag = true;
  ps.sps->m_wraparoundOffset              = 48;
  Picture pic;
  activate(pic, ps);
  fillRamp(pic.getRecoBuf(COMPONENT_Y));
  fillRamp(pic.getRecoBuf(COMPONENT_Cb));
  pic.extendPicBorder();
  const PelBuf w = pic.getRecoBuf(COMPONENT_Y, true);
  ASSERT_NE(w.buf, nullptr);
  EXPECT_EQ(w.at(5, 3), 5 + 300);
  // Inside the offset the margin wraps; beyond it the edge repeats.
  EXPECT_EQ(w.at(-1, 3), w.at(47, 3));
  EXPECT_EQ(w.at(-48, 3), w.at(0, 3));
  EXPECT_EQ(w.at(-49, 3), w.at(0, 3));
  EXPECT_EQ(w.at(64, 3), w.at(16, 3));
  EXPECT_EQ(w.at(64 + 47, 3), w.at(63, 3));
  EXPECT_EQ(w.at(64 + 60, 3), w.at(63, 3));
  EXPECT_EQ(w.at(-1, -5), w.at(47, 0));
  const PelBuf wc = pic.getRecoBuf(COMPONENT_Cb, true);
  // In 4:2:0 the chroma offset is 24, so column -1 maps to 23.
  EXPECT_EQ(wc.at(-1, 2), wc.at(23, 2)) << "chroma offset halved";
  // The plain reconstruction repeats its edge.
  EXPECT_EQ(pic.getRecoBuf(COMPONENT_Y).at(-1, 3), pic.getRecoBuf(COMPONENT_Y).at(0, 3));
}

TEST(Picture, SlicesAreBoundToTheStructureSets)
{
  ParamSets ps(CHROMA_420, 64, 64);
  // These ids, 5 for the PPS and 3 for the LMCS APS, are read back through the slice's getters.
  // That shows allocateNewSlice binds the sets given to finalInit.
  ps.pps->pps_pic_parameter_set_id = 5;
  auto lmcs                        = std::make_shared<APS>();
  lmcs->adaptation_parameter_set_id = 3;
  Picture pic;
  pic.create(CHROMA_420, Size(64, 64), 64, 80, true);
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alf;
  alf[2] = std::make_shared<APS>();
  pic.finalInit(ps.sps, ps.pps, alf, lmcs);

  pic.allocateNewSlice();
  ASSERT_EQ(pic.slices.size(), 1u);
  EXPECT_EQ(pic.slices[0]->getPPS(), ps.pps.get());
  EXPECT_EQ(pic.slices[0]->getPPSId(), 5);
  EXPECT_EQ(pic.slices[0]->getLmcsAPSId(), 3);
  EXPECT_EQ(pic.slices[0]->getAlfAPS(2), alf[2].get());

  Slice* fresh = new Slice();
  // The incoming slice is bound to the picture's sets, while the returned one comes back with
  // every set unbound and its ids at -1. The test deletes it.
  Slice* old   = pic.swapSliceObject(fresh, 0);
  EXPECT_EQ(pic.slices[0], fresh);
  EXPECT_EQ(fresh->getSPS(), ps.sps.get());
  EXPECT_EQ(old->getSPS(), nullptr);
  EXPECT_EQ(old->getPPS(), nullptr);
  EXPECT_EQ(old->getPPSId(), -1);
  EXPECT_EQ(old->getLmcsAPS(), nullptr);
  EXPECT_EQ(old->getLmcsAPSId(), -1);
  EXPECT_EQ(old->getAlfAPS(2), nullptr);
  delete old;
  Slice spare;
  // With only one slice, index 1 is refused and the stack slice is not taken.
  EXPECT_TRUE(raisesCheck([&] { pic.swapSliceObject(&spare, 1); }, "Slice index 1 beyond the picture's 1 slices"));

  // The sets stay alive with the picture after the stream drops them.
  const PPS* pps = ps.pps.get();
  // Dropping the fixture's pointer leaves the PPS held by the picture's structure and its slice.
  ps.pps.reset();
  EXPECT_EQ(pic.cs->pps.get(), pps);
  EXPECT_EQ(pic.slices[0]->getPPS(), pps);
}

// A buffer taken over by the picture of an SPS that replaced the one it was
// made under (same size and CTU, another bit depth): the structure and every
// slice read the new SPS.
TEST(Picture, ATakenOverBufferBindsTheNewSps)
{
  ParamSets ps(CHROMA_420, 64, 64);
  Picture   pic;
  activate(pic, ps);
  auto replaced = std::make_shared<SPS>();
  // The new SPS keeps the geometry and CTU size of the buffer, so no new allocation is needed, but
  // it uses a 10-bit depth.
  setPictureGeometry(*replaced, CHROMA_420, 64, 64, 64);
  replaced->bit_depth[CHANNEL_TYPE_LUMA] = replaced->bit_depth[CHANNEL_TYPE_CHROMA] = 10;

  pic.finalInit(replaced, ps.pps, {}, nullptr);
  // Slices allocated after the new finalInit must read the replacing SPS too.
  pic.allocateNewSlice();
  pic.allocateNewSlice();
  EXPECT_EQ(pic.cs->sps.get(), replaced.get());
  for (const Slice* slice: pic.slices)
  {
    EXPECT_EQ(slice->getSPS(), replaced.get());
  }
}

TEST(Picture, SpliceIndexAndAlfCopies)
{
  const struct
  {
    int  ctus;
    int  nonZero;
    bool full;
  } cases[] = { { 8, 2, true }, { 8, 1, false }, { 0, 0, true }, { 5, 2, true }, { 5, 1, false } };
  for (const auto& c: cases)
  {
    Picture pic;
    pic.createSpliceIdx(c.ctus);
    for (int i = 0; i < c.nonZero; i++)
    {
      pic.spliceIdx[i] = 1;
    }
    EXPECT_EQ(pic.getSpliceFull(), c.full) << c.nonZero << " of " << c.ctus;
  }

  Picture pic;
  short   luma[ALF_LUMA_SET_SIZE];
  short   clip[ALF_LUMA_SET_SIZE];
  short   chroma[MAX_NUM_ALF_CHROMA_COEFF] = { 1, 2, 3, 4, 5, 6, 7 };
  for (int i = 0; i < ALF_LUMA_SET_SIZE; i++)
  {
    luma[i] = short(i);
    clip[i] = short(-i);
  }
  pic.copyFixedCoeffLuma(luma, 15);
  pic.copyDefaultClippLuma(clip);
  pic.copyApsAlfLuma(luma, clip, 7);
  pic.copyAlfParamChroma(chroma, chroma, 7);
  // The fixed set is copied whole, so index 24 * 13 + 12 = 324 holds luma[324] = 324. Set 14 was
  // never copied and stays 0.
  EXPECT_EQ(pic.alfFixedCoeffLuma[15][24 * 13 + 12], 324);
  EXPECT_EQ(pic.alfDefaultClipLuma[324], -324);
  EXPECT_EQ(pic.alfApsClipLuma[7][13], -13);
  // Alternative 7 of the chroma clipping holds chroma[6] = 7.
  EXPECT_EQ(pic.alfClipChroma[7][6], 7);
  EXPECT_EQ(pic.alfFixedCoeffLuma[14][1], 0);
  // Fixed sets range up to 15 and chroma alternatives up to 7, so the next index of each is
  // refused.
  EXPECT_TRUE(raisesCheck([&] { pic.copyFixedCoeffLuma(luma, 16); }, "Invalid fixed filter set 16"));
  EXPECT_TRUE(raisesCheck([&] { pic.copyAlfParamChroma(chroma, chroma, 8); }, "Invalid chroma alternative 8"));
}

TEST(Picture, TileRectangleAndBadLayouts)
{
  // 200 samples with 64-sample CTUs make 4 CTU columns. A first tile 3 CTUs wide covers 192
  // samples and leaves the last 8 samples to the second tile.
  ParamSets ps(CHROMA_420, 200, 100, 64);
  ps.pps->single_tile_in_pic_flag = false;
  ps.pps->num_tile_columns_minus1 = 1;
  ps.pps->tileColumnWidth         = { 3 };
  ps.finish();
  Picture pic;
  activate(pic, ps);
  pic.mctsInfo.init(pic.cs, 3);
  EXPECT_EQ(pic.mctsInfo.tileArea, Area(192, 0, 8, 100));
  // CTU 5 is the second CTU of the second row, in the first tile column, so the tile area spans
  // columns 0 to 191 at full height.
  pic.mctsInfo.init(pic.cs, 5);
  EXPECT_EQ(pic.mctsInfo.tileArea, Area(0, 0, 192, 100));

  // A first column 4 CTUs wide takes all 4 CTU columns, leaving none for the last tile.
  ps.pps->tileColumnWidth = { 4 };
  EXPECT_TRUE(raisesCheck([&] { pic.finalInit(ps.sps, ps.pps, {}, nullptr); },
                          "Explicit tile column sizes leave no CTU for the last one"));
}
