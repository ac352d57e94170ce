/*
 * Exercises a reference picture list structure and the list of such structures through their
 * setters, getters, printing and range checks. Each test builds its own objects, so no state
 * carries over between tests. A structure's printed and range-checked entries depend on its
 * short-term and long-term counts, which are set apart from the entries themselves.
 */
#include "CommonLib/ReferencePictureList.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

TEST(ReferencePictureList, NewStructureIsEmptyWithAllPicturesActive)
{
  const ReferencePictureList rpl;
  EXPECT_EQ(0, rpl.getNumberOfShorttermPictures());
  EXPECT_EQ(0, rpl.getNumberOfLongtermPictures());
  // A fresh structure reports INT_MAX active pictures, so no limit applies until one is set.
  EXPECT_EQ(INT_MAX, rpl.getNumberOfActivePictures());
  for (int i = 0; i < MAX_NUM_REF_PICS; i++)
  {
    EXPECT_EQ(0, rpl.getRefPicIdentifier(i)) << i;
    EXPECT_FALSE(rpl.isRefPicLongterm(i)) << i;
  }
}

TEST(ReferencePictureList, PrintsEntriesInUseInCodedOrder)
{
  ReferencePictureList empty;
  testing::internal::CaptureStdout();
  empty.printRefPicInfo();
  EXPECT_EQ("RefPics = { }\n", testing::internal::GetCapturedStdout());

  ReferencePictureList mixed;
  // Indices 0 to 2 fall within the counts set below (2 short-term plus 1 long-term is 3 entries);
  // index 3 is the fourth entry and lies past them.
  mixed.setRefPicIdentifier(0, 1, false);
  mixed.setRefPicIdentifier(1, 9, true);
  mixed.setRefPicIdentifier(2, -2, false);
  mixed.setRefPicIdentifier(3, 77, false);   // beyond the counts: not printed
  mixed.setNumberOfShorttermPictures(2);
  mixed.setNumberOfLongtermPictures(1);
  testing::internal::CaptureStdout();
  mixed.printRefPicInfo();
  // Entries print in index order, each tagged by its long-term flag, not grouped by kind.
  EXPECT_EQ("RefPics = { 1[ST] 9[LT] -2[ST] }\n", testing::internal::GetCapturedStdout());
}

TEST(ReferencePictureList, SettingAnEntryForgetsItsPocMsb)
{
  ReferencePictureList rpl;
  rpl.setRefPicIdentifier(4, 12, true);
  rpl.setDeltaPocMsbPresentFlag(4, true);
  rpl.setDeltaPocMsbCycleLt(4, 3);
  rpl.setDeltaPocMsbPresentFlag(5, true);
  // Rewriting entry 4 clears its MSB present flag and cycle, while entry 5, set earlier, stays as
  // it was.
  rpl.setRefPicIdentifier(4, 13, false);
  EXPECT_FALSE(rpl.getDeltaPocMsbPresentFlag(4));
  EXPECT_EQ(0, rpl.getDeltaPocMsbCycleLt(4));
  EXPECT_EQ(13, rpl.getRefPicIdentifier(4));
  EXPECT_FALSE(rpl.isRefPicLongterm(4));
  EXPECT_TRUE(rpl.getDeltaPocMsbPresentFlag(5)) << "other entries keep their MSB fields";
}

TEST(ReferencePictureList, RefusesIndicesAndCountsBeyondItsEntries)
{
  ReferencePictureList rpl;
  RPLList              list;
  // create(2) yields three structures, one more than asked as the last test shows, so index 3 is
  // the first one refused.
  list.create(2);
  struct Case
  {
    const char*           name;
    std::function<void()> call;
    const char*           text;
  };
  // Each call must fail with exactly its message; entry index 16 and count 17 are the first
  // refused above the range, and -1 is refused below it.
  const Case cases[] = {
    { "entry 16", [&] { rpl.setRefPicIdentifier(16, 0, false); }, "Invalid reference picture entry 16" },
    { "entry -1", [&] { rpl.getRefPicIdentifier(-1); }, "Invalid reference picture entry -1" },
    { "POC entry 16", [&] { rpl.getPOC(16); }, "Invalid reference picture entry 16" },
    { "MSB entry 16", [&] { rpl.setDeltaPocMsbCycleLt(16, 1); }, "Invalid reference picture entry 16" },
    { "17 short-term", [&] { rpl.setNumberOfShorttermPictures(17); },
      "Invalid number of short-term reference pictures 17" },
    { "-1 long-term", [&] { rpl.setNumberOfLongtermPictures(-1); },
      "Invalid number of long-term reference pictures -1" },
    { "structure 3 of 3", [&] { list.getReferencePictureList(3); }, "Invalid reference picture list structure 3" },
    { "65 structures", [&] { list.create(65); }, "Invalid number of reference picture list structures 65" },
    { "-1 structures", [&] { list.create(-1); }, "Invalid number of reference picture list structures -1" },
  };
  for (const Case& c: cases)
  {
    EXPECT_TRUE(raisesCheck(c.call, c.text)) << c.name;
  }

  // Each count fits on its own, the two together do not.
  rpl.setNumberOfShorttermPictures(10);
  // Ten and ten each pass their own check; only printing, which walks all 20 entries, catches the
  // sum.
  rpl.setNumberOfLongtermPictures(10);
  EXPECT_TRUE(raisesCheck([&] { rpl.printRefPicInfo(); }, "Too many reference picture entries 20"));
}

TEST(ReferencePictureList, RplListHoldsOneStructureMoreThanSignalled)
{
  RPLList list;
  list.create(3);
  // Three signalled structures give four slots.
  EXPECT_EQ(4, list.getNumberOfReferencePictureLists());
  list.getReferencePictureList(3)->setRefPicIdentifier(0, 5, false);
  // Growing from 4 to 65 slots keeps slot 3's entry, as checked below.
  list.create(64);
  EXPECT_EQ(65, list.getNumberOfReferencePictureLists());
  EXPECT_EQ(5, list.getReferencePictureList(3)->getRefPicIdentifier(0)) << "growing keeps existing structures";
}
