#pragma once
// Turning an escaped NAL unit into its RBSP and reading its header.

#include "CommonLib/BitStream.h"
#include "CommonLib/NAL.h"

// One NAL unit with the reader of its bytes.
class InputNALUnit : public NALUnit
{
public:
  InputNALUnit() = default;
  InputNALUnit(const InputNALUnit& src) = default;
  InputNALUnit& operator=(const InputNALUnit& src) = default;
  ~InputNALUnit() override = default;

  InputBitstream&       getBitstream() { return m_bitstream; }
  const InputBitstream& getBitstream() const { return m_bitstream; }

private:
  InputBitstream m_bitstream;
};

// Removes the emulation-prevention bytes (keeping their positions) and the
// cabac_zero_words of a VCL unit, rewinds the reader and reads the header.
// The reader then stands at the first payload bit.
void read(InputNALUnit& nalu);

// Reads the two header bytes at the reader's position.
void readNalUnitHeader(InputNALUnit& nalu);
