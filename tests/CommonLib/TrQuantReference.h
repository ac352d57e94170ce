#pragma once
// Plain matrix products that the residual stage's results are compared with:
// the two-pass inverse separable transform and the inverse LFNST, written
// from the matrices alone, with no skipping of zero regions.

#include "CommonLib/Lfnst.h"
#include "CommonLib/TrQuant_EMT.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trref
{
// Inverse matrix [basis function k][sample n] of a kernel id and size, row stride n.
inline const TMatrixCoeff* inverseMatrix(int type, unsigned n)
{
  switch (type * 100 + int(n))
  {
  case 4: return &g_trCoreDCT2P4[1][0][0];
  case 8: return &g_trCoreDCT2P8[1][0][0];
  case 16: return &g_trCoreDCT2P16[1][0][0];
  case 32: return &g_trCoreDCT2P32[1][0][0];
  case 64: return &g_trCoreDCT2P64[1][0][0];
  case 104: return &g_trCoreDCT8P4[1][0][0];
  case 108: return &g_trCoreDCT8P8[1][0][0];
  case 116: return &g_trCoreDCT8P16[1][0][0];
  case 132: return &g_trCoreDCT8P32[1][0][0];
  case 204: return &g_trCoreDST7P4[1][0][0];
  case 208: return &g_trCoreDST7P8[1][0][0];
  case 216: return &g_trCoreDST7P16[1][0][0];
  case 232: return &g_trCoreDST7P32[1][0][0];
  default: return nullptr;
  }
}

inline int64_t roundShift(int64_t v, int shift) { return shift > 0 ? (v + (int64_t(1) << (shift - 1))) >> shift : v; }
inline int     clip16(int64_t v) { return int(std::clamp<int64_t>(v, -32768, 32767)); }

// One pass over `lines` lines of n coefficients each, line j's coefficient k at in[j][k].
inline std::vector<int> pass1d(const std::vector<int>& in, unsigned n, unsigned lines, int type, int shift)
{
  const TMatrixCoeff* m = inverseMatrix(type, n);
  std::vector<int>    out(size_t(n) * lines);
  for (unsigned j = 0; j < lines; j++)
  {
    for (unsigned s = 0; s < n; s++)
    {
      int64_t sum = 0;
      for (unsigned k = 0; k < n; k++)
      {
        sum += int64_t(m[k * n + s]) * in[j * n + k];
      }
      out[j * n + s] = clip16(roundShift(sum, shift));
    }
  }
  return out;
}

// Residual (raster, w x h) of coefficients (raster, w x h): columns first with
// shift 7, then rows with 20 - bit depth.
inline std::vector<int> inverse2d(const std::vector<int>& coeff, unsigned w, unsigned h, int typeHor, int typeVer,
                                  int bitDepth)
{
  std::vector<int> cols(coeff.size());
  for (unsigned x = 0; x < w; x++)
  {
    for (unsigned y = 0; y < h; y++)
    {
      cols[x * h + y] = coeff[y * w + x];
    }
  }
  const std::vector<int> colOut = pass1d(cols, h, w, typeVer, 7);   // [x][y]
  std::vector<int>       rows(coeff.size());
  for (unsigned y = 0; y < h; y++)
  {
    for (unsigned x = 0; x < w; x++)
    {
      rows[y * w + x] = colOut[x * h + y];
    }
  }
  return pass1d(rows, w, h, typeHor, 20 - bitDepth);
}

// The 16 region positions (x, y) of the top-left 4 x 4, in the diagonal order
// the LFNST reads its inputs in.
static const int DIAG4x4[16][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 }, { 1, 1 }, { 2, 0 }, { 0, 3 }, { 1, 2 },
                                    { 2, 1 }, { 3, 0 }, { 1, 3 }, { 2, 2 }, { 3, 1 }, { 2, 3 }, { 3, 2 }, { 3, 3 } };

// Where output m of the inverse LFNST goes: row-major over rows of 4 (small
// region) or of 8 for rows 0..3 and 4 for rows 4..7 (large region); columns
// and rows swapped when transposed.
inline void outputPosition(int m, bool large, bool transpose, int& x, int& y)
{
  int col = 0;
  int row = 0;
  if (!large)
  {
    col = m % 4;
    row = m / 4;
  }
  else if (m < 32)
  {
    col = m % 8;
    row = m / 8;
  }
  else
  {
    col = (m - 32) % 4;
    row = 4 + (m - 32) / 4;
  }
  x = transpose ? row : col;
  y = transpose ? col : row;
}

// The coefficients after the inverse LFNST of set `set`, kernel `index`
// (LFNST index - 1), for a w x h block of dequantised coefficients.
inline std::vector<int> inverseLfnst(const std::vector<int>& dq, unsigned w, unsigned h, int set, int index,
                                     bool transpose)
{
  const bool       large = w >= 8 && h >= 8;
  const int        nIn   = ((w == 4 && h == 4) || (w == 8 && h == 8)) ? 8 : 16;
  const int        nOut  = large ? 48 : 16;
  std::vector<int> out   = dq;
  for (int m = 0; m < nOut; m++)
  {
    int64_t sum = 0;
    for (int k = 0; k < nIn; k++)
    {
      const int weight = large ? g_lfnst8x8[set][index][k][m] : g_lfnst4x4[set][index][k][m];
      sum += int64_t(weight) * dq[DIAG4x4[k][1] * w + DIAG4x4[k][0]];
    }
    int x = 0;
    int y = 0;
    outputPosition(m, large, transpose, x, y);
    out[y * w + x] = clip16((sum + 64) >> 7);
  }
  return out;
}
}   // namespace trref
