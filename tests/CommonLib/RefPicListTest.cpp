/*
 * Tests the reference picture list builder: ordering and lookup in the picture list, checks that
 * every reference is present, building the two lists, CRA and leading-picture rules, reference
 * marking, decoding refresh, and a few helpers. The RefPicListBuild fixture owns every picture
 * through the pictures vector. It passes the builder only the raw pointers in list, in the order
 * addPic appended them, because lookups that take the first match depend on that order. Each test
 * first places the fixture slice with setSlice, which sets the current POC and NAL type, then
 * calls a builder function on that slice and list. A slice POC is masked with 4 bits unless a
 * picture carries an SPS of its own.
 */
#include "CommonLib/RefPicListBuilder.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace RefPicListBuilder;

namespace
{

// One entry of a reference structure as these tests read it. A short-term identifier is the POC
// distance back from the slice: from slice 8, identifier 1 means POC 7 and -2 means POC 10. A
// long-term identifier is matched against POC LSBs, or against the full POC when MSBs are present.
struct Entry
{
  int  identifier;
  bool longTerm;
};

// Writes the entries at indices 0, 1, 2 … in the given order, so long-term entries may sit between
// short-term ones. For example, { 1, false }, { 5, true }, { 4, false } gives two short-term
// pictures and one long-term picture. An empty list leaves both counts at zero.
ReferencePictureList makeRpl(std::initializer_list<Entry> entries)
{
  ReferencePictureList rpl;
  int i = 0, numShortTerm = 0, numLongTerm = 0;
  for (const Entry& e: entries)
  {
    rpl.setRefPicIdentifier(i++, e.identifier, e.longTerm);
    (e.longTerm ? numLongTerm : numShortTerm)++;
  }
  // The counts are only known once every entry has been written, so they are set after the loop.
  rpl.setNumberOfShorttermPictures(numShortTerm);
  rpl.setNumberOfLongtermPictures(numLongTerm);
  return rpl;
}

// Only the POC length is filled in, because it is the only SPS field these builder paths read from
// a fresh SPS. A length of 4 masks POCs with 15.
std::shared_ptr<SPS> makeSps(int pocLength)
{
  auto sps                        = std::make_shared<SPS>();
  sps->log2_max_pic_order_cnt_lsb = pocLength;
  return sps;
}

// A slice with a 4-bit POC (mask 15) and a picture list the test fills.
class RefPicListBuild : public ::testing::Test
{
protected:
  // Under this SPS a picture's LSBs are poc & 15: 37, 21 and 53 all give 5, and 39 gives 7.
  RefPicListBuild() { slice.setSPS(makeSps(4)); }

  // A new picture is a referenced short-term picture by default. The unique_ptr in pictures keeps
  // it alive after list.clear(), so indices into pictures keep counting across a test.
  Picture* addPic(int poc, bool referenced = true, bool longTerm = false)
  {
    pictures.emplace_back(new Picture);
    Picture* pic       = pictures.back().get();
    pic->poc            = poc;
    pic->isReferenced   = referenced;
    pic->isLongTerm     = longTerm;
    // The one test that gives a picture real samples clears this flag, so that construction has a
    // border to extend.
    pic->borderExtended = true;   // no sample planes to extend
    list.push_back(pic);
    return pic;
  }

  // The picture was decoded with an SPS of its own POC length.
  static void giveOwnSps(Picture* pic, int pocLength)
  {
    // The CodingStructure is built from the global unit cache pools only to carry the SPS.
    // Availability and marking then mask this picture's POC with its own length instead of the
    // slice's.
    pic->cs      = new CodingStructure(g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool);
    pic->cs->sps = makeSps(pocLength);
  }

  // A reconstructed picture whose first slice carries the given header state.
  Picture* addDecodedPic(int poc, NalUnitType type, int associatedIrapPoc, bool output = true)
  {
    // The picture is referenced, short-term and reconstructed. Its first slice holds the NAL type,
    // associated IRAP POC and output flag that the leading-picture checks compare.
    Picture* pic         = addPic(poc);
    pic->isReconstructed = true;
    Slice* s             = new Slice;
    s->setPOC(poc);
    s->setNalUnitType(type);
    s->setAssociatedIRAPPOC(associatedIrapPoc);
    s->setPicOutputFlag(output);
    pic->slices.push_back(s);
    return pic;
  }

  // The POC set here also decides which picture in the list is treated as the current one.
  void setSlice(int poc, NalUnitType type, SliceType sliceType = P_SLICE)
  {
    slice.setPOC(poc);
    slice.setNalUnitType(type);
    slice.setSliceType(sliceType);
  }

  // On failure missingPoc receives the POC of the missing reference, and on success it is set to
  // 0. With report set, the miss is also printed to stderr.
  bool available(const ReferencePictureList& rpl, int& missingPoc, bool report = false)
  {
    return checkThatAllRefPicsAreAvailable(slice, list, &rpl, 0, report, missingPoc);
  }

  // Lists the POCs in the current list order, so a sort result can be compared as plain numbers.
  std::vector<int> pocs() const
  {
    std::vector<int> v;
    for (const Picture* pic: list)
    {
      v.push_back(pic->poc);
    }
    return v;
  }

  // list is the only view the builder sees. Clearing it leaves the pictures alive in pictures.
  std::vector<std::unique_ptr<Picture>> pictures;
  PicList                               list;
  Slice                                 slice;
};

} // namespace

// ---------------------------------------------------------------------------
// Sorting and lookups
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, SortByAscendingPocWithTheLaterOfEqualPocsInFront)
{
  // With distinct POCs the sort is plain ascending order.
  for (int poc: { 8, 4, 2, 6 })
  {
    addPic(poc);
  }
  sortPicList(list);
  EXPECT_EQ((std::vector<int>{ 2, 4, 6, 8 }), pocs());

  // pictures still holds the four earlier pictures, so first, second and the POC 1 picture are
  // indices 4, 5 and 6. The expected order puts POC 1 first, then the later-added POC 4 ahead of
  // the earlier one.
  list.clear();
  Picture* first  = addPic(4);
  Picture* second = addPic(4);
  addPic(1);
  sortPicList(list);
  const std::vector<Picture*> expected = { pictures[6].get(), second, first };
  EXPECT_EQ(expected, std::vector<Picture*>(list.begin(), list.end()));

  // A null entry makes the sort raise the check instead of being dereferenced.
  list.push_back(nullptr);
  EXPECT_TRUE(raisesCheck([&] { sortPicList(list); }, "The picture list holds a null picture"));
}

TEST_F(RefPicListBuild, LongTermLookupMasksThePocUnlessMsbsArePresent)
{
  // The slice POC 40 is also the current POC, which the lookup skips.
  setSlice(40, NAL_UNIT_CODED_SLICE_TRAIL);
  Picture* p37 = addPic(37);
  Picture* p21 = addPic(21);
  addPic(5, false);   // not referenced: never found

  EXPECT_EQ(p37, xGetLongTermRefPic(slice, list, 5, false));    // 37 = 5 + 2 * 16
  // With MSBs present the identifier must equal the whole POC, so 21 finds POC 21 even though POC
  // 37 comes first with the same LSBs.
  EXPECT_EQ(p21, xGetLongTermRefPic(slice, list, 21, true));
  EXPECT_EQ(p37, xGetLongTermRefPic(slice, list, 37, true));
  // Nothing matches: the first picture of the list.
  EXPECT_EQ(p37, xGetLongTermRefPic(slice, list, 53, true));
  // LSBs 6 match none of 37, 21 and the unreferenced 5, so the lookup again falls back to the
  // first picture of the list.
  EXPECT_EQ(p37, xGetLongTermRefPic(slice, list, 6, false));
  // The current picture is never its own long-term reference.
  setSlice(37, NAL_UNIT_CODED_SLICE_TRAIL);
  // With the slice now at POC 37, that picture is skipped, and 21, the next picture with LSBs 5,
  // is returned.
  EXPECT_EQ(p21, xGetLongTermRefPic(slice, list, 5, false));

  // An empty list has no first picture to fall back on, so the lookup returns null.
  EXPECT_EQ(nullptr, xGetLongTermRefPic(slice, PicList(), 5, false));
  // xGetRefPic compares exact POCs and has no fallback, so an absent POC 6 gives null.
  EXPECT_EQ(nullptr, xGetRefPic(list, 6));
  EXPECT_EQ(p21, xGetRefPic(list, 21));
}

// ---------------------------------------------------------------------------
// Availability
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, ShortTermAvailability)
{
  // Each case puts one picture in the list and one short-term entry in the structure. When the
  // reference is missing, the expected missingPoc is slicePoc minus identifier: 1 - 3 gives -2 and
  // 2 - 2 gives 0.
  const struct
  {
    const char* name;
    int         slicePoc;
    int         refPoc;         // the one picture of the list
    bool        referenced;
    bool        longTerm;
    int         identifier;
    bool        available;
    int         missingPoc;
  } cases[] = {
    { "present", 8, 7, true, false, 1, true, 0 },
    { "forward reference", 8, 10, true, false, -2, true, 0 },
    { "not referenced", 8, 7, false, false, 1, false, 7 },
    { "marked long-term", 8, 7, true, true, 1, false, 7 },
    { "other POC", 8, 6, true, false, 1, false, 7 },
    // A missing POC 0 or negative POC is reported like any other.
    { "missing POC 0", 2, 1, true, false, 2, false, 0 },
    { "missing negative POC", 1, 0, true, false, 3, false, -2 },
    { "present POC 0", 2, 0, true, false, 2, true, 0 },
    { "present negative POC", 1, -2, true, false, 3, true, 0 },
  };
  // missingPoc starts at 12345 so that the check can show it really is overwritten, with 0 when
  // the reference is present.
  for (const auto& c: cases)
  {
    list.clear();
    setSlice(c.slicePoc, NAL_UNIT_CODED_SLICE_TRAIL);
    addPic(c.refPoc, c.referenced, c.longTerm);
    int missingPoc = 12345;
    EXPECT_EQ(c.available, available(makeRpl({ { c.identifier, false } }), missingPoc)) << c.name;
    EXPECT_EQ(c.missingPoc, missingPoc) << c.name;
  }
}

TEST_F(RefPicListBuild, MissingReferencesAreReportedAtLevelOne)
{
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL);
  addPic(7);
  int missingPoc = 0;

  testing::internal::CaptureStderr();
  // Entries 1 and 4 stand for POCs 7 and 4, and only POC 4 is missing.
  EXPECT_FALSE(available(makeRpl({ { 1, false }, { 4, false } }), missingPoc, true));
  // The message starts with a newline and prints the POC right-aligned in at least three columns,
  // as the padded 4 here and 1234 below show.
  EXPECT_EQ("\nCurrent picture: 8 Short-term reference picture with POC =   4 seems to have been removed or not "
            "correctly decoded.",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(4, missingPoc);

  // Long-term entries are checked first, whatever their position.
  testing::internal::CaptureStderr();
  // For a long-term miss the reported POC is the identifier itself, 1234, even though the
  // short-term POC 4 is also missing and comes first in the structure.
  EXPECT_FALSE(available(makeRpl({ { 4, false }, { 1234, true } }), missingPoc, true));
  EXPECT_EQ("\nCurrent picture: 8 Long-term reference picture with POC = 1234 seems to have been removed or not "
            "correctly decoded.",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(1234, missingPoc);

  testing::internal::CaptureStderr();
  // Without report the result is still false, but nothing is printed.
  EXPECT_FALSE(available(makeRpl({ { 4, false } }), missingPoc, false));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(RefPicListBuild, IdrSlicesNeedNoReferences)
{
  // Both IDR types skip the check entirely. The structure names a long-term picture and a
  // short-term one, and neither is in the list.
  for (NalUnitType type: { NAL_UNIT_CODED_SLICE_IDR_W_RADL, NAL_UNIT_CODED_SLICE_IDR_N_LP })
  {
    setSlice(8, type);
    int missingPoc = 5;
    testing::internal::CaptureStderr();
    // Even with report on nothing is printed, and missingPoc is reset from 5 to 0.
    EXPECT_TRUE(available(makeRpl({ { 1, false }, { 3, true } }), missingPoc, true)) << type;
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, missingPoc);
  }
}

TEST_F(RefPicListBuild, LongTermAvailabilityMarksNewLongTermPictures)
{
  setSlice(40, NAL_UNIT_CODED_SLICE_TRAIL);
  const ReferencePictureList rpl = makeRpl({ { 5, true } });
  int missingPoc = 0;

  // 21 & 15 is 5, so the long-term picture matches in the first pass.
  Picture* p21 = addPic(21, true, true);
  EXPECT_TRUE(available(rpl, missingPoc));

  // Referenced but not yet long-term: found in the second pass and marked.
  p21->isLongTerm = false;
  EXPECT_TRUE(available(rpl, missingPoc));
  EXPECT_TRUE(p21->isLongTerm);

  // An unreferenced picture is never matched. The reported POC is the long-term identifier, 5.
  p21->isReferenced = false;
  EXPECT_FALSE(available(rpl, missingPoc));
  EXPECT_EQ(5, missingPoc);

  // Each picture matches under the POC length of its own SPS: with 8 bits
  // POC 21 no longer has the LSBs 5.
  p21->isReferenced = true;
  // With an 8-bit SPS the picture's LSBs become 21 & 255 = 21, which no longer equals 5 but does
  // equal an identifier of 21.
  giveOwnSps(p21, 8);
  EXPECT_FALSE(available(rpl, missingPoc));
  EXPECT_TRUE(available(makeRpl({ { 21, true } }), missingPoc));
}

TEST_F(RefPicListBuild, PocDifferencesOutsideTheRangeRaise)
{
  // Slice POC -2147483647 minus identifier 5 does not fit in an int. The builder raises the check,
  // and the message shows the subtraction rather than a result.
  setSlice(INT_MIN + 1, NAL_UNIT_CODED_SLICE_TRAIL);
  addPic(0);
  int missingPoc = 0;
  EXPECT_TRUE(raisesCheck([&] { available(makeRpl({ { 5, false } }), missingPoc); },
                          "Reference POC -2147483647 - 5 lies outside the POC range"));
}

// ---------------------------------------------------------------------------
// List construction
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, ISlicesHaveNoReferences)
{
  setSlice(8, NAL_UNIT_CODED_SLICE_CRA, I_SLICE);
  Picture* p4 = addPic(4);
  slice.setNumRefIdx(REF_PIC_LIST_0, 2);
  slice.setNumRefIdx(REF_PIC_LIST_1, 1);
  slice.setRefPic(REF_PIC_LIST_0, 16, p4);
  slice.setIsUsedAsLongTerm(REF_PIC_LIST_1, 16, true);

  constructRefPicList(slice, list);
  EXPECT_EQ(0, slice.getNumRefIdx(REF_PIC_LIST_0));
  EXPECT_EQ(0, slice.getNumRefIdx(REF_PIC_LIST_1));
  EXPECT_EQ(nullptr, slice.getRefPic(REF_PIC_LIST_0, 16));
  EXPECT_FALSE(slice.getIsUsedAsLongTerm(REF_PIC_LIST_1, 16));
}

TEST_F(RefPicListBuild, ShortAndLongTermListsWithTheSlicesOwnMsbs)
{
  setSlice(40, NAL_UNIT_CODED_SLICE_TRAIL, B_SLICE);
  // A short-term entry refers to this long-term picture, and construction clears its long-term
  // mark, as checked below.
  Picture* p39 = addPic(39, true, true);   // referenced short-term: loses its long-term mark
  Picture* p36 = addPic(36);
  Picture* p37 = addPic(37);
  Picture* p21 = addPic(21);

  // List 0 comes from the SPS; its MSB fields are nevertheless the slice's own.
  const ReferencePictureList spsRpl0 = makeRpl({ { 1, false }, { 5, true }, { 4, false } });
  const ReferencePictureList spsRpl1 = makeRpl({ { 5, true }, { 1, false } });
  slice.setRPL0(&spsRpl0);
  slice.setRPL1(&spsRpl1);
  // Index 1 is the long-term entry { 5, true }. MSB cycle 1 resolves it to 5 + 1 * 16, POC 21.
  slice.getLocalRPL0()->setDeltaPocMsbPresentFlag(1, true);
  slice.getLocalRPL0()->setDeltaPocMsbCycleLt(1, 1);
  slice.setNumRefIdx(REF_PIC_LIST_0, 3);
  slice.setNumRefIdx(REF_PIC_LIST_1, 2);

  // setRefPOCList reads the pictures that construction stored, so it has to run after
  // construction. setList1IdxToList0Idx then maps list 1 onto list 0.
  constructRefPicList(slice, list);
  setRefPOCList(slice);
  setList1IdxToList0Idx(slice);

  const struct { RefPicList e; int idx; Picture* pic; bool longTerm; } expected[] = {
    { REF_PIC_LIST_0, 0, p39, false },
    { REF_PIC_LIST_0, 1, p21, true },    // 5 + (1 << 4): only POC 21
    { REF_PIC_LIST_0, 2, p36, false },
    { REF_PIC_LIST_1, 0, p37, true },    // LSBs 5 without MSBs: the first match in list order
    { REF_PIC_LIST_1, 1, p39, false },
  };
  for (const auto& x: expected)
  {
    EXPECT_EQ(x.pic, slice.getRefPic(x.e, x.idx)) << "list " << x.e << " index " << x.idx;
    EXPECT_EQ(x.longTerm, slice.getIsUsedAsLongTerm(x.e, x.idx)) << "list " << x.e << " index " << x.idx;
    EXPECT_EQ(x.pic->poc, slice.getRefPOC(x.e, x.idx)) << "list " << x.e << " index " << x.idx;
  }
  EXPECT_FALSE(p39->isLongTerm);
  EXPECT_TRUE(p21->isLongTerm);
  EXPECT_TRUE(p37->isLongTerm);
  // List 1 index 0 is POC 37, which is not in list 0, so it maps to -1. Index 1 is POC 39, list 0
  // index 0, so it maps to 0.
  EXPECT_EQ(-1, slice.getList1IdxToList0Idx(0));
  EXPECT_EQ(0, slice.getList1IdxToList0Idx(1));
}

TEST_F(RefPicListBuild, ConstructionNeverStoresAMissingPicture)
{
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL, P_SLICE);
  addPic(7);
  // From slice 8, identifier 5 means POC 3, and only POC 7 is in the list.
  const ReferencePictureList rpl = makeRpl({ { 5, false } });
  slice.setRPL0(&rpl);
  slice.setNumRefIdx(REF_PIC_LIST_0, 1);
  EXPECT_TRUE(raisesCheck([&] { constructRefPicList(slice, list); },
                          "Short-term reference picture with POC 3 is not in the picture list"));

  // With the list cleared, the long-term entry finds no picture, and the message names its
  // identifier as the POC.
  const ReferencePictureList longTerm = makeRpl({ { 5, true } });
  slice.setRPL0(&longTerm);
  list.clear();
  EXPECT_TRUE(raisesCheck([&] { constructRefPicList(slice, list); },
                          "Long-term reference picture with POC 5 is not in the picture list"));

  // Without a structure for list 0 there is nothing to build from, which raises its own check.
  slice.setRPL0(nullptr);
  EXPECT_TRUE(raisesCheck([&] { constructRefPicList(slice, list); }, "No reference picture list structure for list 0"));

  // List 0 still counts one reference, but no picture was stored for it, so filling the POC list
  // raises.
  EXPECT_TRUE(raisesCheck([&] { setRefPOCList(slice); }, "Reference picture 0 of list 0 is missing"));
}

TEST_F(RefPicListBuild, ConstructionExtendsTheBordersOfReferences)
{
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL, P_SLICE);
  Picture* p7 = addPic(7);
  // The picture now has a real 8x8 luma plane, all 9s, and a border that is marked as not yet
  // extended.
  p7->borderExtended = false;
  p7->create(CHROMA_400, Size(8, 8), 8, 4, true);
  giveOwnSps(p7, 4);
  p7->cs->area = UnitArea(CHROMA_400, Area(0, 0, 8, 8));
  PelBuf plane = p7->getRecoBuf(COMPONENT_Y);
  plane.fill(9);

  const ReferencePictureList rpl = makeRpl({ { 1, false } });
  slice.setRPL0(&rpl);
  slice.setNumRefIdx(REF_PIC_LIST_0, 1);
  constructRefPicList(slice, list);
  EXPECT_TRUE(p7->borderExtended);
  // Samples at -4 and 11 lie four positions outside the 8x8 area. They read 9 only because
  // construction copied the plane's edges into the border.
  EXPECT_EQ(9, plane.at(-4, -4));
  EXPECT_EQ(9, plane.at(11, 11));
}

// ---------------------------------------------------------------------------
// Random access
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, CheckCraRejectsReferencesBeforeTheLastCra)
{
  // Under the 4-bit mask these two pictures have LSBs 12 and 4. This is how the long-term cases
  // resolve LSBs 12 to POC 12 and LSBs 4 to POC 20.
  addPic(12);
  addPic(20);
  // craPoc -1 means no CRA has been seen. A short-term identifier of 8 from slice 24 is POC 16,
  // which is not before the CRA at 16, while 12 gives POC 12, which is. A slice at POC 16 is not
  // after the CRA, so it is not checked.
  const struct
  {
    const char*          name;
    int                  craPoc;
    int                  slicePoc;
    ReferencePictureList rpl0;
    bool                 raises;
  } cases[] = {
    { "no CRA yet", -1, 24, makeRpl({ { 12, false } }), false },
    { "short-term after the CRA", 16, 24, makeRpl({ { 8, false } }), false },
    { "short-term before the CRA", 16, 24, makeRpl({ { 12, false } }), true },
    { "picture not after the CRA", 16, 16, makeRpl({ { 12, false } }), false },
    { "long-term after the CRA", 16, 24, makeRpl({ { 4, true } }), false },     // LSBs 4: POC 20
    { "long-term before the CRA", 16, 24, makeRpl({ { 12, true } }), true },    // LSBs 12: POC 12
  };
  // An empty structure is used for whichever list the case does not test.
  const ReferencePictureList empty;
  for (const auto& c: cases)
  {
    setSlice(c.slicePoc, NAL_UNIT_CODED_SLICE_TRAIL);
    int         craPoc   = c.craPoc;
    NalUnitType irapType = NAL_UNIT_CODED_SLICE_CRA;
    // The same structure as list 1 must be caught just the same.
    for (bool asList1: { false, true })
    {
      const std::string text = exceptionText([&] {
        checkCRA(slice, asList1 ? &empty : &c.rpl0, asList1 ? &c.rpl0 : &empty, craPoc, irapType, list);
      });
      // A violation is recognised by the exception text ending in the 13 characters "Invalid
      // state".
      EXPECT_EQ(c.raises, text.size() >= 13 && text.substr(text.size() - 13) == "Invalid state")
        << c.name << (asList1 ? " in list 1" : " in list 0") << ": " << text;
    }
    // For trailing slices checkCRA must leave the recorded CRA POC as it was.
    EXPECT_EQ(c.craPoc, craPoc) << c.name;
  }
}

TEST_F(RefPicListBuild, CheckCraRecordsIrapPictures)
{
  // Only the IDR and CRA types record the slice POC and type. Trailing and RASL slices leave -1
  // and NAL_UNIT_INVALID in place.
  const struct { NalUnitType type; bool recorded; } cases[] = {
    { NAL_UNIT_CODED_SLICE_IDR_W_RADL, true }, { NAL_UNIT_CODED_SLICE_IDR_N_LP, true },
    { NAL_UNIT_CODED_SLICE_CRA, true },        { NAL_UNIT_CODED_SLICE_TRAIL, false },
    { NAL_UNIT_CODED_SLICE_RASL, false },
  };
  for (const auto& c: cases)
  {
    setSlice(32, c.type);
    int         craPoc   = -1;
    NalUnitType irapType = NAL_UNIT_INVALID;
    checkCRA(slice, nullptr, nullptr, craPoc, irapType, list);
    EXPECT_EQ(c.recorded ? 32 : -1, craPoc) << c.type;
    EXPECT_EQ(c.recorded ? c.type : NAL_UNIT_INVALID, irapType) << c.type;
  }
}

TEST_F(RefPicListBuild, LeadingPictureRestrictions)
{
  const NalUnitType TRAIL = NAL_UNIT_CODED_SLICE_TRAIL, RADL = NAL_UNIT_CODED_SLICE_RADL,
                    RASL = NAL_UNIT_CODED_SLICE_RASL, IDR_W = NAL_UNIT_CODED_SLICE_IDR_W_RADL,
                    IDR_N = NAL_UNIT_CODED_SLICE_IDR_N_LP, CRA = NAL_UNIT_CODED_SLICE_CRA;
  struct Decoded
  {
    int         poc;
    NalUnitType type;
    int         associatedIrapPoc;
    bool        output;
  };
  // Example: a CRA at 16 while picture 20 is still due for output raises "Invalid POC". The same
  // CRA passes when prior pictures are discarded, or when picture 20 is not output.
  const struct
  {
    const char*          name;
    NalUnitType          type;
    int                  poc;
    int                  irapPoc;
    NalUnitType          irapType;
    bool                 noOutputOfPriorPics;
    std::vector<Decoded> decoded;
    const char*          error;   // null: no violation
  } cases[] = {
    { "trailing picture", TRAIL, 20, 16, CRA, false, { { 16, CRA, 16, true } }, nullptr },
    { "trailing picture before its IRAP", TRAIL, 12, 16, CRA, false, {}, "Invalid NAL unit type" },
    { "leading picture after its IRAP", RADL, 20, 16, CRA, false, {}, "Invalid NAL unit type" },
    { "RASL of an IDR", RASL, 12, 16, IDR_W, false, {}, "Invalid NAL unit type" },
    { "RADL of an IDR without leading pictures", RADL, 12, 16, IDR_N, false, {}, "Invalid NAL unit type" },
    { "RADL of an IDR", RADL, 12, 16, IDR_W, false, { { 16, IDR_W, 16, true } }, nullptr },
    { "IRAP before an output picture", CRA, 16, 16, CRA, false, { { 20, TRAIL, 0, true } }, "Invalid POC" },
    { "IRAP discarding prior pictures", CRA, 16, 16, CRA, true, { { 20, TRAIL, 0, true } }, nullptr },
    { "IRAP after a picture not output", CRA, 16, 16, CRA, false, { { 20, TRAIL, 0, false } }, nullptr },
    { "RADL before an earlier IRAP's picture", RADL, 12, 16, CRA, false, { { 14, TRAIL, 0, true } }, "Invalid POC" },
    { "leading picture after a trailing one", RASL, 12, 16, CRA, false, { { 20, TRAIL, 16, false } },
      "Invalid POC" },
    { "RASL after a RADL of its CRA", RASL, 12, 16, CRA, false, { { 10, RADL, 16, false } }, "Invalid POC" },
    { "RASL before a RADL of its CRA", RASL, 12, 16, CRA, false, { { 14, RADL, 16, false } }, nullptr },
    { "RASL after a RASL of its CRA", RASL, 12, 16, CRA, false, { { 10, RASL, 16, false } }, nullptr },
    // Not a RASL of a CRA: no IRAP may lie between the picture and its IRAP.
    { "RADL with an IRAP in between", RADL, 12, 16, CRA, false, { { 14, CRA, 14, false } }, "Invalid POC" },
    { "RASL of a CRA with an IRAP in between", RASL, 12, 16, CRA, false, { { 14, CRA, 14, false } }, nullptr },
  };
  // Each case rebuilds the list from its decoded pictures, then adds the current picture and one
  // that is not reconstructed.
  for (const auto& c: cases)
  {
    list.clear();
    for (const Decoded& d: c.decoded)
    {
      addDecodedPic(d.poc, d.type, d.associatedIrapPoc, d.output);
    }
    // Pictures that are not reconstructed and the current picture are never compared.
    addDecodedPic(c.poc, CRA, 0)->poc = c.poc;
    addPic(c.poc - 1)->isReconstructed = false;
    setSlice(c.poc, c.type);
    slice.setAssociatedIRAPPOC(c.irapPoc);
    slice.setAssociatedIRAPType(c.irapType);
    slice.setNoOutputPriorPicsFlag(c.noOutputOfPriorPics);

    // The text is taken once for the passing cases, where an empty string means no exception.
    const std::string text = exceptionText([&] { checkLeadingPictureRestrictions(slice, list); });
    if (c.error)
    {
      // raisesCheck runs the check again so it can compare against the expected text.
      EXPECT_TRUE(raisesCheck([&] { checkLeadingPictureRestrictions(slice, list); }, c.error)) << c.name;
      // The marking runs the same checks first.
      EXPECT_TRUE(raisesCheck([&] { applyReferencePictureListBasedMarking(slice, list, nullptr, nullptr); }, c.error))
        << c.name;
    }
    else
    {
      EXPECT_EQ("", text) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Marking
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, IdrMarkingUnmarksEveryOtherPicture)
{
  // For an IDR, marking ignores both structures. Every picture except the current one ends up
  // unreferenced and short-term.
  setSlice(0, NAL_UNIT_CODED_SLICE_IDR_W_RADL);
  Picture* current = addPic(0);
  Picture* p7      = addPic(7, true, true);
  Picture* p6      = addPic(6);
  const ReferencePictureList rpl = makeRpl({ { -7, false }, { 7, true } });
  applyReferencePictureListBasedMarking(slice, list, &rpl, &rpl);
  EXPECT_TRUE(current->isReferenced);
  EXPECT_FALSE(p7->isReferenced);
  EXPECT_FALSE(p7->isLongTerm);
  EXPECT_FALSE(p6->isReferenced);
}

TEST_F(RefPicListBuild, MarkingKeepsWhatTheListsReference)
{
  setSlice(40, NAL_UNIT_CODED_SLICE_TRAIL);
  slice.setAssociatedIRAPPOC(32);
  Picture* current = addPic(40);
  Picture* p39lt   = addPic(39, true, true);    // short-term entry: becomes short-term
  Picture* p21lt   = addPic(21, true, true);    // long-term entry: stays long-term
  Picture* p37     = addPic(37);                // only a long-term entry matches: unmarked
  Picture* p36     = addPic(36);                // referenced by list 1 only
  Picture* p30     = addPic(30, true, true);    // referenced by nobody
  Picture* p38     = addPic(38, false);         // not referenced to begin with
  Picture* p53lt   = addPic(53, true, true);    // LSBs 5 under the slice's 4 bits, 53 under its own 8 bits
  giveOwnSps(p21lt, 5);                         // LSBs of 21 with 5 bits: 21
  giveOwnSps(p53lt, 8);

  // List 0 resolves to 39 (short-term), 21 (long-term under its own 5 bits) and LSBs 5
  // (long-term). List 1 resolves to 36.
  const ReferencePictureList rpl0 = makeRpl({ { 1, false }, { 21, true }, { 5, true } });
  const ReferencePictureList rpl1 = makeRpl({ { 4, false } });
  applyReferencePictureListBasedMarking(slice, list, &rpl0, &rpl1);

  // Only the current picture, 39, 21 and 36 stay referenced, and only 21 stays long-term. Picture
  // 53 misses, because its 8-bit LSBs are 53, not 5.
  const struct { const char* name; Picture* pic; bool referenced; bool longTerm; } expected[] = {
    { "current", current, true, false },
    { "39", p39lt, true, false },
    { "21", p21lt, true, true },
    { "37", p37, false, false },
    { "36", p36, true, false },
    { "30", p30, false, false },
    { "38", p38, false, false },
    { "53", p53lt, false, false },
  };
  for (const auto& x: expected)
  {
    EXPECT_EQ(x.referenced, x.pic->isReferenced) << x.name;
    EXPECT_EQ(x.longTerm, x.pic->isLongTerm) << x.name;
  }
}

TEST_F(RefPicListBuild, RefreshMarking)
{
  Picture* p8  = addPic(8);
  Picture* p16 = addPic(16);
  Picture* p24 = addPic(24);
  // A hash entry on picture 8 lets the test see that the refresh empties it along with the
  // reference mark.
  p8->blockHashTable.create(8, 8);
  p8->blockHashTable.addToTable(1, { 0, 0, 0 });

  int  craPoc         = -1;
  bool refreshPending = false;
  setSlice(16, NAL_UNIT_CODED_SLICE_CRA);
  // At the CRA itself, marking is only deferred: the refresh is marked pending, the CRA POC is
  // recorded, and picture 8 is still referenced.
  decodingRefreshMarking(slice, craPoc, refreshPending, list, false);
  EXPECT_TRUE(refreshPending);
  EXPECT_EQ(16, craPoc);
  EXPECT_TRUE(p8->isReferenced);

  // The first picture after the CRA keeps only itself and the CRA.
  setSlice(24, NAL_UNIT_CODED_SLICE_TRAIL);
  // The first picture after the CRA carries out the deferred refresh and clears the pending flag.
  decodingRefreshMarking(slice, craPoc, refreshPending, list, false);
  EXPECT_FALSE(refreshPending);
  EXPECT_FALSE(p8->isReferenced);
  EXPECT_EQ(0, p8->blockHashTable.count(1));
  EXPECT_TRUE(p16->isReferenced);
  EXPECT_TRUE(p24->isReferenced);

  setSlice(0, NAL_UNIT_CODED_SLICE_IDR_N_LP);
  // An IDR unmarks the other pictures at once, and pending is set again.
  decodingRefreshMarking(slice, craPoc, refreshPending, list, true);
  EXPECT_TRUE(refreshPending);
  EXPECT_FALSE(p16->isReferenced);
  EXPECT_FALSE(p24->isReferenced);
}

// ---------------------------------------------------------------------------
// Helpers outside the decoding path
// ---------------------------------------------------------------------------

TEST_F(RefPicListBuild, TemporalLayerSwitchingPoint)
{
  // The slice is at temporal layer 1.
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL);
  slice.setTLayer(1);
  addPic(8)->temporalLayer = 3;             // the current picture does not count
  addPic(7, false)->temporalLayer = 2;      // nor does an unreferenced one
  Picture* p6 = addPic(6);
  p6->temporalLayer = 0;
  // Only picture 6 counts. It is at layer 0, below the slice's layer 1, so this is a switching
  // point. At layer 1 it no longer is, though it still qualifies as a stepwise candidate.
  EXPECT_TRUE(isTemporalLayerSwitchingPoint(slice, list));
  p6->temporalLayer = 1;
  EXPECT_FALSE(isTemporalLayerSwitchingPoint(slice, list));
  EXPECT_TRUE(isStepwiseTemporalLayerSwitchingPointCandidate(slice, list));
}

TEST_F(RefPicListBuild, MinPictureDistance)
{
  Picture* p4  = addPic(4);
  Picture* p11 = addPic(11);
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL, P_SLICE);
  slice.setNumRefIdx(REF_PIC_LIST_0, 1);
  slice.setNumRefIdx(REF_PIC_LIST_1, 1);
  slice.setRefPic(REF_PIC_LIST_0, 0, p4);
  slice.setRefPic(REF_PIC_LIST_1, 0, p11);
  // A P slice reads only list 0: |8 - 4| = 4. A B slice also reads list 1: min(4, |11 - 8|) = 3.
  EXPECT_EQ(4, getMinPictureDistance(slice));
  slice.setSliceType(B_SLICE);
  EXPECT_EQ(3, getMinPictureDistance(slice));
  slice.setSliceType(I_SLICE);
  EXPECT_EQ(INT_MAX, getMinPictureDistance(slice));
  auto ibc                  = makeSps(4);
  ibc->sps_ibc_enabled_flag = 1;
  slice.setSPS(ibc);
  EXPECT_EQ(0, getMinPictureDistance(slice));
}

TEST_F(RefPicListBuild, CollocatedPictureMustAgreeAcrossSlices)
{
  Picture* pic = addPic(8);
  // Three slices of one picture share list 0 POC 4 at index 0 and list 1 POC 6 at index 1.
  for (SliceType type: { P_SLICE, I_SLICE, B_SLICE })
  {
    Slice* s = new Slice;
    s->setSliceType(type);
    s->setRefPOC(REF_PIC_LIST_0, 0, 4);
    s->setRefPOC(REF_PIC_LIST_1, 1, 6);
    pic->slices.push_back(s);
  }
  // By default, slice 2 takes its collocated picture from list 0 index 0, which is POC 4, the same
  // as the slices before it.
  EXPECT_EQ("", exceptionText([&] { checkColRefIdx(2, pic); }));   // both use POC 4
  // Switching slice 2 to list 1 index 1 makes its collocated POC 6, which no longer agrees.
  pic->slices[2]->setColFromL0Flag(false);
  pic->slices[2]->setColRefIdx(1);
  EXPECT_TRUE(raisesCheck([&] { checkColRefIdx(2, pic); },
                          "Collocated_ref_idx shall always be the same for all slices of a coded picture!"));
  // Slice 0 has nothing earlier to disagree with. Index 3 is past the three slices and raises.
  EXPECT_EQ("", exceptionText([&] { checkColRefIdx(0, pic); }));
  EXPECT_TRUE(raisesCheck([&] { checkColRefIdx(3, pic); }, "Slice 3 is not in the picture"));
}

TEST_F(RefPicListBuild, ExplicitListsFromAvailablePictures)
{
  setSlice(8, NAL_UNIT_CODED_SLICE_TRAIL, B_SLICE);
  addPic(7);
  addPic(10);
  // From slice 8, list 0 names POCs 7 and 5, and list 1 names POCs 10 and 7. Only POCs 7 and 10
  // are in the picture list.
  ReferencePictureList rpl0 = makeRpl({ { 1, false }, { 3, false } });   // POC 5 is gone
  ReferencePictureList rpl1 = makeRpl({ { -2, false }, { 1, false } });
  rpl0.setNumberOfActivePictures(2);
  rpl1.setNumberOfActivePictures(2);
  // Indices of 3 are set only to show that the builder resets them to -1.
  slice.setRPLIdx(REF_PIC_LIST_0, 3);
  slice.setRPLIdx(REF_PIC_LIST_1, 3);

  // The slice's local structures replace the given ones. List 0 keeps identifier 1, drops the
  // missing POC 5, and is filled up to two active entries with identifier -2 taken from list 1.
  createExplicitReferencePictureSetFromReference(slice, list, &rpl0, &rpl1);

  const ReferencePictureList* out0 = slice.getRPL0();
  const ReferencePictureList* out1 = slice.getRPL1();
  ASSERT_EQ(slice.getLocalRPL0(), out0);
  ASSERT_EQ(slice.getLocalRPL1(), out1);
  EXPECT_EQ(-1, slice.getRPLIdx(REF_PIC_LIST_0));
  EXPECT_EQ(-1, slice.getRPLIdx(REF_PIC_LIST_1));
  ASSERT_EQ(2, out0->getNumberOfEntries());
  EXPECT_EQ(1, out0->getRefPicIdentifier(0));
  EXPECT_EQ(-2, out0->getRefPicIdentifier(1));   // filled up from list 1
  EXPECT_EQ(2, out0->getNumberOfActivePictures());
  ASSERT_EQ(2, out1->getNumberOfEntries());
  EXPECT_EQ(-2, out1->getRefPicIdentifier(0));
  EXPECT_EQ(1, out1->getRefPicIdentifier(1));
  EXPECT_EQ(2, out1->getNumberOfActivePictures());
}
