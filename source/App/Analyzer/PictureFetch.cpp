#include "PictureFetch.h"

#include "PictureImage.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/DecLib.h"
#include "DecoderLib/NALread.h"
#include "Utilities/DecApp.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <malloc.h>

namespace
{
// Height of the picture-list boxes; thumbnails are kept at that size.
constexpr int THUMBNAIL_HEIGHT = 120;
// Unit data beyond the sample and coefficient planes (motion, coding and
// transform units), per luma sample; measured on 1080p streams.
constexpr uint64_t UNIT_BYTES_PER_LUMA_SAMPLE = 8;

bool isIdr(NalUnitType t)
{
  return t == NAL_UNIT_CODED_SLICE_IDR_W_RADL || t == NAL_UNIT_CODED_SLICE_IDR_N_LP;
}

bool isRandomAccess(NalUnitType t)
{
  return isIdr(t) || t == NAL_UNIT_CODED_SLICE_CRA;
}

bool isCodedSlice(NalUnitType t)
{
  return (t >= NAL_UNIT_CODED_SLICE_TRAIL && t <= NAL_UNIT_CODED_SLICE_RASL)
         || (t >= NAL_UNIT_CODED_SLICE_IDR_W_RADL && t <= NAL_UNIT_CODED_SLICE_GRA);
}

bool isParameterSet(NalUnitType t)
{
  return t == NAL_UNIT_VPS || t == NAL_UNIT_SPS || t == NAL_UNIT_PPS || t == NAL_UNIT_APS || t == NAL_UNIT_DPS;
}

bool isLeading(NalUnitType t)
{
  return t == NAL_UNIT_CODED_SLICE_RADL || t == NAL_UNIT_CODED_SLICE_RASL;
}

bool streamEnded(const FetchState& s)
{
  return s.file->fail() || s.file->bad();
}

// A unit's position is where the reader's next byte comes from: the file
// position less the bytes the reader already looked ahead (the next start
// code). It is the same whether the unit is reached by reading on or by a
// seek, and it names the unit throughout the fetch.
std::streampos unitPosition(const FetchState& s)
{
  return s.file->tellg() - std::streamoff(s.byteStream->lookAheadBytes());
}

void seekUnit(FetchState& s, std::streampos pos)
{
  s.file->clear();
  s.file->seekg(pos);
  s.byteStream->reset();
}

// Data that is not a byte stream is passed over in one search up to the
// next start code, instead of a failed read per byte; the reader is then
// left looking at the start code, as after a unit. Without a start code
// the stream ends.
void skipToStartCode(FetchState& s)
{
  std::istream& in = *s.file;
  if (in.fail() || in.bad())
  {
    return;
  }
  const std::streamoff from = unitPosition(s);
  in.exceptions(std::ios::goodbit);
  in.seekg(from);
  std::vector<char> block(size_t(1) << 16);
  uint32_t          window = 0xFFFFFF;
  std::streamoff    at     = from;
  std::streamoff    found  = -1;
  while (found < 0 && in.read(block.data(), std::streamsize(block.size())).gcount() > 0)
  {
    const std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got && found < 0; i++, at++)
    {
      window = ((window << 8) | uint8_t(block[size_t(i)])) & 0xFFFFFF;
      found  = window == 1 ? at - 2 : -1;
    }
  }
  in.clear();
  s.byteStream->reset();
  if (found >= 0)
  {
    in.seekg(found);
    in.exceptions(std::istream::eofbit | std::istream::badbit);
    s.byteStream->endsBeforeNBytes(3);
  }
  else
  {
    in.setstate(std::ios::failbit);
    in.exceptions(std::istream::eofbit | std::istream::badbit);
  }
}

bool readUnitBytes(FetchState& s, InputNALUnit& nalu)
{
  AnnexBStats stats;
  byteStreamNALUnit(*s.byteStream, nalu.getBitstream().getFifo(), stats);
  return !nalu.getBitstream().getFifo().empty();
}

bool readUnit(FetchState& s, InputNALUnit& nalu)
{
  if (!readUnitBytes(s, nalu))
  {
    return false;
  }
  read(nalu);
  return true;
}

// The random-access point of the unit at pos; -1 when it is none.
int randomAccessAt(const FetchState& s, std::streampos pos)
{
  const auto ra = s.raByPos.find(std::streamoff(pos));
  return ra != s.raByPos.end() ? ra->second : -1;
}

DecLib& decoder(FetchState& s)
{
  return s.decApp->m_decLib;
}

uint64_t pictureBytes(const Picture& pic)
{
  uint64_t bytes = 0;
  for (const PelStorage& storage: pic.buffers)
  {
    for (const PelBuf& plane: storage.bufs)
    {
      bytes += uint64_t(plane.stride) * plane.height * sizeof(Pel);
    }
  }
  const uint64_t coeffs = pic.cs != nullptr ? pic.cs->coeffStorageBytes() : 0;
  return bytes + coeffs + uint64_t(pic.Y().area()) * UNIT_BYTES_PER_LUMA_SAMPLE;
}

Picture* heldPicture(FetchState& s, int index)
{
  const auto it = s.held.find(index);
  return it != s.held.end() ? it->second : nullptr;
}

// The analyzer writes no output, so "waiting for output" would never be
// cleared but by the no-output-of-prior-pictures rule; the window keeps
// every finished picture until it releases it itself, and the decoder must
// not reuse the buffer of one.
void keepFinishedPictures(FetchState& s)
{
  for (const auto& held: s.held)
  {
    held.second->isNeededForOutput = true;
  }
}

void destroyPicture(Picture* pic)
{
  pic->destroy();
  delete pic;
}

// Finished pictures may still name a picture that goes as a reference;
// none of those entries may dangle.
void forgetReferencesTo(FetchState& s, const Picture* pic)
{
  for (const auto& held: s.held)
  {
    Picture* other = held.second;
    for (Slice* slice: other->slices)
    {
      for (int l = 0; l < 2 && slice != nullptr; l++)
      {
        for (int i = 0; i < slice->getNumRefIdx(RefPicList(l)); i++)
        {
          if (slice->getRefPic(RefPicList(l), i) == pic)
          {
            slice->setRefPic(RefPicList(l), i, nullptr);
          }
        }
      }
    }
  }
}

void releasePicture(FetchState& s, Picture* pic)
{
  forgetReferencesTo(s, pic);
  decoder(s).m_picList.remove(pic);
  s.retired.erase(std::remove(s.retired.begin(), s.retired.end(), pic), s.retired.end());
  s.held.erase(pic->decodingOrderIndex);
  destroyPicture(pic);
}

// At the start of a coded video sequence and after a failure the decoder's
// list is emptied; the finished pictures stay held outside it, the others
// (substitutes for lost pictures, a dropped picture, pictures without
// identity) go.
void retireDecodedPictures(FetchState& s)
{
  PicList& list = decoder(s).m_picList;
  for (Picture* pic: list)
  {
    const auto held = s.held.find(pic->decodingOrderIndex);
    if (held != s.held.end() && held->second == pic)
    {
      pic->isReferenced = false;   // out of the decoder's reach
      s.retired.push_back(pic);
    }
    else
    {
      forgetReferencesTo(s, pic);
      destroyPicture(pic);
    }
  }
  list.clear();
  decoder(s).m_currentPic = nullptr;
}

// Releases the least recently used finished pictures that no later picture
// references until the held pictures fit the budget.
void enforceBudget(FetchState& s, const Picture* justFinished)
{
  uint64_t              bytes = 0;
  std::vector<Picture*> candidates;
  for (const auto& held: s.held)
  {
    Picture* pic = held.second;
    bytes += pictureBytes(*pic);
    if (!pic->isReferenced && pic != s.shown && pic != justFinished)
    {
      candidates.push_back(pic);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [&](const Picture* a, const Picture* b) {
    return s.records[size_t(a->decodingOrderIndex)].lastUse < s.records[size_t(b->decodingOrderIndex)].lastUse;
  });
  for (Picture* pic: candidates)
  {
    if (bytes <= s.budget)
    {
      break;
    }
    bytes -= pictureBytes(*pic);
    releasePicture(s, pic);
  }
}

// The decoder and the pictures of its list; retired pictures stay.
void dropDecoderObjects(FetchState& s)
{
  s.decApp->xFlushOutput(&decoder(s).m_picList);
  decoder(s).deletePicBuffer();
  s.decApp->xDestroyDecLib();
  s.decApp.reset();
}

void destroyDecoder(FetchState& s)
{
  if (!s.decApp)
  {
    return;
  }
  if (s.releaseViews)
  {
    s.releaseViews();
  }
  s.shown = nullptr;
  s.held.clear();
  for (Picture* pic: s.retired)
  {
    destroyPicture(pic);
  }
  s.retired.clear();
  dropDecoderObjects(s);
}

void createDecoder(FetchState& s)
{
  s.decApp = std::make_unique<DecApp>();
  // Every finished picture is checked against its hash message, which the window shows.
  s.decApp->m_seiDecodedPictureHash = 1;
  s.decApp->xCreateDecLib();
  s.runPeriod        = -1;
  s.nextStartsPeriod = true;
  s.runLastIndex     = -1;
  s.pendingRa        = -1;
  s.lastRa           = -1;
  s.eosFinished      = false;
  s.runEnded         = false;
}

// A new picture-list entry after the last, numbered by its place.
void appendEntry(FetchState& s)
{
  s.entries.emplace_back();
  s.entries.back().ordinal = int(s.entries.size()) - 1;
}
}   // namespace

void fillEntry(FetchState& s, const Picture& pic, int index)
{
  if (index < 0)
  {
    return;
  }
  // A damaged stream can make more pictures than the pre-scan counted.
  while (index >= int(s.entries.size()))
  {
    appendEntry(s);
  }
  PicListEntry& e   = s.entries[size_t(index)];
  e.decodingIndex   = index;
  e.ordinal         = pic.poc;
  e.hashCheck       = pic.hashCheck;
  const Slice&      first   = *pic.slices[0];
  std::vector<int>* refs[2] = { &e.refPOCsL0, &e.refPOCsL1 };
  for (int l = 0; l < 2; l++)
  {
    refs[l]->clear();
    for (int i = 0; i < first.getNumRefIdx(RefPicList(l)); i++)
    {
      refs[l]->push_back(first.getRefPOC(RefPicList(l), i));
    }
  }
  const QImage image = pictureColourImage(pic);
  if (!image.isNull())
  {
    const int width = int(float(image.width()) / float(image.height()) * THUMBNAIL_HEIGHT);
    e.pixmap        = QPixmap::fromImage(
      image.scaled(std::max(width, 1), THUMBNAIL_HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    e.hasPixmap = true;
  }
}

namespace
{
int addRecord(FetchState& s, const Picture& pic, const PicIdentity& id, NalUnitType type)
{
  const int index = int(s.records.size());
  s.records.push_back({ id, type, -1, 0 });
  s.byIdentity[id] = index;
  const auto at = std::upper_bound(s.displayOrder.begin(), s.displayOrder.end(), id,
                                   [&](const PicIdentity& v, int k) { return v < s.records[size_t(k)].id; });
  s.displayOrder.insert(at, index);
  return index;
}

// What decoding learns about the random-access point of a picture.
void noteRandomAccess(FetchState& s, const Picture& pic, int index, bool startsPeriod)
{
  RAPoint& ra = s.raPoints[size_t(s.pendingRa)];
  if (ra.decodingIndex < 0)
  {
    // A decoder that starts at a CRA picture gives it the POC of its LSBs,
    // and it cannot stand in for pictures that the CRA picture's reference
    // lists still name (it substitutes lost pictures from decoded ones).
    const int    maxLsb = 1 << pic.cs->sps->log2_max_pic_order_cnt_lsb;
    const Slice& first  = *pic.slices[0];
    const bool   clean  = (first.getRPL0() == nullptr || first.getRPL0()->getNumberOfEntries() == 0)
                       && (first.getRPL1() == nullptr || first.getRPL1()->getNumberOfEntries() == 0);
    ra.decodingIndex = index;
    ra.period        = s.records[size_t(index)].id.period;
    ra.startsPeriod  = startsPeriod;
    ra.exact         = startsPeriod || (pic.poc >= 0 && pic.poc < maxLsb && clean);
  }
  if (s.lastRa >= 0)
  {
    s.raPoints[size_t(s.lastRa)].leadingKnown = true;
  }
  s.lastRa    = s.pendingRa;
  s.pendingRa = -1;
}


// An identity names one picture: a second picture under an identity that is
// held, or one whose samples differ from the identity's first decoding,
// takes none.
bool takesIdentity(const FetchState& s, const PicIdentity& id, uint64_t checksum)
{
  const auto known = s.byIdentity.find(id);
  return known == s.byIdentity.end()
         || (s.held.count(known->second) == 0 && s.records[size_t(known->second)].checksum == checksum);
}

void recordFinished(FetchState& s, Picture& pic)
{
  const NalUnitType type   = pic.slices[0]->getNalUnitType();
  const bool        starts = s.nextStartsPeriod || isIdr(type);
  s.nextStartsPeriod       = false;
  s.runPeriod += starts ? 1 : 0;
  const PicIdentity id{ s.runPeriod, pic.poc };
  if (s.pendingRa < 0 && !isLeading(type) && s.lastRa >= 0)
  {
    s.raPoints[size_t(s.lastRa)].leadingKnown = true;
  }
  const uint64_t checksum = sampleChecksum(pic);
  if (!takesIdentity(s, id, checksum))
  {
    pic.decodingOrderIndex = -1;
    s.pendingRa            = -1;
    return;
  }
  const bool isNew = s.byIdentity.count(id) == 0;
  const int  index = isNew ? addRecord(s, pic, id, type) : s.byIdentity[id];
  if (s.pendingRa >= 0)
  {
    noteRandomAccess(s, pic, index, starts);
  }
  if (isNew)
  {
    s.records[size_t(index)].raIndex  = s.lastRa;
    s.records[size_t(index)].checksum = checksum;
  }
  pic.decodingOrderIndex           = index;
  if (s.fillPictureEntry)
  {
    s.fillPictureEntry(pic);
  }
  s.held[index]                    = &pic;
  s.runLastIndex                   = index;
  s.records[size_t(index)].lastUse = ++s.clock;
  enforceBudget(s, &pic);
}

// The first failure of a unit is kept for the caller; a unit that failed
// before (in an earlier pass) is not reported again.
void noteFailure(FetchState& s, std::streampos unitPos)
{
  if (s.failedUnits.insert(std::streamoff(unitPos)).second && !s.failure)
  {
    s.failure = std::current_exception();
  }
}

void markExhausted(FetchState& s)
{
  if (!s.fileExhausted && s.emptyUnits > 1)
  {
    msg(ERROR, "Warning: Attempt to decode an empty NAL unit (%u times)\n", s.emptyUnits);
  }
  s.runEnded      = true;
  s.fileExhausted = true;
  // Pictures the pre-scan counted that were never made (lost to a failing
  // unit and the decoding that resumed after it) leave no empty box.
  s.entries.resize(std::min(s.entries.size(), s.records.size()));
}

// A new decoder (the last one gone) that starts at random-access point ra
// (-1: the file's start). The parameter sets before the point are given to
// it as known ones, not as news of the coming picture; one that fails is
// left out, as it was when first read. A point not decoded yet begins a
// new period.
void startDecoderAt(FetchState& s, int ra)
{
  const int period = s.runPeriod;
  createDecoder(s);
  const std::streampos start = ra >= 0 ? s.raPoints[size_t(ra)].streamPos : std::streampos(0);
  for (const std::streampos pos: s.paramSetPos)
  {
    if (ra < 0 || pos >= start)
    {
      break;
    }
    seekUnit(s, pos);
    InputNALUnit nalu;
    try
    {
      if (readUnit(s, nalu) && s.decApp->isNaluDecoded(&nalu))
      {
        decoder(s).decode(nalu, s.decApp->m_skipFrames, s.decApp->m_lastDisplayedPOC);
      }
    }
    catch (const std::exception&)
    {
      noteFailure(s, pos);
    }
  }
  seekUnit(s, start);
  if (ra >= 0)
  {
    const RAPoint& point = s.raPoints[size_t(ra)];
    const bool     known = point.decodingIndex >= 0;
    s.runPeriod          = known ? point.period - (point.startsPeriod ? 1 : 0) : period;
    s.nextStartsPeriod   = known ? point.startsPeriod : true;
    // Slice addresses are read against the brick counts held here when
    // decoding came from the file's start.
    decoder(s).setPpsBrickCounts(point.ppsBrickCounts);
  }
}

// After a failure: the picture being decoded and every picture not held go
// with the decoder, and a new one takes up at the first random-access point
// after the failing unit (at or after a unit that only closed the failing
// picture). Without one, this decoder has nothing more to read.
void resumeAfterFailure(FetchState& s, std::streampos unitPos, bool unitAtFault)
{
  const auto passed = [&](const RAPoint& ra) {
    return ra.streamPos < unitPos || (unitAtFault && ra.streamPos == unitPos);
  };
  int next = 0;
  while (next < int(s.raPoints.size()) && passed(s.raPoints[size_t(next)]))
  {
    next++;
  }
  retireDecodedPictures(s);
  dropDecoderObjects(s);
  const int period    = s.runPeriod;
  const int lastIndex = s.runLastIndex;
  if (next < int(s.raPoints.size()))
  {
    startDecoderAt(s, next);
  }
  else
  {
    createDecoder(s);
    s.runPeriod = period;
    s.runEnded  = true;
    if (std::streamoff(unitPos) >= s.furthestUnit)
    {
      markExhausted(s);
    }
  }
  s.runLastIndex = lastIndex;
}

// What a failure needs to know of the unit being decoded.
struct UnitStep
{
  std::streampos pos;
  bool           newPicture = false;   // it only closed the open picture and is read again
};

// Reads and decodes one unit; true when it finished a picture.
bool decodeUnit(FetchState& s, UnitStep& step)
{
  DecLib&              dec        = decoder(s);
  const std::streampos pos        = step.pos;
  bool&                newPicture = step.newPicture;
  InputNALUnit         nalu;
  const bool           got        = readUnitBytes(s, nalu);
  if (!got)
  {
    // Said once with a count (when the file is exhausted): data that is not
    // a byte stream would repeat it for every stretch.
    if (std::streamoff(pos) > s.furthestUnit && s.emptyUnits++ == 0)
    {
      msg(ERROR, "Warning: Attempt to decode an empty NAL unit\n");
    }
    skipToStartCode(s);
  }
  else
  {
    read(nalu);
    if (s.decApp->isNaluDecoded(&nalu))
    {
      // A picture that begins a coded video sequence begins a new period:
      // the finished pictures leave the decoder before it sees its slice.
      if (dec.beginsSequence(nalu.m_nalUnitType) && dec.m_atPictureStart)
      {
        retireDecodedPictures(s);
      }
      newPicture = dec.decode(nalu, s.decApp->m_skipFrames, s.decApp->m_lastDisplayedPOC);
      if (newPicture)
      {
        seekUnit(s, pos);
      }
      else if (isRandomAccess(nalu.m_nalUnitType) && s.pendingRa < 0)
      {
        s.pendingRa = randomAccessAt(s, pos);
      }
    }
  }
  s.furthestUnit          = std::max(s.furthestUnit, std::streamoff(pos));
  // A picture begun since the end of sequence is finished at the file's end
  // like any other: only the picture the end of sequence finished is not
  // finished again.
  s.eosFinished           = s.eosFinished && dec.m_atSequenceStart;
  const NalUnitType type  = nalu.m_nalUnitType;
  const bool        ended = streamEnded(s);
  if (!newPicture && type == NAL_UNIT_CODED_SLICE_CRA && dec.m_noOutputPriorPics)
  {
    dec.checkNoOutputPriorPics(&dec.m_picList);
    dec.m_noOutputPriorPics = false;
  }
  bool finished = false;
  if (newPicture || ended || type == NAL_UNIT_EOS)
  {
    if (!dec.m_atSequenceStart)
    {
      if (!s.eosFinished || !ended)
      {
        int      poc  = 0;
        PicList* list = nullptr;
        dec.executeLoopFilters();
        dec.finishPicture(poc, list, INFO);
        finished = true;
      }
      s.eosFinished         = type == NAL_UNIT_EOS;
      dec.m_atSequenceStart = dec.m_atSequenceStart || type == NAL_UNIT_EOS;
    }
    else
    {
      dec.m_atPictureStart = true;
    }
  }
  if (newPicture && dec.m_noOutputPriorPics)
  {
    dec.checkNoOutputPriorPics(&dec.m_picList);
    dec.m_noOutputPriorPics = false;
  }
  if (finished)
  {
    recordFinished(s, *dec.m_currentPic);
  }
  if (type == NAL_UNIT_EOS)
  {
    // The sequence ends with its last picture finished: a slice after it
    // begins a picture (never one added to the finished picture).
    s.nextStartsPeriod = true;
  }
  keepFinishedPictures(s);
  return finished;
}

// A unit that failed without adding to the open picture (a parameter set, a
// slice whose header failed) leaves it as it was: it is finished before the
// decoder goes. True when it was.
bool finishUntouchedPicture(FetchState& s, const UnitStep& step, const Picture* open, size_t slices)
{
  DecLib& dec = decoder(s);
  if (open == nullptr || step.newPicture || dec.m_currentPic != open || dec.m_atPictureStart
      || open->slices.size() != slices)
  {
    return false;
  }
  try
  {
    int      poc  = 0;
    PicList* list = nullptr;
    dec.executeLoopFilters();
    dec.finishPicture(poc, list, INFO);
    recordFinished(s, *dec.m_currentPic);
    keepFinishedPictures(s);
    return true;
  }
  catch (const std::exception&)
  {
    return false;
  }
}

// Reads and decodes units until one more picture is finished; false once
// this decoder has read the file to its end.
bool decodeOnePicture(FetchState& s)
{
  while (!s.runEnded)
  {
    if (streamEnded(s))
    {
      markExhausted(s);
      return false;
    }
    UnitStep       step;
    const DecLib&  dec    = decoder(s);
    const Picture* open   = dec.m_atPictureStart ? nullptr : dec.m_currentPic;
    const size_t   slices = open != nullptr ? open->slices.size() : 0;
    step.pos              = unitPosition(s);
    try
    {
      if (decodeUnit(s, step))
      {
        return true;
      }
    }
    catch (const std::exception&)
    {
      noteFailure(s, step.pos);
      const bool finished = finishUntouchedPicture(s, step, open, slices);
      resumeAfterFailure(s, step.pos, !step.newPicture);
      if (finished)
      {
        return true;
      }
    }
  }
  return false;
}

// The latest random-access point from which decoding gives the picture again.
int rewindPoint(const FetchState& s, int index)
{
  const PicRecord& rec = s.records[size_t(index)];
  for (int r = rec.raIndex; r >= 0; r--)
  {
    const RAPoint& ra = s.raPoints[size_t(r)];
    if (ra.decodingIndex < 0 || ra.decodingIndex > index)
    {
      continue;
    }
    if (ra.period != rec.id.period)
    {
      break;
    }
    const bool skipsPicture = rec.type == NAL_UNIT_CODED_SLICE_RASL && r == rec.raIndex;
    if (ra.exact && !skipsPicture && (ra.startsPeriod || ra.leadingKnown))
    {
      return r;
    }
  }
  return -1;
}

// A new decoder that starts at random-access point ra (-1: the file's start),
// with the parameter sets that precede it.
void rewind(FetchState& s, int ra)
{
  destroyDecoder(s);
  startDecoderAt(s, ra);
}

// Decodes on until the picture of the index is finished; null once this
// decoder has passed it or read the file to its end.
Picture* decodeTo(FetchState& s, int index)
{
  while (decodeOnePicture(s))
  {
    if (s.runLastIndex >= index)
    {
      return s.runLastIndex == index ? heldPicture(s, index) : nullptr;
    }
  }
  return nullptr;
}

bool decodeNew(FetchState& s)
{
  return fetchByDecodingIndex(s, int(s.records.size())) != nullptr;
}

const PicIdentity& identity(const FetchState& s, int index)
{
  return s.records[size_t(index)].id;
}

int find(const FetchState& s, const PicIdentity& id)
{
  const auto it = s.byIdentity.find(id);
  return it == s.byIdentity.end() ? -1 : it->second;
}

// No picture of the period is still to come.
bool periodClosed(const FetchState& s, int period)
{
  return s.fileExhausted || (!s.displayOrder.empty() && identity(s, s.displayOrder.back()).period > period);
}

// The period's first picture in decoding order (its random-access picture).
const PicRecord& periodStart(const FetchState& s, int period)
{
  return *std::find_if(s.records.begin(), s.records.end(),
                       [period](const PicRecord& r) { return r.id.period == period; });
}

// Every leading picture of the period's first picture is known: leading
// pictures precede the trailing ones in decoding order, and an IDR picture
// without leading pictures has none.
bool periodHeadSettled(const FetchState& s, int period)
{
  const PicRecord& start = periodStart(s, period);
  return periodClosed(s, period) || start.type == NAL_UNIT_CODED_SLICE_IDR_N_LP
         || std::any_of(s.records.begin(), s.records.end(),
                        [&](const PicRecord& r) { return r.id.period == period && r.id.poc > start.id.poc; });
}
}   // namespace

FetchState::FetchState()  = default;
FetchState::~FetchState() = default;

namespace
{
// Tells the slice units that begin a picture as the decoder will meet them,
// through a decoder of its own that decides it as decoding does (the same
// parameter-set store, slice-header reading, random-access and
// picture-start rules, and brick counts) and decodes nothing. A unit that
// cannot be read is passed over, and a slice that cannot be read counts as
// beginning a picture: a damaged unit must neither end the opening nor leave
// a decoded picture without its box (boxes that stay empty go once the file
// has been decoded to its end).
class PictureStartScan
{
public:
  PictureStartScan() { m_decoder.create(); }
  bool beginsPicture(const DecApp& app, InputNALUnit& nalu);
  std::map<int, int> ppsBrickCounts() const { return m_decoder.ppsBrickCounts(); }

private:
  DecLib m_decoder;
};

bool PictureStartScan::beginsPicture(const DecApp& app, InputNALUnit& nalu)
{
  if (!app.isNaluDecoded(&nalu))
  {
    return false;
  }
  // The scan is quiet: decoding reports what it meets in the unit.
  const ScopedVerbosity quiet(SILENT);
  bool                  begins = false;
  try
  {
    begins = m_decoder.scanUnit(nalu);
  }
  catch (const std::exception&)
  {
    begins = isCodedSlice(nalu.m_nalUnitType);
    m_decoder.m_atPictureStart = m_decoder.m_atPictureStart && !begins;
  }
  return begins;
}

// Forgets what the pre-scan and the decoding learnt of a file.
void clearFileLists(FetchState& s)
{
  s.raPoints.clear();
  s.raByPos.clear();
  s.paramSetPos.clear();
  s.entries.clear();
  s.records.clear();
  s.byIdentity.clear();
  s.displayOrder.clear();
  s.fileExhausted = false;
  s.failedUnits.clear();
  s.failure      = nullptr;
  s.furthestUnit = -1;
  s.emptyUnits   = 0;
}
}   // namespace

void closeBitstream(FetchState& s)
{
  destroyDecoder(s);
  s.byteStream.reset();
  s.file.reset();
  s.path.clear();
  clearFileLists(s);
}

void openBitstream(FetchState& s, const std::string& path)
{
  closeBitstream(s);
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
  {
    throw Exception("\n" + path + " is a folder, not a bitstream file\n");
  }
  auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
  if (!file->is_open())
  {
    throw Exception("\nCannot open the bitstream file " + path + "\n");
  }
  s.path       = path;
  s.file       = std::move(file);
  s.byteStream = std::make_unique<InputByteStream>(*s.file);
  createDecoder(s);
}

void preScan(FetchState& s)
{
  clearFileLists(s);
  uint32_t         emptyUnits = 0;
  PictureStartScan pictures;
  while (s.file->good())
  {
    const std::streampos pos = unitPosition(s);
    InputNALUnit         nalu;
    if (!readUnit(s, nalu))
    {
      if (emptyUnits++ == 0)
      {
        std::cerr << "Warning: Attempt to decode an empty NAL unit(MakeRAPointList)\n";
      }
      skipToStartCode(s);
      continue;
    }
    const NalUnitType type = nalu.m_nalUnitType;
    if (isRandomAccess(type))
    {
      s.raByPos[std::streamoff(pos)] = int(s.raPoints.size());
      RAPoint point;
      point.streamPos      = pos;
      point.ordinal        = int(s.raPoints.size());
      point.ppsBrickCounts = pictures.ppsBrickCounts();
      s.raPoints.push_back(point);
    }
    if (pictures.beginsPicture(*s.decApp, nalu))
    {
      appendEntry(s);
    }
    if (isParameterSet(type))
    {
      s.paramSetPos.push_back(pos);
    }
  }
  if (emptyUnits > 1)
  {
    std::cerr << "Warning: Attempt to decode an empty NAL unit(MakeRAPointList) (" << emptyUnits << " times)\n";
  }
  seekUnit(s, 0);
}

Picture* fetchByDecodingIndex(FetchState& s, int index)
{
  // An index beyond the next new picture: the pictures before it first.
  while (s.decApp && index > int(s.records.size()) && !s.fileExhausted)
  {
    if (!decodeNew(s) && !s.fileExhausted)
    {
      return nullptr;
    }
  }
  const int known = int(s.records.size());
  if (!s.decApp || index < 0 || index > known || (index == known && s.fileExhausted))
  {
    return nullptr;
  }
  if (index < known)
  {
    if (Picture* held = heldPicture(s, index))
    {
      return held;
    }
    if (s.runLastIndex >= index || s.runEnded)
    {
      rewind(s, rewindPoint(s, index));
    }
  }
  Picture* pic = decodeTo(s, index);
  if (pic == nullptr && index < known)
  {
    // This decoder passed it (a leading picture that the decoder's start
    // skipped): from the point that gives it.
    rewind(s, rewindPoint(s, index));
    pic = decodeTo(s, index);
  }
  return pic;
}

int firstInDisplayOrder(FetchState& s)
{
  while (s.displayOrder.empty() || !periodHeadSettled(s, identity(s, s.displayOrder.front()).period))
  {
    if (!decodeNew(s) && !s.fileExhausted)
    {
      return -1;
    }
    if (s.displayOrder.empty() && s.fileExhausted)
    {
      return -1;
    }
  }
  return s.displayOrder.front();
}

int displayPosition(const FetchState& s, int index)
{
  const auto at = std::lower_bound(s.displayOrder.begin(), s.displayOrder.end(), identity(s, index),
                                   [&](int k, const PicIdentity& v) { return identity(s, k) < v; });
  return int(at - s.displayOrder.begin());
}

int nextInDisplayOrder(FetchState& s, int index)
{
  const PicIdentity cur = identity(s, index);
  while (true)
  {
    const int direct = find(s, { cur.period, cur.poc + 1 });
    if (direct >= 0)
    {
      return direct;
    }
    if (periodClosed(s, cur.period))
    {
      const size_t pos = size_t(displayPosition(s, index)) + 1;
      if (pos < s.displayOrder.size())
      {
        const int succ = s.displayOrder[pos];
        if (identity(s, succ).period == cur.period || periodHeadSettled(s, identity(s, succ).period))
        {
          return succ;
        }
      }
      else if (s.fileExhausted)
      {
        return -1;
      }
    }
    if (!decodeNew(s) && !s.fileExhausted)
    {
      return -1;
    }
  }
}

int prevInDisplayOrder(FetchState& s, int index)
{
  const PicIdentity cur = identity(s, index);
  while (true)
  {
    const int direct = find(s, { cur.period, cur.poc - 1 });
    if (direct >= 0)
    {
      return direct;
    }
    const bool sure = cur.poc - 1 < periodStart(s, cur.period).id.poc ? periodHeadSettled(s, cur.period)
                                                                   : periodClosed(s, cur.period);
    if (sure)
    {
      const int pos = displayPosition(s, index);
      return pos > 0 ? s.displayOrder[size_t(pos - 1)] : -1;
    }
    if (!decodeNew(s) && !s.fileExhausted)
    {
      return -1;
    }
  }
}

// Step by step as Next goes, so that each position is settled: a picture
// decoded later can still sort before one already listed.
int atDisplayPosition(FetchState& s, int pos)
{
  int index = pos >= 0 ? firstInDisplayOrder(s) : -1;
  for (int at = 0; at < pos && index >= 0; at++)
  {
    index = nextInDisplayOrder(s, index);
  }
  return index;
}

std::exception_ptr takeFailure(FetchState& s)
{
  std::exception_ptr failure = s.failure;
  s.failure                  = nullptr;
  return failure;
}

int displayOrderIndex(FetchState& s, int current, int value, DisplayPlace place)
{
  const bool known = current >= 0 && current < int(s.records.size());
  switch (place)
  {
  case DisplayPlace::AFTER_CURRENT: return known ? nextInDisplayOrder(s, current) : firstInDisplayOrder(s);
  case DisplayPlace::BEFORE_CURRENT: return known ? prevInDisplayOrder(s, current) : -1;
  case DisplayPlace::POSITION: return atDisplayPosition(s, value);
  case DisplayPlace::POC: break;
  }
  return decodingIndexOfPoc(s, known ? identity(s, current).period : 0, value);
}

int decodingIndexOfPoc(FetchState& s, int period, int poc)
{
  if (poc == -1)
  {
    return int(s.records.size());
  }
  while (true)
  {
    const int index = find(s, { period, poc });
    if (index >= 0)
    {
      return index;
    }
    if (periodClosed(s, period) || !decodeNew(s))
    {
      return -1;
    }
  }
}

void markShown(FetchState& s, const Picture* pic)
{
  s.shown = pic;
  if (pic != nullptr && pic->decodingOrderIndex >= 0 && pic->decodingOrderIndex < int(s.records.size()))
  {
    s.records[size_t(pic->decodingOrderIndex)].lastUse = ++s.clock;
  }
}

uint64_t heldPictureBytes(const FetchState& s)
{
  uint64_t bytes = 0;
  for (const auto& held: s.held)
  {
    bytes += pictureBytes(*held.second);
  }
  return bytes;
}

void returnReleasedPictureMemory()
{
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

uint64_t sampleChecksum(const Picture& pic)
{
  uint64_t sum = 14695981039346656037ull;
  for (int c = 0; c < int(getNumberValidComponents(pic.chromaFormat)); c++)
  {
    const CPelBuf plane = pic.getRecoBuf(ComponentID(c));
    for (int y = 0; y < int(plane.height); y++)
    {
      const Pel* row = plane.bufAt(0, y);
      for (int x = 0; x < int(plane.width); x++)
      {
        sum = (sum ^ uint16_t(row[x])) * 1099511628211ull;
      }
    }
  }
  return sum;
}
