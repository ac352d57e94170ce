/*
 * Tests `InputBitstream` and `OutputBitstream`: reads of any width and offset in
 * most-significant-bit-first order, pseudo reads, byte access, trailing bits and alignment,
 * substream extraction and copies, and writes, alignment, substream appending, insertion and
 * emulation counts. Readers are built by filling the FIFO directly. Failures are compared as check
 * texts built by `bitstreamError`.
 */
#include "CommonLib/BitStream.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Fills the FIFO of a fresh reader, so reading starts at the first bit.
InputBitstream makeReader(const std::vector<uint8_t>& bytes)
{
  InputBitstream bs;
  bs.getFifo() = bytes;
  return bs;
}

// Builds the expected check text for a function of the bitstream source.
std::string bitstreamError(const char* func, int line, const char* text)
{
  return checkMessage(func, "../source/Lib/CommonLib/BitStream", line, text);
}

// `value` starts at 0, so a zero-width read yields 0.
uint32_t readBits(InputBitstream& bs, uint32_t numBits)
{
  uint32_t value = 0;
  bs.read(numBits, value);
  return value;
}

}   // namespace

TEST(InputBitstreamTest, ReadsAcrossByteBoundariesMostSignificantFirst)
{
  InputBitstream bs = makeReader({ 0xA5, 0x0F });
  EXPECT_EQ(readBits(bs, 4), 0xAu);
  // 0xA5 0x0F is 1010 0101 0000 1111; after the first nibble the next eight bits are 0101 0000.
  EXPECT_EQ(readBits(bs, 8), 0x50u);
  EXPECT_EQ(readBits(bs, 4), 0xFu);
  EXPECT_EQ(bs.getNumBitsLeft(), 0u);
  EXPECT_EQ(bs.getNumBitsRead(), 16u);
  EXPECT_EQ(exceptionText([&] { readBits(bs, 1); }), bitstreamError("read", 293, "Exceeded FIFO size"));
  // The count is not rolled back after an overrun.
  EXPECT_EQ(bs.getNumBitsRead(), 17u);
}

TEST(InputBitstreamTest, ReadsOfEveryWidthAndOffsetMatchABitByBitReading)
{
  const std::vector<uint8_t> bytes = { 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB };
  // Reference reader: bit i is bit 7 - i mod 8 of byte i / 8.
  auto bitAt = [&](uint32_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; };
  for (uint32_t offset = 0; offset < 8; offset++)
  {
    for (uint32_t width = 0; width <= 32; width++)
    {
      InputBitstream bs = makeReader(bytes);
      readBits(bs, offset);
      // Built in 64 bits so shifting in 32 bits cannot overflow.
      uint64_t expected = 0;
      for (uint32_t i = 0; i < width; i++)
      {
        expected = (expected << 1) | bitAt(offset + i);
      }
      EXPECT_EQ(readBits(bs, width), uint32_t(expected)) << "offset " << offset << " width " << width;
      EXPECT_EQ(bs.getNumBitsLeft(), 80 - offset - width) << "offset " << offset << " width " << width;
      // The byte location rounds up, e.g. offset 3 and width 6 end in the second byte.
      EXPECT_EQ(bs.getByteLocation(), (offset + width + 7) / 8) << "offset " << offset << " width " << width;
    }
  }
}

TEST(InputBitstreamTest, ZeroAndOversizedReads)
{
  InputBitstream empty;
  EXPECT_EQ(readBits(empty, 0), 0u);
  EXPECT_EQ(empty.getNumBitsRead(), 0u);

  InputBitstream bs = makeReader({ 0x12, 0x34, 0x56, 0x78, 0x9A });
  // The width is rejected before any state changes, so nothing is counted or consumed.
  EXPECT_EQ(exceptionText([&] { readBits(bs, 33); }), bitstreamError("read", 256, "Too many bits read"));
  EXPECT_EQ(bs.getNumBitsRead(), 0u);
  EXPECT_EQ(bs.getNumBitsLeft(), 40u);

  // 32 bits with 3 bits held load four bytes and keep 3 bits held.
  readBits(bs, 5);
  // The three held bits 010 from 0x12 come first, then 29 bits of 0x34 0x56 0x78 0x9A: 010 0011
  // 0100 0101 0110 0111 1000 1001 1 is 0x468ACF13. The last three bits of 0x9A stay held in byte
  // 5.
  EXPECT_EQ(readBits(bs, 32), 0x468ACF13u);
  EXPECT_EQ(bs.getNumBitsUntilByteAligned(), 3u);
  EXPECT_EQ(bs.getByteLocation(), 5u);
}

TEST(InputBitstreamTest, PseudoReadPadsWithZerosAndKeepsThePosition)
{
  InputBitstream bs = makeReader({ 0xFF, 0xF8 });
  readBits(bs, 11);   // 5 bits left: 11000
  uint32_t value = 0;
  bs.pseudoRead(9, value);
  EXPECT_EQ(value, 0x180u);   // 11000 then four 0 bits
  EXPECT_EQ(bs.getNumBitsLeft(), 5u);
  EXPECT_EQ(bs.getNumBitsRead(), 16u);   // grows by the 5 bits actually read
  EXPECT_EQ(readBits(bs, 5), 0x18u);
  // With every bit read, a pseudo read yields only padding zeros.
  bs.pseudoRead(32, value);
  EXPECT_EQ(value, 0u);
}

TEST(InputBitstreamTest, ByteAccessIgnoresHeldBits)
{
  InputBitstream bs = makeReader({ 0xE0, 0x5A });
  uint32_t       value = 0;
  EXPECT_EQ(exceptionText([&] { bs.peekPreviousByte(value); }),
            bitstreamError("peekPreviousByte", 183, "FIFO empty"));
  readBits(bs, 3);
  bs.readByte(value);
  // After three bits the first byte is already loaded, so `readByte` takes the second byte and
  // leaves the held bits in place.
  EXPECT_EQ(value, 0x5Au);
  bs.peekPreviousByte(value);
  EXPECT_EQ(value, 0x5Au);
  // Byte reads do not add to the bit count.
  EXPECT_EQ(bs.getNumBitsRead(), 3u);
  EXPECT_EQ(exceptionText([&] { bs.readByte(value); }), bitstreamError("readByte", 174, "FIFO exceeded"));
}

TEST(InputBitstreamTest, TrailingBitsAndByteAlignment)
{
  InputBitstream aligned = makeReader({ 0x00 });
  // At the start nothing is needed to align, so no bits are read.
  EXPECT_EQ(aligned.readOutTrailingBits(), 0u);

  InputBitstream held = makeReader({ 0xFF });
  readBits(held, 5);
  // Five of eight bits read leaves three trailing bits.
  EXPECT_EQ(held.readOutTrailingBits(), 3u);
  EXPECT_EQ(held.getNumBitsUntilByteAligned(), 0u);

  struct Case
  {
    uint8_t     byte;
    std::string expected;   // empty: returns 3
  };
  // The last three bits must be a 1 followed by zeros: 0x06 ends in 110, a 1 where a 0 belongs,
  // and 0x03 ends in 011, which starts with 0.
  const Case cases[] = {
    { 0x04, "" },   // xxxxx 100
    { 0x06, bitstreamError("readByteAlignment", 406, "Code not '0'") },
    { 0x03, bitstreamError("readByteAlignment", 399, "Code is not '1'") },
  };
  for (const Case& c : cases)
  {
    InputBitstream bs = makeReader({ c.byte });
    readBits(bs, 5);
    if (c.expected.empty())
    {
      EXPECT_EQ(bs.readByteAlignment(), 3u) << int(c.byte);
      EXPECT_EQ(bs.getNumBitsLeft(), 0u) << int(c.byte);
    }
    else
    {
      EXPECT_EQ(exceptionText([&] { bs.readByteAlignment(); }), c.expected) << int(c.byte);
    }
  }
}

TEST(InputBitstreamTest, ExtractSubstreamCopiesAndAdvances)
{
  InputBitstream bs = makeReader({ 0x11, 0x22, 0x33, 0xC4, 0x55 });
  readBits(bs, 8);
  std::unique_ptr<InputBitstream> sub(bs.extractSubstream(20));
  // After the first byte, 20 bits are 0x22, 0x33 and the top nibble of 0xC4, padded with zeros to
  // 0xC0.
  EXPECT_EQ(sub->getFifo(), (std::vector<uint8_t>{ 0x22, 0x33, 0xC0 }));
  EXPECT_EQ(sub->getNumBitsRead(), 0u);
  EXPECT_TRUE(sub->getEmulationPreventionBytePositions().empty());
  EXPECT_EQ(bs.getNumBitsLeft(), 12u);

  // From an unaligned position the bytes are read bit by bit.
  std::unique_ptr<InputBitstream> sub2(bs.extractSubstream(8));
  // The low nibble 0100 of 0xC4 and the top nibble 0101 of 0x55 make 0x45.
  EXPECT_EQ(sub2->getFifo(), (std::vector<uint8_t>{ 0x45 }));
  EXPECT_EQ(bs.getNumBitsLeft(), 4u);
  EXPECT_EQ(readBits(bs, 4), 0x5u);
}

TEST(InputBitstreamTest, ExtractSubstreamRefusesMoreThanIsLeft)
{
  // Sizes come from the bitstream; a substream must not reach past the data
  // (nor allocate for it), aligned or not.
  InputBitstream bs = makeReader({ 0xAB, 0xCD });
  EXPECT_NE(exceptionText([&] { delete bs.extractSubstream(24); }).find("Substream of 24 bits exceeds the 16 bits left"),
            std::string::npos);
  // A size near the 32-bit limit is refused as well.
  EXPECT_NE(exceptionText([&] { delete bs.extractSubstream(0xFFFFFFFF); }).find("exceeds"), std::string::npos);
  // Refused requests consume nothing.
  EXPECT_EQ(bs.getNumBitsLeft(), 16u);
  readBits(bs, 1);
  EXPECT_NE(exceptionText([&] { delete bs.extractSubstream(16); }).find("exceeds the 15 bits left"), std::string::npos);
  std::unique_ptr<InputBitstream> all(bs.extractSubstream(15));
  // After one bit, 0xAB 0xCD yields 0101011 11001101; its 15 bits padded with one zero are 0x57
  // 0x9A.
  EXPECT_EQ(all->getFifo(), (std::vector<uint8_t>{ 0x57, 0x9A }));
}

TEST(InputBitstreamTest, CopyKeepsPositionAndEmulationPreventionPositions)
{
  InputBitstream bs = makeReader({ 0x12, 0x34 });
  bs.pushEmulationPreventionBytePosition(4);
  readBits(bs, 5);
  // The copy takes over the five bits already read and the emulation prevention positions.
  InputBitstream copy(bs);
  EXPECT_EQ(copy.getEmulationPreventionBytePositions(), (std::vector<uint32_t>{ 4 }));
  EXPECT_EQ(readBits(copy, 11), readBits(bs, 11));
  // Rewinding clears the read count but keeps the emulation prevention positions.
  copy.resetToStart();
  EXPECT_EQ(copy.getNumBitsRead(), 0u);
  EXPECT_EQ(readBits(copy, 8), 0x12u);
  EXPECT_EQ(copy.getEmulationPreventionBytePositions().size(), 1u);
}

TEST(OutputBitstreamTest, WritesAndAligns)
{
  OutputBitstream bs;
  bs.write(1, 1);
  bs.write(0, 2);
  bs.writeAlignOne();
  // The bits 100 are followed by five ones.
  EXPECT_EQ(bs.getFifo(), (std::vector<uint8_t>{ 0x9F }));
  bs.writeByteAlignment();
  // On an aligned stream, byte alignment still adds a 1 and seven zeros.
  EXPECT_EQ(bs.getFifo(), (std::vector<uint8_t>{ 0x9F, 0x80 }));
  bs.writeAlignZero();
  // On an aligned stream, zero alignment adds nothing.
  EXPECT_EQ(bs.getByteStreamLength(), 2);

  bs.write(0x5, 3);
  bs.write(0xDEADBEEF, 32);
  bs.writeAlignZero();
  // 101 then 0xDEADBEEF then five zeros regroup as 1011 1011, 1101 0101, 1011 0111, 1101 1101,
  // 1110 0000.
  EXPECT_EQ(bs.getFifo(), (std::vector<uint8_t>{ 0x9F, 0x80, 0xBB, 0xD5, 0xB7, 0xDD, 0xE0 }));

  bs.clear();
  bs.write(0xCAFEF00D, 32);
  EXPECT_EQ(bs.getFifo(), (std::vector<uint8_t>{ 0xCA, 0xFE, 0xF0, 0x0D }));
}

TEST(OutputBitstreamTest, RoundTripsThroughTheReader)
{
  OutputBitstream out;
  uint32_t        seed = 1;
  std::vector<std::pair<uint32_t, uint32_t>> written;
  for (int i = 0; i < 500; i++)
  {
    // Linear congruential sequence, so the widths (0 to 32) and values are reproducible.
    seed = seed * 1103515245 + 12345;
    const uint32_t numBits = (seed >> 8) % 33;
    // Keeping the top `numBits` bits makes the value fit its width; width 0 is set apart because a
    // 32-bit shift is undefined.
    const uint32_t value   = numBits == 0 ? 0 : (seed ^ (seed << 7)) >> (32 - numBits);
    out.write(value, numBits);
    written.emplace_back(value, numBits);
  }
  // Pads the last byte so the reader can reach every written bit.
  out.writeAlignZero();
  InputBitstream in = makeReader(out.getFifo());
  for (size_t i = 0; i < written.size(); i++)
  {
    EXPECT_EQ(readBits(in, written[i].second), written[i].first) << "write " << i;
  }
}

TEST(OutputBitstreamTest, Failures)
{
  OutputBitstream   bs;
  EXPECT_EQ(exceptionText([&] { bs.write(0, 33); }), bitstreamError("write", 112, "Number of bits is exceeds '32'"));
  // 4 needs three bits, more than the two given.
  EXPECT_EQ(exceptionText([&] { bs.write(4, 2); }), bitstreamError("write", 113, "Unsupported parameters"));
  EXPECT_EQ(exceptionText([&] { bs.write(1, 0); }), bitstreamError("write", 113, "Unsupported parameters"));

  OutputBitstream partial;
  partial.write(1, 3);
  // Only a byte-whole stream can be inserted.
  EXPECT_EQ(exceptionText([&] { bs.insertAt(partial, 0); }),
            bitstreamError("insertAt", 322, "Number of written bits is not a multiple of 8"));
}

TEST(OutputBitstreamTest, SubstreamsAndInsertion)
{
  OutputBitstream a;
  a.write(0xA, 4);
  OutputBitstream b;
  b.write(0xBC, 8);
  b.write(0x5, 3);   // 101 held
  // `b`'s bits, including the three it still holds, follow `a`'s four: 1010 1011 1100 101, then
  // zero padding.
  a.addSubstream(&b);
  a.writeAlignZero();
  EXPECT_EQ(a.getFifo(), (std::vector<uint8_t>{ 0xAB, 0xCA }));

  OutputBitstream head;
  head.write(0x1122, 16);
  // Inserts the two bytes before byte 1.
  a.insertAt(head, 1);
  EXPECT_EQ(a.getFifo(), (std::vector<uint8_t>{ 0xAB, 0x11, 0x22, 0xCA }));
}

TEST(OutputBitstreamTest, CountsStartCodeEmulations)
{
  struct Case
  {
    std::vector<uint8_t> bytes;
    int                  count;
  };
  // Each row writes its bytes eight bits at a time and gives the expected number of start-code
  // emulations.
  const Case cases[] = {
    { {}, 0 },
    { { 0, 0 }, 0 },
    { { 0, 0, 0, 0 }, 1 },
    { { 0, 0, 3, 0, 0, 1 }, 2 },
    { { 0, 0, 4, 0, 0, 2 }, 1 },
    { { 1, 0, 0, 0, 0, 0 }, 2 },
  };
  for (const Case& c : cases)
  {
    OutputBitstream bs;
    for (uint8_t b : c.bytes)
    {
      bs.write(b, 8);
    }
    EXPECT_EQ(bs.countStartCodeEmulations(), c.count) << ::testing::PrintToString(c.bytes);
  }
}
