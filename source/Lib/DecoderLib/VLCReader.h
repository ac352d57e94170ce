#pragma once
// Readers of the descriptors of the syntax tables: u(n), ue(v), se(v), u(1)
// and rbsp_trailing_bits(). Every syntax reader derives from VLCReader.

#include "CommonLib/BitStream.h"

#include <cstdint>

class VLCReader
{
public:
  VLCReader() = default;
  virtual ~VLCReader() = default;

  void            setBitstream(InputBitstream* bitstream) { m_bitstream = bitstream; }
  InputBitstream* getBitstream() { return m_bitstream; }

protected:
  void xReadCode(uint32_t length, uint32_t& value);   // u(n), 1 to 32 bits
  void xReadUvlc(uint32_t& value);                    // ue(v)
  void xReadSvlc(int& value);                         // se(v)
  void xReadFlag(uint32_t& value);                    // u(1)
  void xReadRbspTrailingBits();

  InputBitstream* m_bitstream = nullptr;   // not owned

private:
  // Counts the zeros of an Exp-Golomb prefix and reads its suffix.
  void xReadExpGolomb(uint32_t& prefixLength, uint32_t& suffix);
};

// access_unit_delimiter_rbsp()
class AUDReader : public VLCReader
{
public:
  AUDReader() = default;
  ~AUDReader() override = default;

  void parseAccessUnitDelimiter(InputBitstream* bitstream, uint32_t& picType);
};

// filler_data_rbsp()
class FDReader : public VLCReader
{
public:
  FDReader() = default;
  ~FDReader() override = default;

  void parseFillerData(InputBitstream* bitstream, uint32_t& fdSize);
};
