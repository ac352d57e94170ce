#pragma once
// Parameter sets, slices and a decoded picture set up for writing CTUs with
// the CtuWriter and parsing them back: one CtuPicture for the writer's own
// structure and one for the parser's, both on the same sets and slices.

#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"
#include "support/CtuWriter.h"
#include "support/IbcReach.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The picture size, chroma format and square CTUs of an SPS, with luma
// coding blocks down to 4x4; initialises the tables these need.
void setPictureGeometry(SPS& sps, ChromaFormat fmt, int width, int height, int ctuSize);

struct CtuParams
{
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  std::shared_ptr<PPS> pps = std::make_shared<PPS>();
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alfAps;
  // Samples around the written pictures; reference pictures need the decoder's.
  unsigned pictureMargin = 0;

  // Square CTUs, 8-bit samples, every intra tool off; finish() after
  // changing further fields.
  CtuParams(ChromaFormat fmt, int width, int height, int ctuSize);
  void finish();
  // Every intra tool, PCM, transquant bypass, delta QP and chroma QP
  // offsets, SAO and ALF (a chroma APS of four alternatives) on; then
  // finish().
  void enableIntraTools();
  // PCM units of 8x8 to 32x32 samples of the given depth; finish() after.
  void enablePcm(int pcmBitDepth, bool loopFilterDisabled);
};

// A slice of the given type and QP on the sets, with the given slice-level
// switches of the intra tools (sign hiding, dependent quantisation, chroma
// QP offsets, SAO, and ALF of three luma APSs when the SPS enables it).
void initSlice(Slice& slice, const CtuParams& ps, SliceType type, int qp, bool tools);

class CtuPicture
{
public:
  CtuPicture(const CtuParams& ps);
  ~CtuPicture();
  CtuPicture(const CtuPicture&)            = delete;
  CtuPicture& operator=(const CtuPicture&) = delete;

  CodingStructure& cs() { return *pic.cs; }
  // Binds the structure to a slice before its CTUs are coded.
  void     useSlice(Slice& slice);
  UnitArea ctuArea(unsigned ctuRsAddr) const;

  Picture pic;
};

// The CTUs of one slice with the substream each one starts.
struct SliceCtus
{
  Slice*                   slice = nullptr;
  std::vector<unsigned>    ctuAddrs;      // raster addresses in coding order
  std::vector<CtuDecision> decisions;     // one per CTU
  std::vector<bool>        newSubstream;  // per CTU: a substream starts, contexts and QPs are initialised
  bool                     wavefront = false;
};

// The CTUs from brick-scan address firstBs on, count of them, each with
// random decisions; a substream starts at every brick and, with wavefronts,
// at every CTU row of a brick.
SliceCtus layoutSlice(Slice& slice, const Picture& pic, unsigned firstBs, unsigned count, bool wavefront,
                      uint32_t seed, size_t cusPerCtu);

// Wavefront context propagation as the slice decoder does it: the contexts
// are saved after the first CTU of a brick's CTU row, and restored at the
// start of the next row when the CTU above is in the same slice and brick.
bool wavefrontSavesAfter(const Picture& pic, unsigned ctuRsAddr);
bool wavefrontRestoresBefore(const CodingStructure& cs, unsigned ctuRsAddr);

// The CTUs of the picture in raster order, one substream, random decisions.
SliceCtus randomSlice(Slice& slice, const CtuParams& ps, uint32_t seed, size_t cusPerCtu);

// Writes slices CTU by CTU into substreams and keeps the writer's picture.
class CtuStreamWriter
{
public:
  explicit CtuStreamWriter(const CtuParams& ps, bool lenient = false);

  // The substreams of the slice, each ending with its terminating bits.
  std::vector<std::vector<uint8_t>> writeSlice(const SliceCtus& slice);
  CtuPicture&                       picture() { return m_picture; }

private:
  CtuPicture m_picture;
  BinEncoder m_bins;
  Ctx        m_savedContexts;
  int        m_qps[2] = { 0, 0 };
  bool       m_lenient;
  // With block copy on: what the decoder's block-copy buffer holds.
  std::unique_ptr<IbcReach> m_ibcReach;
};
