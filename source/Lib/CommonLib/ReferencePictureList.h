#pragma once
// One reference picture list structure and the candidate lists an SPS keeps.

#include "TypeDef.h"

#include <climits>
#include <vector>

static const int MAX_NUM_REF_PICS = 16;   // entries of one structure
static const int MAX_NUM_RPL_IN_SPS = 64; // candidate structures one SPS may signal per list

class ReferencePictureList
{
public:
  ReferencePictureList();
  virtual ~ReferencePictureList() = default;

  // Sets entry i and forgets any POC MSB information the entry held.
  void setRefPicIdentifier(int i, int identifier, bool isLongterm);
  int  getRefPicIdentifier(int i) const;
  bool isRefPicLongterm(int i) const;
  void setPOC(int i, int poc);
  int  getPOC(int i) const;

  void setDeltaPocMsbPresentFlag(int i, bool present);
  bool getDeltaPocMsbPresentFlag(int i) const;
  void setDeltaPocMsbCycleLt(int i, int cycle);
  int  getDeltaPocMsbCycleLt(int i) const;

  void setNumberOfShorttermPictures(int n);
  int  getNumberOfShorttermPictures() const { return numberOfShorttermPictures; }
  void setNumberOfLongtermPictures(int n);
  int  getNumberOfLongtermPictures() const { return numberOfLongtermPictures; }
  void setNumberOfActivePictures(int n) { numberOfActivePictures = n; }
  int  getNumberOfActivePictures() const { return numberOfActivePictures; }

  // Short-term plus long-term entries; never more than the structure holds.
  int getNumberOfEntries() const;

  void printRefPicInfo() const;

private:
  static void xCheckIndex(int i);

  int  numberOfShorttermPictures = 0;
  int  numberOfLongtermPictures  = 0;
  int  isLongterm[MAX_NUM_REF_PICS];
  int  refPicIdentifier[MAX_NUM_REF_PICS];
  int  POC[MAX_NUM_REF_PICS];
  int  numberOfActivePictures = INT_MAX;
  bool delta_poc_msb_present_flag[MAX_NUM_REF_PICS];
  int  delta_poc_msb_cycle_lt[MAX_NUM_REF_PICS];
};

// The candidate structures of one list of an SPS.
class RPLList
{
public:
  virtual ~RPLList() = default;

  // n + 1 entries: the stream's candidates plus the one a slice header may code.
  void create(int n);
  int  getNumberOfReferencePictureLists() const { return int(m_referencePictureLists.size()); }

  ReferencePictureList*       getReferencePictureList(int idx);
  const ReferencePictureList* getReferencePictureList(int idx) const;

private:
  std::vector<ReferencePictureList> m_referencePictureLists;
};
