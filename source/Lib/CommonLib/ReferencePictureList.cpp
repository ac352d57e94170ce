/*
 * Holds one reference picture list structure as parallel per-entry arrays with short-term and
 * long-term counts, and the set of such structures an SPS keeps. Every per-entry accessor first
 * passes its index through xCheckIndex, so an index outside 0..MAX_NUM_REF_PICS-1 stops at a CHECK
 * instead of reaching the arrays. Each count is bounded when set, and their sum is bounded when
 * read.
 */
#include "ReferencePictureList.h"

#include <cstdio>

// Zeroes every entry; the counts come from the member initialisers, so a new structure has no
// entries.
ReferencePictureList::ReferencePictureList()
{
  for (int i = 0; i < MAX_NUM_REF_PICS; i++)
  {
    isLongterm[i]                 = 0;
    refPicIdentifier[i]           = 0;
    POC[i]                        = 0;
    delta_poc_msb_present_flag[i] = false;
    delta_poc_msb_cycle_lt[i]     = 0;
  }
}

void ReferencePictureList::xCheckIndex(int i)
{
  CHECK(i < 0 || i >= MAX_NUM_REF_PICS, "Invalid reference picture entry " << i);
}

// Because the MSB fields are reset here, setDeltaPocMsbPresentFlag and setDeltaPocMsbCycleLt must
// be called after this for the same entry, or their values are lost.
void ReferencePictureList::setRefPicIdentifier(int i, int identifier, bool isLongtermEntry)
{
  xCheckIndex(i);
  refPicIdentifier[i]           = identifier;
  isLongterm[i]                 = isLongtermEntry ? 1 : 0;
  delta_poc_msb_present_flag[i] = false;
  delta_poc_msb_cycle_lt[i]     = 0;
}

int ReferencePictureList::getRefPicIdentifier(int i) const
{
  xCheckIndex(i);
  return refPicIdentifier[i];
}

bool ReferencePictureList::isRefPicLongterm(int i) const
{
  xCheckIndex(i);
  return isLongterm[i] != 0;
}

void ReferencePictureList::setPOC(int i, int poc)
{
  xCheckIndex(i);
  POC[i] = poc;
}

int ReferencePictureList::getPOC(int i) const
{
  xCheckIndex(i);
  return POC[i];
}

void ReferencePictureList::setDeltaPocMsbPresentFlag(int i, bool present)
{
  xCheckIndex(i);
  delta_poc_msb_present_flag[i] = present;
}

bool ReferencePictureList::getDeltaPocMsbPresentFlag(int i) const
{
  xCheckIndex(i);
  return delta_poc_msb_present_flag[i];
}

void ReferencePictureList::setDeltaPocMsbCycleLt(int i, int cycle)
{
  xCheckIndex(i);
  delta_poc_msb_cycle_lt[i] = cycle;
}

int ReferencePictureList::getDeltaPocMsbCycleLt(int i) const
{
  xCheckIndex(i);
  return delta_poc_msb_cycle_lt[i];
}

void ReferencePictureList::setNumberOfShorttermPictures(int n)
{
  CHECK(n < 0 || n > MAX_NUM_REF_PICS, "Invalid number of short-term reference pictures " << n);
  numberOfShorttermPictures = n;
}

void ReferencePictureList::setNumberOfLongtermPictures(int n)
{
  CHECK(n < 0 || n > MAX_NUM_REF_PICS, "Invalid number of long-term reference pictures " << n);
  numberOfLongtermPictures = n;
}

int ReferencePictureList::getNumberOfEntries() const
{
  // Each count is bounded on its own; together they must still fit the entries.
  const int n = numberOfShorttermPictures + numberOfLongtermPictures;
  CHECK(n > MAX_NUM_REF_PICS, "Too many reference picture entries " << n);
  return n;
}

void ReferencePictureList::printRefPicInfo() const
{
  // Reading the count through getNumberOfEntries means counts that sum past MAX_NUM_REF_PICS fail
  // here rather than printing beyond the arrays.
  const int n = getNumberOfEntries();
  printf("RefPics = { ");
  for (int i = 0; i < n; i++)
  {
    printf("%d%s ", refPicIdentifier[i], isLongterm[i] == 1 ? "[LT]" : "[ST]");
  }
  printf("}\n");
}

// With n = 64 this makes 65 structures: indices 0..63 for the candidates and 64 for the extra one.
// Resizing may move the storage, so pointers returned earlier must not outlive a later create.
void RPLList::create(int n)
{
  CHECK(n < 0 || n > MAX_NUM_RPL_IN_SPS, "Invalid number of reference picture list structures " << n);
  m_referencePictureLists.resize(size_t(n) + 1);
}

// The index is checked against the current size, so before create every index fails.
ReferencePictureList* RPLList::getReferencePictureList(int idx)
{
  CHECK(idx < 0 || idx >= getNumberOfReferencePictureLists(), "Invalid reference picture list structure " << idx);
  return &m_referencePictureLists[size_t(idx)];
}

const ReferencePictureList* RPLList::getReferencePictureList(int idx) const
{
  CHECK(idx < 0 || idx >= getNumberOfReferencePictureLists(), "Invalid reference picture list structure " << idx);
  return &m_referencePictureLists[size_t(idx)];
}
