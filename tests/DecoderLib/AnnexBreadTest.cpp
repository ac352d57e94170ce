/*
 * Tests the Annex B byte-stream reader. byteStreamNALUnit reads one NAL unit from an
 * InputByteStream, returns its bytes without the start code and counts leading zeros, zero_byte,
 * start-code prefix, unit and trailing-zero bytes in AnnexBStats. It returns true once the stream
 * is at its end or the syntax breaks. Streams come from in-memory strings, from a writer that
 * escapes and frames units, and from a temporary file used to check rereading after a seek and
 * reset.
 */
#include "DecoderLib/AnnexBread.h"

#include "support/NalWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

typedef std::vector<uint8_t> Bytes;

// Bytes become chars so an istringstream can serve them.
std::string toString(const Bytes& bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

struct UnitResult
{
  bool        eof;
  Bytes       unit;
  AnnexBStats stats;
};

// Fresh stats per call, so each result shows only that call's counts.
UnitResult nextUnit(InputByteStream& bs)
{
  UnitResult r;
  r.eof = byteStreamNALUnit(bs, r.unit, r.stats);
  return r;
}

void expectStats(const AnnexBStats& s, uint32_t leading, uint32_t zeroByte, uint32_t startCode, uint32_t unitBytes,
                 uint32_t trailing, const std::string& name)
{
  EXPECT_EQ(s.m_leadingZeroBytes, leading) << name;
  EXPECT_EQ(s.m_zeroByteBytes, zeroByte) << name;
  EXPECT_EQ(s.m_startCodePrefixBytes, startCode) << name;
  EXPECT_EQ(s.m_nalUnitBytes, unitBytes) << name;
  EXPECT_EQ(s.m_trailingZeroBytes, trailing) << name;
}

}   // namespace

TEST(AnnexBreadTest, SplitsUnitsAtStartCodes)
{
  // A four-byte start code (zero_byte plus 00 00 01), then a three-byte one.
  std::istringstream in(toString({ 0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01 }));
  InputByteStream    bs(in);

  UnitResult first = nextUnit(bs);
  EXPECT_FALSE(first.eof);
  EXPECT_EQ(first.unit, (Bytes{ 0x40, 0x01, 0x0C }));
  expectStats(first.stats, 0, 1, 3, 3, 0, "first");

  UnitResult second = nextUnit(bs);
  // The last unit runs to the end of the input, so this call already reports the end.
  EXPECT_TRUE(second.eof);
  EXPECT_EQ(second.unit, (Bytes{ 0x42, 0x01 }));
  expectStats(second.stats, 0, 0, 3, 2, 0, "second");
  EXPECT_TRUE(in.eof());

  // A further call on an exhausted stream returns an empty unit and zero counts.
  UnitResult exhausted = nextUnit(bs);
  EXPECT_TRUE(exhausted.eof);
  EXPECT_TRUE(exhausted.unit.empty());
  expectStats(exhausted.stats, 0, 0, 0, 0, 0, "exhausted");
}

TEST(AnnexBreadTest, LeadingAndTrailingZeroBytes)
{
  struct Case
  {
    const char* name;
    Bytes       stream;
    Bytes       unit;
    bool        eof;
    uint32_t    leading, zeroByte, trailing;
  };
  // Trailing zeros are those before a following 00 00 00 01: after a unit, '00 00 00 00 00 01'
  // gives two trailing zeros and leaves 00 00 00 01 for the next unit. Zeros at the very end of
  // the file stay in the unit, and a file of only zeros counts them all as leading.
  const Case cases[] = {
    // Five zeros before 01: two leading zero bytes, the zero_byte, two of the start code.
    { "leading zeros", { 0, 0, 0, 0, 0, 1, 0x26, 0x01 }, { 0x26, 0x01 }, true, 2, 1, 0 },
    { "one leading zero", { 0, 0, 0, 0, 1, 0x26, 0x01 }, { 0x26, 0x01 }, true, 1, 1, 0 },
    { "three-byte start code", { 0, 0, 1, 0x26, 0x01 }, { 0x26, 0x01 }, true, 0, 0, 0 },
    { "trailing zeros", { 0, 0, 1, 0x26, 0x01, 0, 0, 0, 0, 0, 1, 0x42, 0x01 }, { 0x26, 0x01 }, false, 0, 0, 2 },
    { "one trailing zero", { 0, 0, 1, 0x26, 0x01, 0, 0, 0, 0, 1, 0x42, 0x01 }, { 0x26, 0x01 }, false, 0, 0, 1 },
    { "escaped bytes stay", { 0, 0, 1, 0x26, 0x01, 0, 0, 3, 1, 0x80 }, { 0x26, 0x01, 0, 0, 3, 1, 0x80 }, true, 0, 0, 0 },
    { "file ends in a zero", { 0, 0, 1, 0x26, 0x01, 0 }, { 0x26, 0x01, 0 }, true, 0, 0, 0 },
    { "file ends in two zeros", { 0, 0, 1, 0x26, 0x01, 0, 0 }, { 0x26, 0x01, 0, 0 }, true, 0, 0, 0 },
    { "empty file", {}, {}, true, 0, 0, 0 },
    { "only zeros", { 0, 0, 0, 0 }, {}, true, 4, 0, 0 },
  };
  for (const Case& c : cases)
  {
    std::istringstream in(toString(c.stream));
    InputByteStream    bs(in);
    UnitResult         r = nextUnit(bs);
    EXPECT_EQ(r.eof, c.eof) << c.name;
    EXPECT_EQ(r.unit, c.unit) << c.name;
    // The start-code count is 3 whenever a unit was found, otherwise 0.
    expectStats(r.stats, c.leading, c.zeroByte, c.unit.empty() ? 0 : 3, uint32_t(c.unit.size()), c.trailing, c.name);
  }
}

TEST(AnnexBreadTest, TrailingZerosLeaveTheNextZeroByteInTheLookAhead)
{
  // Same stream as the 'trailing zeros' case.
  std::istringstream in(toString({ 0, 0, 1, 0x26, 0x01, 0, 0, 0, 0, 0, 1, 0x42, 0x01 }));
  InputByteStream    bs(in);
  nextUnit(bs);
  // After the first unit the reader still has four bytes ahead and they read as 00 00 00 01, so
  // the next call counts a zero_byte.
  EXPECT_FALSE(bs.endsBeforeNBytes(4));
  EXPECT_EQ(bs.peekBytes(4), 0x00000001u);
  UnitResult next = nextUnit(bs);
  EXPECT_EQ(next.unit, (Bytes{ 0x42, 0x01 }));
  expectStats(next.stats, 0, 1, 3, 2, 0, "next");
}

TEST(AnnexBreadTest, GarbageIsSkippedOneByteAtATime)
{
  std::istringstream in(toString({ 0xFF, 0xFE, 0, 0, 1, 0x26, 0x01 }));
  InputByteStream    bs(in);
  // Each garbage byte costs one call that reports the end with no unit while input remains, so the
  // flag alone does not mean the input is used up.
  for (int i = 0; i < 2; i++)
  {
    UnitResult r = nextUnit(bs);
    EXPECT_TRUE(r.eof) << i;
    EXPECT_TRUE(r.unit.empty()) << i;
    EXPECT_FALSE(in.eof()) << i;
  }
  UnitResult r = nextUnit(bs);
  EXPECT_EQ(r.unit, (Bytes{ 0x26, 0x01 }));
}

TEST(AnnexBreadTest, BrokenSyntaxEndsTheCallAndResumesAfterTheOffendingByte)
{
  struct Case
  {
    const char* name;
    Bytes       stream;
    Bytes       firstUnit;
    Bytes       secondUnit;
  };
  // In both cases the first call returns its unit with the end flag set while input remains, and
  // the second call finds the next start code.
  const Case cases[] = {
    // 00 00 02 ends the unit, and the 02 is no trailing zero.
    { "00 00 02", { 0, 0, 1, 0x26, 0x01, 0, 0, 2, 0, 0, 1, 0x42, 0x01 }, { 0x26, 0x01 }, { 0x42, 0x01 } },
    { "nonzero trailing byte", { 0, 0, 1, 0x26, 0x01, 0, 0, 0, 7, 0, 0, 1, 0x42, 0x01 }, { 0x26, 0x01 }, { 0x42, 0x01 } },
  };
  for (const Case& c : cases)
  {
    std::istringstream in(toString(c.stream));
    InputByteStream    bs(in);
    UnitResult         first = nextUnit(bs);
    EXPECT_TRUE(first.eof) << c.name;
    EXPECT_EQ(first.unit, c.firstUnit) << c.name;
    EXPECT_FALSE(in.eof()) << c.name;
    UnitResult second = nextUnit(bs);
    EXPECT_EQ(second.unit, c.secondUnit) << c.name;
  }
}

TEST(AnnexBreadTest, WrittenUnitsComeBackWithTheirStatistics)
{
  Bytes              stream;
  std::vector<Bytes> units;
  // Six units alternating slice and SPS type; unit i begins with 8 * i zero bits so longer zero
  // runs need escaping, and units 0 and 3 are framed with a zero_byte.
  for (int i = 0; i < 6; i++)
  {
    NalWriter nal(i % 2 ? NAL_UNIT_SPS : NAL_UNIT_CODED_SLICE_TRAIL);
    // Zero runs that need emulation prevention inside the unit.
    writeCode(nal.rbsp(), 0, 8 * i);
    writeCode(nal.rbsp(), uint32_t(i), 8);
    writeRbspTrailingBits(nal.rbsp());
    units.push_back(nal.escaped());
    appendToByteStream(stream, units.back(), i % 3 == 0);
  }
  std::istringstream in(toString(stream));
  InputByteStream    bs(in);
  for (size_t i = 0; i < units.size(); i++)
  {
    UnitResult r = nextUnit(bs);
    // Only the last unit reports the end; a zero_byte is expected only for units written with one,
    // and no leading or trailing zeros.
    EXPECT_EQ(r.eof, i + 1 == units.size()) << i;
    EXPECT_EQ(r.unit, units[i]) << i;
    expectStats(r.stats, 0, i % 3 == 0 ? 1 : 0, 3, uint32_t(units[i].size()), 0, "unit " + std::to_string(i));
  }
}

TEST(AnnexBreadTest, SeekingBackThreeBytesRereadsAUnitFromAFile)
{
  Bytes stream;
  for (int i = 0; i < 4; i++)
  {
    NalWriter nal(NAL_UNIT_PPS);
    writeCode(nal.rbsp(), 0xA0 + i, 8);
    writeRbspTrailingBits(nal.rbsp());
    // Units 0 and 2 get a zero_byte.
    appendToByteStream(stream, nal.escaped(), i % 2 == 0);
  }
  const std::string path = ::testing::TempDir() + "annexb_seek_test.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  }

  std::ifstream   in(path, std::ios::binary);
  InputByteStream bs(in);
  // The first unit is discarded; the loop records the file position before each later unit.
  nextUnit(bs);   // leaves the next start code in the look-ahead
  std::vector<std::streamoff> positions;
  std::vector<Bytes>          units;
  for (int i = 1; i < 4; i++)
  {
    positions.push_back(in.tellg());
    units.push_back(nextUnit(bs).unit);
  }
  // The last unit runs to the end of the file.
  EXPECT_TRUE(in.eof());

  for (size_t i = 0; i < positions.size(); i++)
  {
    // Reading to the end left the stream in an end-of-file state; clearing it lets seekg move.
    in.clear();
    // The test relies on the reader having already taken the next unit's three-byte start code
    // when the position was recorded, so three bytes back lands on 00 00 01 and reset drops the
    // old look-ahead; hence no zero_byte or leading zeros are counted, even for unit 2, which was
    // written with a zero_byte.
    in.seekg(positions[i] - 3);
    bs.reset();
    UnitResult r = nextUnit(bs);
    EXPECT_EQ(r.unit, units[i]) << i;
    EXPECT_EQ(r.stats.m_zeroByteBytes, 0u) << i;
    EXPECT_EQ(r.stats.m_leadingZeroBytes, 0u) << i;
  }
  in.close();
  std::remove(path.c_str());
}
