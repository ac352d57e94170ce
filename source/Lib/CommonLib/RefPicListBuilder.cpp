/*
 * Builds and checks a slice's reference picture lists from its reference picture list structures
 * and the shared list of decoded pictures. A short-term entry is a POC delta subtracted from the
 * slice POC; a long-term entry holds POC LSBs, which can be extended by an MSB cycle taken from
 * the slice's local structure. constructRefPicList resolves entries into pictures and stores them
 * in the slice; setRefPOCList, setList1IdxToList0Idx and getMinPictureDistance read those pictures
 * back, so they must run after it. The marking functions clear the isReferenced and isLongTerm
 * flags of pictures in the list, and later lookups and availability checks depend on those flags.
 * Any invalid state stops processing through CHECK or THROW.
 */
#include "RefPicListBuilder.h"

#include "CommonDef.h"
#include "Picture.h"
#include "Slice.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace RefPicListBuilder
{
namespace
{

bool isIdr(NalUnitType t)
{
  // Only these two NAL unit types count as IDR.
  return t == NAL_UNIT_CODED_SLICE_IDR_W_RADL || t == NAL_UNIT_CODED_SLICE_IDR_N_LP;
}

bool isIrap(NalUnitType t)
{
  // Here IRAP means IDR or CRA, and no other type.
  return isIdr(t) || t == NAL_UNIT_CODED_SLICE_CRA;
}

// An IDR picture, or a CRA picture that begins a coded video sequence: no
// picture before it is a reference of it or of any picture after it (the
// RASL pictures of such a CRA picture are not decoded).
bool beginsSequence(const Slice& slice)
{
  const NalUnitType t = slice.getNalUnitType();
  return isIdr(t) || (t == NAL_UNIT_CODED_SLICE_CRA && slice.getNoRaslOutputFlag());
}

int pocLength(const Slice& slice)
{
  CHECK(!slice.getSPS(), "The slice has no SPS");
  // The number of POC LSB bits, used as a mask width below.
  return slice.getSPS()->log2_max_pic_order_cnt_lsb;
}

int pocMaskOf(int length)
{
  // A length of 8 gives 255, so the low 8 bits pass.
  return (1 << length) - 1;
}

int slicePocMask(const Slice& slice)
{
  return pocMaskOf(pocLength(slice));
}

// A picture answers with the POC length of its own SPS. One that has no
// coding structure yet has not been decoded with any; the slice's SPS
// stands in for it.
int picturePocMask(const Picture& pic, const Slice& slice)
{
  return pic.cs && pic.cs->sps ? pocMaskOf(pic.cs->sps->log2_max_pic_order_cnt_lsb) : slicePocMask(slice);
}

// Identifiers come from the bitstream; their difference to the POC must stay
// a valid POC.
int shortTermRefPoc(int poc, int identifier)
{
  int refPoc = 0;
  // The compiler builtin returns true on signed overflow. POC 16 with identifier 4 gives 12,
  // identifier -2 gives 18, and POC INT_MIN with identifier 1 fails the CHECK.
  CHECK(__builtin_sub_overflow(poc, identifier, &refPoc),
        "Reference POC " << poc << " - " << identifier << " lies outside the POC range");
  return refPoc;
}

int longTermRefPoc(int identifier, int length, bool msbPresent, int msbCycle)
{
  // Computed in 64 bits so the cycle times 2^length cannot overflow. With length 4, cycle 2 and
  // identifier 21: 21 & 15 = 5, the MSB part is 32, and the result is 37. Without MSB only the
  // LSBs remain.
  const int64_t msb    = msbPresent ? int64_t(msbCycle) * (int64_t(1) << length) : 0;
  const int64_t refPoc = int64_t(identifier & pocMaskOf(length)) + msb;
  CHECK(refPoc < INT_MIN || refPoc > INT_MAX, "Long-term reference POC " << refPoc << " lies outside the POC range");
  return int(refPoc);
}

int numEntries(const ReferencePictureList* rpl)
{
  // A null structure counts as zero entries, so loops bounded by this simply skip it.
  return rpl ? rpl->getNumberOfEntries() : 0;
}

Picture* refPicAt(const Slice& slice, RefPicList e, int refIdx)
{
  Picture* pic = slice.getRefPic(e, refIdx);
  // Turns a missing slot into a CHECK failure instead of handing the caller a null pointer.
  CHECK(!pic, "Reference picture " << refIdx << " of list " << int(e) << " is missing");
  return pic;
}

bool matchesUnderMask(int poc, int identifier, int mask)
{
  // XOR leaves zero bits wherever the values agree. POC 37 with identifier 5 under mask 15 gives
  // 37 ^ 5 = 32, and 32 & 15 = 0, so they match.
  return ((poc ^ identifier) & mask) == 0;
}

void unmarkForRefresh(Picture& pic)
{
  // The block hash table is cleared together with the mark.
  pic.isReferenced = false;
  pic.blockHashTable.clearAll();
}

// Leaves only the current picture and keepPoc marked as referenced.
void unmarkAllBut(const PicList& list, int poc, int keepPoc)
{
  for (Picture* pic: list)
  {
    if (pic && pic->poc != poc && pic->poc != keepPoc)
    {
      unmarkForRefresh(*pic);
    }
  }
}

// A long-term entry compares the picture's masked LSBs with the identifier as given, while a
// short-term entry compares full POCs. Unreferenced and null pictures never match.
bool isReferencedBy(const Slice& slice, const PicList& list, int identifier, bool longTerm, int sliceMask)
{
  return std::any_of(list.begin(), list.end(), [&](const Picture* pic) {
    if (!pic || !pic->isReferenced)
    {
      return false;
    }
    return longTerm ? (pic->poc & sliceMask) == identifier
                    : pic->poc == shortTermRefPoc(slice.getPOC(), identifier);
  });
}

bool holdsEntry(const ReferencePictureList& rpl, int count, int identifier, bool longTerm)
{
  // Only the first count entries are searched, which are the ones written so far.
  for (int j = 0; j < count; j++)
  {
    if (rpl.getRefPicIdentifier(j) == identifier && rpl.isRefPicLongterm(j) == longTerm)
    {
      return true;
    }
  }
  return false;
}

// The entries of src whose pictures are still referenced, in order, into dst.
// Returns the number of entries written.
int copyAvailableEntries(const Slice& slice, const PicList& list, const ReferencePictureList& src,
                         ReferencePictureList& dst, int& numShortTerm, int& numLongTerm)
{
  const int sliceMask = slicePocMask(slice);
  int       count     = 0;
  for (int i = 0; i < src.getNumberOfEntries(); i++)
  {
    const int  identifier = src.getRefPicIdentifier(i);
    const bool longTerm   = src.isRefPicLongterm(i);
    if (isReferencedBy(slice, list, identifier, longTerm, sliceMask))
    {
      // Kept entries are packed to the front in their original order, which closes the gaps left
      // by dropped ones.
      dst.setRefPicIdentifier(count++, identifier, longTerm);
      (longTerm ? numLongTerm : numShortTerm)++;
    }
  }
  return count;
}

// Appends entries of src that dst does not hold yet until dst has limit
// entries. The SPS of this system carries no rule that all active entries
// share one sign, so no entry is skipped for its sign.
int appendMissingEntries(const ReferencePictureList& src, int srcCount, ReferencePictureList& dst, int count,
                         int limit, int& numShortTerm, int& numLongTerm)
{
  // Stops at whichever comes first: the end of the srcCount source entries, limit, or
  // MAX_NUM_REF_PICS.
  for (int j = 0; j < srcCount && count < limit && count < MAX_NUM_REF_PICS; j++)
  {
    const int  identifier = src.getRefPicIdentifier(j);
    const bool longTerm   = src.isRefPicLongterm(j);
    if (!holdsEntry(dst, count, identifier, longTerm))
    {
      dst.setRefPicIdentifier(count++, identifier, longTerm);
      (longTerm ? numLongTerm : numShortTerm)++;
    }
  }
  return count;
}

void setCounts(ReferencePictureList& rpl, int numShortTerm, int numLongTerm, int active)
{
  rpl.setNumberOfShorttermPictures(numShortTerm);
  rpl.setNumberOfLongtermPictures(numLongTerm);
  rpl.setNumberOfActivePictures(active);
}

} // namespace

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

Picture* xGetRefPic(const PicList& list, int poc)
{
  for (Picture* pic: list)
  {
    if (pic && pic->poc == poc)
    {
      return pic;
    }
  }
  return nullptr;
}

Picture* xGetLongTermRefPic(const Slice& slice, const PicList& list, int poc, bool hasMsb)
{
  // With an MSB all bits must match (mask ~0); otherwise only the slice's LSBs are compared. The
  // current picture and unreferenced pictures are skipped.
  const int mask = hasMsb ? ~0 : slicePocMask(slice);
  for (Picture* pic: list)
  {
    if (pic && pic->poc != slice.getPOC() && pic->isReferenced && matchesUnderMask(pic->poc, poc, mask))
    {
      return pic;
    }
  }
  // When nothing matches, the first picture of the list is returned, so null comes back only for
  // an empty list.
  return list.empty() ? nullptr : list.front();
}

// ---------------------------------------------------------------------------
// List construction
// ---------------------------------------------------------------------------

void sortPicList(PicList& list)
{
  // The sort dereferences every element, so null pictures are rejected first.
  CHECK(std::find(list.begin(), list.end(), nullptr) != list.end(), "The picture list holds a null picture");
  if (list.empty())
  {
    return;
  }
  // An insertion sort. Each element moves in front of the first earlier element whose POC is at
  // least its own. POCs 8, 4, 6 become 4, 8, 6 and then 4, 6, 8. Equal POCs swap order.
  for (auto it = std::next(list.begin()); it != list.end();)
  {
    const auto next  = std::next(it);
    const int  poc   = (*it)->poc;
    const auto front = std::find_if(list.begin(), it, [poc](const Picture* pic) { return pic->poc >= poc; });
    if (front != it)
    {
      list.splice(front, list, it);
    }
    // next was saved before the splice, because after the move it points into the sorted prefix.
    it = next;
  }
}

void constructRefPicList(Slice& slice, const PicList& list)
{
  for (int e = 0; e < NUM_REF_PIC_LIST_01; e++)
  {
    // Every slot is cleared, even beyond the current counts, so no long-term flag from an earlier
    // slice survives.
    for (int i = 0; i < MAX_NUM_REF_ENTRIES; i++)
    {
      slice.setIsUsedAsLongTerm(RefPicList(e), i, false);
    }
  }

  if (slice.getSliceType() == I_SLICE)
  {
    for (int e = 0; e < NUM_REF_PIC_LIST_01; e++)
    {
      for (int i = 0; i < MAX_NUM_REF_ENTRIES; i++)
      {
        slice.setRefPic(RefPicList(e), i, nullptr);
      }
      slice.setNumRefIdx(RefPicList(e), 0);
    }
    return;
  }

  const int length = pocLength(slice);
  for (int e = 0; e < NUM_REF_PIC_LIST_01; e++)
  {
    const RefPicList            list01 = RefPicList(e);
    const ReferencePictureList* rpl    = e == 0 ? slice.getRPL0() : slice.getRPL1();
    // The MSB fields are only ever coded in the slice's own structures.
    const ReferencePictureList* local  = e == 0 ? slice.getLocalRPL0() : slice.getLocalRPL1();
    // The CHECK sits inside the loop, so a missing structure only fails when its list has entries.
    for (int i = 0; i < slice.getNumRefIdx(list01); i++)
    {
      CHECK(!rpl, "No reference picture list structure for list " << e);
      const int identifier = rpl->getRefPicIdentifier(i);
      Picture*  pic        = nullptr;
      bool      longTerm   = false;
      if (!rpl->isRefPicLongterm(i))
      {
        const int refPoc = shortTermRefPoc(slice.getPOC(), identifier);
        pic              = xGetRefPic(list, refPoc);
        CHECK(!pic, "Short-term reference picture with POC " << refPoc << " is not in the picture list");
      }
      else
      {
        const bool msbPresent = local->getDeltaPocMsbPresentFlag(i);
        const int  refPoc     = longTermRefPoc(identifier, length, msbPresent, local->getDeltaPocMsbCycleLt(i));
        pic                   = xGetLongTermRefPic(slice, list, refPoc, msbPresent);
        CHECK(!pic, "Long-term reference picture with POC " << refPoc << " is not in the picture list");
        longTerm = true;
      }
      // The picture's own flag follows this entry. List 1 is processed after list 0, so for a
      // picture in both lists the list 1 entry decides.
      pic->isLongTerm = longTerm;
      pic->extendPicBorder();
      slice.setRefPic(list01, i, pic);
      slice.setIsUsedAsLongTerm(list01, i, pic->isLongTerm);
    }
  }
}

void setRefPOCList(Slice& slice)
{
  for (int e = 0; e < NUM_REF_PIC_LIST_01; e++)
  {
    const RefPicList list01 = RefPicList(e);
    for (int i = 0; i < slice.getNumRefIdx(list01); i++)
    {
      // Each slot must already hold a picture, which constructRefPicList provides.
      slice.setRefPOC(list01, i, refPicAt(slice, list01, i)->poc);
    }
  }
}

void setList1IdxToList0Idx(Slice& slice)
{
  for (int i = 0; i < slice.getNumRefIdx(REF_PIC_LIST_1); i++)
  {
    const int poc1    = refPicAt(slice, REF_PIC_LIST_1, i)->poc;
    // Stays -1 when the list 1 picture is not in list 0. Otherwise the first matching list 0 index
    // wins.
    int       list0Idx = -1;
    for (int j = 0; j < slice.getNumRefIdx(REF_PIC_LIST_0); j++)
    {
      if (refPicAt(slice, REF_PIC_LIST_0, j)->poc == poc1)
      {
        list0Idx = j;
        break;
      }
    }
    slice.setList1IdxToList0Idx(i, list0Idx);
  }
}

// ---------------------------------------------------------------------------
// Availability and random-access checks
// ---------------------------------------------------------------------------

bool checkThatAllRefPicsAreAvailable(const Slice& slice, const PicList& list, const ReferencePictureList* rpl,
                                     int listIdx, bool report, int& missingPoc)
{
  // Reset first so that a true result always leaves 0 behind.
  missingPoc = 0;
  // IDR slices and absent structures have nothing to check.
  if (isIdr(slice.getNalUnitType()) || !rpl)
  {
    return true;
  }
  const int n = rpl->getNumberOfEntries();

  // Long-term entries are checked first, so a missing long-term picture is reported before any
  // short-term one.
  if (rpl->getNumberOfLongtermPictures() > 0)
  {
    for (int i = 0; i < n; i++)
    {
      if (!rpl->isRefPicLongterm(i))
      {
        continue;
      }
      const int  id      = rpl->getRefPicIdentifier(i);
      const auto matches = [&](const Picture* pic, bool longTerm) {
        return pic && pic->isLongTerm == longTerm && pic->isReferenced
               && matchesUnderMask(pic->poc, id, picturePocMask(*pic, slice));
      };
      if (std::any_of(list.begin(), list.end(), [&](const Picture* pic) { return matches(pic, true); }))
      {
        continue;
      }
      // A picture referenced as long-term for the first time becomes long-term here.
      const auto shortTerm =
        std::find_if(list.begin(), list.end(), [&](const Picture* pic) { return matches(pic, false); });
      if (shortTerm != list.end())
      {
        (*shortTerm)->isLongTerm = true;
        continue;
      }
      if (report)
      {
        msg(ERROR,
            "\nCurrent picture: %d Long-term reference picture with POC = %3d seems to have been removed or not "
            "correctly decoded.",
            slice.getPOC(), id);
      }
      // For long-term entries the reported value is the identifier, which holds only LSBs, not a
      // full POC.
      missingPoc = id;
      return false;
    }
  }

  for (int i = 0; i < n; i++)
  {
    if (rpl->isRefPicLongterm(i))
    {
      continue;
    }
    const int refPoc = shortTermRefPoc(slice.getPOC(), rpl->getRefPicIdentifier(i));
    if (std::any_of(list.begin(), list.end(), [&](const Picture* pic) {
          // A short-term entry is satisfied only by a picture that is not marked long-term.
          return pic && !pic->isLongTerm && pic->isReferenced && pic->poc == refPoc;
        }))
    {
      continue;
    }
    if (report)
    {
      msg(ERROR,
          "\nCurrent picture: %d Short-term reference picture with POC = %3d seems to have been removed or not "
          "correctly decoded.",
          slice.getPOC(), refPoc);
    }
    missingPoc = refPoc;
    return false;
  }
  return true;
}

void checkCRA(const Slice& slice, const ReferencePictureList* rpl0, const ReferencePictureList* rpl1, int& craPoc,
              NalUnitType& irapType, const PicList& list)
{
  // -1 means no IRAP has been recorded yet. Only slices after the recorded IRAP POC are checked,
  // for example with craPoc 32 the slice at POC 40 with identifier 10 yields 30 < 32 and fails.
  if (craPoc != -1 && slice.getPOC() > craPoc)
  {
    for (const ReferencePictureList* rpl: { rpl0, rpl1 })
    {
      for (int i = 0; i < numEntries(rpl); i++)
      {
        const int identifier = rpl->getRefPicIdentifier(i);
        if (rpl->isRefPicLongterm(i))
        {
          const Picture* pic = xGetLongTermRefPic(slice, list, identifier, rpl->getDeltaPocMsbPresentFlag(i));
          // Long-term entries fail only when the resolved picture lies before the recorded IRAP.
          CHECK(pic && pic->poc < craPoc, "Invalid state");
        }
        else
        {
          CHECK(shortTermRefPoc(slice.getPOC(), identifier) < craPoc, "Invalid state");
        }
      }
    }
  }
  // Recorded after the check, so a new IRAP is itself checked against the previous one.
  if (isIrap(slice.getNalUnitType()))
  {
    craPoc   = slice.getPOC();
    irapType = slice.getNalUnitType();
  }
}

void checkLeadingPictureRestrictions(const Slice& slice, const PicList& list)
{
  const NalUnitType t  = slice.getNalUnitType();
  const int         p  = slice.getPOC();
  const int         a  = slice.getAssociatedIRAPPOC();
  const NalUnitType at = slice.getAssociatedIRAPType();
  const bool        leading = t == NAL_UNIT_CODED_SLICE_RADL || t == NAL_UNIT_CODED_SLICE_RASL;

  // A picture that is neither leading nor IRAP must not precede its IRAP in POC, and a leading
  // picture must not follow it.
  CHECK(p < a && !leading && !isIrap(t), "Invalid NAL unit type");
  CHECK(leading && p > a, "Invalid NAL unit type");
  // RASL may not follow an IDR, and RADL may not follow an IDR_N_LP.
  CHECK(t == NAL_UNIT_CODED_SLICE_RASL && isIdr(at), "Invalid NAL unit type");
  CHECK(t == NAL_UNIT_CODED_SLICE_RADL && at == NAL_UNIT_CODED_SLICE_IDR_N_LP, "Invalid NAL unit type");

  for (const Picture* pic: list)
  {
    // A reconstructed picture always has its slices; one without has nothing to compare.
    if (!pic || !pic->isReconstructed || pic->poc == p || pic->slices.empty())
    {
      continue;
    }
    const int    q = pic->poc;
    const Slice& s = *pic->slices.front();
    if (s.getPicOutputFlag())
    {
      // Unless prior output is suppressed, no earlier decoded output picture may have a POC at or
      // above the POC of an IRAP.
      CHECK(q >= p && isIrap(t) && !slice.getNoOutputPriorPicsFlag(), "Invalid POC");
      CHECK(t == NAL_UNIT_CODED_SLICE_RADL && q >= p && q != a && s.getAssociatedIRAPPOC() < a, "Invalid POC");
    }
    // A leading picture decoded after a trailing picture of the same IRAP is rejected.
    if (leading && q > a && s.getAssociatedIRAPPOC() == a)
    {
      THROW("Invalid POC");
    }
    else if (t == NAL_UNIT_CODED_SLICE_RASL && at == NAL_UNIT_CODED_SLICE_CRA)
    {
      // A RASL picture of a CRA must not come after a RADL picture of the same CRA with a POC at
      // or below its own.
      CHECK(s.getAssociatedIRAPPOC() == a && q <= p && s.getNalUnitType() == NAL_UNIT_CODED_SLICE_RADL,
            "Invalid POC");
    }
    else
    {
      // Otherwise no earlier IRAP may have a POC in the range [p, a).
      CHECK(s.getPOC() >= p && s.getPOC() < a && isIrap(s.getNalUnitType()), "Invalid POC");
    }
  }
}

// ---------------------------------------------------------------------------
// Marking
// ---------------------------------------------------------------------------

void applyReferencePictureListBasedMarking(const Slice& slice, const PicList& list, const ReferencePictureList* rpl0,
                                           const ReferencePictureList* rpl1)
{
  checkLeadingPictureRestrictions(slice, list);

  // When refresh is set the entry loop never runs, so every referenced picture except the current
  // one is unmarked.
  const bool refresh = beginsSequence(slice);
  for (Picture* pic: list)
  {
    if (!pic || !pic->isReferenced)
    {
      continue;
    }
    bool kept = false;
    for (const ReferencePictureList* rpl: { rpl0, rpl1 })
    {
      for (int i = 0; !refresh && !kept && i < numEntries(rpl); i++)
      {
        const int identifier = rpl->getRefPicIdentifier(i);
        if (rpl->isRefPicLongterm(i))
        {
          // Only a picture already marked long-term stays long-term.
          kept = pic->isLongTerm && (pic->poc & picturePocMask(*pic, slice)) == identifier;
        }
        else if (pic->poc == shortTermRefPoc(slice.getPOC(), identifier))
        {
          kept            = true;
          pic->isLongTerm = false;
        }
      }
    }
    // The current picture is never unmarked here.
    if (!kept && pic->poc != slice.getPOC())
    {
      pic->isReferenced = false;
      pic->isLongTerm   = false;
    }
  }
}

void decodingRefreshMarking(const Slice& slice, int& craPoc, bool& refreshPending, const PicList& list,
                            bool fieldIrap)
{
  const int         poc = slice.getPOC();
  const NalUnitType t   = slice.getNalUnitType();
  // An IDR unmarks every other picture at once.
  if (isIdr(t))
  {
    unmarkAllBut(list, poc, poc);
    // A field IRAP also leaves a refresh pending for later pictures.
    if (fieldIrap)
    {
      refreshPending = true;
    }
    return;
  }

  if (fieldIrap && isIdr(slice.getAssociatedIRAPType()))
  {
    // After a field IDR, the deferred refresh runs at the first picture past the last IDR and
    // keeps that IDR.
    if (refreshPending && slice.getLastIDR() < poc)
    {
      unmarkAllBut(list, poc, slice.getLastIDR());
      refreshPending = false;
    }
  }
  else if (refreshPending && craPoc < poc)
  {
    // For a CRA, the deferred refresh runs at the first picture with a POC above craPoc. With
    // craPoc 32, a picture at POC 28 changes nothing, while one at POC 36 unmarks all but 36 and
    // 32.
    unmarkAllBut(list, poc, craPoc);
    refreshPending = false;
  }

  // A CRA arms its own refresh only after the pending check, so the refresh runs at a later
  // picture.
  if (t == NAL_UNIT_CODED_SLICE_CRA)
  {
    refreshPending = true;
    craPoc         = poc;
  }
}

// ---------------------------------------------------------------------------
// Checks and helpers outside the decoding path
// ---------------------------------------------------------------------------

void checkColRefIdx(unsigned sliceIdx, const Picture* pic)
{
  // The || makes a null picture fail before slices is touched.
  CHECK(!pic || sliceIdx >= pic->slices.size(), "Slice " << sliceIdx << " is not in the picture");
  const auto colPoc = [](const Slice& s) {
    return s.getRefPOC(s.getColFromL0Flag() ? REF_PIC_LIST_0 : REF_PIC_LIST_1, int(s.getColRefIdx()));
  };
  const Slice& current = *pic->slices[sliceIdx];
  // Walks back from the preceding slice and compares only with the nearest earlier non-I slice. If
  // every earlier slice is I, nothing is checked.
  for (unsigned j = sliceIdx; j-- > 0;)
  {
    const Slice& earlier = *pic->slices[j];
    if (earlier.getSliceType() != I_SLICE)
    {
      CHECK(colPoc(earlier) != colPoc(current),
            "Collocated_ref_idx shall always be the same for all slices of a coded picture!");
      return;
    }
  }
}

bool isTemporalLayerSwitchingPoint(const Slice& slice, const PicList& list)
{
  // A switching point holds when no other referenced picture sits at or above the slice's temporal
  // layer.
  return std::none_of(list.begin(), list.end(), [&](const Picture* pic) {
    return pic && pic->isReferenced && pic->poc != slice.getPOC() && pic->temporalLayer >= slice.getTLayer();
  });
}

bool isStepwiseTemporalLayerSwitchingPointCandidate(const Slice&, const PicList&)
{
  // Returns true for every input.
  return true;
}

void createExplicitReferencePictureSetFromReference(Slice& slice, const PicList& list,
                                                    const ReferencePictureList* rpl0,
                                                    const ReferencePictureList* rpl1)
{
  CHECK(!rpl0 || !rpl1, "No reference picture list structure to rebuild from");
  ReferencePictureList& local0 = *slice.getLocalRPL0();
  ReferencePictureList& local1 = *slice.getLocalRPL1();
  // Both local structures are reset before refilling, so no old entry remains.
  local0                       = ReferencePictureList();
  local1                       = ReferencePictureList();

  int       st0 = 0, lt0 = 0, st1 = 0, lt1 = 0;
  // Each local list first gets those of its own entries whose pictures are still referenced.
  const int own0 = copyAvailableEntries(slice, list, *rpl0, local0, st0, lt0);
  const int own1 = copyAvailableEntries(slice, list, *rpl1, local1, st1, lt1);

  // List 0 is topped up from list 1's own entries until it reaches list 0's original active count.
  // With 2 active and 1 kept, one entry of local1 not yet present is appended.
  const int count0 = appendMissingEntries(local1, own1, local0, own0, rpl0->getNumberOfActivePictures(), st0, lt0);
  // The active count never exceeds the original one, even if more entries were written.
  setCounts(local0, st0, lt0, std::min(count0, rpl0->getNumberOfActivePictures()));
  slice.setRPLIdx(REF_PIC_LIST_0, -1);
  slice.setRPL0(&local0);

  // List 1 borrows only from list 0's own entries, further limited to list 0's new active count,
  // so nothing list 0 borrowed from list 1 comes back.
  const int source1 = std::min(own0, local0.getNumberOfActivePictures());
  const int count1  = appendMissingEntries(local0, source1, local1, own1, rpl1->getNumberOfActivePictures(), st1, lt1);
  setCounts(local1, st1, lt1, std::min(count1, rpl1->getNumberOfActivePictures()));
  slice.setRPLIdx(REF_PIC_LIST_1, -1);
  slice.setRPL1(&local1);
}

int getMinPictureDistance(const Slice& slice)
{
  CHECK(!slice.getSPS(), "The slice has no SPS");
  // With IBC enabled the result is 0, whatever references the slice has.
  if (slice.getSPS()->sps_ibc_enabled_flag)
  {
    return 0;
  }
  if (slice.getSliceType() == I_SLICE)
  {
    return INT_MAX;
  }
  // Uses 64 bits so the absolute POC difference cannot overflow. P slices look at list 0 only.
  int64_t minDistance = INT_MAX;
  const int numLists  = slice.getSliceType() == B_SLICE ? 2 : 1;
  for (int e = 0; e < numLists; e++)
  {
    for (int i = 0; i < slice.getNumRefIdx(RefPicList(e)); i++)
    {
      const int64_t distance = std::llabs(int64_t(slice.getPOC()) - refPicAt(slice, RefPicList(e), i)->poc);
      minDistance            = std::min(minDistance, distance);
    }
  }
  // A slice without references keeps INT_MAX.
  return int(minDistance);
}

} // namespace RefPicListBuilder
