#pragma once
// The opened bitstream's decoding state and the fetch of its pictures: the
// random-access pre-scan, decoding on demand in display or decoding order,
// a memory budget for the decoded pictures and re-decoding from a
// random-access point of a picture that was released.
//
// Pictures are identified by their period and POC: a period begins at every
// picture that restarts the POC count (an IDR picture, the first picture of
// the file, the first random-access picture after an end of sequence), so
// POCs repeat across periods and leading pictures have POCs below their
// period's first picture. Each identity gets a decoding index (the order in
// which the pictures were first finished), which also tags the decoder's
// picture (Picture::decodingOrderIndex) and the picture-list entry.
//
// A unit that fails while decoding does not stop the fetch. The picture it
// was adding to is dropped whole (never finished, filtered or given an
// identity); an open picture that it left untouched is finished first.
// Every picture the fetch does not hold goes with the decoder, and a new decoder takes up at the next
// random-access point after the unit, with the parameter sets before that
// point, exactly as when decoding again from there; its pictures begin a new
// period. The first failure of each unit is kept for the caller to report
// once (takeFailure). A picture finished under an identity already given to
// another picture, or decoded again with other samples than the first time,
// gets no identity and is never shown.
//
// Everything here is a plain function of the state, so the fetch does not
// depend on the window; other failures raise exceptions for the caller.

#include "PicListEntry.h"

#include "CommonLib/NAL.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DecApp;
class InputByteStream;
class Picture;

struct PicIdentity
{
  int period = 0;
  int poc    = 0;

  bool operator<(const PicIdentity& o) const { return period != o.period ? period < o.period : poc < o.poc; }
  bool operator==(const PicIdentity& o) const { return period == o.period && poc == o.poc; }
};

// A random-access point: an IDR or CRA slice unit of the file. What the
// decoding learns about its picture decides whether decoding may restart there.
struct RAPoint
{
  std::streampos streamPos;               // of its unit
  int            ordinal       = 0;
  int            decodingIndex = -1;      // of its picture, once decoded
  int            period        = -1;
  bool           startsPeriod  = false;
  bool           exact         = false;   // a new decoder can start here and gives the pictures their POCs
  bool           leadingKnown  = false;   // its leading pictures have all been decoded
  // The brick count each stored PPS holds here (by PPS id) when decoding
  // comes from the file's start: a decoder started here is given them.
  std::map<int, int> ppsBrickCounts;
};

// What the fetch keeps of every picture it has finished, by decoding index.
struct PicRecord
{
  PicIdentity id;
  NalUnitType type      = NAL_UNIT_INVALID;
  int         raIndex   = -1;   // the random-access point last decoded before it (or itself)
  uint64_t    lastUse   = 0;    // clock of its last finishing or showing
  uint64_t    checksum  = 0;    // of its samples when first finished
};

// The default memory budget of the decoded pictures.
constexpr uint64_t DEFAULT_PICTURE_BUDGET = uint64_t(1) << 30;

struct FetchState
{
  FetchState();
  ~FetchState();

  std::string                      path;
  std::unique_ptr<DecApp>          decApp;
  std::unique_ptr<std::ifstream>   file;
  std::unique_ptr<InputByteStream> byteStream;

  // From the pre-scan.
  std::vector<RAPoint>        raPoints;
  std::map<std::streamoff, int> raByPos;
  std::vector<std::streampos> paramSetPos;   // parameter-set units, in file order
  // One per picture the decoder will make, as the pre-scan counts them;
  // once the file has been decoded to its end, one per picture it made.
  // Entry k shows decoding index k.
  std::vector<PicListEntry>   entries;

  // Every picture finished so far.
  std::vector<PicRecord>          records;        // by decoding index
  std::map<PicIdentity, int>      byIdentity;     // decoding index of an identity
  std::vector<int>                displayOrder;   // decoding indices sorted by identity
  bool                            fileExhausted = false;   // the file was decoded to its end

  // Failures and unreadable data.
  std::set<std::streamoff> failedUnits;        // positions of the units that failed
  std::exception_ptr       failure;            // the first new failure, not yet reported
  std::streamoff           furthestUnit = -1;  // position of the furthest unit read
  uint32_t                 emptyUnits   = 0;   // empty units met up to there

  // The running decode.
  int  runPeriod         = -1;
  bool nextStartsPeriod  = true;
  int  runLastIndex      = -1;   // decoding index of the last picture finished by this decoder
  int  pendingRa         = -1;   // random-access point of the picture being decoded
  int  lastRa            = -1;   // random-access point of the last random-access picture decoded
  bool eosFinished       = false;
  bool runEnded          = false;   // this decoder has read the file to its end

  // The finished pictures still held, by decoding index: in the decoder's
  // list, or retired from it at the start of a coded video sequence (owned
  // here, since their POCs must not meet the new period's in the decoder).
  std::map<int, Picture*> held;
  std::vector<Picture*>   retired;

  // Memory.
  uint64_t       budget   = DEFAULT_PICTURE_BUDGET;
  uint64_t       clock    = 0;
  const Picture* shown    = nullptr;   // never released while shown
  // Called before the pictures of a decoder go, so that no view keeps one.
  std::function<void()> releaseViews;
  // Called with each picture finished under its identity (first or again),
  // its decoding index set: fills its picture-list entry.
  std::function<void(Picture&)> fillPictureEntry;
};

// Tears down what a previous file left and opens path with a new decoder;
// throws when the file cannot be read.
void openBitstream(FetchState& s, const std::string& path);
// Lists the random-access points, the parameter-set units and one entry per
// picture that the decoder will begin, then rewinds the file.
void preScan(FetchState& s);
// Releases the decoder, the file and every list.
void closeBitstream(FetchState& s);

// The picture of a decoding index, fetched from the held pictures, by
// decoding on (as far as the index) or by re-decoding from a random-access
// point; index equal to the number of known pictures asks for the next new
// one. Null when there is no such picture.
Picture* fetchByDecodingIndex(FetchState& s, int index);

// How a display-order fetch names its picture: by POC in the period of the
// current picture (-1: the next picture decoded anew), as the picture after
// or before the current one, or by display position.
enum class DisplayPlace
{
  POC,
  AFTER_CURRENT,
  BEFORE_CURRENT,
  POSITION,
};
// The decoding index of the picture that place names with the value (a POC
// or a display position), seen from the current picture (its decoding
// index, -1 for none); -1 when there is none.
int displayOrderIndex(FetchState& s, int current, int value, DisplayPlace place);

// Display order over the identities: the decoding index of the first
// picture, of the one after or before the given decoding index; -1 when
// there is none. They decode on as far as needed to be sure.
int firstInDisplayOrder(FetchState& s);
int nextInDisplayOrder(FetchState& s, int index);
int prevInDisplayOrder(FetchState& s, int index);
// The decoding index at display position pos, decoding on until no later
// picture can sort before it; -1 when the file has fewer pictures.
int atDisplayPosition(FetchState& s, int pos);
// The decoding index of the picture with the POC in the period, decoding on
// until it is known or the period can hold no more pictures; -1 when it has
// none. POC -1 asks for the next picture decoded anew (the index one past
// the known ones).
int decodingIndexOfPoc(FetchState& s, int period, int poc);
// The display position of a decoding index.
int displayPosition(const FetchState& s, int index);

// The first failure of a unit met since the last call, once; null if none.
std::exception_ptr takeFailure(FetchState& s);

// Lets the memory of released pictures go back to the system: their planes
// are allocated apart from the heap (the C library would otherwise raise its
// threshold for that after the first release and keep them in the heap).
// Called once at start.
void returnReleasedPictureMemory();

// Fills entry index of the picture list from the finished picture: its
// decoding index, POC, reference POCs and thumbnail. An index beyond the
// entries adds entries up to it.
void fillEntry(FetchState& s, const Picture& pic, int index);

// Marks the picture as shown (it stays held and is the last to be released).
void markShown(FetchState& s, const Picture* pic);
// Bytes held by the decoder's finished pictures.
uint64_t heldPictureBytes(const FetchState& s);
// A 64-bit FNV-1a hash of the reconstructed samples: enough to tell two
// decodings of a picture apart.
uint64_t sampleChecksum(const Picture& pic);
