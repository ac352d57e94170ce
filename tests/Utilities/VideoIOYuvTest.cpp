/*
 * Tests the YUV file reader and writer on tiny pictures. fillPic sets every sample of each plane
 * from a function of component and position. writeFrame writes one frame with one depth triple for
 * luma and chroma, the given packing, file chroma format, Rec. 709 flag and crop offsets, and
 * returns the file's bytes. The cases cover depth scaling, 10- and 12-bit packing, chroma
 * resampling, cropping, field interleaving, read round trips, range and open failures, and
 * colour-space permutations.
 */
#include "Utilities/VideoIOYuv.h"
#include "support/CheckText.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
typedef std::vector<uint8_t> Bytes;

// A picture whose samples are f(component, x, y).
template<class F>
void fillPic(PelStorage& pic, ChromaFormat fmt, int w, int h, F f)
{
  pic.create(fmt, Area(0, 0, w, h));
  // The loops use each plane's own size, so chroma planes smaller than luma are filled completely.
  for (size_t c = 0; c < pic.bufs.size(); c++)
  {
    for (uint32_t y = 0; y < pic.bufs[c].height; y++)
    {
      for (uint32_t x = 0; x < pic.bufs[c].width; x++)
      {
        pic.bufs[c].at(int(x), int(y)) = Pel(f(int(c), int(x), int(y)));
      }
    }
  }
}

struct Depths
{
  // File, MSB-extended and internal depth, in the order open takes them.
  int file, msb, internal;
};

// Writes one frame and returns the file's bytes.
Bytes writeFrame(const CPelUnitBuf& pic, Depths d, bool packed = false, ChromaFormat fileFormat = NUM_CHROMA_FORMAT,
                 bool rec709 = false, int left = 0, int right = 0, int top = 0, int bottom = 0)
{
  const std::string name = testFileName("_frame.yuv");
  {
    VideoIOYuv io;
    const int  file[2] = { d.file, d.file }, msb[2] = { d.msb, d.msb }, internal[2] = { d.internal, d.internal };
    io.open(name, true, file, msb, internal);
    // A file format of NUM_CHROMA_FORMAT keeps the picture's own format, as the sizes checked in
    // these tests show.
    EXPECT_TRUE(io.write(pic, IPCOLOURSPACE_UNCHANGED, packed, left, right, top, bottom, fileFormat, rec709));
  }
  return readFileBytes(name);
}
}   // namespace

TEST(VideoIOYuv, BitDepthScalingOnWrite)
{
  struct Case
  {
    const char* name;
    Depths      depths;
    bool        rec709;
    Pel         in[4];
    Bytes       out;
  };
  // The results match rounding then clipping: (513 + 2) >> 2 = 128, (2 + 2) >> 2 = 1, and 1023
  // gives 255. Rec. 709 also clips to 1..254, turning 0 into 1. Going up shifts and writes two
  // bytes low first, so 255 gives 1020 (0xfc 0x03) and 128 gives 512 (0 2).
  const Case cases[] = {
    { "10 to 8", { 8, 8, 10 }, false, { 1023, 2, 0, 513 }, { 255, 1, 0, 128 } },
    { "10 to 8, Rec. 709", { 8, 8, 10 }, true, { 1023, 2, 0, 513 }, { 254, 1, 1, 128 } },
    { "8 to 10", { 10, 10, 8 }, false, { 255, 1, 0, 128 }, { 0xfc, 0x03, 4, 0, 0, 0, 0, 2 } },
  };
  for (const Case& c: cases)
  {
    PelStorage pic;
    fillPic(pic, CHROMA_400, 4, 1, [&](int, int x, int) { return c.in[x]; });
    EXPECT_EQ(c.out, writeFrame(pic, c.depths, false, NUM_CHROMA_FORMAT, c.rec709)) << c.name;
  }
}

TEST(VideoIOYuv, PackedRowsAndUnpackableRows)
{
  // 12 luma samples pack into 15 bytes per row; chroma rows of 6 stay unpacked.
  PelStorage pic;
  fillPic(pic, CHROMA_420, 12, 2, [](int c, int x, int) { return c == 0 ? 1 + x : 512; });
  const Bytes out = writeFrame(pic, { 10, 10, 10 }, true);
  // Each luma row of 12 samples fills 15 bytes, four 10-bit samples per 5 bytes. Each 4:2:0 chroma
  // plane is one row of 6 samples at two bytes each.
  ASSERT_EQ(size_t(2 * 15 + 2 * 12), out.size());
  // s0 = 1, s1 = 2, s2 = 3, s3 = 4: 1 + 2 * 2^10 + 3 * 2^20 + 4 * 2^30.
  const uint64_t packed = 1 + (2ull << 10) + (3ull << 20) + (4ull << 30);
  for (int b = 0; b < 5; b++)
  {
    EXPECT_EQ(uint8_t(packed >> (8 * b)), out[size_t(b)]) << b;
  }
  // The first Cb sample, 512, unpacked: low byte 0x00, then 0x02.
  EXPECT_EQ(0x00, out[30]);
  EXPECT_EQ(0x02, out[31]);

  PelStorage pic12;
  fillPic(pic12, CHROMA_400, 2, 1, [](int, int x, int) { return x == 0 ? 0xabc : 0x123; });
  // At 12 bits two samples share three bytes: 0xabc | 0x123 << 12 = 0x123abc, written low byte
  // first.
  EXPECT_EQ((Bytes{ 0xbc, 0x3a, 0x12 }), writeFrame(pic12, { 12, 12, 12 }, true));
}

TEST(VideoIOYuv, ChromaResamplingCropAndFill)
{
  PelStorage pic420;
  fillPic(pic420, CHROMA_420, 4, 4, [](int c, int x, int y) { return c * 100 + y * 10 + x; });
  const Bytes to444 = writeFrame(pic420, { 8, 8, 8 }, false, CHROMA_444);
  ASSERT_EQ(size_t(3 * 16), to444.size());
  // Cb rows: each chroma sample and each chroma row twice.
  EXPECT_EQ((Bytes{ 100, 100, 101, 101, 100, 100, 101, 101, 110, 110, 111, 111, 110, 110, 111, 111 }),
            Bytes(to444.begin() + 16, to444.begin() + 32));

  PelStorage pic444;
  fillPic(pic444, CHROMA_444, 4, 4, [](int c, int x, int y) { return c * 100 + y * 10 + x; });
  // Going down to 4:2:0 keeps the even-position samples without averaging, so Cb is 100 and 102
  // from row 0 and 120 and 122 from row 2.
  const Bytes to420 = writeFrame(pic444, { 8, 8, 8 }, false, CHROMA_420);
  ASSERT_EQ(size_t(16 + 4 + 4), to420.size());
  EXPECT_EQ((Bytes{ 100, 102, 120, 122 }), Bytes(to420.begin() + 16, to420.begin() + 20));

  PelStorage pic400;
  fillPic(pic400, CHROMA_400, 2, 2, [](int, int, int) { return 7; });
  // A 4:0:0 picture written as 4:2:0 gets chroma planes of 128, the 8-bit middle value.
  EXPECT_EQ((Bytes{ 7, 7, 7, 7, 128, 128 }), writeFrame(pic400, { 8, 8, 8 }, false, CHROMA_420));

  PelStorage wide;
  fillPic(wide, CHROMA_420, 16, 2, [](int c, int x, int) { return c * 100 + x; });
  const Bytes cropped = writeFrame(wide, { 8, 8, 8 }, false, NUM_CHROMA_FORMAT, false, 2, 2, 0, 0);
  // Cropping 2 luma columns on each side keeps 12 of 16; chroma, half as wide, loses one per side
  // and keeps 6, so Cb runs 101 to 106.
  ASSERT_EQ(size_t(2 * 12 + 6 + 6), cropped.size());
  EXPECT_EQ(2, cropped[0]);
  EXPECT_EQ(13, cropped[11]);
  EXPECT_EQ((Bytes{ 101, 102, 103, 104, 105, 106 }), Bytes(cropped.begin() + 24, cropped.begin() + 30));

  // Each offset of a bitstream's window fits the picture; together they may not.
  EXPECT_TRUE(raisesCheck([&] { writeFrame(wide, { 8, 8, 8 }, false, NUM_CHROMA_FORMAT, false, 10, 8, 0, 0); },
                          "Cropping window 10, 8, 0, 0 outside the picture"));
  EXPECT_TRUE(raisesCheck([&] { writeFrame(wide, { 8, 8, 8 }, false, NUM_CHROMA_FORMAT, false, 0, 0, -2, 0); },
                          "Cropping window 0, 0, -2, 0 outside the picture"));
}

TEST(VideoIOYuv, FieldPairsAreInterleaved)
{
  PelStorage top, bottom, other;
  fillPic(top, CHROMA_400, 2, 2, [](int, int x, int y) { return 10 + y * 2 + x; });
  fillPic(bottom, CHROMA_400, 2, 2, [](int, int x, int y) { return 20 + y * 2 + x; });
  const std::string name = testFileName("_fields.yuv");
  {
    VideoIOYuv io;
    const int  d[2] = { 8, 8 };
    io.open(name, true, d, d, d);
    EXPECT_TRUE(io.write(top, bottom, IPCOLOURSPACE_UNCHANGED, false, 0, 0, 0, 0, NUM_CHROMA_FORMAT, false, false));
    fillPic(other, CHROMA_420, 2, 2, [](int, int, int) { return 0; });
    EXPECT_TRUE(raisesCheck(
      [&] { io.write(top, other, IPCOLOURSPACE_UNCHANGED, false, 0, 0, 0, 0, NUM_CHROMA_FORMAT, true, false); },
      "Incompatible formats of bottom and top fields"));
  }
  // Bottom field first: each file row is a bottom row followed by the top row.
  EXPECT_EQ((Bytes{ 20, 21, 10, 11, 22, 23, 12, 13 }), readFileBytes(name));
}

TEST(VideoIOYuv, ReadRoundTripsAndRefusals)
{
  for (int depth: { 8, 10, 12 })
  {
    PelStorage pic;
    // Values stay below 2^depth so they survive the round trip at each depth.
    fillPic(pic, CHROMA_420, 8, 4, [depth](int c, int x, int y) { return ((c * 37 + x * 11 + y * 5) * 13) % (1 << depth); });
    const Depths d = { depth, depth, depth };
    writeFrame(pic, d);
    VideoIOYuv io;
    const int  file[2] = { depth, depth };
    io.open(testFileName("_frame.yuv"), false, file, file, file);
    PelStorage target, raw;
    target.create(CHROMA_420, Area(0, 0, 8, 4));
    raw.create(CHROMA_420, Area(0, 0, 8, 4));
    const int margin[2] = { 0, 0 };
    EXPECT_TRUE(io.read(target, raw, IPCOLOURSPACE_UNCHANGED, margin, NUM_CHROMA_FORMAT, false)) << depth;
    for (int c = 0; c < 3; c++)
    {
      for (uint32_t y = 0; y < pic.bufs[c].height; y++)
      {
        for (uint32_t x = 0; x < pic.bufs[c].width; x++)
        {
          ASSERT_EQ(pic.bufs[c].at(int(x), int(y)), target.bufs[c].at(int(x), int(y))) << depth << " " << c;
        }
      }
    }
    // The file holds one frame, so a second read returns false.
    EXPECT_FALSE(io.read(target, raw, IPCOLOURSPACE_UNCHANGED, margin, NUM_CHROMA_FORMAT, false)) << "past the end";
  }

  const std::string name = testFileName("_bad.yuv");
  writeFileBytes(name, { 0x00, 0x04 });   // 1024 in a 10-bit file
  VideoIOYuv io;
  const int  ten[2] = { 10, 10 };
  io.open(name, false, ten, ten, ten);
  PelStorage target, raw;
  target.create(CHROMA_400, Area(0, 0, 1, 1));
  raw.create(CHROMA_400, Area(0, 0, 1, 1));
  const int margin[2] = { 0, 0 };
  // A stored 10-bit value above 1023 makes read throw.
  EXPECT_EQ("\nSource image contains values outside the specified bit range!\n",
            exceptionText([&] { io.read(target, raw, IPCOLOURSPACE_UNCHANGED, margin, NUM_CHROMA_FORMAT, false); }));
  EXPECT_EQ("\nFailed to write reconstructed YUV file: /nonexistent/x.yuv\n", exceptionText([&] {
              VideoIOYuv w;
              w.open("/nonexistent/x.yuv", true, ten, ten, ten);
            }));
}

TEST(VideoIOYuv, ColourSpaceConversions)
{
  PelStorage src, dst;
  // The source planes hold 1, 2 and 3, so each case's output shows its permutation.
  fillPic(src, CHROMA_444, 1, 1, [](int c, int, int) { return c + 1; });
  dst.create(CHROMA_444, Area(0, 0, 1, 1));
  struct Case
  {
    InputColourSpaceConversion conv;
    bool                       forward;
    Pel                        out[3];
  };
  // YCbCr to YCrCb swaps chroma, and YYY copies luma to all planes forward but leaves them
  // unchanged backward. RGB to GBR rotates one way forward and the other way back.
  const Case cases[] = {
    { IPCOLOURSPACE_YCbCrtoYCrCb, true, { 1, 3, 2 } }, { IPCOLOURSPACE_YCbCrtoYYY, true, { 1, 1, 1 } },
    { IPCOLOURSPACE_YCbCrtoYYY, false, { 1, 2, 3 } },  { IPCOLOURSPACE_RGBtoGBR, true, { 2, 3, 1 } },
    { IPCOLOURSPACE_RGBtoGBR, false, { 3, 1, 2 } },    { IPCOLOURSPACE_UNCHANGED, true, { 1, 2, 3 } },
  };
  for (const Case& c: cases)
  {
    VideoIOYuv::ColourSpaceConvert(src, dst, c.conv, c.forward);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_EQ(c.out[k], dst.bufs[k].at(0, 0)) << c.conv << " " << c.forward << " plane " << k;
    }
  }
  PelStorage src420, dst420;
  fillPic(src420, CHROMA_420, 2, 2, [](int, int, int) { return 0; });
  dst420.create(CHROMA_420, Area(0, 0, 2, 2));
  EXPECT_TRUE(raisesCheck([&] { VideoIOYuv::ColourSpaceConvert(src420, dst420, IPCOLOURSPACE_RGBtoGBR, true); },
                          "Chroma format other than 444 not supported"));
}
