/*
 * Decodes a whole Annex B stream with the library decoder and keeps the results for inspection.
 * All NAL units are first split out of the byte stream, then handed to DecLib one at a time. When
 * decode() reports that a unit begins a new picture, the current picture is loop-filtered and
 * finished, and the same unit is handed in again. Lookups afterwards search the decoder's picture
 * list.
 */
#include "support/PictureDecode.h"

#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/NALread.h"

#include <sstream>

DecodedPictures::DecodedPictures(const std::vector<uint8_t>& bytes)
{
  m_decLib.create();
  m_decLib.init();
  m_decLib.m_hashCheckMode = 1;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  InputByteStream    byteStream(in);
  std::vector<std::vector<uint8_t>> units;
  // Units are gathered up front and empty ones are dropped, so the decode loop below sees only
  // real units.
  while (!in.eof())
  {
    std::vector<uint8_t> unit;
    AnnexBStats          stats;
    byteStreamNALUnit(byteStream, unit, stats);
    if (!unit.empty())
    {
      units.push_back(unit);
    }
  }
  int      skipFrame = 0, lastPocDisplayed = -1, poc = 0;
  PicList* pictures  = nullptr;
  const auto finish = [&] {
    // Before the first slice of a sequence there is no picture to filter or finish.
    if (!m_decLib.m_atSequenceStart)
    {
      m_decLib.executeLoopFilters();
      m_decLib.finishPicture(poc, pictures, DETAILS);
    }
    m_decLib.m_atPictureStart = true;
  };
  for (size_t i = 0; i < units.size(); i++)
  {
    InputNALUnit nalu;
    nalu.getBitstream().getFifo() = units[i];
    read(nalu);
    if (m_decLib.decode(nalu, skipFrame, lastPocDisplayed))
    {
      finish();
      // At i == 0 the size_t wraps, and the loop's i++ brings it back to 0.
      i--;   // the unit that began the next picture is handed in again
    }
  }
  // Finishes the last picture, since no following unit reports its end.
  finish();
}

Picture* DecodedPictures::picture(int poc) const
{
  // The first reconstructed picture in the decoder's list with that POC wins.
  for (Picture* pic: m_decLib.m_picList)
  {
    if (pic->poc == poc && pic->isReconstructed)
    {
      return pic;
    }
  }
  return nullptr;
}

std::vector<Picture*> DecodedPictures::pictures() const
{
  std::vector<Picture*> pics;
  for (Picture* pic: m_decLib.m_picList)
  {
    if (pic->isReconstructed)
    {
      pics.push_back(pic);
    }
  }
  return pics;
}
