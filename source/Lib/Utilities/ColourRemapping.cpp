/*
 * Remaps a decoded picture's colours by a colour remapping SEI message. Each component goes
 * through a piecewise-linear pre-curve, then a 3x3 matrix with denominator 2^m_log2MatrixDenom,
 * then a piecewise-linear post-curve; the curves are held as 16-bit fixed-point tables.
 * buildColourRemappingLut turns a pivot list into a table. remapColours builds six tables, folds
 * the range offsets of both sides into per-row constants and runs every sample through them.
 * ColourRemapping keeps a copy of the last message for later pictures that carry none.
 */
#include "ColourRemapping.h"

#include "CommonLib/CommonDef.h"
#include "CommonLib/Slice.h"

#include <algorithm>

namespace
{
const int CR_BITS = 16;   // precision of the curves' fixed-point values

struct SideOffsets
{
  int64_t luma;
  int64_t chroma;
};

// Offsets of one side of the remapping; sign is -1 on the input side.
SideOffsets sideOffsets(bool fullRange, int matrixCoefficients, int sign, const char* name)
{
  // Limited range gives luma an offset of 4096, and chroma always gets 32768, both times sign.
  // Coefficient 0 clears both offsets; any value other than 0, 1, 2 or 9 keeps only the luma
  // offset.
  SideOffsets o = { fullRange ? 0 : sign * 4096, sign * 32768 };
  if (matrixCoefficients == 0)
  {
    o = { 0, 0 };
    if (!fullRange)
    {
      msg(ERROR, "WARNING: %s set to MATRIX_COEFFICIENTS_RGB and crInputFullRangeFlag not set\n", name);
    }
  }
  else if (matrixCoefficients != 1 && matrixCoefficients != 2 && matrixCoefficients != 9)
  {
    o.chroma = 0;
    msg(ERROR, "WARNING: %s set to undefined value: %d\n", name, matrixCoefficients);
  }
  return o;
}

void sortPivots(std::vector<ColourRemapLutPoint>& pivots)
{
  std::sort(pivots.begin(), pivots.end(),
            [](const ColourRemapLutPoint& a, const ColourRemapLutPoint& b) { return a.codedValue < b.codedValue; });
}

// Post-curve output of a matrix result t.
int64_t postCurve(const std::vector<int64_t>& lut, int64_t t, int outBitDepth)
{
  // t is clamped to [0, 2^16], split into index j = t >> f and remainder u, and interpolated
  // between lut[j] and lut[j+1] with rounding. With outBitDepth 10, f = 6, so t = 65536 caps j at
  // 1023 with u = 64, giving about lut[1024] >> 6, then capped at 1023. The table therefore needs
  // 2^outBitDepth + 1 entries.
  const int     f = CR_BITS - outBitDepth;
  const int64_t r = f > 0 ? int64_t(1) << (f - 1) : 0;
  t               = std::min<int64_t>(std::max<int64_t>(t, 0), int64_t(1) << CR_BITS);
  const int64_t j = std::min<int64_t>(t >> f, (int64_t(1) << outBitDepth) - 1);
  const int64_t u = t - (j << f);
  const int64_t v = (lut[size_t(j)] + r + (((lut[size_t(j + 1)] - lut[size_t(j)]) * u + r) >> f)) >> f;
  return std::min<int64_t>(v, (int64_t(1) << outBitDepth) - 1);
}
}   // namespace

std::vector<int64_t> buildColourRemappingLut(int tableBits, int scaleShift,
                                             const std::vector<ColourRemapLutPoint>& pivots, int maxValue)
{
  // The one entry past 2^tableBits lets interpolation read lut[j+1] at the top index; vmax caps
  // every entry.
  const int64_t        n    = int64_t(1) << tableBits;
  const int64_t        vmax = (int64_t(maxValue) + 1) * (int64_t(1) << scaleShift) - 1;
  std::vector<int64_t> lut(size_t(n + 1), 0);
  const int64_t        scale = int64_t(1) << scaleShift;

  size_t  first = 0;
  int64_t xPrev = 0, yPrev = 0;
  // A pivot at coded value 0 sets the start value; otherwise the curve starts from (0, 0).
  if (!pivots.empty() && pivots[0].codedValue == 0)
  {
    yPrev = pivots[0].targetValue;
    first = 1;
  }
  int64_t j = 0;
  for (size_t i = first; i < pivots.size(); i++)
  {
    const int64_t x = pivots[i].codedValue, y = pivots[i].targetValue;
    // d is at least 1 so duplicate coded values never divide by zero. Each segment fills indices
    // from the previous pivot up to x, capped at n.
    const int64_t d = std::max<int64_t>(x - xPrev, 1);
    for (; j < std::min(x, n); j++)
    {
      lut[size_t(j)] = std::min(yPrev * scale + ((j - xPrev) * (y - yPrev) * scale + d / 2) / d, vmax);
    }
    xPrev = x;
    yPrev = y;
  }
  // The tail runs linearly from the last pivot to n - 1 scaled, reached at index n. Example: n =
  // 4, scaleShift 14, pivots (0,0),(2,3): index 1 gets (3*16384 + 1)/2 = 24576, and indices 2 to 4
  // all get 49152.
  if (xPrev <= n && j <= n)
  {
    const int64_t e = std::max<int64_t>(n - xPrev, 1);
    for (; j <= n; j++)
    {
      lut[size_t(j)] = std::min(yPrev * scale + ((j - xPrev) * (n - 1 - yPrev) * scale + e / 2) / e, vmax);
    }
  }
  return lut;
}

bool remapColours(const CPelUnitBuf& picture, SEIColourRemappingInfo& cri, const SPS& sps, PelStorage& remapped)
{
  if (cri.m_colourRemapCancelFlag || picture.chromaFormat == CHROMA_400)
  {
    return false;
  }
  // The fixed-point curves hold values of at most 16 bits.
  CHECK(cri.m_colourRemapInputBitDepth > CR_BITS || cri.m_colourRemapBitDepth > CR_BITS,
        "Colour remapping bit depths above " << CR_BITS << " are not supported");
  const int inBits = int(cri.m_colourRemapInputBitDepth), outBits = int(cri.m_colourRemapBitDepth);
  const int d      = int(cri.m_log2MatrixDenom);

  const VUI&        vui = sps.m_vuiParameters;
  const SideOffsets in  = sideOffsets(vui.video_full_range_flag, vui.matrix_coeffs, -1, "crInputMatrixCoefficients");
  const bool        ownSignal = cri.m_colourRemapVideoSignalInfoPresentFlag;
  const SideOffsets outOff =
    sideOffsets(ownSignal ? cri.m_colourRemapFullRangeFlag : vui.video_full_range_flag,
                ownSignal ? int(cri.m_colourRemapMatrixCoefficients) : vui.matrix_coeffs, 1, "crMatrixCoefficients");

  // k[i] holds the constant part of row i: the input offsets through the row's coefficients, the
  // output offset times 2^d, and half of 2^d for rounding. That leaves three products and one
  // shift per sample.
  const int64_t rd = d > 0 ? int64_t(1) << (d - 1) : 0;
  int64_t       k[3];
  for (int i = 0; i < 3; i++)
  {
    const int64_t outOffset = i == 0 ? outOff.luma : outOff.chroma;
    k[i] = cri.m_colourRemapCoeffs[i][0] * in.luma + cri.m_colourRemapCoeffs[i][1] * in.chroma
           + cri.m_colourRemapCoeffs[i][2] * in.chroma + outOffset * (int64_t(1) << d) + rd;
  }
  std::vector<int64_t> pre[3], post[3];
  for (int c = 0; c < 3; c++)
  {
    // Sorting in place matters because the table builder walks the pivots in coded-value order.
    sortPivots(cri.m_preLut[c]);
    pre[c] = buildColourRemappingLut(inBits, CR_BITS - inBits, cri.m_preLut[c], (1 << outBits) - 1);
    sortPivots(cri.m_postLut[c]);
    post[c] = buildColourRemappingLut(outBits, CR_BITS - outBits, cri.m_postLut[c], (1 << outBits) - 1);
  }

  remapped.create(picture.chromaFormat, Area(Position(0, 0), Size(picture.Y())));
  const ChromaFormat fmt = picture.chromaFormat;
  const int          sx = getComponentScaleX(COMPONENT_Cb, fmt), sy = getComponentScaleY(COMPONENT_Cb, fmt);
  const auto preValue = [inBits](const std::vector<int64_t>& lut, Pel s) {
    return lut[size_t(std::min(std::max(int(s), 0), 1 << inBits))];
  };
  for (uint32_t y = 0; y < picture.Y().height; y++)
  {
    for (uint32_t x = 0; x < picture.Y().width; x++)
    {
      const int     cx = int(x) >> sx, cy = int(y) >> sy;
      const int64_t in3[3] = { preValue(pre[0], picture.Y().at(int(x), int(y))),
                               preValue(pre[1], picture.Cb().at(cx, cy)), preValue(pre[2], picture.Cr().at(cx, cy)) };
      // Chroma is computed only at luma positions on the subsampling grid, so each chroma sample
      // is written once. In 4:2:0, luma (2,4) writes chroma (1,2), while (3,4) writes luma only.
      const bool    chromaSited = (x % (1u << sx)) == 0 && (y % (1u << sy)) == 0;
      for (int i = 0; i < (chromaSited ? 3 : 1); i++)
      {
        const int64_t t = (cri.m_colourRemapCoeffs[i][0] * in3[0] + cri.m_colourRemapCoeffs[i][1] * in3[1]
                           + cri.m_colourRemapCoeffs[i][2] * in3[2] + k[i])
                          >> d;
        const Pel v = Pel(postCurve(post[i], t, outBits));
        if (i == 0)
        {
          remapped.Y().at(int(x), int(y)) = v;
        }
        else
        {
          remapped.bufs[i].at(cx, cy) = v;
        }
      }
    }
  }
  return true;
}

void applyColourRemapping(const CPelUnitBuf& picture, SEIColourRemappingInfo& cri, const SPS& sps, std::ofstream& out)
{
  // Where the remapped picture would be written is not settled: it is released unwritten.
  PelStorage remapped;
  remapColours(picture, cri, sps, remapped);
  (void) out;
}

void ColourRemapping::outputColourRemapPic(Picture* pic, std::ofstream& out)
{
  const SPS&            sps  = *pic->cs->sps;
  const std::list<SEI*> cris = getSeisByType(pic->seiMessages, SEI::COLOUR_REMAPPING_INFO);
  if (!cris.empty())
  {
    if (cris.size() > 1)
    {
      msg(WARNING, "Warning: Got multiple Colour Remapping Information SEI messages. Using first.");
    }
    SEIColourRemappingInfo& cri = *static_cast<SEIColourRemappingInfo*>(cris.front());
    applyColourRemapping(pic->getRecoBuf(), cri, sps, out);
    // The message is copied into the kept one, which is allocated on first use, so it outlives the
    // picture's SEI list.
    if (!m_persistedCri)
    {
      m_persistedCri.reset(new SEIColourRemappingInfo());
    }
    *m_persistedCri = cri;
    return;
  }
  // Without a message on this picture the kept one is applied again; the warning only marks a kept
  // message whose persistence flag is clear.
  if (m_persistedCri)
  {
    if (!m_persistedCri->m_colourRemapPersistenceFlag)
    {
      msg(WARNING,
          "Warning No SEI-CRI message is present for the current picture, persistence of the CRI is not managed\n");
    }
    applyColourRemapping(pic->getRecoBuf(), *m_persistedCri, sps, out);
  }
}
