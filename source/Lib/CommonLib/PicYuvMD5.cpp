#include "PicYuvMD5.h"

#include <array>

namespace
{
const int MD5_CHUNK = 32;

// Both feeders hand MD5 one row at a time, converted in fixed chunks so that
// no memory is allocated per row; the digest does not depend on the chunking.
template<int BYTES_PER_SAMPLE>
void md5Plane(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride)
{
  uint8_t buf[MD5_CHUNK * BYTES_PER_SAMPLE];
  for (uint32_t y = 0; y < height; y++, plane += stride)
  {
    for (uint32_t x = 0; x < width; x += MD5_CHUNK)
    {
      const uint32_t n = std::min<uint32_t>(MD5_CHUNK, width - x);
      for (uint32_t i = 0; i < n; i++)
      {
        const uint16_t s = static_cast<uint16_t>(plane[x + i]);
        buf[i * BYTES_PER_SAMPLE] = static_cast<uint8_t>(s & 0xff);
        if (BYTES_PER_SAMPLE == 2)
        {
          buf[i * BYTES_PER_SAMPLE + 1] = static_cast<uint8_t>(s >> 8);
        }
      }
      MD5Update(&ctx, buf, n * BYTES_PER_SAMPLE);
    }
  }
}

int componentBitDepth(ComponentID comp, const BitDepths& bitDepths)
{
  return bitDepths.recon[toChannelType(comp)];
}

typedef void PlaneDigest(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride,
                         PictureHash& digest, const BitDepths& bitDepths);

void crcPlane(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride,
              PictureHash& digest, const BitDepths&)
{
  compCRC(bitDepth, plane, width, height, stride, digest);
}

uint32_t calcPerPlane(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths,
                      PlaneDigest* planeDigest, uint32_t digestLength)
{
  digest.hash.clear();
  for (uint32_t c = 0; c < pic.bufs.size(); c++)
  {
    const ComponentID comp = ComponentID(c);
    const CPelBuf&    buf  = pic.get(comp);
    planeDigest(componentBitDepth(comp, bitDepths), buf.buf, buf.width, buf.height, buf.stride, digest, bitDepths);
  }
  return pic.bufs.empty() ? 0 : digestLength;
}
}   // namespace

void md5Plane8(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride)
{
  md5Plane<1>(ctx, plane, width, height, stride);
}

void md5Plane16(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride)
{
  md5Plane<2>(ctx, plane, width, height, stride);
}

void compCRC(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride, PictureHash& digest)
{
  // The register takes the bytes one at a time: the 16 zero bits that end
  // the message keep the byte's own bits out of the feedback for the eight
  // shifts, so the feedback depends on the register's top byte alone.
  static const std::array<uint16_t, 256> feedback = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t top = 0; top < 256; top++)
    {
      uint32_t r = top << 8;
      for (int k = 0; k < 8; k++)
      {
        r = ((r << 1) & 0xffff) ^ (((r >> 15) & 1) * 0x1021);
      }
      table[top] = uint16_t(r);
    }
    return table;
  }();
  uint32_t   r        = 0xffff;
  const auto feedByte = [&r](uint32_t byte) { r = (((r << 8) & 0xffff) | byte) ^ feedback[r >> 8]; };
  for (uint32_t y = 0; y < height; y++, plane += stride)
  {
    for (uint32_t x = 0; x < width; x++)
    {
      const uint32_t s = static_cast<uint16_t>(plane[x]);
      feedByte(s & 0xff);
      if (bitDepth > 8)
      {
        feedByte(s >> 8);
      }
    }
  }
  feedByte(0);
  feedByte(0);
  digest.hash.push_back(static_cast<uint8_t>(r >> 8));
  digest.hash.push_back(static_cast<uint8_t>(r & 0xff));
}

void compChecksum(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride,
                  PictureHash& digest, const BitDepths&)
{
  uint32_t t = 0;
  for (uint32_t y = 0; y < height; y++, plane += stride)
  {
    for (uint32_t x = 0; x < width; x++)
    {
      const uint32_t mask = (x ^ (x >> 8) ^ y ^ (y >> 8)) & 0xff;
      const uint32_t s    = static_cast<uint16_t>(plane[x]);
      t += (s & 0xff) ^ mask;
      if (bitDepth > 8)
      {
        t += (s >> 8) ^ mask;
      }
    }
  }
  for (int shift = 24; shift >= 0; shift -= 8)
  {
    digest.hash.push_back(static_cast<uint8_t>(t >> shift));
  }
}

uint32_t calcCRC(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths)
{
  return calcPerPlane(pic, digest, bitDepths, crcPlane, 2);
}

uint32_t calcChecksum(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths)
{
  return calcPerPlane(pic, digest, bitDepths, compChecksum, 4);
}

uint32_t calcMD5(const CPelUnitBuf& pic, PictureHash& digest, const BitDepths& bitDepths)
{
  digest.hash.clear();
  for (uint32_t c = 0; c < pic.bufs.size(); c++)
  {
    const ComponentID comp = ComponentID(c);
    const CPelBuf&    buf  = pic.get(comp);
    MD5_CTX           ctx;
    MD5Init(&ctx);
    if (componentBitDepth(comp, bitDepths) <= 8)
    {
      md5Plane8(ctx, buf.buf, buf.width, buf.height, buf.stride);
    }
    else
    {
      md5Plane16(ctx, buf.buf, buf.width, buf.height, buf.stride);
    }
    uint8_t out[MD5_DIGEST_LENGTH];
    MD5Final(out, &ctx);
    digest.hash.insert(digest.hash.end(), out, out + MD5_DIGEST_LENGTH);
  }
  return 16;
}

std::string hashToString(const PictureHash& digest, int groupSize)
{
  static const char hex[] = "0123456789abcdef";
  std::string       text;
  for (size_t i = 0; i < digest.hash.size(); i++)
  {
    if (i != 0 && groupSize > 0 && i % groupSize == 0)
    {
      text += ',';
    }
    text += hex[digest.hash[i] >> 4];
    text += hex[digest.hash[i] & 0xf];
  }
  return text;
}

bool calcAndPrintHashStatus(const CPelUnitBuf& pic, const SEIDecodedPictureHash* pictureHashSEI,
                            const BitDepths& bitDepths, MsgLevel msgl)
{
  PictureHash digest;
  const char* hashType = "";
  int         groupSize = 0;
  bool        mismatch  = false;
  const char* status    = "(unk)";
  if (pictureHashSEI)
  {
    switch (pictureHashSEI->m_method)
    {
    case HASHTYPE_MD5:
      hashType  = "MD5";
      groupSize = calcMD5(pic, digest, bitDepths);
      break;
    case HASHTYPE_CRC:
      hashType  = "CRC";
      groupSize = 2;
      calcCRC(pic, digest, bitDepths);
      break;
    case HASHTYPE_CHECKSUM:
      hashType  = "Checksum";
      groupSize = 4;
      calcChecksum(pic, digest, bitDepths);
      break;
    default: THROW("Unknown hash type");
    }
    mismatch = digest != pictureHashSEI->m_pictureHash;
    status   = mismatch ? "(***ERROR***)" : "(OK)";
  }
  msg(msgl, "[%s:%s,%s] ", hashType, hashToString(digest, groupSize).c_str(), status);
  if (mismatch)
  {
    msg(msgl, "[rx%s:%s] ", hashType, hashToString(pictureHashSEI->m_pictureHash, groupSize).c_str());
  }
  return mismatch;
}
