#pragma once
// Test support: whole Annex B streams of chosen pictures. Parameter sets
// come from CtuParams, each picture is one slice whose CTUs the CtuWriter
// codes from chosen decisions, and a decoded-picture-hash message of the
// reconstruction the test expects follows each picture, so the decoder's
// hash check verifies it.

#include "CommonLib/SEI.h"
#include "support/CtuStream.h"
#include "support/HLSWriter.h"

#include <cstdint>
#include <vector>

class StreamWriter
{
public:
  explicit StreamWriter(CtuParams& ps) : m_ps(ps) {}

  void writeSps();
  void writePps();
  // One slice of the picture: its header values (type, POC LSBs, NAL type,
  // slice address ...) and its CTUs; the entry points follow the substreams.
  // The slice address is coded against the tile count for the first slice
  // after the PPS, against the picture's bricks after that.
  void writeSlice(SliceHeaderValues header, const SliceCtus& ctus, CtuStreamWriter& ctuWriter,
                  bool fourByteStartCode = true);
  // A suffix SEI with the digest of the expected reconstruction.
  void writeHash(const CPelUnitBuf& expected, HashType method);
  void writeUnit(NalUnitType type, const OutputBitstream& rbsp, int temporalId = 0);

  const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
  CtuParams&           m_ps;
  std::vector<uint8_t> m_bytes;
  std::vector<uint8_t> m_lastPps;
  bool                 m_ppsUsed = false;   // a slice followed the PPS the decoder holds
};

// A flat picture of one value per component.
void fillFlat(PelStorage& pic, const CtuParams& ps, const Pel value[MAX_NUM_COMPONENT]);
