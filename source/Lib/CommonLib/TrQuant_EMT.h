#pragma once
// One-dimensional transform kernels of the residual stage (DCT-II, DST-VII,
// DCT-VIII), the integer matrices they share, and the kernel tables through
// which the separable transforms call them.
//
// Calling convention of every inverse kernel: a batch of `lines` one-dimensional
// transforms of N points. Inverse kernels read coefficient k of line j at
// src[k * lines + j] and write sample n of line j to dst[j * N + n], so one pass
// transposes the block. Each output is the exact 32-bit sum of matrix entry
// times coefficient, plus 1 << (shift - 1), shifted right arithmetically and
// clipped to [outMin, outMax]. The last `skipLines` lines are not read and come
// out zero. `zeroTail` counts trailing zero coefficients of every line; only
// the kernels that say so use it to skip work. A range of the whole 32-bit
// span clips nothing: the kernels then leave out the clipping step.
//
// Preconditions (the caller's, none is checked): shift >= 1, 0 <= skipLines <=
// lines, 0 <= zeroTail < N, src and dst do not overlap, and every coefficient
// lies within +-2^18, so that no partial sum leaves 32 bits (the separable
// transform feeds values clipped to the 16-bit coefficient range).

#include "TypeDef.h"

typedef int16_t TMatrixCoeff;

// Kernel id: row of the kernel tables.
enum TransType : int32_t
{
  DCT2           = 0,
  DCT8           = 1,
  DST7           = 2,
  NUM_TRANS_TYPE = 3
};

static const int NUM_TRANS_SIZES = 6;   // N = 2, 4, 8, 16, 32, 64: column log2(N) - 1

// Matrices: [direction: 0 forward, 1 inverse][basis function k][sample n];
// both directions hold the same values.
extern const TMatrixCoeff (&g_trCoreDCT2P2)[2][2][2];
extern const TMatrixCoeff (&g_trCoreDCT2P4)[2][4][4];
extern const TMatrixCoeff (&g_trCoreDCT2P8)[2][8][8];
extern const TMatrixCoeff (&g_trCoreDCT2P16)[2][16][16];
extern const TMatrixCoeff (&g_trCoreDCT2P32)[2][32][32];
extern const TMatrixCoeff (&g_trCoreDCT2P64)[2][64][64];

extern const TMatrixCoeff (&g_trCoreDST7P4)[2][4][4];
extern const TMatrixCoeff (&g_trCoreDST7P8)[2][8][8];
extern const TMatrixCoeff (&g_trCoreDST7P16)[2][16][16];
extern const TMatrixCoeff (&g_trCoreDST7P32)[2][32][32];

// The 16- and 32-point DCT-VIII kernels derive their weights from the DST-VII
// matrices; these two are kept for completeness of the table set.
extern const TMatrixCoeff (&g_trCoreDCT8P4)[2][4][4];
extern const TMatrixCoeff (&g_trCoreDCT8P8)[2][8][8];
extern const TMatrixCoeff (&g_trCoreDCT8P16)[2][16][16];
extern const TMatrixCoeff (&g_trCoreDCT8P32)[2][32][32];

// The largest magnitude of any matrix entry.
extern const int g_trMaxMatrixEntry;

typedef void InvTrans(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail,
                      int outMin, int outMax);
typedef void FwdTrans(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
// The last pass of a separable inverse transform: an inverse kernel whose
// line j goes to the row of residual samples at dst + j * dstStride, each
// sample the low 16 bits of the output.
typedef void InvTransToPel(const TCoeff* src, Pel* dst, ptrdiff_t dstStride, int shift, int lines, int skipLines,
                           int zeroTail, int outMin, int outMax);

// Read only the first N / 4 or N / 2 coefficients of each line when zeroTail
// leaves no more (N >= 8, N >= 4), else all N.
void fastInverseDCT2_B2(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT2_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT2_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT2_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT2_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT2_B64(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);

// Only the 8-point kernels use zeroTail: they stop each sum at coefficient 8 - zeroTail.
void fastInverseDST7_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDST7_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDST7_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDST7_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);

void fastInverseDCT8_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT8_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT8_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);
void fastInverseDCT8_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail, int outMin, int outMax);

// Forward kernels: sample n of line j at src[j * N + n], coefficient k of line
// j written to dst[k * lines + j], so one pass transposes the block. Each
// coefficient is the exact 32-bit sum plus 1 << (shift - 1) (nothing at shift
// 0), shifted right arithmetically, never clipped. Every output element is
// written: the last `skipLines` lines and the coefficients a kernel drops come
// out zero.
//
// Preconditions (the caller's, none is checked): shift >= 0, 0 <= skipLines <=
// lines, 0 <= zeroTail < N, src and dst do not overlap, and the samples are
// residuals of at most 16 bits (the first pass) or what the first pass makes
// of them, so that no partial sum leaves 32 bits.

// All N coefficients are formed whatever zeroTail says, except by the
// 64-point kernel, which with a non-zero zeroTail forms coefficients 0 to 31
// only and writes zero from 64 - zeroTail (at most 32) on.
void fastForwardDCT2_B2(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT2_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT2_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT2_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT2_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT2_B64(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);

// The 4-point kernels ignore zeroTail; the others write zero to the last
// zeroTail coefficients of every line.
void fastForwardDST7_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDST7_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDST7_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDST7_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);

void fastForwardDCT8_B4(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT8_B8(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT8_B16(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);
void fastForwardDCT8_B32(const TCoeff* src, TCoeff* dst, int shift, int lines, int skipLines, int zeroTail);

// [kernel id][log2(N) - 1]; null where a kernel has no such size (DCT-VIII and
// DST-VII of 2 and 64 points).
extern InvTrans* const fastInvTrans[NUM_TRANS_TYPE][NUM_TRANS_SIZES];
// The same kernels (same cells) with their lines stored as residual samples.
extern InvTransToPel* const fastInvTransToPel[NUM_TRANS_TYPE][NUM_TRANS_SIZES];
extern FwdTrans* const fastFwdTrans[NUM_TRANS_TYPE][NUM_TRANS_SIZES];
