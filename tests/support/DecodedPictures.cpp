/*
 * Decodes an Annex B byte stream held in memory with the decoder object, one NAL unit per pass,
 * and finishes each picture once the decoder reports that the next one has begun or the bytes run
 * out. Each finish runs the loop filters and calls the two optional hooks around it. The pictures
 * stay in the decoder for the accessors, and the destructor releases the picture buffer and then
 * the decoder.
 */
#include "support/DecodedPictures.h"

#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"

#include <climits>
#include <sstream>
#include <string>

DecodedPictures::DecodedPictures(const std::vector<uint8_t>& bytes, const std::function<void(DecLib&)>& afterPicture,
                                 const std::function<void(DecLib&)>& beforeFinish, bool keepDisplayData)
{
  initROM();
  m_decLib.create();
  m_decLib.init();
  m_decLib.m_hashCheckMode = 1;
  m_decLib.m_keepDisplayData = keepDisplayData;
  // The bytes are copied into a binary string stream so that the Annex B reader can seek back
  // within them.
  std::istringstream file(std::string(bytes.begin(), bytes.end()), std::ios::in | std::ios::binary);
  InputByteStream    stream(file);
  int                skipFrames = 0, lastPoc = -INT_MAX;
  while (!file.fail())
  {
    const std::streampos location = file.tellg();
    AnnexBStats          stats;
    InputNALUnit         nalu;
    byteStreamNALUnit(stream, nalu.getBitstream().getFifo(), stats);
    bool newPicture = false;
    if (!nalu.getBitstream().getFifo().empty())
    {
      read(nalu);
      // A true result means this unit opened a new picture and was not consumed. The stream is
      // then rewound so the unit is read again on the next pass, after the current picture is
      // finished.
      newPicture = m_decLib.decode(nalu, skipFrames, lastPoc);
      if (newPicture)
      {
        // clear() lifts any fail state before seeking. The seek goes three bytes before the
        // position taken ahead of this read, and reset() drops what the byte-stream reader had
        // buffered.
        file.clear();
        file.seekg(location - std::streamoff(3));
        stream.reset();
      }
    }
    // A picture is finished when the next one has started or at the end of the bytes, but not
    // while the decoder is still at the start of a sequence.
    if ((newPicture || file.fail()) && !m_decLib.m_atSequenceStart)
    {
      int      poc  = 0;
      PicList* list = nullptr;
      // The filters run first, so beforeFinish sees the filtered picture and afterPicture sees it
      // finished.
      m_decLib.executeLoopFilters();
      if (beforeFinish)
      {
        beforeFinish(m_decLib);
      }
      m_decLib.finishPicture(poc, list, DETAILS);
      if (afterPicture)
      {
        afterPicture(m_decLib);
      }
    }
  }
}

DecodedPictures::~DecodedPictures()
{
  m_decLib.deletePicBuffer();
  m_decLib.destroy();
}

std::vector<CodingUnit*> DecodedPictures::codingUnits() const
{
  std::vector<CodingUnit*> cus;
  // The pointers are not owned; they point into the structures of the pictures the decoder keeps.
  for (const Picture* pic: pictures())
  {
    cus.insert(cus.end(), pic->cs->cus.begin(), pic->cs->cus.end());
  }
  return cus;
}
