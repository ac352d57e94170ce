#pragma once
// Test support: writes parameter sets, reference picture list structures and
// slice headers of this draft's syntax from chosen values. Written from the
// syntax tables independently of HLSyntaxReader (its own element order, its
// own scan), so that a reader/writer round trip tests both.

#include "CommonLib/BitStream.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Slice.h"

#include <cstdint>
#include <vector>

void writeProfileTierLevel(OutputBitstream& bs, const ProfileTierLevel& ptl, int maxNumSubLayersMinus1);
void writeHrdParameters(OutputBitstream& bs, const HRDParameters& hrd, int maxNumSubLayersMinus1);
void writeVUI(OutputBitstream& bs, const VUI& vui);
// weighted: whether the SPS flags of weighted prediction count (they do not
// for the candidate structures of the SPS itself, which precede them).
void writeRefPicList(OutputBitstream& bs, const ReferencePictureList& rpl, bool longTermRefPics, bool weighted,
                     int pocLsbBits);
void writeScalingList(OutputBitstream& bs, const ScalingList& list);

// Each writes the whole RBSP, trailing bits included.
void writeVPS(OutputBitstream& bs, const VPS& vps);
void writeDPS(OutputBitstream& bs, const DPS& dps);
void writeSPS(OutputBitstream& bs, const SPS& sps);
void writePPS(OutputBitstream& bs, const PPS& pps, const SPS& sps);
void writeAPS(OutputBitstream& bs, const APS& aps);

// Explicit weights of one reference: [component] flag, delta weight and
// (luma) offset or (chroma) delta offset as coded.
struct WeightValues
{
  bool lumaFlag          = false;
  bool chromaFlag        = false;
  int  deltaWeight[3]    = { 0, 0, 0 };
  int  offset[3]         = { 0, 0, 0 };
};

// The syntax element values of one slice header, as coded.
struct SliceHeaderValues
{
  NalUnitType nalUnitType           = NAL_UNIT_CODED_SLICE_TRAIL;
  bool        noOutputOfPriorPics   = false;
  int         ppsId                 = 0;
  uint32_t    sliceAddress          = 0;   // slice ID with rectangular slices, else brick index
  uint32_t    numBricksInSliceMinus1 = 0;
  // The bricks the slice address is read against: 0 for the tile count a PPS
  // holds until a picture uses it, then the bricks of that picture's layout.
  uint32_t    addressBricks         = 0;
  int         sliceType             = I_SLICE;
  bool        picOutputFlag         = true;
  uint32_t    pocLsb                = 0;
  // Reference picture lists: [list]
  bool        rplSpsFlag[2]         = { false, false };
  uint32_t    rplIdx[2]             = { 0, 0 };
  ReferencePictureList rpl[2];
  std::vector<int> deltaPocMsbCycle[2];   // per long-term entry: -1 absent, else the coded bit
  bool        tmvp                  = false;
  bool        saoLuma               = false;
  bool        saoChroma             = false;
  bool        alfEnabled            = false;
  std::vector<uint32_t> alfApsIdsLuma;
  uint32_t    alfChromaIdc          = 0;
  uint32_t    alfApsIdChroma        = 0;
  bool        numRefIdxActiveOverride = false;
  uint32_t    numRefIdxActiveMinus1[2] = { 0, 0 };
  bool        mvdL1Zero             = false;
  bool        cabacInit             = false;
  bool        colFromL0             = true;
  uint32_t    colRefIdx             = 0;
  uint32_t    lumaLog2WeightDenom   = 0;
  int         deltaChromaLog2WeightDenom = 0;
  std::vector<WeightValues> weights[2];   // [list][reference]
  bool        depQuant              = false;
  bool        signHiding            = false;
  bool        partitionOverride     = false;
  uint32_t    partitionLuma[4]      = { 0, 0, 0, 0 };   // min QT diff, MTT depth, BT diff, TT diff
  uint32_t    partitionChroma[4]    = { 0, 0, 0, 0 };
  uint32_t    sixMinusMaxNumMergeCand = 0;
  uint32_t    fiveMinusMaxNumSubblockMergeCand = 0;
  bool        fpelMmvd              = false;
  bool        disableBdofDmvr       = false;
  uint32_t    maxNumMergeCandMinusMaxNumTriangleCand = 0;
  uint32_t    sixMinusMaxNumIbcMergeCand = 0;
  bool        jointCbCrSign         = false;
  int         qpDelta               = 0;
  int         chromaQpOffset[3]     = { 0, 0, 0 };   // Cb, Cr, joint Cb-Cr
  bool        cuChromaQpOffset      = false;
  bool        deblockingOverride    = false;
  bool        deblockingDisabled    = false;
  int         betaOffsetDiv2        = 0;
  int         tcOffsetDiv2          = 0;
  bool        loopFilterAcrossSlices = false;
  bool        lmcsEnabled           = false;
  uint32_t    lmcsApsId             = 0;
  bool        chromaResidualScale   = false;
  std::vector<uint8_t> extensionBytes;
  std::vector<uint32_t> entryPointOffsetsMinus1;
  uint32_t    offsetLenMinus1       = 0;
};

// Writes the slice header up to and including byte_alignment(). The number
// of active references is taken from the values as the header codes them.
void writeSliceHeader(OutputBitstream& bs, const SliceHeaderValues& v, const SPS& sps, const PPS& pps);

// Positions of the up-right diagonal scan of a square block: [position] raster index.
std::vector<int> diagonalScan(int side);

// The SPS most header tests build on: 1920x1080 4:2:0, 128x128 CTUs (15x9),
// minimum coding block 8, quad-tree leaves of 16 and no multi-type splits.
SPS testSps1080p();
