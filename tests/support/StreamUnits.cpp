/*
 * Finds the NAL units of an Annex B stream held in memory by scanning for three-byte start codes,
 * reads a unit's type from the first header byte, and splices extra units in before a given unit.
 * Each function works on the header offsets that unitHeaders returns; unitStart maps such an
 * offset back to its start code, with a leading zero byte included, so units that are cut or
 * inserted keep whole start codes.
 */
#include "support/StreamUnits.h"

#include "support/NalWriter.h"

#include <iterator>

std::vector<size_t> unitHeaders(const std::vector<uint8_t>& bytes)
{
  std::vector<size_t> at;
  // The bound i + 3 < size requires at least one byte after the start code, so a start code at the
  // very end of the buffer is not reported.
  for (size_t i = 0; i + 3 < bytes.size(); i++)
  {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
    {
      at.push_back(i + 3);
    }
  }
  return at;
}

NalUnitType typeAt(const std::vector<uint8_t>& bytes, size_t header)
{
  // The type's high bit is bit 7 of the first header byte and its four low bits are that byte's
  // low nibble: a first byte of 0x85 gives (1 << 4) | 5 = 21.
  return NalUnitType(((bytes[header] >> 7) << 4) | (bytes[header] & 0xF));
}

size_t sliceHeaderAt(const std::vector<uint8_t>& bytes, int n)
{
  for (size_t header: unitHeaders(bytes))
  {
    // n is counted down only on matching units, so n = 0 gives the first slice unit; the 0
    // returned when there are fewer can never be a header offset, since every header offset is at
    // least 3.
    if (isVclNalUnitType(typeAt(bytes, header)) && n-- == 0)
    {
      return header;
    }
  }
  return 0;
}

size_t unitHeaderOfType(const std::vector<uint8_t>& bytes, NalUnitType type, int n)
{
  for (size_t header: unitHeaders(bytes))
  {
    if (typeAt(bytes, header) == type && n-- == 0)
    {
      return header;
    }
  }
  return 0;
}

namespace
{
// Where the unit of the header begins: its start code, with the zero byte
// before it when there is one.
size_t unitStart(const std::vector<uint8_t>& bytes, size_t header)
{
  const size_t start = header - 3;
  return start > 0 && bytes[start - 1] == 0 ? start - 1 : start;
}
}   // namespace

std::vector<uint8_t> firstUnits(const std::vector<uint8_t>& bytes, size_t n)
{
  const std::vector<size_t> headers = unitHeaders(bytes);
  const size_t end = n < headers.size() ? unitStart(bytes, headers[n]) : bytes.size();
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
}

void insertUnits(std::vector<uint8_t>& bytes, size_t header, const std::vector<uint8_t>& units)
{
  bytes.insert(bytes.begin() + std::ptrdiff_t(unitStart(bytes, header)), units.begin(), units.end());
}

void insertEndOfSequence(std::vector<uint8_t>& bytes, size_t header)
{
  std::vector<uint8_t> eos;
  appendToByteStream(eos, nalUnitHeader(NAL_UNIT_EOS >> 4, 1, NAL_UNIT_EOS & 0xF, 1));
  insertUnits(bytes, header, eos);
}

std::vector<uint8_t> joinedAfterEndOfSequence(const std::vector<uint8_t>& first, std::vector<uint8_t> second)
{
  // front() requires second to hold at least one unit; the end of sequence goes before that unit,
  // and then all of first is put in front.
  insertEndOfSequence(second, unitHeaders(second).front());
  second.insert(second.begin(), first.begin(), first.end());
  return second;
}
