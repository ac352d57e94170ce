// A picture that begins after an end of sequence is decoded as a new
// decoder decodes it, also when its first slice is missing: nothing the
// earlier sequence left in the decoder's spare slice reaches its samples.

#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/DecLib.h"
#include "DecoderLib/NALread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{
std::vector<std::vector<uint8_t>> readUnits(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  InputByteStream                   bytes(in);
  std::vector<std::vector<uint8_t>> units;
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

struct PictureSamples
{
  int              poc;
  std::vector<Pel> samples;   // the three planes one after the other
};

PictureSamples samplesOf(const Picture& pic)
{
  PictureSamples out{ pic.poc, {} };
  for (int c = 0; c < int(getNumberValidComponents(pic.chromaFormat)); c++)
  {
    const CPelBuf plane = pic.getRecoBuf(ComponentID(c));
    for (int y = 0; y < int(plane.height); y++)
    {
      out.samples.insert(out.samples.end(), plane.bufAt(0, y), plane.bufAt(0, y) + plane.width);
    }
  }
  return out;
}

// Decodes the units as the window does: a picture ends at the next picture,
// at an end of sequence and at the last unit, and a slice after an end of
// sequence begins a picture.
std::vector<PictureSamples> decodeUnits(const std::vector<std::vector<uint8_t>>& units)
{
  initROM();
  DecLib decoder;
  decoder.create();
  decoder.init();
  decoder.m_decodeLayerId = 0;
  std::vector<PictureSamples> pictures;
  int                         skip = 0;
  int                         lastDisplayed = -INT_MAX;
  for (size_t i = 0; i < units.size(); i++)
  {
    InputNALUnit nalu;
    nalu.getBitstream().getFifo() = units[i];
    read(nalu);
    const bool newPicture = decoder.decode(nalu, skip, lastDisplayed);
    const bool eos        = nalu.m_nalUnitType == NAL_UNIT_EOS;
    if (newPicture || eos || i + 1 == units.size())
    {
      if (!decoder.m_atSequenceStart)
      {
        int      poc  = 0;
        PicList* list = nullptr;
        decoder.executeLoopFilters();
        decoder.finishPicture(poc, list, DETAILS);
        pictures.push_back(samplesOf(*decoder.m_currentPic));
        decoder.m_atSequenceStart = eos;
      }
      else
      {
        decoder.m_atPictureStart = true;
      }
    }
    i -= newPicture ? 1 : 0;
  }
  decoder.deletePicBuffer();
  decoder.destroy();
  return pictures;
}
}   // namespace

// Two slices of an IDR picture, an end of sequence, then an IDR picture of
// which only a later slice arrives: that picture equals the one a new
// decoder makes of the parameter sets and the slice, and its samples are
// clipped to the bit depth of its SPS (not to an empty range).
TEST(DecLibSequenceEnd, APictureWithoutItsFirstSliceDecodesAsInANewDecoder)
{
  const std::vector<std::vector<uint8_t>> units =
    readUnits(std::string(ORVO_ROBUSTNESS_STREAMS) + "/picture-finished-twice-after-eos.bin");
  ASSERT_GE(units.size(), 7u);
  // SPS, PPS, two slices of POC 0, end of sequence, a third slice of POC 0, its hash
  const std::vector<std::vector<uint8_t>> afterEos(units.begin(), units.begin() + 7);
  const std::vector<std::vector<uint8_t>> alone  = { units[0], units[1], units[5], units[6] };

  const std::vector<PictureSamples> continued = decodeUnits(afterEos);
  const std::vector<PictureSamples> fresh     = decodeUnits(alone);
  ASSERT_EQ(2u, continued.size());
  ASSERT_EQ(1u, fresh.size());
  EXPECT_EQ(fresh[0].poc, continued[1].poc);
  EXPECT_TRUE(fresh[0].samples == continued[1].samples);
  EXPECT_NE(fresh[0].samples.end(),
            std::find_if(fresh[0].samples.begin(), fresh[0].samples.end(), [](Pel v) { return v != 0; }));
}
