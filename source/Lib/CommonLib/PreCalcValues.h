#pragma once
// Values derived once from an SPS and a PPS: CTU geometry, picture size in
// CTUs and the default partitioning limits, combined with a slice's override.

#include "TypeDef.h"

class SPS;
class PPS;
class Slice;

class PreCalcValues
{
public:
  PreCalcValues(const SPS& sps, const PPS& pps, bool isEncoder);

  const ChromaFormat chromaFormat;
  const bool         multiBlock422;
  const unsigned     ctuWidth;
  const unsigned     ctuHeight;
  const unsigned     ctuWidthMask;
  const unsigned     ctuHeightMask;
  const unsigned     ctuWidthLog2;
  const unsigned     ctuHeightLog2;
  const unsigned     minCuWidth;
  const unsigned     minCuHeight;
  const unsigned     minCuWidthLog2;
  const unsigned     minCuHeightLog2;
  const unsigned     partsInCtuWidth;
  const unsigned     partsInCtuHeight;
  const unsigned     partsInCtu;
  const unsigned     widthInCtus;
  const unsigned     heightInCtus;
  const unsigned     sizeInCtus;
  const unsigned     lumaWidth;
  const unsigned     lumaHeight;
  const unsigned     fastDeltaQpCuMaxSize;
  const bool         noChroma2x2;
  const bool         isEncoder;
  const bool         singleTree;

  // [0] intra slice luma (or both channels with a single tree), [1] inter slices, [2] intra slice chroma
  unsigned maxBtDepth[3];
  unsigned minBtSize[3];
  unsigned maxBtSize[3];
  unsigned minTtSize[3];
  unsigned maxTtSize[3];
  unsigned minQtSize[3];

  // Whether every derived value equals the other's.
  bool operator==(const PreCalcValues& other) const;
  bool operator!=(const PreCalcValues& other) const { return !(*this == other); }

  unsigned getValIdx(const Slice& slice, ChannelType chType) const;
  unsigned getMaxBtDepth(const Slice& slice, ChannelType chType) const;
  unsigned getMinBtSize(const Slice& slice, ChannelType chType) const;
  unsigned getMaxBtSize(const Slice& slice, ChannelType chType) const;
  unsigned getMinTtSize(const Slice& slice, ChannelType chType) const;
  unsigned getMaxTtSize(const Slice& slice, ChannelType chType) const;
  unsigned getMinQtSize(const Slice& slice, ChannelType chType) const;

private:
  // The slice's own chroma limit applies only to the chroma tree of a dual-tree I slice.
  bool xUsesChromaOverride(const Slice& slice, ChannelType chType) const;
};
