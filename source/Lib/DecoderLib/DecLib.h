#pragma once
// The decoder object: takes one NAL unit at a time, stores parameter sets,
// queues and parses SEI messages, applies the random-access rules, activates
// the parameter sets of each picture and decodes its slices into pictures of
// its picture list, which it owns. The caller finishes each picture.

#include "BinDecoder.h"
#include "CABACReader.h"
#include "DecSlice.h"
#include "DecTools.h"
#include "HLSyntaxReader.h"
#include "NALread.h"
#include "SEIread.h"

#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"

#include <climits>
#include <list>
#include <map>
#include <ostream>
#include <utility>

class DecLib
{
public:
  DecLib();
  virtual ~DecLib();
  DecLib(const DecLib&)            = delete;
  DecLib& operator=(const DecLib&) = delete;

  void create();
  void init();
  void destroy();

  // True only when the unit is a slice that begins a new picture while
  // another is in progress; nothing of it has been decoded then, and the
  // caller finishes the open picture and hands the same unit in again.
  bool decode(InputNALUnit& nalu, int& skipFrame, int& lastPocDisplayed);
  // For a scan of the stream ahead of decoding, with a decoder of its own:
  // takes the unit as decode() does up to the decision whether a slice
  // begins a picture (parameter sets stored, slice headers read, the
  // random-access rules applied, the brick count of a picture's layout
  // recorded in its PPS) and decodes nothing. True when the unit is a
  // slice that begins a picture.
  bool scanUnit(InputNALUnit& nalu);
  // True when a slice unit of this type begins a coded video sequence: an
  // IDR slice, or a CRA slice at the stream's start or after an end of
  // sequence. No picture before it is a reference of the new sequence, whose
  // POCs may repeat earlier ones: the caller empties the picture list of the
  // earlier pictures before the unit is decoded.
  bool beginsSequence(NalUnitType type) const;
  // The brick count each stored PPS holds, by PPS id: its tile count until a
  // picture uses it, then the bricks of that picture's layout; slice
  // addresses are read against it. A decoder started at a random-access
  // point with only the parameter sets before it is given the counts that a
  // decoder which came through the pictures before held there, so that it
  // reads the slice headers alike.
  std::map<int, int> ppsBrickCounts() const;
  void setPpsBrickCounts(const std::map<int, int>& counts);

  // Undoes the luma mapping and runs the in-loop filters over the current picture.
  void executeLoopFilters();
  // The adaptive loop filter's tables in force, copied into the current picture for display.
  void copyALFParams();
  void finishPicture(int& poc, PicList*& rpcListPic, MsgLevel msgl);
  void checkNoOutputPriorPics(PicList* rpcListPic);
  // Destroys every listed picture and empties the list.
  void deletePicBuffer();

  ParameterSetManager& getParameterSetManager() { return m_psManager; }

  // Read and written directly by the decoder application and the window.
  int      m_decodeLayerId   = 0;
  int      m_hashCheckMode   = 0;
  uint32_t m_hashErrorCount  = 0;
  uint32_t m_finishedPicCount = 0;   // pictures finished
  uint32_t m_hashCheckCount   = 0;   // of them, pictures checked against a hash message
  std::ostream* m_seiDumpStream = nullptr;
  bool     m_atPictureStart  = true;
  bool     m_atSequenceStart = true;
  bool     m_noOutputPriorPics = false;
  // Every picture keeps what the analyzer displays of it: prediction and
  // residual planes, units and coefficients. A decode that displays nothing
  // (the console decoder) has the stages for one CTU at a time and hands a
  // finished picture's units on; later pictures read only its samples,
  // motion field and slices.
  bool     m_keepDisplayData = true;
  Picture* m_currentPic      = nullptr;
  PicList  m_picList;
  int      m_stopPoc         = -1;
  int      m_stopCtu         = -1;

protected:
  bool xDecodeSlice(InputNALUnit& nalu, int& skipFrame, int lastPocDisplayed);
  void xActivateParameterSets();
  Picture* xGetNewPicBuffer(const SPS& sps);
  void xCreateLostPicture(int lostPoc);
  void xParsePrefixSEImessages();

private:
  enum class SliceStart
  {
    SKIPPED,          // passed over by the random-access rules
    CLOSES_PICTURE,   // begins a picture while one is open: nothing of it read further
    TAKEN,            // belongs to the current picture, or begins it
  };
  // Reads the slice header into the pilot slice (taking over the header
  // state of previous, the picture's slice before, unless it is none) and
  // applies the random-access and picture-start rules.
  SliceStart xStartSlice(InputNALUnit& nalu, Slice* previous, int& skipFrame);
  bool xScanSlice(InputNALUnit& nalu);
  void xEndSequence();
  // The pilot slice's PPS and SPS, checked, the PPS with the values derived for its picture format.
  std::pair<SPS*, PPS*> xPictureParameterSets();
  void xStoreParameterSet(InputNALUnit& nalu);
  void xDropPrefixSeis();
  void xApplyIrapFlags();
  bool xSkipSlice(int& skipFrame);
  void xSubstituteMissingReferences();
  void xActivateFirstSlice();
  void xActivateLaterSlice();
  void xBindSliceToPicture();
  void xActivateAlfApss();
  void xSetFieldCoding();
  void xCheckWeightedPrediction() const;
  void xSetSliceCtuRange();
  void xDeriveSymmetricMvdPair();
  static void xCheckCodingLimits(const SPS& sps, const PPS& pps);

  NalUnitType m_irapNalType         = NAL_UNIT_INVALID;
  int         m_craPoc              = 0;
  int         m_randomAccessPoc     = INT_MAX;
  int         m_rasPoc              = INT_MAX;
  ParameterSetManager m_psManager;
  Slice*      m_pilotSlice          = nullptr;
  Slice*      m_scanSlice           = nullptr;   // a scan's previous slice
  std::list<SEI*> m_pendingSeis;
  DecTools    m_tools;
  DecSlice    m_cSliceDecoder;
  HLSyntaxReader m_hlsReader;
  TBinDecoder<BinProbModel_Std> m_binDecoder;
  CABACReader m_cabacReader{ m_binDecoder };
  SEIReader   m_seiReader;
  uint32_t    m_sliceIndex          = 0;
  int         m_lastSlicePoc        = INT_MAX;
  int         m_lastTid0Poc         = 0;
  bool        m_lastSliceSkipped    = false;
  int         m_lastSkippedPoc      = 0;
  bool        m_atBitstreamStart    = true;
  bool        m_pictureBeginsSequence = false;   // the picture being decoded begins a coded video sequence
  int         m_noOutputPriorPicsPoc = -1;
  bool        m_lastCraNoRaslOutput = false;
  bool        m_raWarningShown      = false;
  std::list<InputNALUnit*> m_prefixSeiUnits;
};
