// A parameter set stored again with other contents: before a picture begins
// it is simply the set the picture may use, between the slices of a picture
// it fails the later slices.

#include "support/RandomIntraStream.h"
#include "support/StreamDecode.h"
#include "support/StreamUnits.h"

#include <gtest/gtest.h>

namespace
{
// Three intra pictures of two slices each, whose slices name no ALF APS
// beyond ids 0 to 2.
std::vector<uint8_t> twoSlicePictures()
{
  const RandomStreamDraw draw{ CHROMA_420, 8, 32, 128, 96, StreamLayout::SPLIT_TILES, false, false, false, 17, 3 };
  return writeRandomIntraStream(draw);
}

// ALF APS 5, which no slice names, with new contents drawn from the seed.
std::vector<uint8_t> unusedAlfAps(uint32_t seed)
{
  Draw draw(seed);
  return randomAlfApsUnit(5, draw);
}

// APS 5 before slice unit firstAt, then again with other contents before
// slice unit secondAt (the two slices of picture k are units 2k and 2k + 1).
std::vector<uint8_t> apsReplacedBefore(int firstAt, int secondAt)
{
  std::vector<uint8_t> bytes = twoSlicePictures();
  insertUnits(bytes, sliceHeaderAt(bytes, secondAt), unusedAlfAps(2));
  insertUnits(bytes, sliceHeaderAt(bytes, firstAt), unusedAlfAps(1));
  return bytes;
}
}   // namespace

TEST(DecLibParameterSetChange, ASetReplacedBeforeAPictureIsThePictures)
{
  const struct
  {
    const char* name;
    int         firstAt;
    int         secondAt;
  } cases[] = {
    { "both before the second picture", 2, 2 },
    { "stored before the first picture, replaced before the second", 0, 2 },
  };
  for (const auto& c: cases)
  {
    const Decoded d = decodeStream(apsReplacedBefore(c.firstAt, c.secondAt));
    EXPECT_EQ(3u, d.pictures) << c.name << "\n" << d.log << d.errors;
    EXPECT_EQ(3u, d.hashes) << c.name;
    EXPECT_EQ(0u, d.mismatches) << c.name << "\n" << d.log;
  }
}

TEST(DecLibParameterSetChange, ASetReplacedBetweenTheSlicesOfAPictureFailsTheLaterSlice)
{
  try
  {
    decodeStream(apsReplacedBefore(2, 3));
    FAIL() << "the picture's second slice was decoded";
  }
  catch (const std::exception& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Error - a new APS has been decoded while processing a picture"))
      << e.what();
  }
}
