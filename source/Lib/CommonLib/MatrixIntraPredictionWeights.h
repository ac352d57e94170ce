#pragma once
// The matrices of matrix-based intra prediction with their shifts and
// offsets, per size class. Weights are stored output row by output row.

#include <cstdint>

static const int MIP_NUM_MATRICES_4x4   = 18;
static const int MIP_NUM_MATRICES_8x8   = 10;
static const int MIP_NUM_MATRICES_16x16 = 6;

// [matrix][output sample of the 4x4 grid][boundary input]
extern const uint8_t g_mipMatrix4x4[MIP_NUM_MATRICES_4x4][16][4];
// [matrix][output sample of the 4x4 grid][boundary input]
extern const uint8_t g_mipMatrix8x8[MIP_NUM_MATRICES_8x8][16][8];
// [matrix][output sample of the 8x8 grid][boundary input 1..7]
extern const uint8_t g_mipMatrix16x16[MIP_NUM_MATRICES_16x16][64][7];

// [matrix]
extern const int g_mipShift4x4[MIP_NUM_MATRICES_4x4];
extern const int g_mipOffset4x4[MIP_NUM_MATRICES_4x4];
extern const int g_mipShift8x8[MIP_NUM_MATRICES_8x8];
extern const int g_mipOffset8x8[MIP_NUM_MATRICES_8x8];
extern const int g_mipShift16x16[MIP_NUM_MATRICES_16x16];
extern const int g_mipOffset16x16[MIP_NUM_MATRICES_16x16];
