#include "PicYuvMD5.h"

#include "RowLoop.h"
#include "VectorKernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace
{
// Sample rows are laid out as the hashes take their bytes (low byte first)
// on little-endian hosts; elsewhere the bytes are picked one by one.
constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Converted samples gather in a block of this many bytes, a multiple of the
// 64 bytes MD5 consumes at a time, so that MD5 takes them straight from the
// block instead of copying them piecewise into its own buffer.
const uint32_t MD5_CHUNK = 8192;

// The bytes of count samples in hash order (a row kernel, see RowLoop.h).
template<int BYTES_PER_SAMPLE>
[[gnu::noinline]] void packSamples(const Pel* __restrict src, int count, uint8_t* __restrict dst)
{
  // Single bytes fill whole vectors in groups of sixteen.
  for (; BYTES_PER_SAMPLE == 1 && count >= 16; count -= 16, src += 16, dst += 16)
  {
    for (int i = 0; i < 16; i++)
    {
      dst[i] = static_cast<uint8_t>(static_cast<uint16_t>(src[i]) & 0xff);
    }
  }
  inGroupsOf8(count, [&](int i) {
    const uint16_t s              = static_cast<uint16_t>(src[i]);
    dst[i * BYTES_PER_SAMPLE]     = static_cast<uint8_t>(s & 0xff);
    if (BYTES_PER_SAMPLE == 2)
    {
      dst[i * BYTES_PER_SAMPLE + 1] = static_cast<uint8_t>(s >> 8);
    }
  });
}

// The bytes of a plane in hash order go to feed(bytes, count): rows go
// whole where their memory holds the bytes in order; other rows are
// converted into a block that goes on whenever it is full, so that no
// memory is allocated per row. The digests do not depend on the chunking;
// MD5 takes a full block straight from it instead of copying it piecewise
// into its own buffer.
template<int BYTES_PER_SAMPLE, typename Feed>
void feedPlaneBytes(const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride, Feed feed)
{
  if (BYTES_PER_SAMPLE == 2 && LITTLE_ENDIAN_HOST)
  {
    for (uint32_t y = 0; y < height; y++, plane += stride)
    {
      feed(reinterpret_cast<const uint8_t*>(plane), size_t(width) * 2);
    }
    return;
  }
  const uint32_t samplesPerChunk = MD5_CHUNK / BYTES_PER_SAMPLE;
  alignas(64) uint8_t buf[MD5_CHUNK];
  uint32_t fill = 0;   // samples in buf
  for (uint32_t y = 0; y < height; y++, plane += stride)
  {
    for (uint32_t x = 0; x < width;)
    {
      const uint32_t n = std::min(width - x, samplesPerChunk - fill);
      packSamples<BYTES_PER_SAMPLE>(plane + x, int(n), buf + fill * BYTES_PER_SAMPLE);
      fill += n;
      x += n;
      if (fill == samplesPerChunk)
      {
        feed(buf, size_t(MD5_CHUNK));
        fill = 0;
      }
    }
  }
  feed(buf, size_t(fill) * BYTES_PER_SAMPLE);
}

template<int BYTES_PER_SAMPLE>
void md5Plane(MD5_CTX& ctx, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride)
{
  feedPlaneBytes<BYTES_PER_SAMPLE>(plane, width, height, stride,
                                   [&ctx](const uint8_t* bytes, size_t count) { MD5Update(&ctx, bytes, count); });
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

// The CRC register c holds the remainder of the message so far times x^16
// (the 16 zero bits that end the message already appended). Appending a
// byte b gives (c + b x^8) x^8 modulo the generator; sixteen bytes
// b0 .. b15 give c x^128 + b0 x^136 + ... + b15 x^16, whose terms in the
// register's two bytes and b0, b1 meet the same powers. table[k][v] is
// v * x^(16 + 8k) modulo the generator, for k = 0 .. 15, in 32-bit entries
// that the compiler XORs straight from memory.
struct CrcTables
{
  static const int SPAN = 16;
  std::array<std::array<uint32_t, 256>, SPAN> t{};

  CrcTables()
  {
    for (uint32_t v = 0; v < 256; v++)
    {
      uint32_t r = v << 8;
      for (int k = 0; k < 8; k++)
      {
        r = ((r << 1) & 0xffff) ^ (((r >> 15) & 1) * 0x1021);
      }
      t[0][v] = r;
    }
    for (int k = 1; k < SPAN; k++)
    {
      for (uint32_t v = 0; v < 256; v++)
      {
        t[k][v] = ((t[k - 1][v] << 8) & 0xffff) ^ t[0][t[k - 1][v] >> 8];
      }
    }
  }
  uint32_t feedByte(uint32_t c, uint32_t byte) const { return ((c << 8) & 0xffff) ^ t[0][(c >> 8) ^ byte]; }
  // The count bytes bytes[0], bytes[STEP], ... in this order.
  template<int STEP>
  uint32_t feed(uint32_t c, const uint8_t* bytes, size_t count) const
  {
    size_t i = 0;
    for (; i + SPAN <= count; i += SPAN, bytes += SPAN * STEP)
    {
      const auto b = [bytes](int k) { return bytes[k * STEP]; };
      c = t[15][b(0) ^ (c >> 8)] ^ t[14][b(1) ^ (c & 0xff)] ^ t[13][b(2)] ^ t[12][b(3)] ^ t[11][b(4)] ^ t[10][b(5)]
          ^ t[9][b(6)] ^ t[8][b(7)] ^ t[7][b(8)] ^ t[6][b(9)] ^ t[5][b(10)] ^ t[4][b(11)] ^ t[3][b(12)]
          ^ t[2][b(13)] ^ t[1][b(14)] ^ t[0][b(15)];
    }
    for (; i < count; i++, bytes += STEP)
    {
      c = feedByte(c, bytes[0]);
    }
    return c;
  }
};

#if ORVO_ENABLE_AVX2
// The CRC message folded into a 16-byte remainder, whose bytes followed by
// the tail of fewer than 16 bytes leave in an empty register what the whole
// message leaves: the remainder is congruent to the folded part.
class CrcFolder
{
public:
  // The count bytes, or the low bytes of count samples, in this order.
  template<typename T>
  void feed(const T* items, size_t count)
  {
    for (; m_tailLength != 0 && count > 0; count--, items++)
    {
      xAppendToTail(*items);
      if (m_tailLength == BLOCK)
      {
        crcFoldBlocks(m_remainder, m_tail, 1);
        m_tailLength = 0;
      }
    }
    const size_t blocks = count / BLOCK;
    if (std::is_same<T, Pel>::value)
    {
      crcFoldLowBytes(m_remainder, reinterpret_cast<const Pel*>(items), blocks);
    }
    else
    {
      crcFoldBlocks(m_remainder, reinterpret_cast<const uint8_t*>(items), blocks);
    }
    for (size_t i = blocks * BLOCK; i < count; i++)
    {
      xAppendToTail(items[i]);
    }
  }
  uint32_t finish(const CrcTables& tables) const
  {
    return tables.feed<1>(tables.feed<1>(0, m_remainder, BLOCK), m_tail, m_tailLength);
  }

private:
  static const int BLOCK = 16;
  void             xAppendToTail(Pel sample) { m_tail[m_tailLength++] = static_cast<uint8_t>(sample & 0xff); }
  void             xAppendToTail(uint8_t byte) { m_tail[m_tailLength++] = byte; }
  uint8_t          m_remainder[BLOCK] = {};
  uint8_t          m_tail[BLOCK];
  int              m_tailLength = 0;
};
#endif

// Checksum bytes of the aligned groups of eight samples in [x, end), one
// aligned run of 256 positions at most, where the position mask is
// (x & 0xff) ^ key: summed per position in the group into 16-bit lanes,
// which hold the 32 groups of a run (a row kernel, see RowLoop.h).
template<bool WIDE>
[[gnu::noinline]] uint32_t checksumGroups(const Pel* __restrict row, int x, int end, int key)
{
  uint16_t lanes[8] = {};
  uint16_t low[8];   // x & 0xff of the samples of the group
  for (int k = 0; k < 8; k++)
  {
    low[k] = static_cast<uint16_t>((x & 0xff) + k);
  }
  for (; x < end; x += 8)
  {
    for (int k = 0; k < 8; k++)
    {
      const uint16_t s = static_cast<uint16_t>(row[x + k]);
      const uint16_t m = static_cast<uint16_t>(low[k] ^ key);
      lanes[k]         = static_cast<uint16_t>(lanes[k] + ((s & 0xff) ^ m) + (WIDE ? (s >> 8) ^ m : 0));
      low[k]           = static_cast<uint16_t>(low[k] + 8);
    }
  }
  uint32_t t = 0;
  for (const uint16_t lane: lanes)
  {
    t += lane;
  }
  return t;
}

// Checksum bytes of one row: each byte of a sample is XORed with the
// position mask (x ^ x >> 8 ^ y ^ y >> 8) & 0xff and the results summed.
template<bool WIDE>
uint32_t checksumRow(const Pel* row, uint32_t width, uint32_t rowMask)
{
  uint32_t  t         = 0;
  int       x         = 0;
  const int groupsEnd = int(width & ~7u);
  while (x < groupsEnd)
  {
    const int end = std::min(groupsEnd, (x | 0xff) + 1);
    t += checksumGroups<WIDE>(row, x, end, int(((uint32_t(x) >> 8) ^ rowMask) & 0xff));
    x = end;
  }
  for (; x < int(width); x++)
  {
    const uint32_t mask = (uint32_t(x) ^ (uint32_t(x) >> 8) ^ rowMask) & 0xff;
    const uint32_t s    = static_cast<uint16_t>(row[x]);
    t += (s & 0xff) ^ mask;
    if (WIDE)
    {
      t += (s >> 8) ^ mask;
    }
  }
  return t;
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
  static const CrcTables crc;
  // The register starts at 0xffff before the message: 0xffff x^16 with the
  // ending zero bits counted in, what two 0xff bytes leave in an empty one.
  uint32_t   c    = crc.feedByte(crc.feedByte(0, 0xff), 0xff);
  const bool wide = bitDepth > 8;
#if ORVO_ENABLE_AVX2
  // The folding starts from an empty register: the two 0xff bytes lead the
  // message instead.
  if (LITTLE_ENDIAN_HOST && VectorKernels::enabled() && crcFoldingRunnable())
  {
    CrcFolder     folder;
    const uint8_t start[2] = { 0xff, 0xff };
    folder.feed(start, 2);
    for (uint32_t y = 0; y < height; y++, plane += stride)
    {
      if (wide)
      {
        folder.feed(reinterpret_cast<const uint8_t*>(plane), size_t(width) * 2);
      }
      else
      {
        folder.feed(plane, width);
      }
    }
    c = folder.finish(crc);
  }
  else
#endif
  if (LITTLE_ENDIAN_HOST)
  {
    // The bytes are read straight from the rows: both bytes of a sample,
    // low first, or every low byte.
    for (uint32_t y = 0; y < height; y++, plane += stride)
    {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(plane);
      c = wide ? crc.feed<1>(c, row, size_t(width) * 2) : crc.feed<2>(c, row, width);
    }
  }
  else
  {
    const auto feed = [&c](const uint8_t* bytes, size_t count) { c = crc.feed<1>(c, bytes, count); };
    if (wide)
    {
      feedPlaneBytes<2>(plane, width, height, stride, feed);
    }
    else
    {
      feedPlaneBytes<1>(plane, width, height, stride, feed);
    }
  }
  digest.hash.push_back(static_cast<uint8_t>(c >> 8));
  digest.hash.push_back(static_cast<uint8_t>(c & 0xff));
}

void compChecksum(int bitDepth, const Pel* plane, uint32_t width, uint32_t height, ptrdiff_t stride,
                  PictureHash& digest, const BitDepths&)
{
  uint32_t t = 0;
  for (uint32_t y = 0; y < height; y++, plane += stride)
  {
    const uint32_t rowMask = (y ^ (y >> 8)) & 0xff;
    t += bitDepth > 8 ? checksumRow<true>(plane, width, rowMask) : checksumRow<false>(plane, width, rowMask);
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

namespace
{
void comparePlanes(const PictureHash& computed, const PictureHash& received, uint32_t groupSize, size_t planes,
                   HashType method, PictureHashCheck& check)
{
  check        = PictureHashCheck();
  check.method = method;
  const bool sameLength = computed.hash.size() == received.hash.size();
  for (size_t c = 0; c < planes && c < size_t(MAX_NUM_COMPONENT); c++)
  {
    const auto from = std::ptrdiff_t(c * groupSize);
    check.differs[c] = !sameLength
                       || !std::equal(computed.hash.begin() + from, computed.hash.begin() + from + groupSize,
                                      received.hash.begin() + from);
  }
}
}   // namespace

bool calcAndPrintHashStatus(const CPelUnitBuf& pic, const SEIDecodedPictureHash* pictureHashSEI,
                            const BitDepths& bitDepths, MsgLevel msgl, PictureHashCheck* check)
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
    if (check != nullptr)
    {
      comparePlanes(digest, pictureHashSEI->m_pictureHash, uint32_t(groupSize), pic.bufs.size(),
                    pictureHashSEI->m_method, *check);
    }
  }
  else if (check != nullptr)
  {
    *check = PictureHashCheck();
  }
  msg(msgl, "[%s:%s,%s] ", hashType, hashToString(digest, groupSize).c_str(), status);
  if (mismatch)
  {
    msg(msgl, "[rx%s:%s] ", hashType, hashToString(pictureHashSEI->m_pictureHash, groupSize).c_str());
  }
  return mismatch;
}
