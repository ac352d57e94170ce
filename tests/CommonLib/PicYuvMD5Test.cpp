#include "CommonLib/PicYuvMD5.h"
#include "CommonLib/VectorKernels.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
BitDepths bitDepths(int luma, int chroma)
{
  BitDepths b;
  b.recon[CHANNEL_TYPE_LUMA]   = luma;
  b.recon[CHANNEL_TYPE_CHROMA] = chroma;
  return b;
}

// One plane of width x height samples inside rows of stride samples; the
// samples past the width are filled with a value that must never be hashed.
struct Plane
{
  std::vector<Pel> samples;
  CPelBuf          buf;

  Plane(const std::vector<Pel>& rows, uint32_t width, uint32_t height, int stride)
  {
    samples.assign(size_t(stride) * height, Pel(0x155));
    for (uint32_t y = 0; y < height; y++)
    {
      for (uint32_t x = 0; x < width; x++)
      {
        samples[y * stride + x] = rows[y * width + x];
      }
    }
    buf = CPelBuf(samples.data(), stride, width, height);
  }
};

PictureHash bytes(std::initializer_list<uint8_t> b)
{
  PictureHash h;
  h.hash = b;
  return h;
}

// The printed status field of one check, and its result.
std::pair<std::string, bool> hashStatus(const CPelUnitBuf& pic, const SEIDecodedPictureHash* sei, const BitDepths& bd)
{
  testing::internal::CaptureStdout();
  const bool mismatch = calcAndPrintHashStatus(pic, sei, bd, INFO);
  return { testing::internal::GetCapturedStdout(), mismatch };
}
}   // namespace

TEST(PicYuvMD5, PlaneDigestsOfKnownSamples)
{
  struct Case
  {
    const char*      name;
    std::vector<Pel> samples;
    int              bitDepth;
    HashType         method;
    const char*      expected;
  };
  const Case cases[] = {
    { "checksum of 10 and 20", { 10, 20 }, 8, HASHTYPE_CHECKSUM, "0000001f" },
    { "crc 8-bit", { 1, 2, 3, 4 }, 8, HASHTYPE_CRC, "0313" },
    { "crc 10-bit takes the high byte", { 0x101, 2, 3, 0x3ff }, 10, HASHTYPE_CRC, "3d8b" },
    { "md5 8-bit is the md5 of the bytes", { 'a', 'b', 'c' }, 8, HASHTYPE_MD5, "900150983cd24fb0d6963f7d28e17f72" },
    { "md5 10-bit low byte first", { 0x161, 0x262 }, 10, HASHTYPE_MD5, "db8ec5c292e1978782b5cf6711ac494d" },
  };
  for (const Case& c: cases)
  {
    // One row inside a wider stride.
    const uint32_t width = uint32_t(c.samples.size());
    Plane          plane(c.samples, width, 1, int(width) + 3);
    CPelUnitBuf    pic(CHROMA_400, plane.buf);
    PictureHash    digest;
    const BitDepths bd = bitDepths(c.bitDepth, c.bitDepth);
    switch (c.method)
    {
    case HASHTYPE_MD5: EXPECT_EQ(16u, calcMD5(pic, digest, bd)) << c.name; break;
    case HASHTYPE_CRC: EXPECT_EQ(2u, calcCRC(pic, digest, bd)) << c.name; break;
    default: EXPECT_EQ(4u, calcChecksum(pic, digest, bd)) << c.name; break;
    }
    EXPECT_EQ(c.expected, hashToString(digest, 16)) << c.name;
  }
}

TEST(PicYuvMD5, EightBitDigestsIgnoreTheHighByteAndTheStride)
{
  // 0x180 and 0x80 agree in their low byte: at 8 bits nothing else enters.
  Plane a({ 0x80, 0x80, 0x80, 0x80 }, 2, 2, 2);
  Plane b({ 0x180, 0x80, 0x80, 0x180 }, 2, 2, 7);
  for (HashType method: { HASHTYPE_MD5, HASHTYPE_CRC, HASHTYPE_CHECKSUM })
  {
    PictureHash      da, db;
    const BitDepths  bd = bitDepths(8, 8);
    const CPelUnitBuf pa(CHROMA_400, a.buf), pb(CHROMA_400, b.buf);
    const auto calc = method == HASHTYPE_MD5 ? calcMD5 : method == HASHTYPE_CRC ? calcCRC : calcChecksum;
    calc(pa, da, bd);
    calc(pb, db, bd);
    EXPECT_EQ(da, db) << "method " << method;
    calc(pb, db, bitDepths(10, 10));
    EXPECT_NE(da, db) << "method " << method << " at 10 bits";
  }
  PictureHash md5;
  calcMD5(CPelUnitBuf(CHROMA_400, a.buf), md5, bitDepths(8, 8));
  EXPECT_EQ("bb82fc6713b0896b01e9f0fa476d50c1", hashToString(md5, 16));
}

TEST(PicYuvMD5, ThreePlanesAreGroupedByComma)
{
  Plane       y({ 1, 2, 3, 4 }, 2, 2, 2), cb({ 1, 2, 3, 4 }, 2, 2, 2), cr({ 128, 128, 128, 128 }, 2, 2, 2);
  CPelUnitBuf pic(CHROMA_420, { y.buf, cb.buf, cr.buf });
  PictureHash digest;
  EXPECT_EQ(2u, calcCRC(pic, digest, bitDepths(8, 8)));
  EXPECT_EQ("0313,0313,6262", hashToString(digest, 2));
  EXPECT_EQ(0u, calcCRC(CPelUnitBuf(), digest, bitDepths(8, 8)));
  EXPECT_TRUE(digest.hash.empty());
}

TEST(PicYuvMD5, StatusOfTheCheck)
{
  Plane       y({ 1, 2, 3, 4 }, 2, 2, 2);
  CPelUnitBuf pic(CHROMA_400, y.buf);
  const BitDepths bd = bitDepths(8, 8);

  SEIDecodedPictureHash sei;
  sei.m_method      = HASHTYPE_CRC;
  sei.m_pictureHash = bytes({ 0x03, 0x13 });
  EXPECT_EQ(std::make_pair(std::string("[CRC:0313,(OK)] "), false), hashStatus(pic, &sei, bd));

  // Three planes received for a monochrome picture: a mismatch, both printed.
  sei.m_pictureHash = bytes({ 0x03, 0x13, 0, 0, 0, 0 });
  EXPECT_EQ(std::make_pair(std::string("[CRC:0313,(***ERROR***)] [rxCRC:0313,0000,0000] "), true),
            hashStatus(pic, &sei, bd));

  EXPECT_EQ(std::make_pair(std::string("[:,(unk)] "), false), hashStatus(pic, nullptr, bd));

  sei.m_method = HASHTYPE_NONE;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(raisesCheck([&] { calcAndPrintHashStatus(pic, &sei, bd, INFO); }, "Unknown hash type"));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// The check's result names the method and the planes whose digests differ;
// a received digest of another length cannot be split, so every plane differs.
TEST(PicYuvMD5, CheckResultNamesTheDifferingPlanes)
{
  Plane       y({ 1, 2, 3, 4 }, 2, 2, 2), cb({ 1, 2, 3, 4 }, 2, 2, 2), cr({ 128, 128, 128, 128 }, 2, 2, 2);
  CPelUnitBuf pic(CHROMA_420, { y.buf, cb.buf, cr.buf });
  struct Case
  {
    std::vector<uint8_t> received;
    bool                 differs[3];
  };
  const Case cases[] = {
    { { 0x03, 0x13, 0x03, 0x13, 0x62, 0x62 }, { false, false, false } },
    { { 0x03, 0x13, 0x03, 0x14, 0x62, 0x62 }, { false, true, false } },
    { { 0x00, 0x13, 0x03, 0x13, 0x62, 0x00 }, { true, false, true } },
    { { 0x03, 0x13, 0x03, 0x13 }, { true, true, true } },
  };
  for (const Case& c: cases)
  {
    SEIDecodedPictureHash sei;
    sei.m_method           = HASHTYPE_CRC;
    sei.m_pictureHash.hash = c.received;
    PictureHashCheck check;
    testing::internal::CaptureStdout();
    const bool mismatch = calcAndPrintHashStatus(pic, &sei, bitDepths(8, 8), INFO, &check);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(HASHTYPE_CRC, check.method);
    EXPECT_EQ(c.differs[0] || c.differs[1] || c.differs[2], mismatch);
    for (int comp = 0; comp < 3; comp++)
    {
      EXPECT_EQ(c.differs[comp], check.differs[comp]) << "case " << (&c - cases) << " component " << comp;
    }
  }
  PictureHashCheck check;
  check.method = HASHTYPE_MD5;
  testing::internal::CaptureStdout();
  calcAndPrintHashStatus(pic, nullptr, bitDepths(8, 8), INFO, &check);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(HASHTYPE_NONE, check.method) << "no message";
}

namespace
{
// The bytes the digests take from a plane: the low byte of each sample,
// then its high byte above 8 bits.
std::vector<uint8_t> planeBytes(const CPelBuf& buf, int bitDepth)
{
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < buf.height; y++)
  {
    for (uint32_t x = 0; x < buf.width; x++)
    {
      const uint16_t s = static_cast<uint16_t>(buf.at(int(x), int(y)));
      out.push_back(uint8_t(s & 0xff));
      if (bitDepth > 8)
      {
        out.push_back(uint8_t(s >> 8));
      }
    }
  }
  return out;
}

// CRC-16 with generator 0x1021, register 0xffff, one bit at a time, the
// message followed by 16 zero bits.
uint16_t bitwiseCrc(const std::vector<uint8_t>& bytes)
{
  uint32_t r = 0xffff;
  auto feedBit = [&r](uint32_t bit) {
    const uint32_t top = (r >> 15) & 1;
    r                  = ((r << 1) & 0xffff) | bit;
    r ^= top * 0x1021;
  };
  for (uint8_t b: bytes)
  {
    for (int k = 7; k >= 0; k--)
    {
      feedBit((b >> k) & 1);
    }
  }
  for (int k = 0; k < 16; k++)
  {
    feedBit(0);
  }
  return uint16_t(r);
}
}   // namespace

// Wide rows in every length modulo the word sizes the digests step in, rows
// longer than a checksum lane holds, planes whose converted bytes fill the
// MD5 block mid-row, samples beyond the bit depth and a stride past the
// width: every digest equals its byte-by-byte definition.
TEST(PicYuvMD5, DigestsOfWideRowsFollowTheByteDefinitions)
{
  std::mt19937 rng(7);
  for (int bitDepth: { 8, 10 })
  {
    for (uint32_t width: { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 517u, 1030u, 2100u, 5000u })
    {
      const uint32_t   height = 3;
      std::vector<Pel> rows(size_t(width) * height);
      for (Pel& s: rows)
      {
        s = Pel(std::uniform_int_distribution<int>(-32768, 32767)(rng));
      }
      Plane                      plane(rows, width, height, int(width) + 5);
      const CPelUnitBuf          pic(CHROMA_400, plane.buf);
      const BitDepths            bd    = bitDepths(bitDepth, bitDepth);
      const std::vector<uint8_t> data  = planeBytes(plane.buf, bitDepth);
      const std::string          what  = std::to_string(width) + " samples at " + std::to_string(bitDepth) + " bits";

      PictureHash digest;
      calcCRC(pic, digest, bd);
      const uint16_t crc = bitwiseCrc(data);
      EXPECT_EQ(bytes({ uint8_t(crc >> 8), uint8_t(crc & 0xff) }), digest) << what;

      uint32_t sum = 0;
      size_t   i   = 0;
      for (uint32_t y = 0; y < height; y++)
      {
        for (uint32_t x = 0; x < width; x++)
        {
          const uint32_t mask = (x ^ (x >> 8) ^ y ^ (y >> 8)) & 0xff;
          for (int b = 0; b < (bitDepth > 8 ? 2 : 1); b++)
          {
            sum += data[i++] ^ mask;
          }
        }
      }
      calcChecksum(pic, digest, bd);
      EXPECT_EQ(bytes({ uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum) }), digest) << what;

      MD5_CTX ctx;
      MD5Init(&ctx);
      MD5Update(&ctx, data.data(), data.size());
      PictureHash md5;
      md5.hash.resize(MD5_DIGEST_LENGTH);
      MD5Final(md5.hash.data(), &ctx);
      calcMD5(pic, digest, bd);
      EXPECT_EQ(md5, digest) << what;
    }
  }
}

// The CRC with and without the vector kernels, on planes whose rows end at
// every position in the 16 bytes the folding takes at a time (rows too
// short for one step included): each equals the bitwise definition.
TEST(PicYuvMD5, CrcOfEveryRowLengthFollowsTheBitwiseDefinition)
{
  std::mt19937 rng(3);
  for (bool scalar: { false, true })
  {
    VectorKernels::forceScalar(scalar);
    for (int bitDepth: { 8, 10 })
    {
      for (uint32_t width = 1; width <= 40; width++)
      {
        for (uint32_t height: { 1u, 2u, 5u })
        {
          std::vector<Pel> rows(size_t(width) * height);
          for (Pel& s: rows)
          {
            s = Pel(std::uniform_int_distribution<int>(0, (1 << bitDepth) - 1)(rng));
          }
          Plane             plane(rows, width, height, int(width) + 3);
          const CPelUnitBuf pic(CHROMA_400, plane.buf);
          PictureHash       digest;
          calcCRC(pic, digest, bitDepths(bitDepth, bitDepth));
          const uint16_t crc = bitwiseCrc(planeBytes(plane.buf, bitDepth));
          EXPECT_EQ(bytes({ uint8_t(crc >> 8), uint8_t(crc & 0xff) }), digest)
            << width << "x" << height << " at " << bitDepth << " bits" << (scalar ? ", scalar" : "");
        }
      }
    }
  }
  VectorKernels::forceScalar(false);
}
