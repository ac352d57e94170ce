// A picture that begins after an end of sequence is decoded as a new
// decoder decodes it, also when its first slice is missing: nothing the
// earlier sequence left in the decoder's spare slice reaches its samples.

#include "CommonLib/Picture.h"
#include "support/UnitDecode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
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

std::vector<PictureSamples> decodedSamples(const std::vector<std::vector<uint8_t>>& units)
{
  std::vector<PictureSamples> pictures;
  decodeUnits(units, [&](DecLib&, Picture& pic) { pictures.push_back(samplesOf(pic)); });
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

  const std::vector<PictureSamples> continued = decodedSamples(afterEos);
  const std::vector<PictureSamples> fresh     = decodedSamples(alone);
  ASSERT_EQ(2u, continued.size());
  ASSERT_EQ(1u, fresh.size());
  EXPECT_EQ(fresh[0].poc, continued[1].poc);
  EXPECT_TRUE(fresh[0].samples == continued[1].samples);
  EXPECT_NE(fresh[0].samples.end(),
            std::find_if(fresh[0].samples.begin(), fresh[0].samples.end(), [](Pel v) { return v != 0; }));
}
