// Affine prediction in 4x4 sub-blocks and prediction refinement with
// optical flow (PROF), for one list and for the average of both lists.

#include "AffineSpread.h"
#include "CodingStructure.h"
#include "InterPrediction.h"
#include "PelBufferOps.h"
#include "PreCalcValues.h"
#include "Rom.h"
#include "Slice.h"

#include <algorithm>
#include <cstdint>

namespace
{
const char* const INTER_PREDICTION_PATH = "../source/Lib/CommonLib/InterPrediction";
// Each constant applies to affine vectors and to the model parameters. MV_MIN and MV_MAX bound
// every sub-block vector to the signed 18-bit range: -131072 to 131071.
const int         AFFINE_SHIFT          = 7;   // affine vectors and parameters carry 7 more fraction bits
const int         MV_MIN                = -(1 << 17);
const int         MV_MAX                = (1 << 17) - 1;
// The row stride of m_storedSubblockMv: 128 / 4 = 32 luma sub-blocks per row.
const int         SUBBLOCKS_PER_ROW     = MAX_CU_SIZE_INTER / 4;

// Rounds to nearest with halves towards zero, as the vector rounding does;
// in 64 bits because the sub-block centre of a wide, steep model exceeds 32.
int64_t roundAffine(int64_t v, int shift)
{
  // Subtracting 1 for non-negative values makes exact halves go towards zero. Example with shift
  // 2: 6 gives (6 + 2 - 1) >> 2 = 1, and -6 gives (-6 + 2) >> 2 = -1, so both ±1.5 become ±1.
  return (v + (int64_t(1) << (shift - 1)) - (v >= 0 ? 1 : 0)) >> shift;
}

// Clamps in 64 bits before narrowing, so the conversion to int only sees a value inside the
// bounds.
int clipToInt(int64_t v, int64_t lo, int64_t hi) { return int(std::min(hi, std::max(lo, v))); }

// Per-sample vector change of the model along a row (hor) and down a column
// (ver) of a cxWidth x cxHeight block, in 1/2048 sample.
struct AffineParams
{
  int horX, horY, verX, verY;
};

// Control-point vectors are in 1/16 sample, and scaling by 7 - log2(width) turns their difference
// into 1/2048 sample per sample. Example: a width of 16 gives shift 3, so a difference of 10 gives
// horX = 80. Type 0 has no third control point; its vertical terms are the horizontal ones
// rotated, as in verX = -horY.
AffineParams affineParams(const Mv* cpMv, int affineType, int cxWidth, int cxHeight)
{
  // A difference of two 18-bit vectors times at most 32 fits 32 bits; the
  // product form keeps negative differences defined.
  const auto   scaled = [](int32_t a, int32_t b, int shift) { return int((int64_t(a) - b) * (int64_t(1) << shift)); };
  const int    shiftW = AFFINE_SHIFT - g_aucLog2[cxWidth];
  AffineParams p;
  p.horX = scaled(cpMv[1].hor, cpMv[0].hor, shiftW);
  p.horY = scaled(cpMv[1].ver, cpMv[0].ver, shiftW);
  if (affineType == 1)
  {
    const int shiftH = AFFINE_SHIFT - g_aucLog2[cxHeight];
    p.verX           = scaled(cpMv[2].hor, cpMv[0].hor, shiftH);
    p.verY           = scaled(cpMv[2].ver, cpMv[0].ver, shiftH);
  }
  else
  {
    p.verX = -p.horY;
    p.verY = p.horX;
  }
  return p;
}

// Only types 0 and 1 can be found translational; any other type returns false and leaves PROF
// possible.
bool isTranslation(const Mv* cpMv, int affineType)
{
  if (affineType == 0)
  {
    return cpMv[0] == cpMv[1];
  }
  if (affineType == 1)
  {
    return cpMv[0] == cpMv[1] && cpMv[0] == cpMv[2];
  }
  return false;
}
}   // namespace

void InterPrediction::xFillProfMvDiff(int list, int dMvHorX, int dMvHorY, int dMvVerX, int dMvVerY, int bitDepth)
{
  // The bound on each table entry. Bit depth 10 or 12 gives 64, and 14 gives 256. Entries are
  // clipped to [-limit, limit - 1].
  const int limit = 1 << std::max(6, bitDepth - 6);
  int*      dMvX  = m_profMvDiff[list];
  int*      dMvY  = m_profMvDiff[list] + PROF_SUBBLOCK_SAMPLES;
  // Offsets from the sub-block centre (1.5, 1.5), four times over.
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      const int k = 4 * y + x;
      // The offset of sample (x, y) from the centre is (x - 1.5, y - 1.5). Four times that is (4x
      // - 6, 4y - 6), so entry 0 is -6 * (horX + verX).
      dMvX[k]     = int(-6 * (int64_t(dMvHorX) + dMvVerX) + 4 * int64_t(dMvHorX) * x + 4 * int64_t(dMvVerX) * y);
      dMvY[k]     = int(-6 * (int64_t(dMvHorY) + dMvVerY) + 4 * int64_t(dMvHorY) * x + 4 * int64_t(dMvVerY) * y);
    }
  }
  // A registered vector kernel rounds and clips both 16-entry halves; otherwise the scalar loop
  // below does it with roundAffine and the same limit.
  if (g_pelBufOP.roundIntVector != nullptr)
  {
    g_pelBufOP.roundIntVector(dMvX, PROF_SUBBLOCK_SAMPLES, AFFINE_SHIFT, limit);
    g_pelBufOP.roundIntVector(dMvY, PROF_SUBBLOCK_SAMPLES, AFFINE_SHIFT, limit);
    return;
  }
  // Runs over 32 entries because the vertical half directly follows the horizontal half in
  // m_profMvDiff[list].
  for (int k = 0; k < 2 * PROF_SUBBLOCK_SAMPLES; k++)
  {
    m_profMvDiff[list][k] = clipToInt(roundAffine(m_profMvDiff[list][k], AFFINE_SHIFT), -limit, limit - 1);
  }
}

// One 4x4 block: a single pass when one fraction is 0, else a horizontal
// pass over the rows the vertical filter needs, then the vertical pass.
void InterPrediction::xPredAffineSubBlk(const ComponentID compID, const PredictionUnit& pu, const CPelBuf& ref,
                                        int xFrac, int yFrac, Pel* dst, int dstStride, bool isLast,
                                        const ClpRng& clpRng)
{
  const ChromaFormat fmt = pu.chromaFormat;
  // With no vertical fraction, a single horizontal pass reads the reference directly. It is the
  // final pass only when the caller passes isLast.
  if (yFrac == 0)
  {
    m_interpolationFilter.filterHor(compID, ref.buf, ref.stride, dst, dstStride, 4, 4, xFrac, isLast, fmt, clpRng);
    return;
  }
  if (xFrac == 0)
  {
    m_interpolationFilter.filterVer(compID, ref.buf, ref.stride, dst, dstStride, 4, 4, yFrac, true, isLast, fmt,
                                    clpRng);
    return;
  }
  // Luma has 8 taps, so halfBefore is 3 and 4 + 7 = 11 rows are filtered. Chroma has 4 taps, so
  // halfBefore is 1 and 7 rows are filtered. The pass starts halfBefore rows above the block.
  const int  taps       = isLuma(compID) ? NTAPS_LUMA : NTAPS_CHROMA;
  const int  halfBefore = taps / 2 - 1;
  const int  tmpStride  = 8;
  Pel* const tmp        = m_filterTemp[0][compID];
  m_interpolationFilter.filterHor(compID, ref.buf - halfBefore * ref.stride, ref.stride, tmp, tmpStride, 4,
                                  3 + taps, xFrac, false, fmt, clpRng);
  // Steps back down halfBefore rows, so the vertical filter centres on the block's first row. This
  // pass is marked as not the first one.
  m_interpolationFilter.filterVer(compID, tmp + halfBefore * tmpStride, tmpStride, dst, dstStride, 4, 4, yFrac, false,
                                  isLast, fmt, clpRng);
}

void InterPrediction::xPredAffineBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic,
                                     const Mv* cpMv, PelUnitBuf& dstPic, const bool& bi, const ClpRng& clpRng)
{
  const ChromaFormat fmt      = pu.chromaFormat;
  const int          scaleX   = int(getComponentScaleX(compID, fmt));
  const int          scaleY   = int(getComponentScaleY(compID, fmt));
  const int          cxWidth  = int(pu.lwidth()) >> scaleX;
  const int          cxHeight = int(pu.lheight()) >> scaleY;
  CHECK_AT(cxWidth < 4, "xPredAffineBlk", INTER_PREDICTION_PATH, 898, "Sub Block width  > Block width");
  CHECK_AT(cxHeight < 4, "xPredAffineBlk", INTER_PREDICTION_PATH, 899, "Sub Block height > Block height");
  // The 128 cap keeps sub-block indices inside the 32x32 vector table and keeps gradient rows
  // within their planes.
  CHECK(cxWidth > MAX_CU_SIZE_INTER || cxHeight > MAX_CU_SIZE_INTER, "Affine block too large");
  // The caller must set m_refListIdx first. It selects the list's PROF flag, gradient planes and
  // offset table.
  CHECK(m_refListIdx < 0 || m_refListIdx > 1, "No list set for affine prediction");

  const CodingUnit&  cu       = *pu.cu;
  const SPS&         sps      = *pu.cs->sps;
  const int          list     = m_refListIdx;
  const AffineParams d        = affineParams(cpMv, cu.affineType, cxWidth, cxHeight);
  // When the spread is over the limit, every sub-block takes the vector at the block centre and
  // PROF is off.
  const bool         spread   = isSubblockVectorSpreadOverLimit(d.horX, d.horY, d.verX, d.verY, pu.interDir);
  const bool         applyProf = sps.sps_affine_prof_enabled_flag && isLuma(compID) && !spread
                            && !isTranslation(cpMv, cu.affineType);
  const int          bitDepth = clpRng.bd;
  // Only luma records the decision, so later chroma calls leave in place the flag that
  // xApplyBiPROF reads.
  if (isLuma(compID))
  {
    m_profApplied[list] = applyProf;
  }
  // For bi-prediction, xApplyBiPROF builds the offset tables of both lists itself.
  if (applyProf && !bi)
  {
    xFillProfMvDiff(list, d.horX, d.horY, d.verX, d.verY, bitDepth);
  }

  // Vectors stay within one CTU plus 7 samples of the picture.
  const int     puX    = pu.lx();
  const int     puY    = pu.ly();
  // Bounds are in 1/16 sample. Example: ctuWidth 128 and puX 64 give horMin = (-128 - 7 - 64) * 16
  // = -3184, which puts the block at most 135 samples left of the picture.
  const int64_t horMin = (-int64_t(pu.cs->preCalc->ctuWidth) - 7 - puX) * 16;
  const int64_t horMax = (int64_t(sps.pic_width_max_in_luma_samples) + 7 - puX) * 16;
  const int64_t verMin = (-int64_t(pu.cs->preCalc->ctuHeight) - 7 - puY) * 16;
  const int64_t verMax = (int64_t(sps.pic_height_max_in_luma_samples) + 7 - puY) * 16;
  const bool    wrapAround = sps.sps_ref_wraparound_enabled_flag;

  // The base vector is raised by the 7 parameter fraction bits, so it adds directly to the
  // parameter products.
  const int64_t  baseHor    = int64_t(cpMv[0].hor) * (1 << AFFINE_SHIFT);
  const int64_t  baseVer    = int64_t(cpMv[0].ver) * (1 << AFFINE_SHIFT);
  const bool     subsampled = scaleX != 0 || scaleY != 0;
  // Bit depth 10 gives 4, and bit depths 12 and up give 2.
  const int      shift      = std::max(2, 14 - bitDepth);
  const CompArea& blk       = pu.blocks[compID];
  PelBuf&        dst        = dstPic.bufs[compID];
  const int      gradStride = cxWidth + 2;
  const int      profStride = 8;
  // The 6x6 scratch has stride 8. The block's first sample sits one row and one column in, leaving
  // room for the ring that xFillBdofRing writes.
  Pel* const     profBlock  = m_filterTemp[1][compID] + profStride + 1;   // 6x6 scratch, block at (1, 1)

  for (int h = 0; h < cxHeight; h += 4)
  {
    for (int w = 0; w < cxWidth; w += 4)
    {
      Mv   mv;
      bool wrapRef = false;
      if (!subsampled)
      {
        // The model is evaluated at the sub-block centre. Example: w = 4, h = 0 gives (6, 2), so
        // hor = round(baseHor + 6 * horX + 2 * verX).
        const int64_t cw  = spread ? cxWidth / 2 : w + 2;
        const int64_t ch  = spread ? cxHeight / 2 : h + 2;
        const int     hor = clipToInt(roundAffine(baseHor + d.horX * cw + d.verX * ch, AFFINE_SHIFT), MV_MIN, MV_MAX);
        const int     ver = clipToInt(roundAffine(baseVer + d.horY * cw + d.verY * ch, AFFINE_SHIFT), MV_MIN, MV_MAX);
        // Stored before wrap-around and before clipping to the picture. Chroma recomputes its own
        // wrap or clip from these values.
        m_storedSubblockMv[(h / 4) * SUBBLOCKS_PER_ROW + w / 4] = Mv(hor, ver);
        mv = Mv(hor, ver);
        if (wrapAround)
        {
          // The return value tells the window lookup whether the reference read wraps.
          wrapRef = wrapClipMv(mv, Position(puX + w, puY + h), Size(4, 4), &sps);
        }
      }
      else
      {
        // A chroma sub-block covers luma sub-blocks; it moves by the rounded
        // mean of its top-left and bottom-right ones.
        const int row = (h << scaleY) / 4;
        // This reads luma vectors of the same list, so luma must be predicted before chroma. In
        // 4:2:0, chroma (w = 4, h = 0) averages luma sub-blocks (col 2, row 0) and (col 3, row 1).
        // In 4:2:2, it averages (col 2, row 0) and (col 3, row 0).
        const int col = (w << scaleX) / 4;
        const Mv& a   = m_storedSubblockMv[row * SUBBLOCKS_PER_ROW + col];
        const Mv& b   = m_storedSubblockMv[(row + scaleY) * SUBBLOCKS_PER_ROW + col + scaleX];
        int       hor = a.hor + b.hor;
        int       ver = a.ver + b.ver;
        roundAffineMv(hor, ver, 1);
        mv = Mv(hor, ver);
        if (wrapAround)
        {
          wrapRef = wrapClipMv(mv, Position(puX + (w << scaleX), puY + (h << scaleY)),
                               Size(SizeType(4 << scaleX), SizeType(4 << scaleY)), &sps);
        }
      }
      // With wrap-around, wrapClipMv has already handled the bounds.
      if (!wrapAround)
      {
        mv.hor = clipToInt(mv.hor, horMin, horMax);
        mv.ver = clipToInt(mv.ver, verMin, verMax);
      }

      // Luma keeps 4 fraction bits, and subsampled chroma keeps 5. Example: mv.hor = 37 gives luma
      // xFrac 5 at integer offset 2, and 4:2:0 chroma xFrac 5 at offset 1.
      const int      xFrac = mv.hor & ((1 << (4 + scaleX)) - 1);
      const int      yFrac = mv.ver & ((1 << (4 + scaleY)) - 1);
      const CompArea window(compID, fmt,
                            Position(blk.x + w + (mv.hor >> (4 + scaleX)), blk.y + h + (mv.ver >> (4 + scaleY))),
                            Size(4, 4));
      const CPelBuf ref = xCheckReferenceWindow(*refPic, window, wrapRef);

      if (!applyProf)
      {
        // Without PROF, the sub-block goes straight to the destination. The pass is the last one
        // only for uni-prediction, so bi-prediction keeps intermediate precision for the
        // averaging.
        xPredAffineSubBlk(compID, pu, ref, xFrac, yFrac, dst.bufAt(w, h), dst.stride, !bi, clpRng);
        continue;
      }
      // Predicted at intermediate precision so the gradients and PROF operate on unrounded
      // samples.
      xPredAffineSubBlk(compID, pu, ref, xFrac, yFrac, profBlock, profStride, false, clpRng);
      const PelBuf inner(profBlock, profStride, 4, 4);
      xFillBdofRing(ref, inner, xFrac, yFrac, bitDepth);
      Pel* const gradX = m_profGrad[list][0] + h * gradStride + w;
      Pel* const gradY = m_profGrad[list][1] + h * gradStride + w;
      g_pelBufOP.profGradFilter(profBlock - profStride - 1, profStride, 6, 6, gradStride, gradX, gradY, bitDepth);
      // Bi-prediction stores the unrefined samples. xApplyBiPROF later adds both lists'
      // refinements during the averaging, using the gradients kept here.
      if (bi)
      {
        dst.subBuf(w, h, 4, 4).copyFrom(CPelBuf(profBlock, profStride, 4, 4));
        continue;
      }
      // The offset adds half of 1 << shift for rounding, plus a constant.
      g_pelBufOP.applyPROF(dst.bufAt(w, h), dst.stride, profBlock, profStride, 4, 4, gradX + gradStride + 1,
                           gradY + gradStride + 1, gradStride, m_profMvDiff[list],
                           m_profMvDiff[list] + PROF_SUBBLOCK_SAMPLES, 4, shift, Pel((1 << (shift - 1)) + 8192),
                           clpRng);
    }
  }
}

void InterPrediction::xApplyBiPROF(const PredictionUnit& pu, const CPelBuf& pcYuvSrc0, const CPelBuf& pcYuvSrc1,
                                   PelBuf& dstBuf, const ClpRng& clpRng)
{
  CHECK_AT(!m_profApplied[0] && !m_profApplied[1], "xApplyBiPROF", INTER_PREDICTION_PATH, 1565,
           "xApplyBiPROF() applies PROF for at least one list.");
  const CodingUnit& cu     = *pu.cu;
  const int         width  = int(pu.lwidth());
  const int         height = int(pu.lheight());
  for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
  {
    if (m_profApplied[list])
    {
      // Uses the unit's own control points for each list and the full luma size, which matches the
      // luma call.
      const AffineParams d = affineParams(pu.mvAffi[list], cu.affineType, width, height);
      xFillProfMvDiff(list, d.horX, d.horY, d.verX, d.verY, clpRng.bd);
    }
  }
  CHECK(pcYuvSrc0.stride != pcYuvSrc1.stride, "Both list predictions must share one stride");
  const int gradStride = width + 2;
  // Example: flags {false, true} give a = 1, so srcA is list 1's prediction and list 1's gradients
  // are used.
  const int a          = m_profApplied[0] ? 0 : 1;   // the refined list, or the first of two
  const int b          = 1 - a;
  const Pel* srcA      = a == 0 ? pcYuvSrc0.buf : pcYuvSrc1.buf;
  const Pel* srcB      = a == 0 ? pcYuvSrc1.buf : pcYuvSrc0.buf;
  // Kernel 1 refines both lists, and kernel 0 refines only list a. The weight passed is the one
  // getGbiWeight gives list a.
  const bool both      = m_profApplied[0] && m_profApplied[1];
  g_pelBufOP.applyBiPROF[both](dstBuf.buf, dstBuf.stride, srcA, srcB, pcYuvSrc0.stride, width, height,
                               m_profGrad[a][0] + gradStride + 1, m_profGrad[a][1] + gradStride + 1,
                               m_profGrad[b][0] + gradStride + 1, m_profGrad[b][1] + gradStride + 1, gradStride,
                               m_profMvDiff[a], m_profMvDiff[a] + PROF_SUBBLOCK_SAMPLES, m_profMvDiff[b],
                               m_profMvDiff[b] + PROF_SUBBLOCK_SAMPLES, 4, getGbiWeight(cu.gbiIdx, uint8_t(a)),
                               clpRng);
}
