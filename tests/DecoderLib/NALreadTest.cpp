/*
 * Tests read() on an InputNALUnit. Each test fills the unit's bitstream FIFO with escaped bytes,
 * then checks the unescaped payload, the recorded emulation-prevention positions, the header
 * fields, the error text and the printed output. readUnit is the common path: it captures both the
 * text of any thrown check and anything written to stdout, so every outcome is compared as a
 * string. The cases cover escape removal, stripping of trailing cabac_zero_words, malformed
 * escapes, header validation, round trips of randomly written units, and copies made after
 * reading.
 */
#include "DecoderLib/NALread.h"

#include "CommonLib/CommonDef.h"
#include "support/CheckText.h"
#include "support/NalWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

typedef std::vector<uint8_t> Bytes;

std::string nalReadError(const char* func, int line, const char* text)
{
  // Builds the exact message a failed check in the NAL reader produces, from the function and the
  // location that check reports, so the tests compare whole strings.
  return checkMessage(func, "../source/Lib/DecoderLib/NALread", line, text);
}

struct ReadResult
{
  InputNALUnit nalu;
  std::string  error;
  std::string  output;
};

ReadResult readUnit(const Bytes& escaped)
{
  ReadResult r;
  // The FIFO takes the raw escaped bytes; read() rewrites it in place into the RBSP, so tests
  // inspect the same buffer afterwards.
  r.nalu.getBitstream().getFifo() = escaped;
  testing::internal::CaptureStdout();
  // As the tests assert, error stays empty when read succeeds; otherwise it holds the check's
  // message and the unit is left partly read.
  r.error  = exceptionText([&] { read(r.nalu); });
  r.output = testing::internal::GetCapturedStdout();
  return r;
}

}   // namespace

TEST(NALreadTest, RemovesEmulationPreventionAndReadsTheHeader)
{
  ReadResult r = readUnit({ 0x18, 0x02, 0x00, 0x00, 0x03, 0x01, 0x80 });
  ASSERT_EQ(r.error, "");
  InputBitstream& bs = r.nalu.getBitstream();
  EXPECT_EQ(bs.getFifo(), (Bytes{ 0x18, 0x02, 0x00, 0x00, 0x01, 0x80 }));
  // The removed 0x03 sat at index 4 of the escaped input, and the recorded position uses that
  // escaped index.
  EXPECT_EQ(bs.getEmulationPreventionBytePositions(), (std::vector<uint32_t>{ 4 }));
  EXPECT_EQ(r.nalu.m_nalUnitType, NAL_UNIT_CODED_SLICE_TRAIL);
  EXPECT_EQ(r.nalu.m_temporalId, 0);
  EXPECT_EQ(r.nalu.m_nuhLayerId, 0u);
  // Only the two header bytes are consumed, so the payload starts at byte 2.
  EXPECT_EQ(bs.getNumBitsRead(), 16u);
  EXPECT_EQ(bs.getByteLocation(), 2u);
  EXPECT_EQ(r.output, "");
}

TEST(NALreadTest, StripsCabacZeroWordsOfVclUnitsOnly)
{
  const int savedVerbosity = g_verbosity;
  g_verbosity              = NOTICE;

  // The unit ends in two 00 00 03 groups after one payload byte; the escaped indices of their 03
  // bytes are 5 and 8.
  ReadResult vcl = readUnit({ 0x18, 0x02, 0xC4, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03 });
  ASSERT_EQ(vcl.error, "");
  EXPECT_EQ(vcl.nalu.getBitstream().getFifo(), (Bytes{ 0x18, 0x02, 0xC4 }));
  EXPECT_EQ(vcl.nalu.getBitstream().getEmulationPreventionBytePositions(), (std::vector<uint32_t>{ 5, 8 }));
  // The message appears only because verbosity was raised to NOTICE; at INFO the same stripping
  // prints nothing.
  EXPECT_EQ(vcl.output, "\nDetected 2 instances of cabac_zero_word\n");

  ReadResult sps = readUnit({ 0x91, 0x02, 0xC4, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03 });
  ASSERT_EQ(sps.error, "");
  EXPECT_EQ(sps.nalu.m_nalUnitType, NAL_UNIT_SPS);
  // For this non-VCL unit the zero words stay as data: the two 03 bytes go and the four zeros
  // remain, leaving 7 of the 9 bytes.
  EXPECT_EQ(sps.nalu.getBitstream().getFifo(), (Bytes{ 0x91, 0x02, 0xC4, 0, 0, 0, 0 }));
  EXPECT_EQ(sps.output, "");

  g_verbosity = INFO;
  ReadResult quiet = readUnit({ 0x18, 0x02, 0xC4, 0x00, 0x00, 0x03 });
  EXPECT_EQ(quiet.nalu.getBitstream().getFifo(), (Bytes{ 0x18, 0x02, 0xC4 }));
  EXPECT_EQ(quiet.output, "");
  g_verbosity = savedVerbosity;
}

TEST(NALreadTest, EmulationPreventionFailures)
{
  struct Case
  {
    const char* name;
    Bytes       unit;
    std::string error;
  };
  const std::string smallValue =
    nalReadError("convertPayloadToRBSP", 68, "Zero count is '2' and read value is small than '3'");
  const Case cases[] = {
    { "00 00 00 inside", { 0x91, 0x02, 0, 0, 0, 0x80 }, smallValue },
    { "00 00 01 inside", { 0x91, 0x02, 0, 0, 1, 0x80 }, smallValue },
    { "00 00 02 inside", { 0x91, 0x02, 0, 0, 2, 0x80 }, smallValue },
    { "00 00 03 04", { 0x91, 0x02, 0, 0, 3, 4 }, nalReadError("convertPayloadToRBSP", 82, "Read a value bigger than '3'") },
    { "00 00 03 03 is data", { 0x91, 0x02, 0, 0, 3, 3, 0x80 }, "" },
    { "ends in 00 00 03", { 0x91, 0x02, 0x80, 0, 0, 3 }, "" },
    { "ends in one zero", { 0x91, 0x02, 0x80, 0 }, nalReadError("convertPayloadToRBSP", 87, "Zero count not '0'") },
    { "only a zero", { 0 }, nalReadError("convertPayloadToRBSP", 87, "Zero count not '0'") },
    { "one nonzero byte", { 0x91 }, "\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:293: Exceeded FIFO size" },
  };
  for (const Case& c : cases)
  {
    // The case name is streamed so a failure shows which byte pattern broke.
    EXPECT_EQ(readUnit(c.unit).error, c.error) << c.name;
  }
  ReadResult dataThree = readUnit({ 0x91, 0x02, 0, 0, 3, 3, 0x80 });
  // After 00 00 03, a following 03 is ordinary data: only the first 03 is removed.
  EXPECT_EQ(dataThree.nalu.getBitstream().getFifo(), (Bytes{ 0x91, 0x02, 0, 0, 3, 0x80 }));
}

TEST(NALreadTest, HeaderChecks)
{
  struct Case
  {
    Bytes       header;
    std::string error;
    NalUnitType type;
    int         temporalId;
    uint32_t    layerId;
  };
  const Case cases[] = {
    { { 0x91, 0x02 }, "", NAL_UNIT_SPS, 0, 0 },
    { { 0xA1, 0x02 }, nalReadError("readNalUnitHeader", 136, "Temporal ID is not '0' when zero tid is required."), NAL_UNIT_INVALID, 0, 0 },
    { { 0x19, 0x02 }, nalReadError("readNalUnitHeader", 171, "Invalid NAL type"), NAL_UNIT_INVALID, 0, 0 },
    { { 0x29, 0x02 }, "", NAL_UNIT_CODED_SLICE_STSA, 1, 0 },
    { { 0x19, 0x04 }, "", NAL_UNIT_CODED_SLICE_STSA, 0, 1 },
    { { 0x11, 0x00 }, nalReadError("readNalUnitHeader", 141, "nuh_layer_id_plus1 must be greater than zero"), NAL_UNIT_INVALID, 0, 0 },
    { { 0x11, 0xFE }, nalReadError("readNalUnitHeader", 143, "Layer ID out of range"), NAL_UNIT_INVALID, 0, 0 },
    { { 0x11, 0x03 }, nalReadError("readNalUnitHeader", 148, "Reserved zero bit is not '0'"), NAL_UNIT_INVALID, 0, 0 },
    { { 0x90, 0xFC }, "", NAL_UNIT_DPS, 0, 125 },
    { { 0x7B, 0x02 }, "", NAL_UNIT_CODED_SLICE_RASL, 6, 0 },
  };
  for (const Case& c : cases)
  {
    // The printed header bytes name each case in failure messages.
    const std::string name = ::testing::PrintToString(c.header);
    Bytes             unit = c.header;
    unit.push_back(0x80);   // a payload, so that no header byte ends the unit
    ReadResult r = readUnit(unit);
    EXPECT_EQ(r.error, c.error) << name;
    // Header fields are only meaningful when read succeeded.
    if (c.error.empty())
    {
      EXPECT_EQ(r.nalu.m_nalUnitType, c.type) << name;
      EXPECT_EQ(r.nalu.m_temporalId, c.temporalId) << name;
      EXPECT_EQ(r.nalu.m_nuhLayerId, c.layerId) << name;
    }
  }
}

TEST(NALreadTest, RefusesATemporalIdPlusOneOfZero)
{
  // A temporal id of -1 would index per-layer tables of the decoder.
  EXPECT_TRUE(raisesCheck(
    [] {
      InputNALUnit nalu;
      nalu.getBitstream().getFifo() = { 0x01, 0x02 };
      read(nalu);
    },
    "nuh_temporal_id_plus1 must be greater than zero"));
}

TEST(NALreadTest, WrittenUnitsReadBackWithTheirEscapePositions)
{
  // A fixed seed keeps the pseudo-random payloads the same on every run.
  uint32_t seed = 7;
  for (int unit = 0; unit < 50; unit++)
  {
    const NalUnitType type = unit % 2 ? NAL_UNIT_PPS : NAL_UNIT_CODED_SLICE_TRAIL;
    NalWriter         nal(type, unit % 3, unit % 5);
    for (int i = 0; i < 40; i++)
    {
      // A linear congruential step; its top byte r (0 to 255) picks the payload byte.
      seed = seed * 1103515245 + 12345;
      // Mostly zeros and small values, so that escapes are frequent.
      const uint32_t r = seed >> 24;
      // r below 160 writes 0 and r from 160 to 219 writes r % 4, so zeros and values 0 to 3
      // dominate and escapes are needed; for example r = 201 writes 1.
      nal.rbsp().write(r < 160 ? 0 : r < 220 ? r % 4 : r, 8);
    }
    writeRbspTrailingBits(nal.rbsp());
    const Bytes           rbsp = nal.unescaped();
    std::vector<uint32_t> expectedPositions;
    const Bytes           escaped = escapeRbsp(rbsp, &expectedPositions);
    // Guarantees each unit really exercises escape removal, so the position check is not vacuous.
    ASSERT_FALSE(expectedPositions.empty()) << unit;

    ReadResult r = readUnit(escaped);
    ASSERT_EQ(r.error, "") << unit;
    EXPECT_EQ(r.nalu.getBitstream().getFifo(), rbsp) << unit;
    EXPECT_EQ(r.nalu.getBitstream().getEmulationPreventionBytePositions(), expectedPositions) << unit;
    EXPECT_EQ(r.nalu.m_nalUnitType, type) << unit;
    EXPECT_EQ(r.nalu.m_temporalId, unit % 3) << unit;
    EXPECT_EQ(r.nalu.m_nuhLayerId, uint32_t(unit % 5)) << unit;
  }
}

TEST(NALreadTest, CopiesKeepTheReaderState)
{
  ReadResult r = readUnit({ 0x90, 0x02, 0x00, 0x00, 0x03, 0x01, 0xA5, 0x80 });
  ASSERT_EQ(r.error, "");
  InputNALUnit copy(r.nalu);
  EXPECT_EQ(copy.m_nalUnitType, NAL_UNIT_DPS);
  EXPECT_EQ(copy.getBitstream().getByteLocation(), 2u);
  EXPECT_EQ(copy.getBitstream().getEmulationPreventionBytePositions(), (std::vector<uint32_t>{ 4 }));
  uint32_t value = 0;
  // The 32 bits after the header read as 00 00 01 A5: the copy sees the unescaped payload from
  // byte 2 onwards.
  copy.getBitstream().read(32, value);
  EXPECT_EQ(value, 0x000001A5u);
}
