/*
 * Tests the SEI message reader end to end: (type, payload) pairs are coded into an escaped SEI NAL
 * unit and passed through NAL reading and SEIReader::parseSEImessage. Each test then checks the
 * parsed SEI objects, the captured stdout, the exception text and the optional dump stream.
 * Payload chains bit-level syntax elements into payload bytes. SeiParse owns the NAL unit and the
 * resulting SEI list for one parse, and turns any thrown error into text so a failure can be
 * compared instead of ending the test. The cases cover message order, skipping of unknown types,
 * failures that keep earlier messages, HRD messages that need an SPS, limits on counts read from
 * the payload, dump layout and the SEI list helpers.
 */
#include "DecoderLib/SEIread.h"

#include "CommonLib/ParameterSets.h"
#include "DecoderLib/NALread.h"
#include "support/CheckText.h"
#include "support/NalWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace
{

// Raw payload or unit bytes; Messages keeps (payloadType, payload) pairs in the order they are
// written into the unit.
typedef std::vector<uint8_t>                          Bytes;
typedef std::vector<std::pair<uint32_t, Bytes>>       Messages;

// Writes the syntax elements of one payload.
class Payload
{
public:
  // Writes value as a numBits fixed-length code. Every writer returns *this, so a whole payload is
  // built in one expression such as Payload().ue(0).flag(0).u(2, 7).bytes().
  Payload& u(uint64_t value, uint32_t numBits)
  {
    writeCode(m_bs, value, numBits);
    return *this;
  }
  // Unsigned Exp-Golomb code for value.
  Payload& ue(uint32_t value)
  {
    writeUvlc(m_bs, value);
    return *this;
  }
  // 32 zeros, the 1, then a 32-bit suffix: the reader wraps the prefix and
  // keeps the suffix alone, which is the only way to code 0xFFFFFFFF.
  Payload& ueWrapped(uint32_t suffix)
  {
    writeCode(m_bs, 0, 32);
    writeFlag(m_bs, true);
    writeCode(m_bs, suffix, 32);
    return *this;
  }
  // Signed Exp-Golomb code, used for fields such as POC deltas and filter coefficients.
  Payload& se(int32_t value)
  {
    writeSvlc(m_bs, value);
    return *this;
  }
  Payload& flag(bool value)
  {
    writeFlag(m_bs, value);
    return *this;
  }
  // Hands all bits written so far to seiPayloadBytes; call it last, after every element of the
  // payload.
  Bytes bytes() const { return seiPayloadBytes(m_bs); }

private:
  // Collects the elements in call order; the reader must take them back in the same order for the
  // expectations to line up.
  OutputBitstream m_bs;
};

// Reads one SEI NAL unit and keeps what came out.
class SeiParse
{
public:
  // Frees every parsed message, including nested ones owned by them, so each test needs no cleanup
  // of its own.
  ~SeiParse() { deleteSEIs(seis); }

  // Loads the escaped bytes, lets read() take the header and unescape them, then parses. The NAL
  // type passed on is the one read() found in the header.
  SeiParse& run(const Bytes& escapedUnit, const SPS* sps = nullptr, std::ostream* dump = nullptr)
  {
    nalu.getBitstream().getFifo() = escapedUnit;
    read(nalu);
    SEIReader reader;
    // Stdout is captured because the reader reports unknown and ignored messages there.
    // exceptionText catches the throw, so GetCapturedStdout always runs and capture is never left
    // on; error stays empty when nothing is thrown.
    testing::internal::CaptureStdout();
    error  = exceptionText([&] { reader.parseSEImessage(&nalu.getBitstream(), seis, nalu.m_nalUnitType, sps, dump); });
    output = testing::internal::GetCapturedStdout();
    return *this;
  }
  // An RBSP without its header, past NAL unit reading.
  SeiParse& runRbsp(NalUnitType type, const Bytes& rbsp)
  {
    // The bytes go straight into the FIFO as RBSP, with no header and no read(), so the type must
    // be given and no SPS or dump is used.
    nalu.getBitstream().getFifo() = rbsp;
    SEIReader reader;
    testing::internal::CaptureStdout();
    error  = exceptionText([&] { reader.parseSEImessage(&nalu.getBitstream(), seis, type, nullptr, nullptr); });
    output = testing::internal::GetCapturedStdout();
    return *this;
  }
  // Shorthand that codes the messages into an escaped unit with makeSeiNalUnit first.
  SeiParse& run(NalUnitType type, const Messages& messages, const SPS* sps = nullptr, std::ostream* dump = nullptr)
  {
    return run(makeSeiNalUnit(type, messages), sps, dump);
  }

  // Walks the list to index and casts; the result is nullptr if that message has another class.
  // index must be below seis.size(), since std::advance is not checked.
  template<typename T>
  T* at(size_t index)
  {
    auto it = seis.begin();
    std::advance(it, index);
    return dynamic_cast<T*>(*it);
  }

  // Kept after the parse, so tests can look at the bits left and at the unescaped bytes still in
  // the FIFO.
  InputNALUnit    nalu;
  // Messages in the order they were parsed; owned here and freed by the destructor.
  std::list<SEI*> seis;
  // Text of the thrown error, or empty.
  std::string     error;
  // Everything the parse printed to stdout.
  std::string     output;
};

// Builds the text a failed CHECK in SEIread produces at the given function and line. Expectations
// built this way change whenever that source line moves.
std::string seiError(const char* func, int line, const char* text)
{
  return checkMessage(func, "../source/Lib/DecoderLib/SEIread", line, text);
}

// Bit trace: 010 is codeNum 1, the signed value +1; two 0 flags follow; 100 ends the payload. That
// gives 01000100, which is 0x44.
const Bytes recoveryPoint = { 0x44 };   // recovery_poc_cnt 1, both flags 0, stop pattern

}   // namespace

// The single payload byte and then the RBSP trailing bits must be consumed exactly, with nothing
// printed.
TEST(SEIreadTest, RecoveryPointConsumesItsByteExactly)
{
  SeiParse p;
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint } });
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.seis.size(), 1u);
  SEIRecoveryPoint* rp = p.at<SEIRecoveryPoint>(0);
  ASSERT_NE(rp, nullptr);
  EXPECT_EQ(rp->m_recoveryPocCnt, 1);
  EXPECT_FALSE(rp->m_exactMatchingFlag);
  EXPECT_FALSE(rp->m_brokenLinkFlag);
  // Zero bits left shows that the payload end and the unit's trailing bits were both read.
  EXPECT_EQ(p.nalu.getBitstream().getNumBitsLeft(), 0u);
  EXPECT_EQ(p.output, "");
}

TEST(SEIreadTest, MessagesComeOutInOrderAndUnknownOnesAreSkipped)
{
  // The first 16 bytes become the UUID and the last 4 the user data, as checked below.
  Bytes userData(20);
  for (size_t i = 0; i < userData.size(); i++)
  {
    userData[i] = uint8_t(i * 7);
  }
  SeiParse p;
  // Type 515 with 255 bytes is unknown. Decoded picture hash is reported as unknown in a prefix
  // unit, because it is parsed only in suffix units, as the next test shows.
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint },
                               { 515, Bytes(255, 0x5A) },
                               { SEI::DECODED_PICTURE_HASH, Bytes(17, 0) },
                               { SEI::USER_DATA_UNREGISTERED, userData } });
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.output, "Unknown prefix SEI message (payloadType = 515) was found!\n"
                      "Unknown prefix SEI message (payloadType = 132) was found!\n");
  // The two skipped messages leave no entry, and the others keep their input order.
  ASSERT_EQ(p.seis.size(), 2u);
  EXPECT_EQ(p.seis.front()->payloadType(), SEI::RECOVERY_POINT);
  SEIuserDataUnregistered* ud = p.at<SEIuserDataUnregistered>(1);
  ASSERT_NE(ud, nullptr);
  // UUID byte 15 holds uint8_t(15 * 7), which is 105.
  EXPECT_EQ(ud->m_uuidIsoIec11578[15], uint8_t(15 * 7));
  ASSERT_EQ(ud->m_userDataLength, 4u);
  EXPECT_EQ(Bytes(ud->m_userData, ud->m_userData + 4), Bytes(userData.begin() + 16, userData.end()));

  // The 0xFF-extended type and size bytes of the unknown message.
  const Bytes& rbsp = p.nalu.getBitstream().getFifo();
  // The FIFO still holds the 2-byte NAL header. Bytes 2 to 4 are the recovery point (type 6, size
  // 1, 0x44). Type 515 is coded as 255 + 255 + 5, giving FF FF 05, and size 255 needs FF then 00,
  // so the slice [5, 10) is exactly these five bytes.
  EXPECT_EQ(Bytes(rbsp.begin() + 5, rbsp.begin() + 10), (Bytes{ 0xFF, 0xFF, 0x05, 0xFF, 0x00 }));

  SeiParse suffix;
  // In a suffix unit the recovery point (type 6) is the unknown one and green metadata is parsed.
  suffix.run(NAL_UNIT_SUFFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint }, { SEI::GREEN_METADATA, { 1, 2, 0, 3 } } });
  ASSERT_EQ(suffix.error, "");
  EXPECT_EQ(suffix.output, "Unknown suffix SEI message (payloadType = 6) was found!\n");
  ASSERT_EQ(suffix.seis.size(), 1u);
  SEIGreenMetadataInfo* green = suffix.at<SEIGreenMetadataInfo>(0);
  // Bytes 1, 2, 0, 3 are read as metadata type 1, metric type 2 and a 16-bit value 0x0003.
  EXPECT_EQ(green->m_greenMetadataType, 1u);
  EXPECT_EQ(green->m_xsdMetricType, 2u);
  EXPECT_EQ(green->m_xsdMetricValue, 3u);
}

TEST(SEIreadTest, DecodedPictureHash)
{
  // hash_type 0 followed by 48 bytes, three 16-byte MD5 digests, one per colour component.
  Bytes md5(49);
  md5[0] = 0;   // hash_type MD5
  for (int i = 1; i < 49; i++)
  {
    md5[i] = uint8_t(i);
  }
  SeiParse p;
  std::ostringstream dump;
  p.run(NAL_UNIT_SUFFIX_SEI, { { SEI::DECODED_PICTURE_HASH, md5 } }, nullptr, &dump);
  ASSERT_EQ(p.error, "");
  SEIDecodedPictureHash* hash = p.at<SEIDecodedPictureHash>(0);
  EXPECT_EQ(hash->m_method, HASHTYPE_MD5);
  EXPECT_EQ(hash->m_pictureHash.hash, Bytes(md5.begin() + 1, md5.end()));

  // The dash line is as long as the 32-character title. Each field name is right-aligned to column
  // 55 after a two-space indent: 55 - 9 for "hash_type", 55 - 11 for "picture_md5".
  std::string expectedDump = std::string(32, '-') + "\nDecoded picture hash SEI message (49 bytes)\n"
                             + "  " + std::string(55 - 9, ' ') + "hash_type: 0\n"
                             + "  " + std::string(55 - 11, ' ') + "picture_md5: ";
  // All 48 digest bytes print as one lowercase hex string, two digits per byte, with no
  // separators.
  for (int i = 1; i < 49; i++)
  {
    static const char* const hex = "0123456789abcdef";
    expectedDump += hex[i >> 4];
    expectedDump += hex[i & 15];
  }
  expectedDump += "\n";
  EXPECT_EQ(dump.str(), expectedDump);

  SeiParse crc;
  // CRC is hash type 1; the six bytes after it are kept as the hash.
  crc.run(NAL_UNIT_SUFFIX_SEI, { { SEI::DECODED_PICTURE_HASH, { 1, 0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78 } } });
  EXPECT_EQ(crc.at<SEIDecodedPictureHash>(0)->m_method, HASHTYPE_CRC);
  EXPECT_EQ(crc.at<SEIDecodedPictureHash>(0)->m_pictureHash.hash.size(), 6u);

  SeiParse bad;
  // Hash type 3 fails a CHECK. The recovery point before it is unknown in a suffix unit and was
  // skipped, so the list is empty.
  bad.run(NAL_UNIT_SUFFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint }, { SEI::DECODED_PICTURE_HASH, { 3, 1, 2 } } });
  EXPECT_EQ(bad.error, seiError("xParseSEIDecodedPictureHash", 426, "Unknown hash type"));
  EXPECT_TRUE(bad.seis.empty());

  SeiParse empty;
  // An empty payload fails in the bitstream read of hash_type, not in an SEI check.
  empty.run(NAL_UNIT_SUFFIX_SEI, { { SEI::DECODED_PICTURE_HASH, {} } });
  EXPECT_EQ(empty.error, "\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:293: Exceeded FIFO size");
}

// Each bad payload follows a recovery point; the error stops parsing, but the message already
// parsed stays in the list.
TEST(SEIreadTest, PayloadFailuresKeepEarlierMessages)
{
  struct Case
  {
    const char* name;
    uint32_t    type;
    Bytes       payload;
    std::string error;
  };
  const Case cases[] = {
    { "user data of 15 bytes", SEI::USER_DATA_UNREGISTERED, Bytes(15, 1),
      seiError("xParseSEIuserDataUnregistered", 378, "Payload too small") },
    { "frame packing type 2", SEI::FRAME_PACKING, Payload().ue(0).flag(0).u(2, 7).u(0, 32).bytes(),
      seiError("xParseSEIFramePacking", 617, "Invalid arrangement type") },
    { "tone map model 5", SEI::TONE_MAPPING_INFO, Payload().ue(0).flag(0).flag(0).u(8, 8).u(8, 8).ue(5).bytes(),
      seiError("xParseSEIToneMappingInfo", 768, "Undefined SEIToneMapModelId") },
    { "knee with one point", SEI::KNEE_FUNCTION_INFO,
      Payload().ue(0).flag(0).flag(0).u(0, 32).u(0, 32).u(0, 32).u(0, 32).ue(0).bytes(),
      seiError("xParseSEIKneeFunctionInfo", 1029, "Invali state") },
    { "payload read past its end", SEI::MASTERING_DISPLAY_COLOUR_VOLUME, Bytes(10, 0),
      "\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:293: Exceeded FIFO size" },
  };
  for (const Case& c : cases)
  {
    SeiParse p;
    // The recovery point comes first so the test can show it is kept after the second message
    // fails.
    p.run(NAL_UNIT_PREFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint }, { c.type, c.payload } });
    EXPECT_EQ(p.error, c.error) << c.name;
    ASSERT_EQ(p.seis.size(), 1u) << c.name;
    EXPECT_EQ(p.seis.front()->payloadType(), SEI::RECOVERY_POINT) << c.name;
  }
}

// Sixteen bytes fill only the UUID, so the reader leaves length 0 and no user data buffer.
TEST(SEIreadTest, UserDataOfExactlySixteenBytes)
{
  SeiParse p;
  p.run(NAL_UNIT_SUFFIX_SEI, { { SEI::USER_DATA_UNREGISTERED, Bytes(16, 9) } });
  ASSERT_EQ(p.error, "");
  SEIuserDataUnregistered* ud = p.at<SEIuserDataUnregistered>(0);
  EXPECT_EQ(ud->m_userDataLength, 0u);
  EXPECT_EQ(ud->m_userData, nullptr);
}

TEST(SEIreadTest, RbspEndAndPayloadExtension)
{
  SeiParse clean;
  // RBSP bytes: type 6, size 1, payload 0x44, then 0x80 as rbsp trailing bits.
  clean.runRbsp(NAL_UNIT_PREFIX_SEI, { SEI::RECOVERY_POINT, 1, 0x44, 0x80 });
  EXPECT_EQ(clean.error, "");
  EXPECT_EQ(clean.seis.size(), 1u);

  SeiParse zeroEnd;
  // A final 0x00 byte has no stop bit, so the trailing-bit check throws. The message parsed before
  // that point is still listed.
  zeroEnd.runRbsp(NAL_UNIT_PREFIX_SEI, { SEI::RECOVERY_POINT, 1, 0x44, 0x00 });
  EXPECT_EQ(zeroEnd.error, "\nERROR: In function \"xReadRbspTrailingBits\" in ../source/Lib/DecoderLib/VLCReader:215: "
                           "Trailing bit not '1'");
  EXPECT_EQ(zeroEnd.seis.size(), 1u);

  // A payload whose syntax ends early still consumes its declared size,
  // reading the rest as extension bits.
  std::ostringstream dump;
  SeiParse           longer;
  // The recovery point is declared as 3 bytes but its syntax uses only the bits of 0x44, so the
  // reader must step past the extra bytes before it reaches the no-display message.
  longer.run(NAL_UNIT_PREFIX_SEI, { { SEI::RECOVERY_POINT, { 0x44, 0x00, 0x00 } }, { SEI::NO_DISPLAY, {} } }, nullptr,
             &dump);
  ASSERT_EQ(longer.error, "");
  ASSERT_EQ(longer.seis.size(), 2u);
  EXPECT_EQ(longer.at<SEIRecoveryPoint>(0)->m_recoveryPocCnt, 1);
  EXPECT_TRUE(longer.at<SEINoDisplay>(1)->m_noDisplay);
  // 3 bytes = 24 bits, 5 parsed: 10 bits read as reserved_payload_extension_data.
  size_t count = 0;
  // Counts the dump lines, one per extension element read.
  for (size_t pos = dump.str().find("reserved_payload_extension_data"); pos != std::string::npos;
       pos      = dump.str().find("reserved_payload_extension_data", pos + 1))
  {
    count++;
  }
  EXPECT_EQ(count, 10u);
}

TEST(SEIreadTest, NotAlignedReaderIsRefused)
{
  // One bit has already been read, so the reader stops at its alignment check before any message
  // is parsed.
  InputBitstream bs;
  bs.getFifo() = { 0x06, 0x01, 0x44, 0x80 };
  uint32_t bit = 0;
  bs.read(1, bit);
  SEIReader       reader;
  std::list<SEI*> seis;
  EXPECT_EQ(exceptionText([&] { reader.parseSEImessage(&bs, seis, NAL_UNIT_PREFIX_SEI, nullptr, nullptr); }),
            seiError("parseSEImessage", 111, "Bitstream not aligned"));
}

// Buffering period, picture timing and decoding unit info cannot be parsed without an SPS. They
// are skipped with a warning each, and the other messages are still read.
TEST(SEIreadTest, HrdDependentMessagesNeedAnSps)
{
  SeiParse noSps;
  noSps.run(NAL_UNIT_PREFIX_SEI, { { SEI::BUFFERING_PERIOD, Payload().ue(0).flag(0).flag(0).u(0, 24).bytes() },
                                   { SEI::PICTURE_TIMING, Bytes(2, 0) },
                                   { SEI::DECODING_UNIT_INFO, Bytes(1, 0x80) },
                                   { SEI::RECOVERY_POINT, recoveryPoint } });
  ASSERT_EQ(noSps.error, "");
  // The three warnings have no newline, so they run together in one string.
  EXPECT_EQ(noSps.output,
            "Warning: Found Buffering period SEI message, but no active SPS is available. Ignoring."
            "Warning: Found Picture timing SEI message, but no active SPS is available. Ignoring."
            "Warning: Found Decoding unit SEI message, but no active SPS is available. Ignoring.");
  ASSERT_EQ(noSps.seis.size(), 1u);
  EXPECT_EQ(noSps.seis.front()->payloadType(), SEI::RECOVERY_POINT);

  SPS            sps;
  HRDParameters& hrd                          = sps.m_hrdParameters;
  hrd.nal_hrd_parameters_present_flag         = true;
  hrd.vcl_hrd_parameters_present_flag         = true;
  // These lengths make initial CPB delays and offsets 10 bits, CPB removal delay fields 5 bits and
  // DPB output delay fields 7 bits. A CPB count of minus1 = 1 gives two entries for each of NAL
  // and VCL.
  hrd.initial_cpb_removal_delay_length_minus1 = 9;
  hrd.au_cpb_removal_delay_length_minus1      = 4;
  hrd.dpb_output_delay_length_minus1          = 6;
  hrd.getSubLayer(0).setCpbCntMinus1(1);

  // cpb_delay_offset and au_cpb_removal_delay_delta_minus1 use the 5-bit length and
  // dpb_delay_offset the 7-bit length. Each CPB carries delay, offset, alternative delay and
  // alternative offset.
  const Bytes bp = Payload()
                     .ue(3)
                     .flag(1)          // irap_cpb_params_present_flag
                     .u(17, 5)         // cpb_delay_offset
                     .u(99, 7)         // dpb_delay_offset
                     .flag(1)          // concatenation_flag
                     .u(6, 5)          // au_cpb_removal_delay_delta_minus1
                     .u(100, 10).u(101, 10).u(102, 10).u(103, 10)   // NAL, cpb 0
                     .u(110, 10).u(111, 10).u(112, 10).u(113, 10)   // NAL, cpb 1
                     .u(200, 10).u(201, 10).u(202, 10).u(203, 10)   // VCL, cpb 0
                     .u(210, 10).u(211, 10).u(212, 10).u(213, 10)   // VCL, cpb 1
                     .bytes();
  // pic_struct 4 bits, source_scan_type 2 bits, duplicate flag, then au_cpb_removal_delay_minus1
  // of 30 in 5 bits and a 7-bit DPB output delay.
  const Bytes pt = Payload().u(9, 4).u(2, 2).flag(1).u(30, 5).u(77, 7).bytes();
  SeiParse    withSps;
  withSps.run(NAL_UNIT_PREFIX_SEI, { { SEI::BUFFERING_PERIOD, bp }, { SEI::PICTURE_TIMING, pt } }, &sps);
  ASSERT_EQ(withSps.error, "");
  SEIBufferingPeriod* b = withSps.at<SEIBufferingPeriod>(0);
  EXPECT_EQ(b->m_bpSeqParameterSetId, 3u);
  EXPECT_TRUE(b->m_irapCpbParamsPresentFlag);
  EXPECT_EQ(b->m_cpbDelayOffset, 17u);
  EXPECT_EQ(b->m_dpbDelayOffset, 99u);
  EXPECT_TRUE(b->m_concatenationFlag);
  // Stored as minus1 + 1: 6 read, 7 kept.
  EXPECT_EQ(b->m_auCpbRemovalDelayDelta, 7u);
  // The first index is the CPB and the second is NAL (0) or VCL (1): [1][0] is NAL cpb 1, read as
  // 110 ... 113.
  EXPECT_EQ(b->m_initialCpbRemovalDelay[1][0], 110u);
  EXPECT_EQ(b->m_initialAltCpbRemovalOffset[1][0], 113u);
  EXPECT_EQ(b->m_initialCpbRemovalOffset[0][1], 201u);
  EXPECT_EQ(b->m_initialAltCpbRemovalDelay[1][1], 212u);
  SEIPictureTiming* t = withSps.at<SEIPictureTiming>(1);
  EXPECT_EQ(t->m_picStruct, 9u);
  EXPECT_EQ(t->m_sourceScanType, 2u);
  EXPECT_TRUE(t->m_duplicateFlag);
  // 30 + 1, since the syntax element is coded minus1.
  EXPECT_EQ(t->m_auCpbRemovalDelay, 31u);
  EXPECT_EQ(t->m_picDpbOutputDelay, 77u);

  SEIBufferingPeriod copy;
  // copyTo must carry the two-dimensional arrays as well as the scalar fields.
  b->copyTo(copy);
  EXPECT_EQ(copy.m_initialAltCpbRemovalDelay[1][1], 212u);
  EXPECT_EQ(copy.m_auCpbRemovalDelayDelta, 7u);
}

TEST(SEIreadTest, PictureTimingDecodingUnitsAndDecodingUnitInfo)
{
  SPS            sps;
  HRDParameters& hrd                               = sps.m_hrdParameters;
  hrd.nal_hrd_parameters_present_flag              = true;
  hrd.sub_pic_hrd_params_present_flag              = true;
  hrd.sub_pic_cpb_params_in_pic_timing_sei_flag    = true;
  hrd.au_cpb_removal_delay_length_minus1           = 3;
  hrd.dpb_output_delay_length_minus1               = 3;
  hrd.dpb_output_delay_du_length_minus1            = 5;
  // Sub-picture HRD: AU and DPB delays 4 bits, the DU output delay 6 bits, DU removal delay
  // increments 3 bits.
  hrd.du_cpb_removal_delay_increment_length_minus1 = 2;

  // Three decoding units with no common delay flag. Each unit gives its NAL count as ue, and every
  // unit but the last also gives a 3-bit removal delay increment.
  const Bytes pt = Payload()
                     .u(1, 4).u(0, 2).flag(0)
                     .u(4, 4).u(5, 4)     // au_cpb_removal_delay_minus1, pic_dpb_output_delay
                     .u(33, 6)            // pic_dpb_output_du_delay
                     .ue(2).flag(0)       // three decoding units, separate delays
                     .ue(10).u(6, 3).ue(11).u(7, 3).ue(12)
                     .bytes();
  // Decoding unit index 4, a 3-bit removal delay 5, then the present flag and a 6-bit DPB output
  // delay of 40.
  const Bytes dui = Payload().ue(4).u(5, 3).flag(1).u(40, 6).bytes();
  SeiParse    p;
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::PICTURE_TIMING, pt }, { SEI::DECODING_UNIT_INFO, dui } }, &sps);
  ASSERT_EQ(p.error, "");
  SEIPictureTiming* t = p.at<SEIPictureTiming>(0);
  // 4 + 1 from au_cpb_removal_delay_minus1.
  EXPECT_EQ(t->m_auCpbRemovalDelay, 5u);
  EXPECT_EQ(t->m_picDpbOutputDuDelay, 33u);
  EXPECT_EQ(t->m_numNalusInDuMinus1, (std::vector<uint32_t>{ 10, 11, 12 }));
  // The last unit codes no increment, so its entry is 0.
  EXPECT_EQ(t->m_duCpbRemovalDelayMinus1, (std::vector<uint32_t>{ 6, 7, 0 }));
  SEIDecodingUnitInfo* d = p.at<SEIDecodingUnitInfo>(1);
  EXPECT_EQ(d->m_decodingUnitIdx, 4u);
  EXPECT_EQ(d->m_duSptCpbRemovalDelay, 5u);
  EXPECT_TRUE(d->m_dpbOutputDuDelayPresentFlag);
  EXPECT_EQ(d->m_picSptDpbOutputDuDelay, 40u);

  SEIPictureTiming copy;
  t->copyTo(copy);
  EXPECT_EQ(copy.m_numNalusInDuMinus1, t->m_numNalusInDuMinus1);

  // A decoding-unit count far beyond the payload is refused before anything is sized by it.
  const Bytes huge = Payload().u(1, 4).u(0, 2).flag(0).u(4, 4).u(5, 4).u(33, 6).ue(0xFFFFFFF0).flag(1).u(1, 3).bytes();
  SeiParse    refused;
  refused.run(NAL_UNIT_PREFIX_SEI, { { SEI::PICTURE_TIMING, huge } }, &sps);
  // Only the start of the message is matched, so the test does not depend on how the rest is
  // worded.
  EXPECT_NE(refused.error.find("does not fit in the"), std::string::npos) << refused.error;
}

TEST(SEIreadTest, FramePackingGridPositions)
{
  struct Case
  {
    const char* name;
    uint32_t    type;
    bool        quincunx;
    bool        grid;
  };
  const Case cases[] = {
    { "type 3", 3, false, true }, { "quincunx", 4, true, false }, { "type 5", 5, false, false } };
  for (const Case& c : cases)
  {
    Payload payload;
    // Id 1, not cancelled, 7-bit arrangement type, quincunx flag, content interpretation type 2 in
    // 6 bits. The six flags then give spatial flipping 1, frame 0 flipped 0 and field views 1.
    payload.ue(1).flag(0).u(c.type, 7).flag(c.quincunx).u(2, 6).u(0x2A, 6);   // six flags 101010
    if (c.grid)
    {
      payload.u(1, 4).u(2, 4).u(3, 4).u(4, 4);
    }
    // A reserved byte, then the persistence and upsampled aspect ratio flags.
    payload.u(0, 8).flag(1).flag(1);
    SeiParse p;
    p.run(NAL_UNIT_PREFIX_SEI, { { SEI::FRAME_PACKING, payload.bytes() } });
    ASSERT_EQ(p.error, "") << c.name;
    SEIFramePacking* fp = p.at<SEIFramePacking>(0);
    EXPECT_EQ(fp->m_framePackingArrangementType, c.type) << c.name;
    EXPECT_EQ(fp->m_contentInterpretationType, 2u) << c.name;
    EXPECT_TRUE(fp->m_spatialFlippingFlag && !fp->m_frame0FlippedFlag && fp->m_fieldViewsFlag) << c.name;
    // frame1_grid_position_y is the last of the four grid fields, so it reads 4 when they are
    // written and keeps 0 otherwise.
    EXPECT_EQ(fp->m_frame1GridPositionY, c.grid ? 4u : 0u) << c.name;
    EXPECT_TRUE(fp->m_framePackingArrangementPersistenceFlag) << c.name;
    EXPECT_TRUE(fp->m_upsampledAspectRatioFlag) << c.name;
  }
}

TEST(SEIreadTest, ColourRemappingDefaultsAndWideValues)
{
  Payload payload;
  payload.ue(7).flag(0).flag(1).flag(0);   // id, not cancelled, persistent, no video signal info
  payload.u(10, 8).u(8, 8);               // input 10 bits, output 8 bits
  payload.u(0, 8);                        // pre-LUT 0: defaults
  // Coded values take 16 bits for 10-bit input and targets 8 bits for 8-bit output. The points are
  // (1023, 255) and (512, 128).
  payload.u(1, 8).u(1023, 16).u(255, 8).u(512, 16).u(128, 8);   // pre-LUT 1: two points, 16-bit coded values
  payload.u(0, 8);                        // pre-LUT 2: defaults
  payload.flag(0);                        // no matrix
  payload.u(0, 8).u(0, 8).u(0, 8);        // post-LUTs: defaults
  SeiParse p;
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::COLOUR_REMAPPING_INFO, payload.bytes() } });
  ASSERT_EQ(p.error, "");
  SEIColourRemappingInfo* cri = p.at<SEIColourRemappingInfo>(0);
  EXPECT_EQ(cri->m_colourRemapId, 7u);
  // With no points coded, pre-LUT 0 gets two default points ending at (1023, 255), the largest
  // 10-bit input and 8-bit output.
  EXPECT_EQ(cri->m_preLutNumValMinus1[0], 1u);
  ASSERT_EQ(cri->m_preLut[0].size(), 2u);
  EXPECT_EQ(cri->m_preLut[0][1].codedValue, 1023);
  EXPECT_EQ(cri->m_preLut[0][1].targetValue, 255);
  EXPECT_EQ(cri->m_preLutNumValMinus1[1], 1u);
  EXPECT_EQ(cri->m_preLut[1][0].codedValue, 1023);
  EXPECT_EQ(cri->m_preLut[1][1].targetValue, 128);
  // Without a matrix the reader uses denominator 10 and the identity matrix, so diagonal entries
  // are 1 << 10 = 1024 and the rest 0.
  EXPECT_EQ(cri->m_log2MatrixDenom, 10u);
  EXPECT_EQ(cri->m_colourRemapCoeffs[1][1], 1024);
  EXPECT_EQ(cri->m_colourRemapCoeffs[1][2], 0);
  // The default post-LUT ends at 255 to 255 for 8-bit output.
  EXPECT_EQ(cri->m_postLut[2][1].codedValue, 255);
  EXPECT_EQ(cri->m_postLut[2][1].targetValue, 255);

  // A bit depth whose largest value does not fit a sample is refused.
  Payload wide;
  // Input bit depth 40 is refused before any LUT is read.
  wide.ue(0).flag(0).flag(0).flag(0).u(40, 8).u(8, 8).u(0, 8);
  SeiParse refused;
  refused.run(NAL_UNIT_PREFIX_SEI, { { SEI::COLOUR_REMAPPING_INFO, wide.bytes() } });
  EXPECT_NE(refused.error.find("colour remapping input bit depth of 40 is too large"), std::string::npos) << refused.error;
}

TEST(SEIreadTest, TimeCodeAndStructureOfPictures)
{
  Payload tc;
  // num_clock_ts is 2, so two timestamps follow.
  tc.u(2, 2);
  // First timestamp: full timestamp with 25 frames, 59 s, 10 min, 23 h and a 5-bit time offset.
  // 0x13 is 10011 with the top bit set, so the low bits 0011 give -3.
  tc.flag(1).flag(0).u(3, 5).flag(1).flag(0).flag(1).u(25, 9).u(59, 6).u(10, 6).u(23, 5).u(5, 5).u(0x13, 5);
  // Second timestamp is partial: only the seconds flag is set (30 s) and the offset length is 0,
  // so the offset stays 0.
  tc.flag(1).flag(1).u(0, 5).flag(0).flag(0).flag(0).u(1, 9).flag(1).u(30, 6).flag(0).u(0, 5);
  SeiParse p;
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::TIME_CODE, tc.bytes() } });
  ASSERT_EQ(p.error, "");
  SEITimeCode* t = p.at<SEITimeCode>(0);
  EXPECT_EQ(t->m_numClockTs, 2u);
  const ClockTimestamp& full = t->m_timeSetArray[0];
  EXPECT_TRUE(full.m_fullTimestampFlag);
  // A full timestamp leaves the three presence flags false.
  EXPECT_FALSE(full.m_secondsFlag || full.m_minutesFlag || full.m_hoursFlag);
  EXPECT_EQ(full.m_hoursValue, 23u);
  EXPECT_EQ(full.m_timeOffsetValue, -3);
  const ClockTimestamp& partial = t->m_timeSetArray[1];
  EXPECT_TRUE(partial.m_secondsFlag);
  EXPECT_FALSE(partial.m_minutesFlag);
  EXPECT_EQ(partial.m_secondsValue, 30u);
  EXPECT_EQ(partial.m_timeOffsetValue, 0);

  Payload sop;
  // SPS id 2 and num_pics_in_sop_minus1 2, so three entries follow.
  sop.ue(2).ue(2);
  // Each entry has a 6-bit NAL type and a 3-bit temporal id. Here types 24 and 25 carry no RPS
  // index and type 8 does. Entry 0 also has no POC delta.
  sop.u(24, 6).u(0, 3);                 // IDR: no rps index, entry 0: no poc delta
  sop.u(8, 6).u(1, 3).ue(5).se(-4);
  sop.u(25, 6).u(2, 3).se(3);
  SeiParse s;
  s.run(NAL_UNIT_PREFIX_SEI, { { SEI::SOP_DESCRIPTION, sop.bytes() } });
  ASSERT_EQ(s.error, "");
  SEISOPDescription* d = s.at<SEISOPDescription>(0);
  EXPECT_EQ(d->m_sopVclNut[0], 24u);
  EXPECT_EQ(d->m_sopShortTermRpsIdx[0], 0u);
  EXPECT_EQ(d->m_sopShortTermRpsIdx[1], 5u);
  EXPECT_EQ(d->m_sopPocDelta[1], -4);
  EXPECT_EQ(d->m_sopTemporalId[2], 2u);
  EXPECT_EQ(d->m_sopPocDelta[2], 3);
}

TEST(SEIreadTest, ScalableNestingReadsZeroBitsThenNestedMessages)
{
  OutputBitstream nested;
  writeSeiMessage(nested, SEI::RECOVERY_POINT, recoveryPoint);
  writeSeiMessage(nested, SEI::NO_DISPLAY, {});
  Payload payload;
  // Subset flag 1, op flag 0, all-layers flag 1, then five alignment bits that are all ones. The
  // reader accepts them and dumps each value.
  payload.flag(1).flag(0).flag(1).u(0x1F, 5);   // three flags, then five nesting_zero_bits of any value
  Bytes bytes = payload.bytes();
  // The nested messages follow as plain sei_message syntax inside the nesting payload.
  bytes.insert(bytes.end(), nested.getFifo().begin(), nested.getFifo().end());

  std::ostringstream dump;
  SeiParse           p;
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::SCALABLE_NESTING, bytes } }, nullptr, &dump);
  ASSERT_EQ(p.error, "");
  SEIScalableNesting* n = p.at<SEIScalableNesting>(0);
  EXPECT_TRUE(n->m_bitstreamSubsetFlag);
  EXPECT_TRUE(n->m_allLayersFlag);
  ASSERT_EQ(n->m_nestedSEIs.size(), 2u);
  EXPECT_EQ(n->m_nestedSEIs.front()->payloadType(), SEI::RECOVERY_POINT);
  EXPECT_EQ(n->m_nestedSEIs.back()->payloadType(), SEI::NO_DISPLAY);
  EXPECT_NE(dump.str().find("End of scalable nesting SEI message\n"), std::string::npos);
  EXPECT_NE(dump.str().find("nesting_zero_bit: 1\n"), std::string::npos);
}

TEST(SEIreadTest, BoundsOnCountsFromThePayload)
{
  // A nesting inside nestings, deeper than the reader goes.
  Bytes inner = recoveryPoint;
  uint32_t innerType = SEI::RECOVERY_POINT;
  // Twelve levels: each wraps the message before it in a nesting with all-layers set and five zero
  // alignment bits, which is deeper than the limit of 8.
  for (int level = 0; level < 12; level++)
  {
    OutputBitstream bs;
    writeFlag(bs, false);
    writeFlag(bs, false);
    writeFlag(bs, true);
    writeCode(bs, 0, 5);
    writeSeiMessage(bs, innerType, inner);
    inner     = bs.getFifo();
    innerType = SEI::SCALABLE_NESTING;
  }

  struct Case
  {
    const char* name;
    uint32_t    type;
    Bytes       payload;
    const char* text;
  };
  // Each count or bit depth is one past a limit, or too large for the bits left in the payload.
  // Texts are matched as substrings.
  const Case cases[] = {
    { "structure of 1025 pictures", SEI::SOP_DESCRIPTION, Payload().ue(0).ue(1024).u(0, 64).bytes(),
      "num_pics_in_sop_minus1 of 1024 exceeds 1023" },
    { "eight nesting operation points", SEI::SCALABLE_NESTING, Payload().flag(0).flag(1).flag(0).ue(7).u(0, 64).bytes(),
      "nesting_num_ops_minus1 of 7 exceeds 6" },
    { "65 nesting layers", SEI::SCALABLE_NESTING, Payload().flag(0).flag(0).flag(0).u(0, 3).ue(64).u(0, 64).bytes(),
      "nesting_num_layers_minus1 of 64 exceeds 63" },
    { "active parameter sets of -2", SEI::ACTIVE_PARAMETER_SETS, Payload().flag(0).flag(0).ue(0xFFFFFFFE).bytes(),
      "num_sps_ids_minus1 of 4294967294 is out of range" },
    { "a billion active parameter sets", SEI::ACTIVE_PARAMETER_SETS, Payload().flag(0).flag(0).ue(1u << 30).bytes(),
      "num_sps_ids_minus1 + 1 of 1073741825 does not fit in the" },
    { "tone map over 2^40 values", SEI::TONE_MAPPING_INFO, Payload().ue(0).flag(0).flag(0).u(8, 8).u(40, 8).ue(2).bytes(),
      "target_bit_depth of 40 is too large" },
    { "tone map over 2^20 values", SEI::TONE_MAPPING_INFO, Payload().ue(0).flag(0).flag(0).u(8, 8).u(20, 8).ue(2).bytes(),
      "2^target_bit_depth of 1048576 does not fit in the" },
    { "tone map to 2^31", SEI::TONE_MAPPING_INFO, Payload().ue(0).flag(0).flag(0).u(31, 8).u(0, 8).ue(2).u(0, 32).bytes(),
      "coded_data_bit_depth of 31 is too large" },
    { "many tile sets", SEI::TEMP_MOTION_CONSTRAINED_TILE_SETS, Payload().flag(0).flag(0).flag(0).ue(100000).bytes(),
      "num_sets_in_message_minus1 + 1 of 100001 does not fit in the" },
    { "many tile rectangles", SEI::TEMP_MOTION_CONSTRAINED_TILE_SETS,
      Payload().flag(0).flag(0).flag(0).ue(0).ue(0).ue(0xFFFFFFFE).bytes(),
      "num_tile_rects_in_set_minus1 + 1 of 4294967295 does not fit in the" },
    { "many chroma filters", SEI::CHROMA_RESAMPLING_FILTER_HINT, Payload().u(1, 8).u(0, 8).flag(0).ue(0).ue(5000).bytes(),
      "num_vertical_filters of 5000 does not fit in the" },
    { "long chroma filter", SEI::CHROMA_RESAMPLING_FILTER_HINT,
      Payload().u(0, 8).u(1, 8).flag(0).ue(0).ue(1).ue(0xFFFFFFFE).bytes(),
      "hor_tap_length_minus_1 of 4294967295 does not fit in the" },
    { "many knee points", SEI::KNEE_FUNCTION_INFO,
      Payload().ue(0).flag(0).flag(0).u(0, 32).u(0, 32).u(0, 32).u(0, 32).ue(1000).bytes(),
      "num_knee_points_minus1 + 1 of 1001 does not fit in the" },
    { "deep nesting", SEI::SCALABLE_NESTING, inner, "Scalable nesting SEI messages nested deeper than 8" },
  };
  for (const Case& c : cases)
  {
    SeiParse p;
    p.run(NAL_UNIT_PREFIX_SEI, { { c.type, c.payload } });
    EXPECT_NE(p.error.find(c.text), std::string::npos) << c.name << ": " << p.error;
    // The failing message is the only one, so nothing is kept.
    EXPECT_TRUE(p.seis.empty()) << c.name;
  }

  // A declared payload size beyond the unit.
  NalWriter nal(NAL_UNIT_PREFIX_SEI);
  // The size byte declares 200 payload bytes, but only 0x44 and the trailing byte, 16 bits, follow
  // it.
  nal.rbsp().write(SEI::RECOVERY_POINT, 8);
  nal.rbsp().write(200, 8);
  nal.rbsp().write(0x44, 8);
  writeRbspTrailingBits(nal.rbsp());
  SeiParse oversized;
  oversized.run(nal.escaped());
  EXPECT_NE(oversized.error.find("SEI payload of 200 bytes exceeds the 16 bits left"), std::string::npos)
    << oversized.error;
}

TEST(SEIreadTest, OtherPayloads)
{
  struct Check
  {
    const char* name;
    uint32_t    type;
    Bytes       payload;
    // Checks the parsed object; each lambda casts to the class it expects for its type.
    std::function<void(SEI*)> check;
  };
  const Check checks[] = {
    { "display orientation", SEI::DISPLAY_ORIENTATION, Payload().flag(0).flag(1).flag(0).u(1234, 16).flag(1).bytes(),
      [](SEI* s) {
        auto* d = dynamic_cast<SEIDisplayOrientation*>(s);
        EXPECT_FALSE(d->m_displayOrientationCancelFlag);
        EXPECT_TRUE(d->m_horFlip);
        EXPECT_EQ(d->m_anticlockwiseRotation, 1234u);
        EXPECT_TRUE(d->m_displayOrientationPersistenceFlag);
      } },
    { "active parameter sets", SEI::ACTIVE_PARAMETER_SETS, Payload().flag(1).flag(0).ue(1).ue(3).ue(9).bytes(),
      [](SEI* s) {
        auto* a = dynamic_cast<SEIActiveParameterSets*>(s);
        EXPECT_TRUE(a->m_selfContainedCvsFlag);
        // minus1 1 gives two ids, read as ue 3 and 9.
        EXPECT_EQ(a->m_activeSeqParameterSetId, (std::vector<int>{ 3, 9 }));
      } },
    { "active parameter sets of -1", SEI::ACTIVE_PARAMETER_SETS, Payload().flag(0).flag(0).ueWrapped(0xFFFFFFFF).bytes(),
      [](SEI* s) {
        auto* a = dynamic_cast<SEIActiveParameterSets*>(s);
        // The 0xFFFFFFFF suffix keeps the minus1 value at -1, so no ids are read.
        EXPECT_EQ(a->m_numSpsIdsMinus1, -1);
        EXPECT_TRUE(a->m_activeSeqParameterSetId.empty());
      } },
    { "temporal level 0 index", SEI::TEMPORAL_LEVEL0_INDEX, { 7, 9 },
      [](SEI* s) {
        auto* t = dynamic_cast<SEITemporalLevel0Index*>(s);
        EXPECT_EQ(t->m_temporalSubLayerZeroIdx, 7u);
        EXPECT_EQ(t->m_irapPicId, 9u);
      } },
    { "region refresh", SEI::REGION_REFRESH_INFO, { 0xC0 },
      [](SEI* s) { EXPECT_TRUE(dynamic_cast<SEIGradualDecodingRefreshInfo*>(s)->m_refreshedRegionFlag); } },
    { "mastering display", SEI::MASTERING_DISPLAY_COLOUR_VOLUME,
      Payload().u(1, 16).u(2, 16).u(3, 16).u(4, 16).u(5, 16).u(6, 16).u(7, 16).u(8, 16).u(1000000, 32).u(50, 32).bytes(),
      [](SEI* s) {
        auto* m = dynamic_cast<SEIMasteringDisplayColourVolume*>(s);
        // Primaries are indexed [component][x or y]: pairs (1,2), (3,4), (5,6), then the white
        // point (7,8).
        EXPECT_EQ(m->m_primaries[1][0], 3);
        EXPECT_EQ(m->m_primaries[2][1], 6);
        EXPECT_EQ(m->m_whitePoint[1], 8);
        EXPECT_EQ(m->m_maxDisplayMasteringLuminance, 1000000u);
        EXPECT_EQ(m->m_minDisplayMasteringLuminance, 50u);
      } },
    { "segmented rect frame packing", SEI::SEGM_RECT_FRAME_PACKING, Payload().flag(0).u(2, 2).flag(1).bytes(),
      [](SEI* s) {
        auto* f = dynamic_cast<SEISegmentedRectFramePacking*>(s);
        EXPECT_EQ(f->m_segmentedRectContentInterpretationType, 2u);
        EXPECT_TRUE(f->m_segmentedRectFramePackingArrangementPersistence);
      } },
    { "motion constrained tile sets", SEI::TEMP_MOTION_CONSTRAINED_TILE_SETS,
      Payload().flag(0).flag(0).flag(1).ue(1)
        .ue(5).flag(1).ue(1).ue(0).ue(3).ue(4).ue(7).flag(1).flag(1).flag(0).u(90, 8)
        .ue(6).flag(0).ue(0).ue(2).ue(2).flag(0).flag(0).bytes(),
      [](SEI* s) {
        auto* m = dynamic_cast<SEITempMotionConstrainedTileSets*>(s);
        ASSERT_EQ(m->m_tileSets.size(), 2u);
        EXPECT_EQ(m->m_tileSets[0].m_mctsId, 5u);
        EXPECT_EQ(m->m_tileSets[0].getNumberOfTileRects(), 2);
        EXPECT_EQ(m->m_tileSets[0].m_bottomRightTileIndex[1], 7);
        EXPECT_EQ(m->m_tileSets[0].m_mctsLevelIdc, 90u);
        EXPECT_EQ(m->m_tileSets[1].m_topLeftTileIndex, (std::vector<int>{ 2 }));
      } },
    { "chroma resampling filter hint", SEI::CHROMA_RESAMPLING_FILTER_HINT,
      Payload().u(1, 8).u(1, 8).flag(1).ue(2).ue(1).ue(2).se(-1).se(4).se(-1).ue(1).ue(0).se(7).bytes(),
      [](SEI* s) {
        auto* c = dynamic_cast<SEIChromaResamplingFilterHint*>(s);
        EXPECT_EQ(c->m_targetFormatIdc, 2u);
        EXPECT_EQ(c->m_verFilterCoeff, (std::vector<std::vector<int>>{ { -1, 4, -1 } }));
        EXPECT_EQ(c->m_horFilterCoeff, (std::vector<std::vector<int>>{ { 7 } }));
      } },
    { "knee function", SEI::KNEE_FUNCTION_INFO,
      Payload().ue(3).flag(0).flag(1).u(1, 32).u(2, 32).u(3, 32).u(4, 32).ue(1).u(100, 10).u(200, 10).u(300, 10).u(400, 10).bytes(),
      [](SEI* s) {
        auto* k = dynamic_cast<SEIKneeFunctionInfo*>(s);
        EXPECT_EQ(k->m_outputDispLuminance, 4u);
        EXPECT_EQ(k->m_inputKneePoint, (std::vector<int>{ 100, 300 }));
        EXPECT_EQ(k->m_outputKneePoint, (std::vector<int>{ 200, 400 }));
      } },
    { "tone mapping model 2", SEI::TONE_MAPPING_INFO,
      Payload().ue(1).flag(0).flag(1).u(10, 8).u(2, 8).ue(2).u(0, 16).u(100, 16).u(200, 16).u(300, 16).bytes(),
      [](SEI* s) {
        auto* t = dynamic_cast<SEIToneMappingInfo*>(s);
        EXPECT_EQ(t->m_startOfCodedInterval, (std::vector<int>{ 0, 100, 200, 300, 1024 }));
      } },
    { "tone mapping model 3", SEI::TONE_MAPPING_INFO,
      Payload().ue(1).flag(0).flag(0).u(8, 8).u(12, 8).ue(3).u(2, 16).u(10, 8).u(1000, 16).u(20, 8).u(2000, 16).bytes(),
      [](SEI* s) {
        auto* t = dynamic_cast<SEIToneMappingInfo*>(s);
        EXPECT_EQ(t->m_codedPivotValue, (std::vector<int>{ 10, 20 }));
        EXPECT_EQ(t->m_targetPivotValue, (std::vector<int>{ 1000, 2000 }));
      } },
    { "alternative transfer characteristics", SEI::ALTERNATIVE_TRANSFER_CHARACTERISTICS, { 14 },
      [](SEI* s) {
        EXPECT_EQ(dynamic_cast<SEIAlternativeTransferCharacteristics*>(s)->m_preferredTransferCharacteristics, 14u);
      } },
  };
  for (const Check& c : checks)
  {
    // Labels any failure with the case name; an ASSERT failure in one case ends the whole loop.
    SCOPED_TRACE(c.name);
    SeiParse p;
    p.run(NAL_UNIT_PREFIX_SEI, { { c.type, c.payload } });
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.seis.size(), 1u);
    EXPECT_EQ(uint32_t(p.seis.front()->payloadType()), c.type);
    c.check(p.seis.front());
  }
}

TEST(SEIreadTest, DumpLines)
{
  std::ostringstream dump;
  SeiParse           p;
  // The unknown type 77 is reported in the dump stream after the recovery point fields.
  p.run(NAL_UNIT_PREFIX_SEI, { { SEI::RECOVERY_POINT, recoveryPoint }, { 77, { 1 } } }, nullptr, &dump);
  ASSERT_EQ(p.error, "");
  // Field names are right-aligned to column 55 after two spaces, here 55 - 16 for recovery_poc_cnt
  // and broken_link_flag.
  const std::string field = "  " + std::string(55 - 16, ' ');
  EXPECT_EQ(dump.str(), std::string(26, '-') + "\n"
                        "Recovery point SEI message (1 bytes)\n"
                        + field + "recovery_poc_cnt: 1\n"
                        + "  " + std::string(55 - 19, ' ') + "exact_matching_flag: 0\n"
                        + "  " + std::string(55 - 16, ' ') + "broken_link_flag: 0\n"
                        + "Unknown prefix SEI message (payloadType = 77) was found!\n");
}

TEST(SEIListTest, ListOperationsAndNames)
{
  auto make = [](SEI::PayloadType type) -> SEI* {
    switch (type)
    {
    case SEI::PICTURE_TIMING: return new SEIPictureTiming;
    case SEI::DECODING_UNIT_INFO: return new SEIDecodingUnitInfo;
    default: return new SEIRecoveryPoint;
    }
  };
  std::list<SEI*> seis = { make(SEI::PICTURE_TIMING), make(SEI::DECODING_UNIT_INFO), make(SEI::RECOVERY_POINT),
                           make(SEI::DECODING_UNIT_INFO) };
  SEI* firstDui = *std::next(seis.begin());

  // getSeisByType returns the matching pointers and leaves the source list untouched.
  std::list<SEI*> viewed = getSeisByType(seis, SEI::DECODING_UNIT_INFO);
  EXPECT_EQ(viewed.size(), 2u);
  EXPECT_EQ(seis.size(), 4u);

  // extractSeisByType moves matches out in their original order, and the remaining entries keep
  // theirs.
  std::list<SEI*> extracted = extractSeisByType(seis, SEI::DECODING_UNIT_INFO);
  ASSERT_EQ(extracted.size(), 2u);
  EXPECT_EQ(extracted.front(), firstDui);
  ASSERT_EQ(seis.size(), 2u);
  EXPECT_EQ(seis.front()->payloadType(), SEI::PICTURE_TIMING);
  EXPECT_EQ(seis.back()->payloadType(), SEI::RECOVERY_POINT);

  // deleteSEIs frees the messages and empties the list.
  deleteSEIs(extracted);
  EXPECT_TRUE(extracted.empty());
  deleteSEIs(seis);
  EXPECT_TRUE(seis.empty());

  struct Name
  {
    int         type;
    const char* name;
  };
  // Numbers without a known payload name, such as 7, 10 and 200, give "Unknown".
  const Name names[] = {
    { 0, "Buffering period" }, { 4, "User data registered" }, { 15, "Picture snapshot" },
    { 132, "Decoded picture hash" }, { 138, "Segmented rectangular frame packing arrangement" },
    { 142, "Colour remapping info" }, { 182, "Alternative transfer characteristics" },
    { 7, "Unknown" }, { 10, "Unknown" }, { 200, "Unknown" },
  };
  for (const Name& n : names)
  {
    EXPECT_STREQ(SEI::getSEIMessageString(SEI::PayloadType(n.type)), n.name) << n.type;
  }

  // Two top-left indices against one bottom-right index makes the rectangle count inconsistent, so
  // it throws.
  MctsTileSet set;
  set.m_topLeftTileIndex.resize(2);
  set.m_bottomRightTileIndex.resize(1);
  EXPECT_EQ(exceptionText([&] { set.getNumberOfTileRects(); }),
            "\nERROR: In function \"getNumberOfTileRects\" in ../source/Lib/CommonLib/SEI:561: Inconsistent tile arrangement");
}
