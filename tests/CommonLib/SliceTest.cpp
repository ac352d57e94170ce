/*
 * Pins the behaviour of Slice and PreCalcValues through their public accessors. It covers the
 * defaults of a fresh slice, which state initSlice resets, and which fields copySliceInfo carries
 * in each of its two modes. It also covers the weighted-prediction derivation, the bounds checks
 * on indices, shared ownership of bound parameter sets, clipping ranges and the processing timer.
 * Last come the geometry and partition limits PreCalcValues derives from an SPS. Each test builds
 * its own slices, and bounds failures are observed through raisesCheck matching the expected
 * message text.
 */
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace
{
// Makes distinct Picture pointers from small integers so reference slots can be told apart by
// address: n = 1 gives 64, n = 2 gives 128, and n = 0 would give a null pointer.
Picture* fakePicture(uintptr_t n)
{
  // Only compared, never dereferenced.
  return reinterpret_cast<Picture*>(n * 64);
}
}   // namespace

TEST(Slice, FreshSliceDefaults)
{
  const Slice slice;
  EXPECT_EQ(I_SLICE, slice.getSliceType());
  EXPECT_EQ(NAL_UNIT_CODED_SLICE_IDR_W_RADL, slice.getNalUnitType());
  EXPECT_EQ(NAL_UNIT_INVALID, slice.getAssociatedIRAPType());
  EXPECT_TRUE(slice.getPicOutputFlag());
  EXPECT_TRUE(slice.getColFromL0Flag());
  EXPECT_TRUE(slice.getEnableTMVPFlag());
  EXPECT_EQ(I_SLICE, slice.getEncCABACTableIdx());
  for (int i = 0; i < MAX_NUM_REF; i++)
  {
    // The list-1 to list-0 mapping starts unset, -1, for every index.
    EXPECT_EQ(-1, slice.getList1IdxToList0Idx(i)) << i;
    EXPECT_EQ(nullptr, slice.getRefPic(REF_PIC_LIST_1, i)) << i;
    // The equal-reference table starts as identity: each index equals itself and differs from the
    // next, with (i + 1) % MAX_NUM_REF wrapping the last index back to 0.
    EXPECT_TRUE(slice.isEqualRef(REF_PIC_LIST_0, i, i)) << i;
    EXPECT_FALSE(slice.isEqualRef(REF_PIC_LIST_0, i, (i + 1) % MAX_NUM_REF)) << i;
  }
  // -1 marks an unbound PPS or LMCS APS and an unselected reference picture list.
  EXPECT_EQ(-1, slice.getPPSId());
  EXPECT_EQ(-1, slice.getLmcsAPSId());
  EXPECT_EQ(-1, slice.getRPLIdx(REF_PIC_LIST_0));
  EXPECT_EQ(-1, slice.getRPLIdx(REF_PIC_LIST_1));
  EXPECT_EQ(nullptr, slice.getSPS());
  EXPECT_EQ(nullptr, slice.getPPS());
  EXPECT_EQ(0.0, slice.getProcessingTime());
  // True only because the default NAL type is IDR_W_RADL, as the next test shows.
  EXPECT_TRUE(slice.getRapPicFlag());
}

TEST(Slice, RapPicFlagCoversIdrAndCraOnly)
{
  Slice slice;
  // Only the two IDR types and CRA count as random access points; trailing, GRA, RASL and the
  // invalid type do not.
  const NalUnitType rap[]    = { NAL_UNIT_CODED_SLICE_IDR_W_RADL, NAL_UNIT_CODED_SLICE_IDR_N_LP,
                                 NAL_UNIT_CODED_SLICE_CRA };
  const NalUnitType notRap[] = { NAL_UNIT_CODED_SLICE_TRAIL, NAL_UNIT_CODED_SLICE_GRA, NAL_UNIT_CODED_SLICE_RASL,
                                 NAL_UNIT_INVALID };
  for (NalUnitType t: rap)
  {
    slice.setNalUnitType(t);
    EXPECT_TRUE(slice.getRapPicFlag()) << t;
  }
  for (NalUnitType t: notRap)
  {
    slice.setNalUnitType(t);
    EXPECT_FALSE(slice.getRapPicFlag()) << t;
  }
}

TEST(Slice, InitSliceResetsPerSliceStateButKeepsTriangleCount)
{
  // Every setter below moves a field away from its reset value, so the checks after initSlice
  // prove each one is reset, except the triangle count and slice QP, which must survive.
  Slice slice;
  slice.setNumRefIdx(REF_PIC_LIST_0, 3);
  slice.setColFromL0Flag(false);
  slice.setColRefIdx(2);
  slice.setEqualRef(REF_PIC_LIST_1, 0, 1, true);
  slice.setBiDirPred(true, 1, 2);
  slice.setCheckLDC(true);
  slice.setSliceChromaQpDelta(JOINT_CbCr, 4);
  slice.setMaxNumMergeCand(2);
  slice.setMaxNumAffineMergeCand(1);
  slice.setMaxNumIBCMergeCand(3);
  slice.setMaxNumTriangleCand(4);
  slice.setDisFracMMVD(true);
  slice.addSubstreamSize(10);
  slice.setCabacInitFlag(true);
  slice.setEnableTMVPFlag(false);
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Cr, true);
  slice.setSliceQp(30);

  // initSlice restores per-slice defaults: merge limits go back to 6, 5 and 6, the joint chroma QP
  // delta to 0, and the substream size list is emptied.
  slice.initSlice();
  EXPECT_EQ(0, slice.getNumRefIdx(REF_PIC_LIST_0));
  EXPECT_TRUE(slice.getColFromL0Flag());
  EXPECT_EQ(0u, slice.getColRefIdx());
  EXPECT_FALSE(slice.isEqualRef(REF_PIC_LIST_1, 0, 1));
  EXPECT_FALSE(slice.getBiDirPred());
  // Clearing bi-directional prediction also returns both symmetric reference indices to -1,
  // although setBiDirPred(true, 1, 2) set them.
  EXPECT_EQ(-1, slice.getSymRefIdx(REF_PIC_LIST_0));
  EXPECT_EQ(-1, slice.getSymRefIdx(REF_PIC_LIST_1));
  EXPECT_FALSE(slice.getCheckLDC());
  EXPECT_EQ(0, slice.getSliceChromaQpDelta(JOINT_CbCr));
  EXPECT_EQ(6u, slice.getMaxNumMergeCand());
  EXPECT_EQ(5u, slice.getMaxNumAffineMergeCand());
  EXPECT_EQ(6u, slice.getMaxNumIBCMergeCand());
  // The triangle candidate limit of 4 set above is left as it was.
  EXPECT_EQ(4u, slice.getMaxNumTriangleCand());
  EXPECT_FALSE(slice.getDisFracMMVD());
  EXPECT_EQ(0u, slice.getNumberOfSubstreamSizes());
  EXPECT_FALSE(slice.getCabacInitFlag());
  EXPECT_TRUE(slice.getEnableTMVPFlag());
  EXPECT_FALSE(slice.getTileGroupAlfEnabledFlag(COMPONENT_Cr));
  EXPECT_EQ(30, slice.getSliceQp()) << "header fields are not per-slice state";
}

namespace
{
// A source slice whose every field differs from a fresh slice's.
void fillSource(Slice& src, const std::shared_ptr<APS>& alfAps, const std::shared_ptr<APS>& lmcsAps)
{
  // Fields from here to the marker are carried by copySliceInfo in at least one mode; each differs
  // from a fresh slice so the copy is observable.
  src.setPOC(17);
  src.setLastIDR(8);
  src.setNalUnitType(NAL_UNIT_CODED_SLICE_TRAIL);
  src.setSliceType(B_SLICE);
  src.setSliceQp(31);
  src.setSliceQpBase(31);
  src.setNumRefIdx(REF_PIC_LIST_1, 2);
  src.setList1IdxToList0Idx(1, 0);
  src.setBiDirPred(true, 0, 1);
  src.setSliceChromaQpDelta(COMPONENT_Cb, -3);
  // Index 15 is the last copied picture slot and 16 a working slot, so setting both shows where
  // the copied range ends.
  src.setRefPic(REF_PIC_LIST_0, 15, fakePicture(1));
  src.setRefPic(REF_PIC_LIST_0, 16, fakePicture(2));
  src.setRefPOC(REF_PIC_LIST_1, 0, 9);
  // POC entry 16 is set so the test can show it is not copied, while the long-term mark at the
  // same index is.
  src.setRefPOC(REF_PIC_LIST_1, 16, 99);
  src.setIsUsedAsLongTerm(REF_PIC_LIST_1, 16, true);
  src.setColFromL0Flag(false);
  src.setEqualRef(REF_PIC_LIST_0, 2, 3, true);
  src.setTLayer(2);
  src.setSliceIndex(3);
  src.setFirstBrickIdx(4);
  src.setSliceCurEndCtuTsAddr(40);
  // getWpScaling returns, through its reference argument, a pointer into the slice's own table, so
  // writing through wp changes the source slice.
  WPScalingParam* wp = nullptr;
  src.getWpScaling(REF_PIC_LIST_1, 3, wp);
  wp[COMPONENT_Cr].codedOffset = 7;
  src.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, true);
  // The ALF APS is bound at id 5 by shared pointer; the copy is later compared by raw address.
  src.setAlfAPS(5, alfAps);
  src.setAlfAPSIdsLuma({ 5, 1 });
  src.setTileGroupApsIdChroma(5);
  src.setMaxNumTriangleCand(3);
  src.setMaxBtSizeChroma(16);
  src.setDepQuantEnabledFlag(true);
  src.setLmcsAPS(lmcsAps);
  src.setLmcsEnabledFlag(true);
  // RPL0 is pointed at the slice's own local RPL1, so a copy in almost-all mode ends up pointing
  // into the source slice, not the destination.
  src.setRPL0(src.getLocalRPL1());
  src.setPic(fakePicture(3));
  src.setEncCABACTableIdx(P_SLICE);
  // never copied
  src.setPPSId(12);
  src.setPicOutputFlag(false);
  src.setAssociatedIRAPPOC(4);
  src.setRPLIdx(REF_PIC_LIST_0, 2);
  // Only the local list's short-term count changes, so the destination keeping 0 in its own local
  // list shows local lists are not copied.
  src.getLocalRPL0()->setNumberOfShorttermPictures(3);
  src.setSliceAddress(6);
  src.setNoRaslOutputFlag(true);
  src.addSubstreamSize(100);
  src.setTileGroupAlfChromaIdc(2);
}
}   // namespace

TEST(Slice, CopySliceInfoFollowsItsThreeLists)
{
  auto  alfAps  = std::make_shared<APS>();
  auto  lmcsAps = std::make_shared<APS>();
  lmcsAps->adaptation_parameter_set_id = 2;
  Slice src;
  fillSource(src, alfAps, lmcsAps);

  // One source serves both modes; each mode gets a fresh destination with slice address 1 and PPS
  // id 5 preset, so the never-copied checks have values that must survive.
  for (bool copyAlmostAll: { false, true })
  {
    Slice dst;
    dst.setSliceAddress(1);
    dst.setPPSId(5);
    dst.copySliceInfo(&src, copyAlmostAll);
    const char* mode = copyAlmostAll ? "almost all" : "header only";

    // always copied
    EXPECT_EQ(17, dst.getPOC()) << mode;
    EXPECT_EQ(8, dst.getLastIDR()) << mode;
    EXPECT_EQ(NAL_UNIT_CODED_SLICE_TRAIL, dst.getNalUnitType()) << mode;
    EXPECT_EQ(B_SLICE, dst.getSliceType()) << mode;
    EXPECT_EQ(2, dst.getNumRefIdx(REF_PIC_LIST_1)) << mode;
    EXPECT_EQ(0, dst.getList1IdxToList0Idx(1)) << mode;
    // The symmetric index 1 comes from fillSource's setBiDirPred(true, 0, 1), so symmetric indices
    // travel with the bi-prediction state.
    EXPECT_EQ(1, dst.getSymRefIdx(REF_PIC_LIST_1)) << mode;
    EXPECT_EQ(-3, dst.getSliceChromaQpDelta(COMPONENT_Cb)) << mode;
    EXPECT_EQ(fakePicture(1), dst.getRefPic(REF_PIC_LIST_0, 15)) << mode;
    EXPECT_EQ(9, dst.getRefPOC(REF_PIC_LIST_1, 0)) << mode;
    EXPECT_TRUE(dst.getIsUsedAsLongTerm(REF_PIC_LIST_1, 16)) << mode << ": long-term marks copy all 17 entries";
    EXPECT_FALSE(dst.getColFromL0Flag()) << mode;
    // The pair was set as (2, 3) and is read as (3, 2), so the mirrored entry must hold too after
    // the copy.
    EXPECT_TRUE(dst.isEqualRef(REF_PIC_LIST_0, 3, 2)) << mode;
    EXPECT_EQ(2u, dst.getTLayer()) << mode;
    EXPECT_EQ(3u, dst.getSliceIndex()) << mode;
    EXPECT_EQ(4u, dst.getFirstBrickIdx()) << mode;
    EXPECT_EQ(40u, dst.getSliceCurEndCtuTsAddr()) << mode;
    WPScalingParam* wp = nullptr;
    dst.getWpScaling(REF_PIC_LIST_1, 3, wp);
    EXPECT_EQ(7, wp[COMPONENT_Cr].codedOffset) << mode;
    EXPECT_TRUE(dst.getSaoEnabledFlag(CHANNEL_TYPE_CHROMA)) << mode;
    EXPECT_EQ(alfAps.get(), dst.getAlfAPS(5)) << mode;
    EXPECT_EQ((std::vector<int>{ 5, 1 }), dst.getAlfAPSIdsLuma()) << mode;
    EXPECT_EQ(5, dst.getTileGroupApsIdChroma()) << mode;
    EXPECT_EQ(3u, dst.getMaxNumTriangleCand()) << mode;
    EXPECT_EQ(16, dst.getMaxBtSizeChroma()) << mode;
    EXPECT_TRUE(dst.getDepQuantEnabledFlag()) << mode;
    EXPECT_EQ(lmcsAps.get(), dst.getLmcsAPS()) << mode;
    // The LMCS APS id is never set directly; it is read from adaptation_parameter_set_id of the
    // bound APS, 2 here.
    EXPECT_EQ(2, dst.getLmcsAPSId()) << mode;
    EXPECT_TRUE(dst.getLmcsEnabledFlag()) << mode;

    // entries 16 of the picture and POC lists are working slots, not copied
    EXPECT_EQ(nullptr, dst.getRefPic(REF_PIC_LIST_0, 16)) << mode;
    EXPECT_EQ(0, dst.getRefPOC(REF_PIC_LIST_1, 16)) << mode;

    // only with copyAlmostAll
    EXPECT_EQ(copyAlmostAll ? src.getLocalRPL1() : nullptr, dst.getRPL0()) << mode;
    EXPECT_EQ(copyAlmostAll ? fakePicture(3) : nullptr, dst.getPic()) << mode;
    // In header-only mode the CABAC table index keeps the fresh value I_SLICE.
    EXPECT_EQ(copyAlmostAll ? P_SLICE : I_SLICE, dst.getEncCABACTableIdx()) << mode;

    // never copied
    EXPECT_EQ(5, dst.getPPSId()) << mode;
    EXPECT_TRUE(dst.getPicOutputFlag()) << mode;
    // A fresh slice's associated IRAP POC is 0, and the source's 4 must not replace it.
    EXPECT_EQ(0, dst.getAssociatedIRAPPOC()) << mode;
    EXPECT_EQ(-1, dst.getRPLIdx(REF_PIC_LIST_0)) << mode;
    EXPECT_EQ(0, dst.getLocalRPL0()->getNumberOfShorttermPictures()) << mode;
    EXPECT_EQ(1u, dst.getSliceAddress()) << mode;
    EXPECT_FALSE(dst.getNoRaslOutputFlag()) << mode;
    EXPECT_EQ(0u, dst.getNumberOfSubstreamSizes()) << mode;
    EXPECT_EQ(0, dst.getTileGroupAlfChromaIdc()) << mode;
  }

  // Copying a slice onto itself must leave the ALF luma id vector intact.
  src.copySliceInfo(&src, true);
  EXPECT_EQ((std::vector<int>{ 5, 1 }), src.getAlfAPSIdsLuma()) << "copying onto itself keeps the vector";

  Slice dst;
  // A null source raises a check instead of being dereferenced.
  EXPECT_TRUE(raisesCheck([&] { dst.copySliceInfo(nullptr, true); }, "Source is NULL"));
}

TEST(Slice, WeightedPredictionDerivation)
{
  struct Case
  {
    const char* name;
    bool        present;
    uint32_t    log2Denom;
    int         codedWeight;
    int         codedOffset;
    int         lumaBitDepth;
    bool        highPrecision;
    int         w, o, shift, round;
  };
  // Worked coded case: w is the coded weight 3, shift is log2Denom 2, round is 1 << (2 - 1) = 2,
  // and offset 3 is scaled by 1 << (10 - 8) = 4 to 12 at 10 bits, unless high-precision offsets
  // keep it at 3. Without a present weight the coded values are ignored: w = 1 << log2Denom (64
  // for denominator 6), offset 0, round 32; denominator 0 gives w 1 and round 0.
  const Case cases[] = {
    { "denominator 0", false, 0, 5, 9, 8, false, 1, 0, 0, 0 },
    { "denominator 6 not coded", false, 6, 5, 9, 8, false, 64, 0, 6, 32 },
    { "coded, 10-bit offset scaled", true, 2, 3, 3, 10, false, 3, 12, 2, 2 },
    { "coded, high-precision offset", true, 2, 3, 3, 10, true, 3, 3, 2, 2 },
  };
  for (const Case& c: cases)
  {
    SPS sps;
    sps.bit_depth[CHANNEL_TYPE_LUMA]                          = c.lumaBitDepth;
    sps.m_spsRangeExtension.high_precision_offsets_enabled_flag = c.highPrecision;
    Slice           slice;
    WPScalingParam* wp = nullptr;
    // Entry 15 of list 1 is the last valid index, so the derivation must reach the end of the
    // table.
    slice.getWpScaling(REF_PIC_LIST_1, 15, wp);
    wp[COMPONENT_Y].presentFlag     = c.present;
    wp[COMPONENT_Y].log2WeightDenom = c.log2Denom;
    wp[COMPONENT_Y].codedWeight     = c.codedWeight;
    wp[COMPONENT_Y].codedOffset     = c.codedOffset;
    slice.initWpScaling(&sps);
    EXPECT_EQ(c.w, wp[COMPONENT_Y].w) << c.name;
    EXPECT_EQ(c.o, wp[COMPONENT_Y].o) << c.name;
    EXPECT_EQ(c.shift, wp[COMPONENT_Y].shift) << c.name;
    EXPECT_EQ(c.round, wp[COMPONENT_Y].round) << c.name;
  }

  Slice slice;
  // resetWpScaling sets coded weights to 1, checked here on the Cb entry of list 0, index 0.
  slice.resetWpScaling();
  WPScalingParam* wp = nullptr;
  slice.getWpScaling(REF_PIC_LIST_0, 0, wp);
  EXPECT_EQ(1, wp[COMPONENT_Cb].codedWeight);
  // getWpScaling accepts lists 0 and 1 and indices 0 to 15; each out-of-range argument raises a
  // check naming the bad value.
  EXPECT_TRUE(raisesCheck([&] { slice.getWpScaling(RefPicList(2), 0, wp); }, "Invalid picture reference list"));
  EXPECT_TRUE(raisesCheck([&] { slice.getWpScaling(REF_PIC_LIST_0, -1, wp); }, "Invalid reference index -1"));
  EXPECT_TRUE(raisesCheck([&] { slice.getWpScaling(REF_PIC_LIST_0, 16, wp); }, "Invalid reference index 16"));
}

TEST(Slice, StreamIndicesStayInsideTheTables)
{
  Slice slice;
  struct Case
  {
    const char*           name;
    std::function<void()> call;
    const char*           text;
  };
  // Each call passes an index just outside what the slice accepts elsewhere in this file, such as
  // picture entry 17 where 16 was accepted, or substream 0 of an empty size list.
  const Case cases[] = {
    { "17 active references", [&] { slice.setNumRefIdx(REF_PIC_LIST_0, 17); },
      "Invalid number of active reference pictures 17" },
    { "list 2", [&] { slice.setNumRefIdx(RefPicList(2), 1); }, "Invalid picture reference list" },
    { "picture entry 17", [&] { slice.setRefPic(REF_PIC_LIST_0, 17, nullptr); }, "Invalid reference index 17" },
    { "list-1 mapping 16", [&] { slice.getList1IdxToList0Idx(16); }, "Invalid reference index 16" },
    { "equal-ref 16", [&] { slice.isEqualRef(REF_PIC_LIST_0, 0, 16); }, "Invalid reference index 16" },
    { "ALF APS 8", [&] { slice.getAlfAPS(8); }, "Invalid APS ID 8" },
    { "chroma QP delta 4", [&] { slice.setSliceChromaQpDelta(4, 0); }, "Invalid chroma QP offset index 4" },
    { "substream 0 of none", [&] { slice.getSubstreamSize(0); }, "Invalid substream 0" },
  };
  // Wrapping each call in std::function lets one loop drive setters and getters of different
  // signatures.
  for (const Case& c: cases)
  {
    EXPECT_TRUE(raisesCheck(c.call, c.text)) << c.name;
  }
}

TEST(Slice, BindingsRecordIdsAndKeepTheirSetsAlive)
{
  Slice slice;
  auto  pps                    = std::make_shared<PPS>();
  pps->pps_pic_parameter_set_id = 9;
  // The weak_ptr watches the PPS without owning it, so expired() tells whether the slice still
  // holds a reference after the local one is dropped.
  std::weak_ptr<PPS> watch      = pps;
  // setPPS records the PPS id, 9 here, alongside the pointer.
  slice.setPPS(pps);
  EXPECT_EQ(9, slice.getPPSId());
  pps.reset();
  ASSERT_FALSE(watch.expired()) << "the slice shares ownership";
  EXPECT_EQ(9, slice.getPPS()->pps_pic_parameter_set_id);
  // Unbinding with nullptr resets the id to -1 and drops the last owner, destroying the PPS.
  slice.setPPS(nullptr);
  EXPECT_EQ(-1, slice.getPPSId());
  EXPECT_TRUE(watch.expired());

  auto lmcs                          = std::make_shared<APS>();
  lmcs->adaptation_parameter_set_id = 3;
  slice.setLmcsAPS(lmcs);
  EXPECT_EQ(3, slice.getLmcsAPSId());
  // Unbinding the LMCS APS likewise returns its id to -1.
  slice.setLmcsAPS(nullptr);
  EXPECT_EQ(-1, slice.getLmcsAPSId());
}

TEST(Slice, ClippingRangesFollowTheSpsBitDepths)
{
  SPS sps;
  sps.bit_depth[CHANNEL_TYPE_LUMA]   = 10;
  sps.bit_depth[CHANNEL_TYPE_CHROMA] = 12;
  Slice slice;
  // Each range follows its channel's bit depth: max (1 << bd) - 1 gives 1023 for 10-bit luma and
  // 4095 for 12-bit chroma, with min 0.
  slice.setDefaultClpRng(sps);
  EXPECT_EQ(1023, slice.clpRng(COMPONENT_Y).max);
  EXPECT_EQ(10, slice.clpRng(COMPONENT_Y).bd);
  EXPECT_EQ(0, slice.clpRng(COMPONENT_Cb).min);
  EXPECT_EQ(4095, slice.clpRng(COMPONENT_Cr).max);
  EXPECT_EQ(12, slice.clpRng(COMPONENT_Cr).bd);
  EXPECT_EQ(0, slice.clpRng(COMPONENT_Cr).n);
  // The default ranges leave both the used and chroma flags false.
  EXPECT_FALSE(slice.clpRngs().used);
  EXPECT_FALSE(slice.clpRngs().chroma);
}

TEST(Slice, TimerAccumulatesProcessorTime)
{
  Slice slice;
  // Two timed intervals check that stopProcessingTimer adds to the running total rather than
  // replacing it.
  for (int interval = 0; interval < 2; interval++)
  {
    slice.startProcessingTimer();
    const clock_t start = clock();
    volatile uint64_t sink = 0;
    // Busy-waits until CLOCKS_PER_SEC / 50 ticks of processor time, 20 ms, have passed; the
    // volatile sink keeps the loop from being optimised away.
    while (clock() - start < CLOCKS_PER_SEC / 50)
    {
      sink = sink + 1;
    }
    slice.stopProcessingTimer();
  }
  // Two intervals of at least 20 ms of processor time each, measured in seconds.
  EXPECT_GE(slice.getProcessingTime(), 0.04);
  // The 2-second ceiling rejects a total reported in ticks or milliseconds instead of seconds.
  EXPECT_LT(slice.getProcessingTime(), 2.0);
}

TEST(PreCalcValues, GeometryAndOverriddenLimits)
{
  // Fills the global ROM tables before any derivation runs.
  initROM();
  SPS sps;
  sps.m_maxCuWidth = sps.m_maxCuHeight = 64;
  sps.m_maxCuDepth                     = 4;
  sps.m_log2DiffMaxMinCuSize           = 4;
  sps.log2_min_luma_coding_block_size  = 2;
  sps.qtbtt_dual_tree_intra_flag       = 1;
  sps.m_minQtSize[0] = 8;
  sps.m_minQtSize[1] = 16;
  sps.m_minQtSize[2] = 4;
  const PPS           pps;
  // From a 64-sample CTU: ctuWidthLog2 6 and mask 63; minimum CU side 1 << 2 = 4 gives 64 / 4 = 16
  // parts per CTU row and 16 * 16 = 256 per CTU. The default picture, 352x288, rounds up to 6 by 5
  // CTUs, 30 in all.
  const PreCalcValues pcv(sps, pps, false);
  EXPECT_EQ(6u, pcv.ctuWidthLog2);
  EXPECT_EQ(63u, pcv.ctuHeightMask);
  EXPECT_EQ(4u, pcv.minCuWidth);
  EXPECT_EQ(2u, pcv.minCuHeightLog2);
  EXPECT_EQ(16u, pcv.partsInCtuWidth);
  EXPECT_EQ(256u, pcv.partsInCtu);
  EXPECT_EQ(6u, pcv.widthInCtus) << "352 / 64 rounded up";
  EXPECT_EQ(5u, pcv.heightInCtus) << "288 / 64 rounded up";
  EXPECT_EQ(30u, pcv.sizeInCtus);
  EXPECT_EQ(32u, pcv.fastDeltaQpCuMaxSize);
  // singleTree is false because the SPS sets the dual-tree intra flag.
  EXPECT_FALSE(pcv.singleTree);
  EXPECT_EQ(4u, pcv.minBtSize[2]);

  Slice intra;
  EXPECT_EQ(64u, pcv.getMaxBtSize(intra, CHANNEL_TYPE_CHROMA));
  EXPECT_EQ(32u, pcv.getMaxBtSize(intra, CHANNEL_TYPE_LUMA));
  EXPECT_EQ(4u, pcv.getMinQtSize(intra, CHANNEL_TYPE_CHROMA));
  // With the override flag set, the slice's own binary-tree limits replace the SPS ones.
  intra.setPartitionConstraintsOverrideFlag(true);
  intra.setMaxBtSizeChroma(16);
  intra.setMaxBtSizeLuma(8);
  EXPECT_EQ(16u, pcv.getMaxBtSize(intra, CHANNEL_TYPE_CHROMA));
  EXPECT_EQ(8u, pcv.getMaxBtSize(intra, CHANNEL_TYPE_LUMA));

  for (SliceType type: { P_SLICE, B_SLICE })
  {
    Slice inter;
    inter.setSliceType(type);
    EXPECT_EQ(128u, pcv.getMaxBtSize(inter, CHANNEL_TYPE_LUMA)) << type;
    EXPECT_EQ(128u, pcv.getMaxBtSize(inter, CHANNEL_TYPE_CHROMA)) << type;
    EXPECT_EQ(16u, pcv.getMinQtSize(inter, CHANNEL_TYPE_CHROMA)) << type;
    inter.setPartitionConstraintsOverrideFlag(true);
    inter.setMaxBtSizeChroma(16);
    inter.setMaxBtSizeLuma(8);
    EXPECT_EQ(8u, pcv.getMaxBtSize(inter, CHANNEL_TYPE_CHROMA)) << type << ": chroma override is for I slices";
  }

  SPS single;
  const PreCalcValues singlePcv(single, pps, false);
  EXPECT_EQ(0u, singlePcv.getValIdx(intra, CHANNEL_TYPE_CHROMA));

  SPS broken;
  broken.m_maxCuWidth = 0;
  // A zero CTU width and a CU depth of 40 are each rejected at construction, with the bad value in
  // the message.
  EXPECT_TRUE(raisesCheck([&] { PreCalcValues(broken, pps, false); }, "Invalid CTU size 0x32"));
  broken.m_maxCuWidth = 32;
  broken.m_maxCuDepth = 40;
  EXPECT_TRUE(raisesCheck([&] { PreCalcValues(broken, pps, false); }, "Invalid maximum CU depth 40"));
}
