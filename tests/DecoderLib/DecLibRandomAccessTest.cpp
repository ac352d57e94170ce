// The pictures a stream's random-access points let the decoder decode: the
// RASL pictures of the CRA picture decoding starts at, or of one after an
// end of sequence, are passed over; those of CRA pictures after an IDR
// picture are decoded, whatever POC the first CRA picture had. A sequence
// begun by a CRA picture after an end of sequence decodes as it does alone.

#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/StreamUnits.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> navigationStream() { return codeSyntheticStream(navigationStreamConfig(), NAVIGATION_PICTURES); }

std::vector<uint8_t> cutAtCra8() { return codeSyntheticStream(cutCraStreamConfig(), CUT_CRA_PICTURES); }

// An end of sequence before CRA 4: its RASL pictures are passed over.
std::vector<uint8_t> endOfSequenceBeforeCra4()
{
  std::vector<uint8_t> bytes = cutAtCra8();
  insertEndOfSequence(bytes, unitHeaderOfType(bytes, NAL_UNIT_CODED_SLICE_CRA, 1));
  return bytes;
}
}   // namespace

TEST(DecLibRandomAccess, RaslPicturesDecodeUnlessTheirCraPictureStartsTheSequence)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> (*write)();
    uint32_t pictures;
  };
  const Case cases[] = {
    { "starting with an IDR picture, RASL pictures after the CRA pictures", navigationStream, NAVIGATION_PICTURES },
    { "starting with a CRA picture of a POC above those after the IDR picture", cutAtCra8, CUT_CRA_PICTURES },
    { "end of sequence before the later CRA picture", endOfSequenceBeforeCra4, CUT_CRA_PICTURES - 3 },
    { "a sequence begun by a CRA picture, POCs repeating the sequence before it", craSequenceAfterAnotherStream,
      CRA_AFTER_SEQUENCE_PICTURES },
  };
  for (const Case& c: cases)
  {
    const Decoded d = decodeStream(c.write());
    EXPECT_EQ(c.pictures, d.pictures) << c.name << "\n" << d.log << d.errors;
    EXPECT_EQ(d.pictures, d.hashes) << c.name;
    EXPECT_EQ(0u, d.mismatches) << c.name << "\n" << d.log;
  }
}
