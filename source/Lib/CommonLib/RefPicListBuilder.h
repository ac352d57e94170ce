#pragma once
// Reference picture lists of a slice built from its two list structures and
// the decoder's picture list, the marking of pictures as used or unused for
// reference, and the bitstream constraints on random-access and leading
// pictures. The Slice members of the same names forward here.

#include "NAL.h"
#include "ReferencePictureList.h"

#include <list>

class Picture;
class Slice;

typedef std::list<Picture*> PicList;

namespace RefPicListBuilder
{
// Ascending POC; of two pictures with equal POC the later one ends in front.
void sortPicList(PicList& list);

void constructRefPicList(Slice& slice, const PicList& list);
void setRefPOCList(Slice& slice);
void setList1IdxToList0Idx(Slice& slice);

// True when every reference of rpl is available. Otherwise missingPoc is the
// POC of the first missing one, whatever its value (0 and negative POCs
// included), so that the decoder can substitute it.
bool checkThatAllRefPicsAreAvailable(const Slice& slice, const PicList& list, const ReferencePictureList* rpl,
                                     int listIdx, bool report, int& missingPoc);

void checkCRA(const Slice& slice, const ReferencePictureList* rpl0, const ReferencePictureList* rpl1, int& craPoc,
              NalUnitType& irapType, const PicList& list);
void applyReferencePictureListBasedMarking(const Slice& slice, const PicList& list, const ReferencePictureList* rpl0,
                                           const ReferencePictureList* rpl1);
void checkLeadingPictureRestrictions(const Slice& slice, const PicList& list);
void decodingRefreshMarking(const Slice& slice, int& craPoc, bool& refreshPending, const PicList& list,
                            bool fieldIrap);
void checkColRefIdx(unsigned sliceIdx, const Picture* pic);
bool isTemporalLayerSwitchingPoint(const Slice& slice, const PicList& list);
bool isStepwiseTemporalLayerSwitchingPointCandidate(const Slice& slice, const PicList& list);
void createExplicitReferencePictureSetFromReference(Slice& slice, const PicList& list,
                                                    const ReferencePictureList* rpl0,
                                                    const ReferencePictureList* rpl1);
int  getMinPictureDistance(const Slice& slice);

// The first picture with that POC, reference marks not consulted; null when none.
Picture* xGetRefPic(const PicList& list, int poc);
// The first referenced picture other than the current one whose POC matches
// under the slice's POC mask (all 32 bits with hasMsb); the first picture of
// the list when none matches.
Picture* xGetLongTermRefPic(const Slice& slice, const PicList& list, int poc, bool hasMsb);
} // namespace RefPicListBuilder
