#pragma once
// Low-frequency non-separable transform: the kernel matrices, the transform
// set of every LFNST intra-mode index, the mapping of wide-angle modes onto
// those indices, and the inverse and forward kernels over one region vector.

#include "TypeDef.h"

#include <cstdint>

static const int NUM_LFNST_SETS        = 4;    // transform sets
static const int NUM_LFNST_KERNELS     = 2;    // LFNST index 1 and 2
static const int LFNST_BASIS_VECTORS   = 16;   // coefficients a kernel carries
static const int LFNST_4x4_POSITIONS   = 16;   // region of blocks with a side of 4
static const int LFNST_8x8_POSITIONS   = 48;   // top-left 8x8 less its bottom-right 4x4
static const int NUM_LFNST_INTRA_MODES = 95;   // 0..66, then tall (67..80) and wide (81..94) angles

extern const int8_t g_lfnstLut[NUM_LFNST_INTRA_MODES];   // [LFNST intra-mode index] -> transform set
extern const int8_t g_lfnst4x4[NUM_LFNST_SETS][NUM_LFNST_KERNELS][LFNST_BASIS_VECTORS][LFNST_4x4_POSITIONS];
extern const int8_t g_lfnst8x8[NUM_LFNST_SETS][NUM_LFNST_KERNELS][LFNST_BASIS_VECTORS][LFNST_8x8_POSITIONS];

// Index into g_lfnstLut of a wide-angle intra mode (-14..80).
unsigned lfnstIntraModeIndex(int wideAngleMode);
// Whether the region is laid out column by column for that index.
bool lfnstTransposed(unsigned modeIndex);

// Inverse: out[m] = Clip3(-32768, 32767, (sum over k < nIn of kernel[k][m] * in[k] + 64) >> 7)
// for every m < N. in and out must not overlap.
template<int N>
void lfnstInverse(const TCoeff* in, TCoeff* out, const int8_t (*kernel)[N], int nIn);

// Forward: out[k] = (sum over m < N of kernel[k][m] * in[m] + 64) >> 7, not
// clipped, for k < zeroOutSize; out[k] = 0 for the rest up to N.
template<int N>
void lfnstForward(const TCoeff* in, TCoeff* out, const int8_t (*kernel)[N], int zeroOutSize);
