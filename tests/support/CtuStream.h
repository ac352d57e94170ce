#pragma once
// Parameter sets, slices and a decoded picture set up for writing CTUs with
// the CtuWriter and parsing them back: one CtuPicture for the writer's own
// structure and one for the parser's, both on the same sets and slices.

#include "CommonLib/Picture.h"
#include "CommonLib/Slice.h"
#include "support/CtuWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CtuParams
{
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  std::shared_ptr<PPS> pps = std::make_shared<PPS>();

  // Square CTUs, 8-bit samples, every intra tool off; finish() after
  // changing further fields.
  CtuParams(ChromaFormat fmt, int width, int height, int ctuSize);
  void finish();
};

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
  std::vector<bool>        newSubstream;  // per CTU: the CTU starts a substream (the first always does)
  std::vector<bool>        initContexts;  // per CTU: contexts are initialised before it
};

// Writes slices CTU by CTU into substreams and keeps the writer's picture.
class CtuStreamWriter
{
public:
  explicit CtuStreamWriter(const CtuParams& ps) : m_picture(ps) {}

  // The substreams of the slice, each ending with its terminating bits.
  std::vector<std::vector<uint8_t>> writeSlice(const SliceCtus& slice);
  CtuPicture&                       picture() { return m_picture; }

private:
  CtuPicture m_picture;
  BinEncoder m_bins;
  int        m_qps[2] = { 0, 0 };
};
