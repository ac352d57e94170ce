#pragma once
// The decoder application: the decoder object with its configuration, the
// reconstruction-file writer, the SEI output stream and the colour
// remapping; picture lookups, output bumping and flushing, and the console
// decode loop.

#include "ColourRemapping.h"
#include "DecAppCfg.h"
#include "VideoIOYuv.h"

#include "DecoderLib/DecLib.h"

#include <climits>
#include <fstream>

class DecApp : public DecAppCfg
{
public:
  DecApp() = default;
  ~DecApp() override = default;

  // Decodes the configured bitstream; the number of pictures whose hash did not match.
  uint32_t decode();

  void xCreateDecLib();
  void xDestroyDecLib();
  bool isNaluWithinTargetDecLayerIdSet(const InputNALUnit* nalu) const;
  bool isNaluTheTargetLayer(const InputNALUnit* nalu) const;
  // Both filters and the temporal-layer limit.
  bool isNaluDecoded(const InputNALUnit* nalu) const;

  // A finished picture of the list, by POC or by decoding order; null when none.
  Picture* xGetOnePicture(PicList* pcListPic, int poc);
  Picture* xGetOnePictureDec(PicList* pcListPic, int decodingIndex);
  // Outputs what still waits for output, then destroys every listed picture
  // and empties the list; a held picture (one the caller still shows) is
  // taken off the list but not destroyed: it passes to the caller.
  void xFlushOutput(PicList* pcListPic, Picture* held = nullptr);
  // Outputs, in display order, what the reorder and buffer limits release.
  void xWriteOutput(PicList* pcListPic);

  DecLib          m_decLib;
  VideoIOYuv      m_reconWriter;
  int             m_lastDisplayedPOC = -INT_MAX;
  std::ofstream   m_seiMessageStream;
  ColourRemapping m_colourRemapping;

private:
  void xWriteFrame(Picture& pic, bool packed, bool clipToRec709);
  void xWriteFieldPair(Picture& top, Picture& bottom);
  void xOutputPicture(Picture& pic);
  void xOutputFieldPair(Picture& first, Picture& second);
  void xOpenReconFile(const PicList& list);
  void xOpenSeiOutput();
};
