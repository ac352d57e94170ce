/*
 * Splits a byte-stream file into NAL units with the decoder's Annex B reader, and feeds the units
 * one at a time to a single DecLib. A picture is finished at a new picture, at an end of sequence
 * and at the last unit. The callback runs after the loop filters and finishPicture, before the
 * picture buffer is deleted.
 */
#include "support/UnitDecode.h"

#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/DecLib.h"
#include "DecoderLib/NALread.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

std::vector<std::vector<uint8_t>> readUnits(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  InputByteStream                   bytes(in);
  std::vector<std::vector<uint8_t>> units;
  // Reading stops once the stream fails, and an empty unit is dropped.
  while (!in.fail())
  {
    std::vector<uint8_t> unit;
    AnnexBStats          stats;
    byteStreamNALUnit(bytes, unit, stats);
    if (!unit.empty())
    {
      units.push_back(unit);
    }
  }
  return units;
}

void decodeUnits(const std::vector<std::vector<uint8_t>>& units,
                 const std::function<void(DecLib& decoder, Picture& pic)>& finished)
{
  initROM();
  DecLib decoder;
  decoder.create();
  decoder.init();
  decoder.m_decodeLayerId = 0;
  int skip          = 0;
  int lastDisplayed = -INT_MAX;
  for (size_t i = 0; i < units.size(); i++)
  {
    InputNALUnit nalu;
    nalu.getBitstream().getFifo() = units[i];
    read(nalu);
    const bool newPicture = decoder.decode(nalu, skip, lastDisplayed);
    const bool eos        = nalu.m_nalUnitType == NAL_UNIT_EOS;
    if (newPicture || eos || i + 1 == units.size())
    {
      // At a sequence start there is no picture to finish, so m_atPictureStart is set and the next
      // slice begins a picture.
      if (!decoder.m_atSequenceStart)
      {
        int      poc  = 0;
        PicList* list = nullptr;
        decoder.executeLoopFilters();
        decoder.finishPicture(poc, list, DETAILS);
        finished(decoder, *decoder.m_currentPic);
        // After an end of sequence, the next boundary finds no picture to finish.
        decoder.m_atSequenceStart = eos;
      }
      else
      {
        decoder.m_atPictureStart = true;
      }
    }
    // When decode reports a new picture, the same unit is given to the decoder again, now that the
    // previous picture has been finished.
    i -= newPicture ? 1 : 0;
  }
  decoder.deletePicBuffer();
  decoder.destroy();
}
