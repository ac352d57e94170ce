#include "PictureFetch.h"

#include "PictureImage.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"
#include "DecoderLib/AnnexBread.h"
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

// The reader looks three bytes ahead (the next start code), so a unit
// starts three bytes before the position taken before it was read.
void seekUnit(FetchState& s, std::streampos pos)
{
  s.file->clear();
  s.file->seekg(pos == std::streampos(0) ? pos : pos - std::streamoff(3));
  s.byteStream->reset();
}

bool readUnit(FetchState& s, InputNALUnit& nalu)
{
  AnnexBStats stats;
  byteStreamNALUnit(*s.byteStream, nalu.getBitstream().getFifo(), stats);
  if (nalu.getBitstream().getFifo().empty())
  {
    return false;
  }
  read(nalu);
  return true;
}

// The random-access point of the unit read from pos: a unit read again
// after a seek was read from three bytes earlier, its start code included.
int randomAccessAt(const FetchState& s, std::streampos pos)
{
  for (const std::streamoff at: { std::streamoff(pos), std::streamoff(pos) + 3 })
  {
    const auto ra = s.raByPos.find(at);
    if (ra != s.raByPos.end())
    {
      return ra->second;
    }
  }
  return -1;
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

void releasePicture(FetchState& s, Picture* pic)
{
  // Finished pictures may still name it as a reference; nothing reads those
  // entries once a picture is decoded, but none may dangle.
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
  decoder(s).m_picList.remove(pic);
  s.retired.erase(std::remove(s.retired.begin(), s.retired.end(), pic), s.retired.end());
  s.held.erase(pic->decodingOrderIndex);
  destroyPicture(pic);
}

// At an IDR picture the decoder's list is emptied, as the console decoder
// does; the finished pictures stay held outside it.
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
      destroyPicture(pic);
    }
  }
  list.clear();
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
  s.decApp->xFlushOutput(&decoder(s).m_picList);
  decoder(s).deletePicBuffer();
  s.decApp->xDestroyDecLib();
  s.decApp.reset();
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

}   // namespace

void fillEntry(FetchState& s, const Picture& pic, int index)
{
  if (index >= int(s.entries.size()))
  {
    return;   // more pictures than slice units: nothing to draw them in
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
  fillEntry(s, pic, index);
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
  const bool isNew = s.byIdentity.count(id) == 0;
  const int  index = isNew ? addRecord(s, pic, id, type) : s.byIdentity[id];
  if (s.pendingRa >= 0)
  {
    noteRandomAccess(s, pic, index, starts);
  }
  if (isNew)
  {
    s.records[size_t(index)].raIndex = s.lastRa;
  }
  pic.decodingOrderIndex           = index;
  s.held[index]                    = &pic;
  s.runLastIndex                   = index;
  s.records[size_t(index)].lastUse = ++s.clock;
  enforceBudget(s, &pic);
}

// Reads and decodes units until one more picture is finished; false once
// this decoder has read the file to its end.
bool decodeOnePicture(FetchState& s)
{
  DecLib& dec = decoder(s);
  while (!s.runEnded)
  {
    if (streamEnded(s))
    {
      s.runEnded      = true;
      s.fileExhausted = true;
      return false;
    }
    const std::streampos pos = s.file->tellg();
    InputNALUnit         nalu;
    bool                 newPicture = false;
    if (!readUnit(s, nalu))
    {
      msg(ERROR, "Warning: Attempt to decode an empty NAL unit\n");
    }
    else if (s.decApp->isNaluDecoded(&nalu))
    {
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
        s.eosFinished = type == NAL_UNIT_EOS;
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
    if (newPicture && isIdr(type))
    {
      retireDecodedPictures(s);
    }
    if (type == NAL_UNIT_EOS)
    {
      dec.m_atPictureStart = false;
      s.nextStartsPeriod   = true;
    }
    keepFinishedPictures(s);
    if (finished)
    {
      return true;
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
    if (readUnit(s, nalu) && s.decApp->isNaluDecoded(&nalu))
    {
      decoder(s).decode(nalu, s.decApp->m_skipFrames, s.decApp->m_lastDisplayedPOC);
    }
  }
  seekUnit(s, start);
  if (ra >= 0)
  {
    const RAPoint& point = s.raPoints[size_t(ra)];
    s.runPeriod          = point.period - (point.startsPeriod ? 1 : 0);
    s.nextStartsPeriod   = point.startsPeriod;
  }
}

// Decodes on until the picture of the index is finished; null once this
// decoder has passed it or read the file to its end.
Picture* decodeTo(FetchState& s, int index)
{
  while (decodeOnePicture(s))
  {
    if (s.runLastIndex >= index)
    {
      return s.runLastIndex == index ? decoder(s).m_currentPic : nullptr;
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
  while (s.file->good())
  {
    const std::streampos pos = s.file->tellg();
    InputNALUnit         nalu;
    if (!readUnit(s, nalu))
    {
      std::cerr << "Warning: Attempt to decode an empty NAL unit(MakeRAPointList)\n";
      continue;
    }
    const NalUnitType type = nalu.m_nalUnitType;
    if (isRandomAccess(type))
    {
      s.raByPos[std::streamoff(pos)] = int(s.raPoints.size());
      RAPoint point;
      point.streamPos = pos;
      point.ordinal   = int(s.raPoints.size());
      s.raPoints.push_back(point);
    }
    if (isCodedSlice(type))
    {
      s.entries.emplace_back();
      s.entries.back().ordinal = int(s.entries.size()) - 1;
    }
    if (isParameterSet(type))
    {
      s.paramSetPos.push_back(pos);
    }
  }
  seekUnit(s, 0);
}

Picture* fetchByDecodingIndex(FetchState& s, int index)
{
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

int atDisplayPosition(FetchState& s, int pos)
{
  while (pos >= int(s.displayOrder.size()) && !s.fileExhausted)
  {
    if (!decodeNew(s) && !s.fileExhausted)
    {
      return -1;
    }
  }
  return pos < int(s.displayOrder.size()) ? s.displayOrder[size_t(pos)] : -1;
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
