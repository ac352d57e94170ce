/*
 * Runs the command-line decoder. NAL units are read from an Annex B byte stream, filtered by layer
 * and temporal layer, and passed to DecLib. When a unit starts a new picture, the previous picture
 * is loop-filtered and finished, and the file is rewound so the unit is read again. Finished
 * pictures wait in the decoder's picture list until the reorder and buffer limits release them to
 * the reconstruction file; a sequence start or the stream's end flushes the whole list.
 * m_lastDisplayedPOC is shared by the lookups, the bumping and the flushing, and decides which
 * pictures still count as waiting.
 */
#include "DecApp.h"

#include "DecoderLib/AnnexBread.h"

#include "CommonLib/Rom.h"

#include <iostream>

namespace
{
// These are the coded-slice and reserved VCL types, after which output is bumped when no new
// picture starts.
bool isSliceOrReservedVcl(NalUnitType t)
{
  return (t >= NAL_UNIT_CODED_SLICE_TRAIL && t <= NAL_UNIT_RESERVED_VCL_15)
         || (t >= NAL_UNIT_CODED_SLICE_IDR_W_RADL && t <= NAL_UNIT_CODED_SLICE_GRA);
}

const SPS& spsOf(const Picture& pic)
{
  return *pic.cs->sps;
}
}   // namespace

void DecApp::xCreateDecLib()
{
  initROM();
  m_decLib.create();
  m_decLib.init();
  m_decLib.m_hashCheckMode = m_seiDecodedPictureHash;
  m_decLib.m_decodeLayerId = m_targetLayer;
  if (!m_outputDecodedSEIMessagesFilename.empty())
  {
    // Dumped SEI messages go to the file xOpenSeiOutput opened, or else to standard output, as
    // with the name '-'. This needs xOpenSeiOutput to run first.
    m_decLib.m_seiDumpStream = m_seiMessageStream.is_open() ? static_cast<std::ostream*>(&m_seiMessageStream) : &std::cout;
  }
}

void DecApp::xDestroyDecLib()
{
  if (!m_reconFile.empty())
  {
    m_reconWriter.close();
  }
  m_decLib.destroy();
}

bool DecApp::isNaluWithinTargetDecLayerIdSet(const InputNALUnit* nalu) const
{
  // An empty set means every layer is decoded.
  if (m_targetDecLayerIdSet.empty())
  {
    return true;
  }
  for (int id: m_targetDecLayerIdSet)
  {
    if (uint32_t(id) == nalu->m_nuhLayerId)
    {
      return true;
    }
  }
  return false;
}

bool DecApp::isNaluTheTargetLayer(const InputNALUnit* nalu) const
{
  // A negative target layer accepts every layer.
  return m_targetLayer < 0 || uint32_t(m_targetLayer) == nalu->m_nuhLayerId;
}

bool DecApp::isNaluDecoded(const InputNALUnit* nalu) const
{
  // A negative temporal limit accepts every temporal layer.
  return isNaluWithinTargetDecLayerIdSet(nalu) && isNaluTheTargetLayer(nalu)
         && (m_maxTemporalLayer < 0 || uint32_t(nalu->m_temporalId) <= uint32_t(m_maxTemporalLayer));
}

Picture* DecApp::xGetOnePicture(PicList* pcListPic, int poc)
{
  if (pcListPic == nullptr)
  {
    return nullptr;
  }
  for (Picture* pic: *pcListPic)
  {
    // Only reconstructed pictures match. A match also becomes the last displayed POC, which
    // changes what xWriteOutput still counts as waiting.
    if (pic->poc == poc && pic->isReconstructed)
    {
      m_lastDisplayedPOC = poc;
      return pic;
    }
  }
  return nullptr;
}

Picture* DecApp::xGetOnePictureDec(PicList* pcListPic, int decodingIndex)
{
  if (pcListPic == nullptr)
  {
    return nullptr;
  }
  for (Picture* pic: *pcListPic)
  {
    if (pic->decodingOrderIndex == decodingIndex && pic->isReconstructed)
    {
      m_lastDisplayedPOC = pic->poc;
      return pic;
    }
  }
  return nullptr;
}

void DecApp::xWriteFrame(Picture& pic, bool packed, bool clipToRec709)
{
  if (m_reconFile.empty())
  {
    return;
  }
  const ConformanceWindow& win = spsOf(pic).m_conformanceWindow;
  m_reconWriter.setInternalBitDepth(spsOf(pic).bit_depth);
  // Conformance window offsets crop the written picture only when the window is enabled.
  m_reconWriter.write(pic.getRecoBuf(), m_outputColourSpaceConvert, packed, win.enabled ? win.left : 0,
                      win.enabled ? win.right : 0, win.enabled ? win.top : 0, win.enabled ? win.bottom : 0,
                      NUM_CHROMA_FORMAT, clipToRec709);
}

void DecApp::xWriteFieldPair(Picture& top, Picture& bottom)
{
  if (m_reconFile.empty())
  {
    return;
  }
  const ConformanceWindow& win = spsOf(top).m_conformanceWindow;
  m_reconWriter.setInternalBitDepth(spsOf(top).bit_depth);
  // Field pairs are never written packed, whatever m_packedYUV says.
  m_reconWriter.write(top.getRecoBuf(), bottom.getRecoBuf(), m_outputColourSpaceConvert, false,
                      win.enabled ? win.left : 0, win.enabled ? win.right : 0, win.enabled ? win.top : 0,
                      win.enabled ? win.bottom : 0, NUM_CHROMA_FORMAT, top.isTopField, false);
}

// Output of one frame: written (every output picture reaches the file once,
// in output order), colour-remapped and unmarked.
void DecApp::xOutputPicture(Picture& pic)
{
  xWriteFrame(pic, m_packedYUV, m_clipOutputVideoToRec709Range);
  // Colour remapping runs only while the SEI message file is open, and it is given that stream.
  if (m_seiMessageStream.is_open())
  {
    m_colourRemapping.outputColourRemapPic(&pic, m_seiMessageStream);
  }
  m_lastDisplayedPOC = pic.poc;
  // A picture no longer referenced is marked not reconstructed, so the picture lookups stop
  // finding it; a referenced one stays for prediction.
  if (!pic.isReferenced)
  {
    pic.isReconstructed = false;
  }
  pic.isNeededForOutput = false;
}

void DecApp::xOutputFieldPair(Picture& first, Picture& second)
{
  xWriteFieldPair(first, second);
  m_lastDisplayedPOC = second.poc;
  for (Picture* pic: { &first, &second })
  {
    if (!pic->isReferenced)
    {
      pic->isReconstructed = false;
    }
    pic->isNeededForOutput = false;
  }
}

void DecApp::xFlushOutput(PicList* pcListPic, Picture* held)
{
  if (pcListPic == nullptr || pcListPic->empty())
  {
    return;
  }
  // The first list entry decides between frames and fields. Fields are output in pairs of adjacent
  // entries: an even POC followed by the next odd one.
  if (!pcListPic->front()->isField)
  {
    for (Picture* pic: *pcListPic)
    {
      if (pic->isNeededForOutput)
      {
        xOutputPicture(*pic);
      }
    }
  }
  else
  {
    for (auto it = pcListPic->begin(); std::next(it) != pcListPic->end(); ++it)
    {
      Picture& first  = **it;
      Picture& second = **std::next(it);
      if (first.isNeededForOutput && second.isNeededForOutput && first.poc % 2 == 0 && second.poc == first.poc + 1)
      {
        xOutputFieldPair(first, second);
      }
    }
  }
  for (Picture* pic: *pcListPic)
  {
    // A picture the caller still shows passes to the caller instead of being freed.
    if (pic != held)
    {
      pic->destroy();
      delete pic;
    }
  }
  pcListPic->clear();
  // This reset makes the next sequence's POCs, which may start low again, all count as later than
  // the last displayed.
  m_lastDisplayedPOC = -INT_MAX;
}

void DecApp::xWriteOutput(PicList* pcListPic)
{
  if (pcListPic == nullptr || pcListPic->empty())
  {
    return;
  }
  const SPS&     sps       = spsOf(*pcListPic->front());
  const uint32_t maxLayers = uint32_t(sps.m_maxTLayers);
  // With no limit, or one at or above the SPS layer count, the limits of the highest temporal
  // layer apply.
  const uint32_t layer     = (m_maxTemporalLayer == -1 || uint32_t(m_maxTemporalLayer) >= maxLayers)
                               ? maxLayers - 1
                               : uint32_t(m_maxTemporalLayer);
  const uint32_t reorder   = uint32_t(sps.getMaxNumReorderPics(layer));
  const uint32_t buffering = uint32_t(sps.getMaxDecPicBuffering(layer));

  // waiting counts pictures that are needed for output and later than the last displayed POC;
  // fullness also adds referenced pictures that are not waiting. Either count above its SPS limit
  // releases pictures.
  uint32_t waiting = 0, fullness = 0;
  for (const Picture* pic: *pcListPic)
  {
    if (pic->isNeededForOutput && pic->poc > m_lastDisplayedPOC)
    {
      waiting++;
      fullness++;
    }
    else if (pic->isReferenced)
    {
      fullness++;
    }
  }
  // With more than two pictures waiting, the second entry decides between frames and fields.
  const Picture* decider = waiting > 2 ? *std::next(pcListPic->begin()) : pcListPic->front();
  if (!decider->isField)
  {
    for (Picture* pic: *pcListPic)
    {
      // Example: reorder 2, buffering 4, three pictures waiting and no others referenced. The
      // first waiting picture met is output, waiting drops to 2 and fullness to 2, and the rest
      // stay. Pictures are taken in list order.
      if (pic->isNeededForOutput && pic->poc > m_lastDisplayedPOC && (waiting > reorder || fullness > buffering))
      {
        if (!pic->isReferenced)
        {
          fullness--;
        }
        waiting--;
        xOutputPicture(*pic);
      }
    }
  }
  else if (waiting > 2)
  {
    for (auto it = pcListPic->begin(); std::next(it) != pcListPic->end(); ++it)
    {
      Picture& first  = **it;
      Picture& second = **std::next(it);
      if (first.isNeededForOutput && second.isNeededForOutput && (waiting > reorder || fullness > buffering)
          && first.poc % 2 == 0 && second.poc == first.poc + 1
          && (m_lastDisplayedPOC < 0 || m_lastDisplayedPOC == first.poc - 1))
      {
        waiting -= 2;
        xOutputFieldPair(first, second);
      }
    }
  }
}

void DecApp::xOpenReconFile(const PicList& list)
{
  const SPS& sps = spsOf(*list.front());
  for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
  {
    // A zero output depth takes the SPS depth of that channel; packed output needs a luma depth of
    // 10 or 12 bits.
    if (m_outputBitDepth[ch] == 0)
    {
      m_outputBitDepth[ch] = sps.bit_depth[ch];
    }
  }
  if (m_packedYUV && m_outputBitDepth[CHANNEL_TYPE_LUMA] != 10 && m_outputBitDepth[CHANNEL_TYPE_LUMA] != 12)
  {
    throw Exception("\nInvalid output bit-depth for packed YUV output, aborting\n\n");
  }
  m_reconWriter.open(m_reconFile, true, m_outputBitDepth, m_outputBitDepth, sps.bit_depth);
}

void DecApp::xOpenSeiOutput()
{
  const std::string& name = m_outputDecodedSEIMessagesFilename;
  // No file is opened for '-', so the SEI dump falls back to standard output.
  if (name.empty() || name == "-")
  {
    return;
  }
  const bool wasOpen = m_seiMessageStream.is_open();
  if (!wasOpen)
  {
    m_seiMessageStream.open(name, std::ios::out | std::ios::trunc);
  }
  // A stream that was already open also counts as a failure.
  if (wasOpen || !m_seiMessageStream.is_open() || !m_seiMessageStream.good())
  {
    throw Exception("\nUnable to open file " + name + " for writing decoded SEI messages\n");
  }
}

uint32_t DecApp::decode()
{
  std::ifstream bitstreamFile(m_bitstreamFile, std::ios::in | std::ios::binary);
  if (!bitstreamFile)
  {
    throw Exception("\nFailed to open bitstream file " + m_bitstreamFile + " for reading\n");
  }
  InputByteStream bytestream(bitstreamFile);
  xOpenSeiOutput();
  xCreateDecLib();
  // The decoded pictures go to the output file only.
  m_decLib.m_keepDisplayData = false;
  m_lastDisplayedPOC += m_skipFrames;
  if (!m_seiColourRemappingInfoFilename.empty())
  {
    std::ofstream remapFile(m_seiColourRemappingInfoFilename, std::ios::out | std::ios::trunc);
    if (!remapFile)
    {
      throw Exception("\nUnable to open file " + m_seiColourRemappingInfoFilename
                      + " for writing colour-remap-information-SEI video\n");
    }
  }

  uint32_t emptyUnits   = 0;
  bool     loopFiltered = false;
  bool     reconOpened  = false;
  PicList* pcListPic    = nullptr;
  while (!bitstreamFile.fail() && !bitstreamFile.bad())
  {
    // The position before the read lets a unit that starts a new picture be read again.
    const std::streampos location = bitstreamFile.tellg();
    AnnexBStats          stats;
    InputNALUnit         nalu;
    byteStreamNALUnit(bytestream, nalu.getBitstream().getFifo(), stats);
    bool newPicture = false;
    if (nalu.getBitstream().getFifo().empty())
    {
      // Said once: a file of no start codes would repeat it for every byte.
      if (emptyUnits++ == 0)
      {
        msg(ERROR, "Warning: Attempt to decode an empty NAL unit\n");
      }
    }
    else
    {
      read(nalu);
      if (isNaluDecoded(&nalu))
      {
        newPicture = m_decLib.decode(nalu, m_skipFrames, m_lastDisplayedPOC);
        if (newPicture)
        {
          // The unit is read again once the open picture is finished.
          bitstreamFile.clear();
          // clear() drops the end-of-file state so the seek works and the loop goes on; the byte
          // reader is reset so it reads from the new position.
          bitstreamFile.seekg(location - std::streamoff(3));
          bytestream.reset();
        }
      }
    }
    const NalUnitType type        = nalu.m_nalUnitType;
    const bool        streamEnded = bitstreamFile.fail() || bitstreamFile.bad();
    // A picture begun since the end of sequence is finished at the stream's
    // end like any other: only the picture the end of sequence finished is
    // not finished again.
    loopFiltered = loopFiltered && m_decLib.m_atSequenceStart;

    // A CRA that opens a picture applies its no-output rule before any
    // picture is finished in this pass: when the CRA is the stream's last
    // picture, finishing it first would drop it from the output.
    if (!newPicture && type == NAL_UNIT_CODED_SLICE_CRA && m_decLib.m_noOutputPriorPics)
    {
      m_decLib.checkNoOutputPriorPics(&m_decLib.m_picList);
      m_decLib.m_noOutputPriorPics = false;
    }
    if (newPicture || streamEnded || type == NAL_UNIT_EOS)
    {
      if (!m_decLib.m_atSequenceStart)
      {
        if (!loopFiltered || !streamEnded)
        {
          int poc;
          m_decLib.executeLoopFilters();
          m_decLib.finishPicture(poc, pcListPic, INFO);
        }
        // This is set only after an end of sequence has finished a picture, so a stream end right
        // after it does not finish that picture again.
        loopFiltered = type == NAL_UNIT_EOS;
        if (type == NAL_UNIT_EOS)
        {
          m_decLib.m_atSequenceStart = true;
        }
      }
      else
      {
        // At a sequence start there is no picture to finish.
        m_decLib.m_atPictureStart = true;
      }
    }
    // No picture has been finished yet, so there is nothing to open, bump or flush.
    if (pcListPic == nullptr)
    {
      continue;
    }
    if (!m_reconFile.empty() && !reconOpened && !pcListPic->empty())
    {
      // The file opens once, at the first non-empty list, because the default bit depths come from
      // the first picture's SPS.
      xOpenReconFile(*pcListPic);
      reconOpened = true;
    }
    if (newPicture)
    {
      xWriteOutput(pcListPic);
    }
    if (newPicture && m_decLib.m_noOutputPriorPics)
    {
      m_decLib.checkNoOutputPriorPics(pcListPic);
      m_decLib.m_noOutputPriorPics = false;
    }
    if (newPicture && m_decLib.beginsSequence(type))
    {
      // A new sequence flushes every earlier picture.
      xFlushOutput(pcListPic);
    }
    if (type == NAL_UNIT_EOS)
    {
      xWriteOutput(pcListPic);
      m_decLib.m_atPictureStart = false;
    }
    if (!newPicture && isSliceOrReservedVcl(type))
    {
      xWriteOutput(pcListPic);
    }
  }

  xFlushOutput(pcListPic);
  // Both counts are read before the picture buffer and the decoder are destroyed.
  const uint32_t hashErrors = m_decLib.m_hashErrorCount;
  m_decLib.deletePicBuffer();
  if (!m_reconFile.empty())
  {
    m_reconWriter.close();
  }
  const uint32_t pictures = m_decLib.m_finishedPicCount;
  m_decLib.destroy();
  destroyROM();
  if (emptyUnits > 1)
  {
    msg(ERROR, "Warning: Attempt to decode an empty NAL unit (%u times)\n", emptyUnits);
  }
  // A stream that yields no finished picture is an error.
  if (pictures == 0)
  {
    throw Exception("No picture decoded from " + m_bitstreamFile);
  }
  return hashErrors;
}
