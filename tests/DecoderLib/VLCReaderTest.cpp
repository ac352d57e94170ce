/*
 * Unit tests for the decoder's low-level syntax reader: exp-Golomb, fixed-length and truncated
 * unary codes, RBSP trailing bits, the more-data and terminating-bit look-aheads, remaining bytes,
 * and the access unit delimiter and filler data readers. Each test builds an InputBitstream by
 * hand from a string of bits or a few bytes. It attaches the stream to a reader with setBitstream,
 * then compares the decoded value, the bits read or left, and the exact error text. A derived
 * reader lifts the protected primitives into public scope so they can be called directly. Expected
 * errors are built from the function name, source path and line of each check.
 */
#include "DecoderLib/HLSyntaxReader.h"

#include "support/CheckText.h"
#include "support/NalWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Opens the primitives to the tests.
class TestReader : public HLSyntaxReader
{
public:
  using HLSyntaxReader::xMoreRbspData;
  using VLCReader::xReadCode;
  using VLCReader::xReadFlag;
  using VLCReader::xReadRbspTrailingBits;
  using VLCReader::xReadSvlc;
  using VLCReader::xReadUvlc;
};

// A reader over the given bits ('0' and '1'; blanks ignored), the last byte
// filled up with padBit.
InputBitstream fromBits(const std::string& bits, char padBit = '0')
{
  // Blanks and any other characters are dropped, so cases can group bits for readability.
  std::string clean;
  for (char c : bits)
  {
    if (c == '0' || c == '1')
    {
      clean += c;
    }
  }
  // Pads to a whole byte. The pad bit matters to cases that check what the reader does past the
  // given bits: "1" padded with '1' becomes 11111111.
  while (clean.size() % 8 != 0)
  {
    clean += padBit;
  }
  InputBitstream bs;
  for (size_t i = 0; i < clean.size(); i += 8)
  {
    // Each group of eight characters is parsed in base 2 into one byte, with the first character
    // as the most significant bit: "10110110" gives 0xB6.
    bs.getFifo().push_back(uint8_t(std::stoul(clean.substr(i, 8), nullptr, 2)));
  }
  return bs;
}

// The same reader with its first skip bits already consumed.
InputBitstream fromBitsAfter(const std::string& bits, uint32_t skip)
{
  InputBitstream bs      = fromBits(bits);
  uint32_t       skipped = 0;
  // Reading the skipped bits leaves the reader mid-byte, which the trailing-bit and look-ahead
  // cases need. A skip of zero reads nothing.
  if (skip)
  {
    bs.read(skip, skipped);
  }
  return bs;
}

std::string vlcError(const char* func, int line, const char* text)
{
  return checkMessage(func, "../source/Lib/DecoderLib/VLCReader", line, text);
}

}   // namespace

TEST(VLCReaderTest, ExpGolombCodes)
{
  struct Case
  {
    const char* bits;
    uint32_t    ue;
    int         se;
  };
  // A prefix of n zeros is followed by a 1 and n suffix bits, and the value is 2^n - 1 plus the
  // suffix. The signed form maps odd codes to positive values and even codes to negative ones. For
  // example, "00101" is 3 + 1 = 4, read as -2, and seven zeros with a zero suffix give 127, read
  // as 64.
  const Case cases[] = {
    { "1", 0, 0 },
    { "010", 1, 1 },
    { "011", 2, -1 },
    { "00100", 3, 2 },
    { "00101", 4, -2 },
    { "0001000", 7, 4 },
    { "0000000 1 0000000", 127, 64 },
  };
  for (const Case& c : cases)
  {
    TestReader     reader;
    // Separate fresh streams for the unsigned and signed reads let the last check compare that
    // both forms consume the same number of bits.
    InputBitstream ueBits = fromBits(c.bits);
    reader.setBitstream(&ueBits);
    uint32_t ue = 0;
    reader.xReadUvlc(ue);
    EXPECT_EQ(ue, c.ue) << c.bits;
    InputBitstream seBits = fromBits(c.bits);
    reader.setBitstream(&seBits);
    int se = 0;
    reader.xReadSvlc(se);
    EXPECT_EQ(se, c.se) << c.bits;
    EXPECT_EQ(seBits.getNumBitsRead(), ueBits.getNumBitsRead()) << c.bits;
  }
}

TEST(VLCReaderTest, ExpGolombRoundTripsAndLongPrefixes)
{
  // The values sit around byte boundaries and the 32-bit limits. Each is written unsigned and then
  // as a signed value of half its size, negative for odd v, so 0xFFFFFFFE goes in as 0x7FFFFFFF.
  const uint32_t values[] = { 0, 1, 2, 254, 255, 256, 65535, 0x7FFFFFFF, 0xFFFFFFFE };
  OutputBitstream out;
  for (uint32_t v : values)
  {
    writeUvlc(out, v);
    writeSvlc(out, int32_t(v / 2) * (v % 2 ? -1 : 1));
  }
  writeRbspTrailingBits(out);
  InputBitstream in;
  // The writer's bytes, trailing bits included, become the reader's input, so the pairs must be
  // read back in the same interleaved order.
  in.getFifo() = out.getFifo();
  TestReader reader;
  reader.setBitstream(&in);
  for (uint32_t v : values)
  {
    uint32_t ue = 0;
    int      se = 0;
    reader.xReadUvlc(ue);
    reader.xReadSvlc(se);
    EXPECT_EQ(ue, v);
    EXPECT_EQ(se, int32_t(v / 2) * (v % 2 ? -1 : 1)) << v;
  }

  // 32 zeros: the shift count wraps, leaving the suffix alone.
  InputBitstream wrap = fromBits(std::string(32, '0') + "1" + "00010010001101000101011001111000");
  reader.setBitstream(&wrap);
  uint32_t value = 0;
  reader.xReadUvlc(value);
  EXPECT_EQ(value, 0x12345678u);

  // With 33 zeros the reader asks the bitstream for more bits than one read allows, so the error
  // is raised by the bitstream and names BitStream, not VLCReader.
  InputBitstream tooLong = fromBits(std::string(33, '0') + "1", '1');
  reader.setBitstream(&tooLong);
  EXPECT_EQ(exceptionText([&] { reader.xReadUvlc(value); }),
            "\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:256: Too many bits read");

  // Sixteen zeros and no 1: the prefix search runs past the end of the data.
  InputBitstream allZeros = fromBits("00000000 00000000");
  reader.setBitstream(&allZeros);
  EXPECT_EQ(exceptionText([&] { reader.xReadUvlc(value); }),
            "\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:293: Exceeded FIFO size");
}

TEST(VLCReaderTest, FixedLengthCodes)
{
  TestReader     reader;
  InputBitstream bs = fromBits("1011 0110 1111 0000");
  reader.setBitstream(&bs);
  uint32_t value = 0;
  // A zero-length code is rejected before any bit is taken, as the count of zero bits read just
  // after shows.
  EXPECT_EQ(exceptionText([&] { reader.xReadCode(0, value); }),
            vlcError("xReadCode", 116, "Reading a code of lenght '0'"));
  EXPECT_EQ(bs.getNumBitsRead(), 0u);
  reader.xReadFlag(value);
  EXPECT_EQ(value, 1u);
  // After the leading flag, the next seven bits 0110110 give 0x36, and the last byte 11110000
  // gives 0xF0.
  reader.xReadCode(7, value);
  EXPECT_EQ(value, 0x36u);
  reader.xReadCode(8, value);
  EXPECT_EQ(value, 0xF0u);
}

TEST(VLCReaderTest, RbspTrailingBits)
{
  struct Case
  {
    const char* bits;
    uint32_t    skip;
    std::string error;
  };
  // The stop bit must be 1 and every later bit up to the byte boundary must be 0. After skipping
  // three bits of 00010010, the reader takes the 1 and then meets another 1 among the alignment
  // bits. Skipping seven leaves only the stop bit, with nothing left to align.
  const Case cases[] = {
    { "10000000", 0, "" },
    { "00000000", 0, vlcError("xReadRbspTrailingBits", 215, "Trailing bit not '1'") },
    { "000 10010", 3, vlcError("xReadRbspTrailingBits", 220, "Alignment bit is not '0'") },
    { "0000000 1", 7, "" },
  };
  for (const Case& c : cases)
  {
    TestReader     reader;
    InputBitstream bs = fromBitsAfter(c.bits, c.skip);
    reader.setBitstream(&bs);
    // An empty text means nothing was raised, and a success must also consume the rest of the
    // byte.
    EXPECT_EQ(exceptionText([&] { reader.xReadRbspTrailingBits(); }), c.error) << c.bits;
    if (c.error.empty())
    {
      EXPECT_EQ(bs.getNumBitsLeft(), 0u) << c.bits;
    }
  }
}

TEST(VLCReaderTest, MoreRbspData)
{
  struct Case
  {
    const char* bits;
    uint32_t    skip;
    const char* result;   // "true", "false" or "error"
  };
  // The answer is false when what remains is just the stop bit and zeros. A stream with no 1 left,
  // including an empty one, raises instead.
  const Case cases[] = {
    { "10000000", 0, "false" },
    { "11000000", 0, "true" },
    { "0000000 1", 7, "false" },
    { "00000000", 0, "error" },
    { "", 0, "error" },
    { "00000000 00000000", 0, "true" },   // more than 8 bits: no look
    { "1010 1000", 0, "true" },
  };
  for (const Case& c : cases)
  {
    TestReader     reader;
    InputBitstream bs = fromBitsAfter(c.bits, c.skip);
    reader.setBitstream(&bs);
    const uint32_t left = bs.getNumBitsLeft();
    bool           more = false;
    std::string    err  = exceptionText([&] { more = reader.xMoreRbspData(); });
    if (std::string(c.result) == "error")
    {
      EXPECT_EQ(err, vlcError("xMoreRbspData", 2806, "Negative number of bits")) << c.bits;
    }
    else
    {
      EXPECT_EQ(err, "") << c.bits;
      EXPECT_EQ(more, std::string(c.result) == "true") << c.bits;
      // The look-ahead never consumes bits, whatever it answers.
      EXPECT_EQ(bs.getNumBitsLeft(), left) << c.bits;
    }
  }
}

TEST(VLCReaderTest, TruncatedUnaryAndTerminatingBit)
{
  struct TuCase
  {
    const char* bits;
    int         maxSymbol;
    uint32_t    value;
    uint32_t    consumed;
  };
  // The reader takes 1s up to maxSymbol and stops at a 0, which it consumes: "110" gives 2 in
  // three bits, while "111" reaches the maximum 3 with no terminating 0. The '1' padding would
  // expose any overread. A maximum of 0 or below reads nothing, and -2 comes back converted to
  // unsigned.
  const TuCase tuCases[] = {
    { "110", 3, 2, 3 }, { "111", 3, 3, 3 }, { "0", 3, 0, 1 }, { "1", 0, 0, 0 }, { "1", -2, uint32_t(-2), 0 },
  };
  for (const TuCase& c : tuCases)
  {
    TestReader     reader;
    InputBitstream bs = fromBits(c.bits, '1');
    reader.setBitstream(&bs);
    EXPECT_EQ(reader.truncatedUnaryEqProb(c.maxSymbol), c.value) << c.bits << " " << c.maxSymbol;
    EXPECT_EQ(bs.getNumBitsRead(), c.consumed) << c.bits << " " << c.maxSymbol;
  }

  struct TermCase
  {
    const char* bits;
    uint32_t    skip;
    uint32_t    bit;
  };
  // The bit is 1 only when what remains is a 1 followed by zeros to the end of the current byte. A
  // second byte, a later set bit or an empty stream gives 0.
  const TermCase termCases[] = {
    { "10000000", 0, 1 }, { "11000000", 0, 0 }, { "0000 1000", 4, 1 }, { "10000000 00000000", 0, 0 }, { "", 0, 0 },
  };
  for (const TermCase& c : termCases)
  {
    TestReader     reader;
    InputBitstream bs = fromBitsAfter(c.bits, c.skip);
    reader.setBitstream(&bs);
    const uint32_t left = bs.getNumBitsLeft();
    // Starting from 7 shows that every case writes the result.
    uint32_t       bit  = 7;
    reader.parseTerminatingBit(bit);
    EXPECT_EQ(bit, c.bit) << c.bits;
    // Like the more-data check, the terminating bit is only peeked.
    EXPECT_EQ(bs.getNumBitsLeft(), left) << c.bits;
  }
}

TEST(VLCReaderTest, RemainingBytes)
{
  TestReader reader;

  InputBitstream rest = fromBits("00000001");
  reader.setBitstream(&rest);
  // With true no data may remain, so a single byte is an error while an empty stream passes.
  EXPECT_EQ(exceptionText([&] { reader.parseRemainingBytes(true); }),
            vlcError("parseRemainingBytes", 2561, "Bits left although no bits expected"));

  InputBitstream empty;
  reader.setBitstream(&empty);
  EXPECT_EQ(exceptionText([&] { reader.parseRemainingBytes(true); }), "");

  // With false, zero bytes are consumed to the end. The first nonzero byte, here 0x2a, is printed
  // in hex to stderr before the check fails.
  InputBitstream zeros = fromBits("00000000 00000000");
  reader.setBitstream(&zeros);
  EXPECT_EQ(exceptionText([&] { reader.parseRemainingBytes(false); }), "");
  EXPECT_EQ(zeros.getNumBitsLeft(), 0u);

  InputBitstream nonzero = fromBits("00000000 00101010");
  reader.setBitstream(&nonzero);
  testing::internal::CaptureStderr();
  const std::string err = exceptionText([&] { reader.parseRemainingBytes(false); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Trailing byte should be 0, but has value 2a\n");
  EXPECT_EQ(err, vlcError("parseRemainingBytes", 2571, "Invalid trailing '0' byte"));
}

TEST(VLCReaderTest, AccessUnitDelimiterAndFillerData)
{
  struct AudCase
  {
    uint8_t     byte;
    uint32_t    picType;
    std::string error;
  };
  // One byte holds a three-bit picture type followed by the stop bit and zero alignment. 0x50 is
  // 010 1 0000, type 2. 0x40 is 010 0 0000, whose stop bit is 0. 0xF0 gives type 7.
  const AudCase audCases[] = {
    { 0x50, 2, "" },
    { 0x40, 0, vlcError("xReadRbspTrailingBits", 215, "Trailing bit not '1'") },
    { 0xF0, 7, "" },
  };
  for (const AudCase& c : audCases)
  {
    AUDReader      reader;
    InputBitstream bs;
    bs.getFifo() = { c.byte };
    uint32_t picType = 0;
    EXPECT_EQ(exceptionText([&] { reader.parseAccessUnitDelimiter(&bs, picType); }), c.error) << int(c.byte);
    if (c.error.empty())
    {
      EXPECT_EQ(picType, c.picType) << int(c.byte);
    }
  }

  FDReader       fd;
  InputBitstream filler;
  // Three 0xFF bytes before the 0x80 trailing byte give a size of 3. Any other byte before the
  // end, like 0xFE below, fails the check.
  filler.getFifo() = { 0xFF, 0xFF, 0xFF, 0x80 };
  uint32_t size    = 0;
  fd.parseFillerData(&filler, size);
  EXPECT_EQ(size, 3u);

  InputBitstream broken;
  broken.getFifo() = { 0xFF, 0xFE, 0x80 };
  EXPECT_EQ(exceptionText([&] { fd.parseFillerData(&broken, size); }),
            vlcError("parseFillerData", 249, "Invalid filler data : not '0xff'"));
}
