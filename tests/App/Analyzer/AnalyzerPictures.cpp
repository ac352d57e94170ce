/*
 * Builds small bitstreams for the analyzer tests and finds decoded pictures by their picture order
 * count.
 */
#include "AnalyzerPictures.h"

#include "support/DecodedPictures.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"

std::vector<uint8_t> quadSplitPicture()
{
  CtuParams ps(CHROMA_420, 128, 64, 64);
  ps.finish();
  Slice slice;
  initSlice(slice, ps, I_SLICE, 26, false);
  CtuDecision ctu;
  // One quad split of the CTU gives four CUs, whose luma directions come from this list in order.
  ctu.splits = { CU_QUAD_SPLIT };
  for (uint32_t mode: { 50u, 60u, 1u, 0u })
  {
    CuDecision cu;
    cu.lumaDir = mode;
    ctu.cus.push_back(cu);
  }
  StreamWriter stream(ps);
  stream.writeSps();
  stream.writePps();
  CtuStreamWriter   ctus(ps, false);
  SliceHeaderValues header;
  header.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  header.sliceType   = I_SLICE;
  // The SPS and PPS precede one IDR slice whose CTUs all carry the same decision.
  stream.writeSlice(header, uniformSlice(slice, ps, ctu), ctus);
  return stream.bytes();
}

Picture* decodedPicture(const DecodedPictures& decoded, int poc)
{
  // The first picture with a matching poc wins; null means none was decoded.
  for (Picture* pic: decoded.pictures())
  {
    if (pic->poc == poc)
    {
      return pic;
    }
  }
  return nullptr;
}
