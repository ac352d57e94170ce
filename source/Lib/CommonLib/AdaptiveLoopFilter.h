#pragma once
// Adaptive loop filter of a decoded picture: classification of 4x4 luma
// blocks, the 7x7 (luma) and 5x5 (chroma) diamond filters with clipping,
// reconstruction of the filters from the slice's APSs and the fixed sets,
// and the picture walk with the per-CTU filter choice and the virtual
// boundaries. The three kernels are reached only through pointers, so that
// vector versions can replace the scalar ones slot for slot.

#include "AlfFilterShape.h"
#include "AlfParams.h"
#include "AlfTables.h"
#include "Buffer.h"
#include "VectorKernels.h"

#include <cstdint>
#include <vector>

class CodingStructure;
class PPS;
class Picture;

struct AlfClassifier
{
  uint8_t classIndex     = 0;   // 0..24; 255 with transpose 255 marks a PCM block
  uint8_t transposeIndex = 0;   // 0..3
};

static const uint8_t ALF_PCM_CLASS        = 255;
static const int     ALF_LUMA_SET_ENTRIES = MAX_NUM_ALF_CLASSES * MAX_NUM_ALF_LUMA_COEFF;
static const int     ALF_NUM_CLIP_VALUES  = 4;
static const int     ALF_NUM_APS_LUMA     = 8;    // luma APS entries a slice can name
static const int     ALF_GRADIENT_SIDE    = 37;   // a 32x32 piece plus the Laplacian reach
static const int     ALF_NUM_DIRECTIONS   = 4;    // horizontal, vertical, two diagonals

typedef void (*AlfClassificationKernel)(AlfClassifier** classMap, int*** gradients, const CPelBuf& src,
                                        const Area& blkDst, const Area& blk, int shift, int vbPeriod, int vbPos);
typedef void (*AlfFilterKernel)(AlfClassifier** classMap, const PelUnitBuf& dst, const CPelUnitBuf& src,
                                const Area& blkDst, const Area& blk, ComponentID comp, const short* coeffSet,
                                const short* clipSet, const ClpRng& clpRng, CodingStructure& cs, int vbPeriod,
                                int vbPos);

class AdaptiveLoopFilter
{
public:
  // Kernel slots, scalar until a vector installer replaces them.
  AlfClassificationKernel m_deriveClassificationKernel;
  AlfFilterKernel         m_filter5x5Kernel;
  AlfFilterKernel         m_filter7x7Kernel;

  AdaptiveLoopFilter();
  virtual ~AdaptiveLoopFilter();
  AdaptiveLoopFilter(const AdaptiveLoopFilter&)            = delete;
  AdaptiveLoopFilter& operator=(const AdaptiveLoopFilter&) = delete;

  // inputBitDepth: luma, then chroma. Buffers made for another picture
  // size, CTU size, chroma format or luma bit depth are made again.
  void create(int picWidth, int picHeight, ChromaFormat format, int maxCUWidth, int maxCUHeight, int maxCUDepth,
              const int* inputBitDepth);
  void destroy();

  void ALFProcess(CodingStructure& cs);
  void reconstructCoeffAPSs(CodingStructure& cs, bool luma, bool chroma, bool isRdo);
  void reconstructCoeff(AlfParam& param, ChannelType channel, bool isRdo, bool isRedo);
  // The tables in force, for display with the picture.
  void copyAlfParams(Picture& pic) const;

  void deriveClassification(AlfClassifier** classMap, const CPelBuf& src, const Area& blkDst, const Area& blk);
  void resetPCMBlkClassInfo(CodingStructure& cs, AlfClassifier** classMap, const CPelBuf& src, const Area& blk);
  static bool isCrossedByVirtualBoundaries(int x, int y, int width, int height, bool& clipTop, bool& clipBottom,
                                           bool& clipLeft, bool& clipRight, int& numHor, int& numVer, int* horPos,
                                           int* verPos, const PPS* pps);

  // Scalar kernels.
  static void deriveClassificationBlk(AlfClassifier** classMap, int*** gradients, const CPelBuf& src,
                                      const Area& blkDst, const Area& blk, int shift, int vbPeriod, int vbPos);
  template<AlfFilterType T>
  static void filterBlk(AlfClassifier** classMap, const PelUnitBuf& dst, const CPelUnitBuf& src, const Area& blkDst,
                        const Area& blk, ComponentID comp, const short* coeffSet, const short* clipSet,
                        const ClpRng& clpRng, CodingStructure& cs, int vbPeriod, int vbPos);

  // Class and transposition of one 4x4 block from its four Laplacian sums
  // (horizontal, vertical, two diagonals); blocks next to a virtual
  // boundary sum fewer rows and weigh them more.
  static AlfClassifier classifyBlock(int sumH, int sumV, int sumD1, int sumD2, bool atVirtualBoundary, int shift);

  // Vector kernels (x86 builds only).
  void initAdaptiveLoopFilterX86();
  template<X86_VEXT vext>
  void _initAdaptiveLoopFilterX86();

  // Read access for the analyzer and the tests.
  AlfClassifier**  classMap() { return m_classRows.data(); }
  const short*     fixedSet(int set) const { return m_fixedSetsByClass[set]; }
  const short*     apsLumaCoeff(int entry) const { return m_apsLumaCoeff[entry]; }
  const short*     apsLumaClip(int entry) const { return m_apsLumaClip[entry]; }
  const short*     defaultLumaClip() const { return m_defaultLumaClip; }
  const short*     chromaAltCoeff(int alt) const { return m_chromaAltCoeff[alt]; }
  const short*     chromaAltClip(int alt) const { return m_chromaAltClip[alt]; }
  short            clipValue(ChannelType ch, int idx) const { return m_clipTable[ch][idx]; }
  const AlfParam*  chromaApsParam() const { return m_chromaApsParam; }
  const std::vector<AlfFilterShape>& shapes(ChannelType ch) const { return m_shapes[ch]; }

private:
  void        xFilterCtuPieces(CodingStructure& cs, const PelUnitBuf& reco, const Area& ctu, int ctuIdx);
  // The piece with the given margins in the scratch buffer, its outermost
  // samples repeated beyond them; the view covers the piece alone.
  CPelUnitBuf xCopyPiece(const Area& piece, int mL, int mR, int mT, int mB);
  void xFilterCtu(CodingStructure& cs, const CPelUnitBuf& src, const PelUnitBuf& dst, const Area& blkDst,
                  const Area& blk, int ctuIdx, int ctuY);
  bool xLumaSetFilled(int set, int ctuIdx) const;
  bool xChromaAltFilled(int alt, ComponentID comp, int ctuIdx) const;
  void xClearUnfilledSlots();

  short          m_fixedSetsByClass[ALF_NUM_FIXED_FILTER_SETS][ALF_LUMA_SET_ENTRIES];   // [set][class * 13 + tap]
  short          m_apsLumaCoeff[ALF_NUM_APS_LUMA][ALF_LUMA_SET_ENTRIES];                // [APS entry][class * 13 + tap]
  short          m_apsLumaClip[ALF_NUM_APS_LUMA][ALF_LUMA_SET_ENTRIES];                 // [APS entry][class * 13 + tap]
  short          m_defaultLumaClip[ALF_LUMA_SET_ENTRIES];                               // [class * 13 + tap]
  bool           m_buffersReady = false;
  short          m_chromaAltCoeff[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF];   // [alternative][tap]
  const AlfParam* m_chromaApsParam = nullptr;
  short          m_clipTable[MAX_NUM_CHANNEL_TYPE][ALF_NUM_CLIP_VALUES];   // [channel type][clipping index]
  std::vector<AlfFilterShape> m_shapes[MAX_NUM_CHANNEL_TYPE];              // [channel type]
  std::vector<AlfClassifier>  m_classStore;                                // picture-sized class map
  std::vector<AlfClassifier*> m_classRows;                                 // [row]
  short          m_classCoeff[ALF_LUMA_SET_ENTRIES];
  short          m_classClip[ALF_LUMA_SET_ENTRIES];
  short          m_chromaAltClip[MAX_NUM_ALF_ALTERNATIVES_CHROMA][MAX_NUM_ALF_CHROMA_COEFF];   // [alternative][tap]
  std::vector<int> m_gradientStore;                                        // four 37x37 arrays
  int*           m_gradientRows[ALF_NUM_DIRECTIONS][ALF_GRADIENT_SIDE];    // [direction][row]
  int**          m_gradients[ALF_NUM_DIRECTIONS];                          // [direction]
  const uint8_t* m_ctuOn[MAX_NUM_COMPONENT]  = { nullptr, nullptr, nullptr };   // [component][CTU]
  const uint8_t* m_ctuAlt[MAX_NUM_COMPONENT] = { nullptr, nullptr, nullptr };   // [component][CTU]
  const int16_t* m_ctuFilterSet              = nullptr;                         // [CTU]
  PelStorage     m_preAlfPic;
  PelStorage     m_vbBlockBuf;
  int            m_channelBitDepth[MAX_NUM_CHANNEL_TYPE] = { 0, 0 };
  int            m_lumaPicWidth  = 0;
  int            m_lumaPicHeight = 0;
  int            m_ctuWidth      = 0;
  int            m_ctuHeight     = 0;
  int            m_maxDepth      = 0;
  int            m_ctuCols       = 0;
  int            m_ctuRows       = 0;
  int            m_ctuCount      = 0;
  int            m_lumaVbRow     = 0;
  int            m_chromaVbRow   = 0;
  int            m_lumaVbPeriod  = 0;
  int            m_chromaVbPeriod = 0;
  ChromaFormat   m_format        = CHROMA_420;
  ClpRngs        m_sliceClpRngs;

  // Geometry the buffers were made for, and how many slots the current
  // picture's parameters filled.
  Area           m_builtArea;
  ChromaFormat   m_builtFormat      = NUM_CHROMA_FORMAT;
  int            m_builtCtuWidth    = 0;
  int            m_builtCtuHeight   = 0;
  int            m_builtLumaBitDepth = 0;
  int            m_numApsLumaFilled = 0;
  int            m_numChromaAltsFilled = 0;
};
