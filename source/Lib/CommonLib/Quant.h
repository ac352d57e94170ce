#pragma once
// Scalar dequantisation of the residual stage: the level scales, the
// dequantisation of a block of levels (flat or with per-position factors),
// the accumulation of BDPCM levels, the dequantisation factors built from a
// scaling list, and the one-sample transform-skip dequantiser.
//
// Everything here works on plain arrays in raster order whose stride equals
// the block width; the quantiser object reads the block's settings from its
// units and hands them over in a DequantParam.

#include "TypeDef.h"

class ScalingList;

static const int SCALING_LIST_REM_NUM = 6;      // QP remainders 0 to 5

extern const int g_quantScales[2][SCALING_LIST_REM_NUM];      // [log2 W + log2 H odd][QP remainder]
extern const int g_invQuantScales[2][SCALING_LIST_REM_NUM];   // [log2 W + log2 H odd][QP remainder]

// R: coefficients lie in [-2^R, 2^R - 1].
int maxLog2TrDynamicRange(int bitDepth, bool extendedPrecision);

// T = R - BD - ((log2 W + log2 H) >> 1); may be negative.
int transformShift(int maxLog2Range, int bitDepth, unsigned log2Width, unsigned log2Height);

// What the dequantisation of one block takes from its units.
struct DequantParam
{
  int  maxLog2Range   = 15;      // R
  int  transformShift = 0;       // T, already raised to 0 where the caller's rule says so
  int  per            = 0;       // QP divided by 6
  int  rem            = 0;       // QP modulo 6
  bool scalingList    = false;   // per-position factors instead of the flat level scale
  bool sqrt2Scale     = false;   // row 1 of g_invQuantScales and one more bit of shift
};

// Scalar dequantisation of `count` levels in raster order into dst (which may
// be the source itself). `factors` holds one factor per position and is read
// only when p.scalingList is set.
void dequantCoeffs(const TCoeff* levels, TCoeff* dst, unsigned count, const DequantParam& p, const int* factors);

// Accumulates the levels of a BDPCM block along its prediction direction:
// the first value of every row (horizontal) or the first row (vertical) is
// copied unclipped, every later one is the previous output plus the level,
// clipped to the coefficient range of maxLog2Range.
void invResDPCM(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, bool horizontal, int maxLog2Range);

// Dequantises one transform-skip level straight to a residual sample (the
// low 16 bits of the result).
Pel dequantTrSkipOneSample(TCoeff level, const DequantParam& p);

// Expands one base matrix into width x height factors, each the base entry
// times `scale`; see the definition for the sampling of non-square arrays.
void processScalingListDec(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc);

// Whether the scaling-list dequantisation factors of the array with these size
// indices and list are built; the others stay as they were.
bool isScalingListDecArrayBuilt(unsigned sizeIndexW, unsigned sizeIndexH, unsigned list);

// Builds the factors of one array from the list's base matrix of size index
// max(sizeIndexW, sizeIndexH); square and non-square arrays sample it differently.
void buildScalingListDecArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors);
