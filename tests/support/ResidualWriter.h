#pragma once
// Writer of the residual syntax of one coded block, for tests: transform
// index, last position, the sub-blocks with their template contexts, the
// pass-1 budget, the dependent-quantisation state and sign hiding, and the
// transform-skip residual. It keeps its own copy of the level buffer as the
// parser fills it, so every context sees what the parser will see.

#include "CommonLib/Unit.h"
#include "support/BinEncoder.h"

#include <cstdint>
#include <vector>

// Parse state of one coding tree that the residual syntax reads and sets.
struct WriterCuState
{
  bool dqpCoded         = false;
  bool chromaQpAdjCoded = false;
  bool newQuantGroup    = false;
  bool lfnstLastPosSeen = false;
  int  qp               = 0;
  bool lfnstViolated[MAX_NUM_CHANNEL_TYPE] = { false, false };
};

class ResidualWriter
{
public:
  explicit ResidualWriter(BinEncoder& bins) : m_bins(bins) {}

  // Lenient: levels that cannot be coded are changed in the TU to the
  // nearest codable ones (zeroed outside the coded region, a hidden sign
  // taken from the parity, a DC level where a coded block would be empty).
  void setLenient(bool lenient) { m_lenient = lenient; }

  // Writes the block of compID of tu whose levels the TU's level buffer
  // already holds (raster order, block width as stride). The final intra
  // mode of the block's channel decides implicit RDPCM against sign hiding.
  void residual_coding(TransformUnit& tu, ComponentID compID, WriterCuState& state, uint32_t finalIntraMode);

private:
  struct Block;

  void xMtsCoding(TransformUnit& tu, ComponentID compID);
  void xKeepCodable(Block& blk, bool zeroOut);
  void xResidualCodingTS(TransformUnit& tu, ComponentID compID);
  void xLastSigCoeff(const Block& blk, unsigned x, unsigned y, bool zeroOut, const TransformUnit& tu,
                     ComponentID compID);
  void xSubblock(Block& blk, int sbIdx, int scanPosLast, bool signHiding, int stateTable, int& state);
  void xSubblockTS(Block& blk, int sbIdx, bool bdpcm);
  void xTsFlag(unsigned bin, unsigned ctxId);

  BinEncoder& m_bins;
  int         m_budget  = 0;
  bool        m_lenient = false;
};

// The parts of the level binarisation shared with the tests.
namespace ResidualBinarisation
{
// Group index of a last-position coordinate (0..31) and the first
// coordinate of a group.
unsigned groupIdx(unsigned pos);
unsigned minInGroup(unsigned group);
// Rice parameter of a remainder from the capped template sum.
unsigned riceParam(unsigned sum);
// The escape value of a zero level in pass 3, by quantiser state group.
unsigned pos0(unsigned stateGroup, unsigned sum);
// Diagonal scan grouped by sub-blocks over the coded top-left 32x32
// region; entries are raster indices with the block width as stride.
std::vector<uint32_t> groupedDiagScan(unsigned width, unsigned height, unsigned log2SbW, unsigned log2SbH);
}   // namespace ResidualBinarisation
