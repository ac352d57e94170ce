#pragma once
// One decoded picture with everything the decoder and the viewer keep about
// it: its sample buffers (reconstruction, prediction and residual for the
// block inspection), its coding structure, slices, SEI messages and brick
// map, the per-CTU in-loop filter parameters and, for display, copies of
// the ALF coefficients in force when it was filtered.

#include "AlfParams.h"
#include "BrickMap.h"
#include "Buffer.h"
#include "CodingStructure.h"
#include "Hash.h"
#include "ParameterSets.h"
#include "SAOParams.h"
#include "SEI.h"

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

class Slice;

// The luma rectangle of the brick holding the CTU being decoded, clipped to
// the picture; the motion-constrained tile-set checks read it.
struct MCTSInfo
{
  Area tileArea;

  void init(CodingStructure* cs, int ctuAddr);
  // The tile shrunk by the interpolation margins (3 before, 4 after), and the tile itself.
  Area getTileAreaSubPelRestricted(const PredictionUnit& pu) const;
  Area getTileAreaIntPelRestricted(const PredictionUnit& pu) const { return tileArea; }
};

static const int ALF_FIXED_FILTER_SETS   = 16;
static const int ALF_LUMA_SET_SIZE       = MAX_NUM_ALF_CLASSES * MAX_NUM_ALF_LUMA_COEFF;   // 25 classes of 13

class Picture : public UnitArea
{
public:
  Picture();
  ~Picture();
  Picture(const Picture&)            = delete;
  Picture& operator=(const Picture&) = delete;

  void create(const ChromaFormat& chromaFormat, const Size& size, unsigned maxCUSize, unsigned margin, bool decoding);
  // The prediction and residual planes, all zero unless clearPlanes is
  // false: the decoder then zeroes what its units leave unwritten
  // (CodingStructure::clearUnwrittenStages). A decode that shows them
  // nowhere asks for none (shown false): the coding structure then has
  // planes of one CTU (CodingStructure::createCtuStages).
  void createTempBuffers(unsigned maxCUSize, bool clearPlanes = true, bool shown = true);
  void destroyTempBuffers();
  void destroy();
  // Prepares the picture for decoding with the active parameter sets; the
  // coding structure and the slices share ownership of the sets. With
  // motionPerCtu the motion field is cleared CTU by CTU as the slice
  // decoder reaches them (CodingStructure::clearMotionPerCtu), else at once.
  void finalInit(const std::shared_ptr<const SPS>& sps, const std::shared_ptr<const PPS>& pps,
                 const std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& alfApss,
                 const std::shared_ptr<APS>& lmcsAps, bool motionPerCtu = false);

  PelBuf       getBuf(const CompArea& blk, const PictureType& type);
  CPelBuf      getBuf(const CompArea& blk, const PictureType& type) const;
  PelUnitBuf   getBuf(const UnitArea& unit, const PictureType& type);
  CPelUnitBuf  getBuf(const UnitArea& unit, const PictureType& type) const;
  PelBuf       getBuf(const ComponentID compID, const PictureType& type);
  CPelBuf      getBuf(const ComponentID compID, const PictureType& type) const;

  PelBuf       getOrigBuf(const CompArea& blk) { return getBuf(blk, PIC_ORIGINAL); }
  CPelBuf      getOrigBuf(const CompArea& blk) const { return getBuf(blk, PIC_ORIGINAL); }
  PelUnitBuf   getOrigBuf(const UnitArea& unit) { return getBuf(unit, PIC_ORIGINAL); }
  CPelUnitBuf  getOrigBuf(const UnitArea& unit) const { return getBuf(unit, PIC_ORIGINAL); }
  PelBuf       getOrigBuf(const ComponentID compID) { return getBuf(compID, PIC_ORIGINAL); }
  CPelBuf      getOrigBuf(const ComponentID compID) const { return getBuf(compID, PIC_ORIGINAL); }
  PelUnitBuf   getOrigBuf() { return buffers[PIC_ORIGINAL]; }
  CPelUnitBuf  getOrigBuf() const { return buffers[PIC_ORIGINAL]; }
  PelBuf       getTrueOrigBuf(const CompArea& blk) { return getBuf(blk, PIC_TRUE_ORIGINAL); }
  CPelBuf      getTrueOrigBuf(const CompArea& blk) const { return getBuf(blk, PIC_TRUE_ORIGINAL); }
  PelUnitBuf   getTrueOrigBuf() { return buffers[PIC_TRUE_ORIGINAL]; }
  CPelUnitBuf  getTrueOrigBuf() const { return buffers[PIC_TRUE_ORIGINAL]; }
  PelBuf       getPredBuf(const CompArea& blk) { return getBuf(blk, PIC_PREDICTION); }
  CPelBuf      getPredBuf(const CompArea& blk) const { return getBuf(blk, PIC_PREDICTION); }
  PelUnitBuf   getPredBuf(const UnitArea& unit) { return getBuf(unit, PIC_PREDICTION); }
  CPelUnitBuf  getPredBuf(const UnitArea& unit) const { return getBuf(unit, PIC_PREDICTION); }
  PelBuf       getResiBuf(const CompArea& blk) { return getBuf(blk, PIC_RESIDUAL); }
  CPelBuf      getResiBuf(const CompArea& blk) const { return getBuf(blk, PIC_RESIDUAL); }
  PelUnitBuf   getResiBuf(const UnitArea& unit) { return getBuf(unit, PIC_RESIDUAL); }
  CPelUnitBuf  getResiBuf(const UnitArea& unit) const { return getBuf(unit, PIC_RESIDUAL); }
  PelBuf       getRecoBuf(const ComponentID compID, bool wrap = false) { return getBuf(compID, xRecoType(wrap)); }
  CPelBuf      getRecoBuf(const ComponentID compID, bool wrap = false) const { return getBuf(compID, xRecoType(wrap)); }
  PelBuf       getRecoBuf(const CompArea& blk, bool wrap = false) { return getBuf(blk, xRecoType(wrap)); }
  CPelBuf      getRecoBuf(const CompArea& blk, bool wrap = false) const { return getBuf(blk, xRecoType(wrap)); }
  PelUnitBuf   getRecoBuf(const UnitArea& unit, bool wrap = false) { return getBuf(unit, xRecoType(wrap)); }
  CPelUnitBuf  getRecoBuf(const UnitArea& unit, bool wrap = false) const { return getBuf(unit, xRecoType(wrap)); }
  PelUnitBuf   getRecoBuf(bool wrap = false) { return buffers[xRecoType(wrap)]; }
  CPelUnitBuf  getRecoBuf(bool wrap = false) const { return buffers[xRecoType(wrap)]; }

  // Start of the allocation of a plane, margin included.
  const Pel* getOrigin(const PictureType& type, const ComponentID compID) const;

  void   allocateNewSlice();
  Slice* swapSliceObject(Slice* slice, unsigned i);
  void   clearSliceBuffer();

  void extendPicBorder();

  void copyFixedCoeffLuma(const short* src, int i);
  void copyDefaultClippLuma(const short* src);
  void copyApsAlfLuma(const short* coeff, const short* clip, int i);
  void copyAlfParamChroma(const short* coeff, const short* clip, int i);

  // Fills the block-hash table from the original samples.
  void addPictureToHashMapForInter();

  void createSpliceIdx(int nums);
  bool getSpliceFull() const;

  uint32_t margin           = 0;
  bool     borderExtended   = false;
  bool     isReferenced     = false;
  bool     isReconstructed  = false;
  bool     isNeededForOutput = false;
  bool     isLongTerm       = false;
  bool     isTopField       = false;
  bool     isField          = false;
  int      poc              = 0;
  int      decodingOrderIndex = 0;   // position in the main window's decoding-order list
  PictureHashCheck hashCheck;         // the decoder's check against the hash message, when it checks

  // Display copies of the ALF tables: a luma set is 25 classes of 13.
  int16_t alfFixedCoeffLuma[ALF_FIXED_FILTER_SETS][ALF_LUMA_SET_SIZE];                     // [fixed set][class * 13 + tap]
  int16_t alfDefaultClipLuma[ALF_LUMA_SET_SIZE];                                           // [class * 13 + tap]
  int16_t alfApsCoeffLuma[MAX_NUM_APS_IDS][ALF_LUMA_SET_SIZE];                             // [luma APS entry][class * 13 + tap]
  int16_t alfApsClipLuma[MAX_NUM_APS_IDS][ALF_LUMA_SET_SIZE];                              // [luma APS entry][class * 13 + tap]
  int16_t alfCoeffChroma[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF];       // [alternative][tap]
  int16_t alfClipChroma[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF];        // [alternative][tap]

  uint32_t temporalLayer = ~0u;
  int*     spliceIdx     = nullptr;
  int      ctuCount      = 0;

  PelStorage buffers[NUM_PIC_TYPES];   // [PictureType]
  TComHash   blockHashTable;

  CodingStructure*   cs       = nullptr;
  std::deque<Slice*> slices;
  std::list<SEI*>    seiMessages;
  BrickMap*          brickMap = nullptr;
  MCTSInfo           mctsInfo;

  std::vector<SAOBlkParam> saoParams[2];        // [0] per CTU in raster order; [1] the re-decoding copy
  bool                     saoResolved = false;  // saoParams[0] holds applied values; cleared for every picture
  std::vector<uint8_t>     alfCtuOnFlags[MAX_NUM_COMPONENT];    // [component][CTU]
  std::vector<int16_t>     alfCtuFilterSet;                     // [CTU] below 16 fixed set, else APS entry + 16
  std::vector<uint8_t>     alfCtuChromaAlt[MAX_NUM_COMPONENT];  // [component][CTU]

private:
  static PictureType xRecoType(bool wrap) { return wrap ? PIC_RECON_WRAP : PIC_RECONSTRUCTION; }
  void               xBindSlice(Slice& slice) const;
  void               xExtendPlane(const PelBuf& plane, uint32_t mx, uint32_t my) const;

  unsigned m_ctuSize = 0;   // size unit of the reconstruction planes
};
