/*
 * Prepares a NAL unit read from the byte stream for parsing. convertPayloadToRBSP compacts the
 * escaped bytes in place into the RBSP and records where each emulation-prevention byte stood. For
 * VCL units it also strips the trailing zero bytes. read then rewinds the reader and parses the
 * two-byte header into the unit's temporal id, type and layer id. The conversion has to come
 * first, because the header and payload bits are read from the rewritten buffer.
 */
#include "NALread.h"

#include "CommonLib/CommonDef.h"

static const char* const NALREAD_PATH = "../source/Lib/DecoderLib/NALread";

static void convertPayloadToRBSP(InputBitstream& bitstream)
{
  std::vector<uint8_t>& fifo = bitstream.getFifo();
  bitstream.clearEmulationPreventionBytePositions();

  const size_t size        = fifo.size();
  size_t       w           = 0;
  uint32_t     pos         = 0;   // index in the escaped unit
  uint32_t     zeroCount   = 0;
  bool         lastSkipped = false;

  // Compaction in place works because the write index w never passes the read index r. Example: 00
  // 00 03 01 becomes 00 00 01, and position 2 is recorded.
  for (size_t r = 0; r < size; r++)
  {
    uint8_t b = fifo[r];
    CHECK_AT(zeroCount >= 2 && b < 3, "convertPayloadToRBSP", NALREAD_PATH, 68,
             "Zero count is '2' and read value is small than '3'");

    if (zeroCount == 2 && b == 3)
    {
      bitstream.pushEmulationPreventionBytePosition(pos);
      pos++;
      zeroCount = 0;
      r++;
      if (r == size)
      {
        lastSkipped = true;
        break;
      }
      b = fifo[r];
      CHECK_AT(b > 3, "convertPayloadToRBSP", NALREAD_PATH, 82, "Read a value bigger than '3'");
    }

    fifo[w++] = b;
    pos++;
    zeroCount = b == 0 ? zeroCount + 1 : 0;
  }
  // A unit can end in a zero byte only after a dropped 03 byte, as in ...00 00 03, so any trailing
  // zeros that reach the stripping below come from such an ending.
  CHECK_AT(!lastSkipped && zeroCount != 0, "convertPayloadToRBSP", NALREAD_PATH, 87, "Zero count not '0'");

  if (w > 0 && fifo[w - 1] == 0)
  {
    // Same type derivation as readNalUnitHeader: the first bit becomes bit 4, and the low four
    // bits of the first byte supply the rest.
    const int type = ((fifo[0] >> 7) << 4) | (fifo[0] & 0x0F);
    if (isVclNalUnitType(type))
    {
      // The first header byte of a VCL unit is never zero, so the count stops
      // inside the unit.
      size_t n = 0;
      while (n < w && fifo[w - 1 - n] == 0)
      {
        n++;
      }
      w -= n;
      // Each cabac_zero_word leaves two zero bytes, so four stripped zeros report two.
      msg(NOTICE, "\nDetected %d instances of cabac_zero_word\n", int(n / 2));
    }
  }
  fifo.resize(w);
}

void readNalUnitHeader(InputNALUnit& nalu)
{
  InputBitstream& bs = nalu.getBitstream();

  uint32_t zeroTidRequiredFlag = 0;
  uint32_t temporalIdPlus1     = 0;
  bs.read(1, zeroTidRequiredFlag);
  bs.read(3, temporalIdPlus1);
  nalu.m_temporalId = int(temporalIdPlus1) - 1;
  CHECK_AT(zeroTidRequiredFlag == 1 && nalu.m_temporalId != 0, "readNalUnitHeader", NALREAD_PATH, 136,
           "Temporal ID is not '0' when zero tid is required.");
  // A temporal id of -1 would index per-layer tables later on.
  CHECK(temporalIdPlus1 == 0, "nuh_temporal_id_plus1 must be greater than zero");

  uint32_t nalUnitTypeLsb = 0;
  bs.read(4, nalUnitTypeLsb);
  nalu.m_nalUnitType = NalUnitType((zeroTidRequiredFlag << 4) + nalUnitTypeLsb);

  uint32_t nuhLayerIdPlus1 = 0;
  bs.read(7, nuhLayerIdPlus1);
  CHECK_AT(nuhLayerIdPlus1 == 0, "readNalUnitHeader", NALREAD_PATH, 141, "nuh_layer_id_plus1 must be greater than zero");
  nalu.m_nuhLayerId = nuhLayerIdPlus1 - 1;
  // Seven bits give an id of at most 126, so 126 is the only value rejected here.
  CHECK_AT(nalu.m_nuhLayerId > 125, "readNalUnitHeader", NALREAD_PATH, 143, "Layer ID out of range");

  uint32_t nuhReservedZeroBit = 0;
  bs.read(1, nuhReservedZeroBit);
  CHECK_AT(nuhReservedZeroBit != 0, "readNalUnitHeader", NALREAD_PATH, 148, "Reserved zero bit is not '0'");

  if (nalu.m_nuhLayerId == 0)
  {
    CHECK_AT(nalu.m_temporalId == 0 && nalu.m_nalUnitType == NAL_UNIT_CODED_SLICE_STSA, "readNalUnitHeader", NALREAD_PATH,
             171, "Invalid NAL type");
  }
}

void read(InputNALUnit& nalu)
{
  InputBitstream& bitstream = nalu.getBitstream();
  convertPayloadToRBSP(bitstream);
  bitstream.resetToStart();
  readNalUnitHeader(nalu);
}
