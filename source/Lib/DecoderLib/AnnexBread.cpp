/*
 * Splits an Annex B byte stream into NAL units. Each call skips leading zero bytes, takes an
 * optional zero byte and the three-byte start code prefix, and copies the unit's bytes up to the
 * next start code or zero run. It then skips the trailing zero bytes and counts each part in
 * AnnexBStats. The end of the stream and broken syntax both arrive as exceptions and become the
 * returned end flag.
 */
#include "AnnexBread.h"

static const char* const ANNEXB_PATH = "../source/Lib/DecoderLib/AnnexBread";

static bool isStartCodeNext(InputByteStream& bs)
{
  return !bs.endsBeforeNBytes(3) && bs.peekBytes(3) == 0x000001;
}

static bool isZeroByteAndStartCodeNext(InputByteStream& bs)
{
  return !bs.endsBeforeNBytes(4) && bs.peekBytes(4) == 0x00000001;
}

static void _byteStreamNALUnit(InputByteStream& bs, std::vector<uint8_t>& nalUnit, AnnexBStats& stats)
{
  while (!isStartCodeNext(bs) && !isZeroByteAndStartCodeNext(bs))
  {
    CHECK_AT(bs.takeByte() != 0, "_byteStreamNALUnit", ANNEXB_PATH, 88, "Leading zero bits not zero");
    stats.m_leadingZeroBytes++;
  }

  // The loop above stops only with a start code in the look-ahead, so this peek has its three
  // bytes. A four-byte 00 00 00 01 fails the test and gives up its zero byte first.
  if (bs.peekBytes(3) != 0x000001)
  {
    CHECK_AT(bs.takeByte() != 0, "_byteStreamNALUnit", ANNEXB_PATH, 110, "Zero byte not '0'");
    stats.m_zeroByteBytes++;
  }

  CHECK_AT(bs.takeBytes(3) != 0x000001, "_byteStreamNALUnit", ANNEXB_PATH, 128, "Invalid code prefix");
  stats.m_startCodePrefixBytes += 3;

  // 00 00 00, 00 00 01 and 00 00 02 cannot occur inside an escaped unit, so
  // any of them ends it.
  while (bs.endsBeforeNBytes(3) || bs.peekBytes(3) > 2)
  {
    // Once fewer than three bytes remain, every byte is appended until the read past the end
    // throws, which ends the last unit.
    nalUnit.push_back(bs.takeByte());
  }

  while (!isStartCodeNext(bs) && !isZeroByteAndStartCodeNext(bs))
  {
    CHECK_AT(bs.takeByte() != 0, "_byteStreamNALUnit", ANNEXB_PATH, 184, "Trailing zero bits not '0'");
    stats.m_trailingZeroBytes++;
  }
}

bool byteStreamNALUnit(InputByteStream& bs, std::vector<uint8_t>& nalUnit, AnnexBStats& stats)
{
  bool eof = false;
  try
  {
    _byteStreamNALUnit(bs, nalUnit, stats);
  }
  catch (...)
  {
    // The end of the stream and a broken byte-stream syntax both end the unit.
    eof = true;
  }
  stats.m_nalUnitBytes = uint32_t(nalUnit.size());
  return eof;
}
