/*
 * Runs matrix-based intra prediction in two calls that share member state. prepareInputForPred
 * sets the block geometry, copies the top and left reference samples and averages them into the
 * boundary vector, plus a left-first copy for transposed modes. predBlock then takes the size
 * class's matrix and computes a reduced prediction of at most 8x8. It interpolates that up when
 * the block is larger. The reduced size and upsampling factors come from initPredBlockParams, so
 * predBlock needs a prior prepareInputForPred for the same block.
 */
#include "MatrixIntraPrediction.h"

#include "MatrixIntraPredictionWeights.h"
#include "UnitTools.h"

#include <algorithm>

static const char* const MIP_PATH = "../source/Lib/CommonLib/MatrixIntraPrediction";

namespace
{
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
}   // namespace

MatrixIntraPrediction::MatrixIntraPrediction()
{
  // Sizes start at each vector's capacity; prepareInputForPred resizes them per block.
  m_boundary.resize(8);
  m_boundaryTransposed.resize(8);
  m_topRef.resize(64);
  m_leftRef.resize(64);
}

// Class 0 is 4x4, class 1 has both sides at most 8 (4x8, 8x4, 8x8), class 2 is all else; it
// selects the matrix table and how the first boundary entry is treated.
int MatrixIntraPrediction::getSizeClass() const
{
  if (m_blockSize.width == 4 && m_blockSize.height == 4)
  {
    return 0;
  }
  return (m_blockSize.width <= 8 && m_blockSize.height <= 8) ? 1 : 2;
}

void MatrixIntraPrediction::initPredBlockParams(const Size& block)
{
  m_blockSize = block;
  m_modeCount = getNumModesMip(block);
  const bool is4x4 = block.width == 4 && block.height == 4;
  // A 4x4 block reduces each side to 2 boundary samples, all others to 4.
  m_boundarySize[0] = m_boundarySize[1] = is4x4 ? 2 : 4;
  if (block.width <= 8 && block.height <= 8)
  {
    m_reducedSize[0] = m_reducedSize[1] = 4;
  }
  else
  {
    // Example: 16x4 gives an 8x4 grid with factors 2 and 1, and 32x32 gives 8x8 with factor 4 on
    // both sides.
    m_reducedSize[0] = std::min<uint32_t>(block.width, 8);
    m_reducedSize[1] = std::min<uint32_t>(block.height, 8);
  }
  m_upFactorHor = block.width / m_reducedSize[0];
  m_upFactorVer = block.height / m_reducedSize[1];
  CHECK_AT(m_upFactorHor * m_reducedSize[0] != block.width, "initPredBlockParams", MIP_PATH, 312,
           "Need integer horizontal upsampling factor.");
  CHECK_AT(!isPowerOfTwo(m_upFactorHor), "initPredBlockParams", MIP_PATH, 313,
           "Need power of two horizontal upsampling factor.");
  CHECK_AT(m_upFactorVer * m_reducedSize[1] != block.height, "initPredBlockParams", MIP_PATH, 316,
           "Need integer vertical upsampling factor.");
  CHECK_AT(!isPowerOfTwo(m_upFactorVer), "initPredBlockParams", MIP_PATH, 317,
           "Need power of two vertical upsampling factor.");
}

void MatrixIntraPrediction::prepareInputForPred(const AreaBuf<const Pel>& src, const Area& block, int bitDepth)
{
  initPredBlockParams(block);
  // Capacity 64 limits each side to 64 samples.
  m_topRef.resize(block.width);
  m_leftRef.resize(block.height);
  for (SizeType x = 0; x < block.width; x++)
  {
    // Index 0 is the corner, so both copies start at 1.
    m_topRef[x] = src.at(int(x) + 1, 0);
  }
  for (SizeType y = 0; y < block.height; y++)
  {
    m_leftRef[y] = src.at(0, int(y) + 1);
  }

  const uint32_t top  = m_boundarySize[0];
  const uint32_t left = m_boundarySize[1];
  m_boundary.resize(top + left);
  m_boundaryTransposed.resize(top + left);
  // Example: width 16 into 4 entries averages groups of 4 samples.
  boundaryDownsampling1D(m_boundary.data(), m_topRef.data(), block.width, top);
  boundaryDownsampling1D(m_boundary.data() + top, m_leftRef.data(), block.height, left);
  // The transposed vector holds the left part first, then the top part.
  std::copy_n(m_boundary.data() + top, left, m_boundaryTransposed.data());
  std::copy_n(m_boundary.data(), top, m_boundaryTransposed.data() + left);

  m_boundaryOffset           = m_boundary[0];
  m_boundaryOffsetTransposed = m_boundaryTransposed[0];
  // The largest class does not weight the first element at all; the smaller
  // ones keep it centred on the middle of the sample range.
  const bool lastClass = getSizeClass() == 2;
  // Example: bitDepth 10 gives 512.
  const int  mid       = 1 << (bitDepth - 1);
  m_boundary[0]           = lastClass ? 0 : m_boundary[0] - mid;
  m_boundaryTransposed[0] = lastClass ? 0 : m_boundaryTransposed[0] - mid;
  // Every other entry becomes relative to the first; computeReducedPred adds that offset back to
  // each output.
  for (size_t i = 1; i < m_boundary.size(); i++)
  {
    m_boundary[i] -= m_boundaryOffset;
    m_boundaryTransposed[i] -= m_boundaryOffsetTransposed;
  }
}

void MatrixIntraPrediction::doDownsampling(int* dst, const int* src, unsigned srcLen, unsigned dstLen)
{
  const unsigned factor = srcLen / dstLen;
  CHECK_AT(factor * dstLen != srcLen, "doDownsampling", MIP_PATH, 326, "Need integer downsampling factor.");
  CHECK_AT(!isPowerOfTwo(factor), "doDownsampling", MIP_PATH, 327, "Need power of two downsampling factor.");
  const unsigned log2Factor = floorLog2(factor);
  for (unsigned i = 0; i < dstLen; i++)
  {
    int sum = 0;
    for (unsigned k = 0; k < factor; k++)
    {
      sum += src[i * factor + k];
    }
    // Rounded mean: with factor 2, (a + b + 1) >> 1.
    dst[i] = (sum + int(factor / 2)) >> log2Factor;
  }
}

void MatrixIntraPrediction::boundaryDownsampling1D(int* dst, const int* src, unsigned srcLen, unsigned dstLen)
{
  if (dstLen < srcLen)
  {
    doDownsampling(dst, src, srcLen, dstLen);
    return;
  }
  // Equal lengths are copied unchanged.
  std::copy_n(src, dstLen, dst);
}

bool MatrixIntraPrediction::isTransposed(int modeIdx) const { return modeIdx > m_modeCount / 2; }

int MatrixIntraPrediction::getWeightIdx(int modeIdx) const
{
  // Transposed modes reuse the matrices of the first half of the index range.
  return isTransposed(modeIdx) ? modeIdx - m_modeCount / 2 : modeIdx;
}

void MatrixIntraPrediction::getMatrixData(const uint8_t*& matrix, int& shift, int& offset, int modeIdx) const
{
  const int idx = getWeightIdx(modeIdx);
  // A mode index beyond the size class would select a matrix past the table.
  CHECK(idx < 0 || idx > m_modeCount / 2, "MIP mode " << modeIdx << " outside the size class");
  switch (getSizeClass())
  {
  case 0:
    matrix = &g_mipMatrix4x4[idx][0][0];
    shift  = g_mipShift4x4[idx];
    offset = g_mipOffset4x4[idx];
    break;
  case 1:
    matrix = &g_mipMatrix8x8[idx][0][0];
    shift  = g_mipShift8x8[idx];
    offset = g_mipOffset8x8[idx];
    break;
  default:
    matrix = &g_mipMatrix16x16[idx][0][0];
    shift  = g_mipShift16x16[idx];
    offset = g_mipOffset16x16[idx];
    break;
  }
}

void MatrixIntraPrediction::predBlock(int* result, int modeIdx, int bitDepth)
{
  const bool upsample   = m_upFactorHor > 1 || m_upFactorVer > 1;
  const bool transposed = isTransposed(modeIdx);
  const uint8_t* matrix = nullptr;
  int            shift  = 0;
  int            offset = 0;
  getMatrixData(matrix, shift, offset, modeIdx);

  // A 4xN block with N at least 16 has a 4-wide grid, while its matrix rows describe 8 columns, so
  // only every second column's row is used. Transposition swaps the axes and so swaps the flags.
  bool halveCols = m_blockSize.width == 4 && m_blockSize.height >= 16;
  bool halveRows = m_blockSize.height == 4 && m_blockSize.width >= 16;
  if (transposed)
  {
    std::swap(halveCols, halveRows);
  }
  // The reduced grid has at most 8x8 = 64 samples.
  int reduced[64];
  computeReducedPred(upsample ? reduced : result, transposed ? m_boundaryTransposed.data() : m_boundary.data(),
                     matrix, halveCols, halveRows, shift, offset, transposed, upsample, bitDepth);
  if (upsample)
  {
    predictionUpsampling(result, reduced, transposed);
  }
}

void MatrixIntraPrediction::computeReducedPred(int* result, const int* input, const uint8_t* matrix, bool halveCols,
                                               bool halveRows, int shift, int offset, bool transposed,
                                               bool upsample, int bitDepth)
{
  const int inputSize = int(m_boundarySize[0] + m_boundarySize[1]);
  CHECK_AT(inputSize % 4 != 0, "computeReducedPred", MIP_PATH, 662, "Error, input size not divisible by four");
  int sum = 0;
  for (int i = 0; i < inputSize; i++)
  {
    sum += input[i];
  }
  // Folds the -offset * sum term and half a step into one constant, so each output is (acc -
  // offset * sum + 2^(shift-1)) >> shift.
  const int  rounding    = (1 << (shift - 1)) - offset * sum;
  const bool lastClass   = getSizeClass() == 2;
  // Class 2 skips input 0, which was set to 0, so its matrices hold 7 weights per output.
  const int  firstInput  = lastClass ? 1 : 0;
  const int  rowWeights  = inputSize - firstInput;
  const int  fullWidth   = lastClass ? 8 : 4;
  const int  gridWidth   = int(transposed ? m_reducedSize[1] : m_reducedSize[0]);
  const int  gridHeight  = int(transposed ? m_reducedSize[0] : m_reducedSize[1]);
  const int  boundaryOff = transposed ? m_boundaryOffsetTransposed : m_boundaryOffset;
  const int  maxVal      = (1 << bitDepth) - 1;
  // Without upsampling, a transposed result is transposed back here; with upsampling,
  // predictionUpsampling reads it column by column instead.
  const bool transpose   = transposed && !upsample;

  for (int y = 0; y < gridHeight; y++)
  {
    for (int x = 0; x < gridWidth; x++)
    {
      const int      row     = (halveRows ? 2 * y : y) * fullWidth + (halveCols ? 2 * x : x);
      const uint8_t* weights = matrix + row * rowWeights;
      int            acc     = 0;
      for (int i = firstInput; i < inputSize; i++)
      {
        acc += int(weights[i - firstInput]) * input[i];
      }
      // Clamped to the valid sample range.
      const int value = std::clamp(((acc + rounding) >> shift) + boundaryOff, 0, maxVal);
      if (transpose)
      {
        const int pos = x * gridHeight + y;
        CHECK_AT(pos >= gridWidth * gridHeight, "computeReducedPred", MIP_PATH, 736, "error");
        result[pos] = value;
      }
      else
      {
        result[y * gridWidth + x] = value;
      }
    }
  }
}

// Interpolates linearly between an anchor and each source sample, writing factor outputs per
// source; the last equals the source. Example: factor 2, anchor 100, source 110 gives 105 and 110.
void MatrixIntraPrediction::predictionUpsampling1D(int* dst, const int* src, const int* anchors, unsigned srcCount,
                                                   unsigned lineCount, unsigned srcStep, unsigned srcStride,
                                                   unsigned dstStep, unsigned dstStride, unsigned anchorStep,
                                                   unsigned factor)
{
  CHECK_AT(factor < 2, "predictionUpsampling1D", MIP_PATH, 412, "Upsampling factor must be at least 2.");
  const unsigned log2Factor = floorLog2(factor);
  const int      rounding   = int(factor / 2);
  for (unsigned line = 0; line < lineCount; line++)
  {
    const int* srcLine = src + line * srcStride;
    int*       dstLine = dst + line * dstStride;
    int        before  = anchors[line * anchorStep];
    for (unsigned s = 0; s < srcCount; s++)
    {
      const int behind = srcLine[s * srcStep];
      for (unsigned k = 1; k <= factor; k++)
      {
        dstLine[(s * factor + k - 1) * dstStep] = (int(factor - k) * before + int(k) * behind + rounding) >> log2Factor;
      }
      // The source just used anchors the next interval.
      before = behind;
    }
  }
}

// The shorter side is interpolated first; the second pass then runs over the
// lines the first one wrote (or over the reduced lines when the first side
// needs no interpolation).
void MatrixIntraPrediction::predictionUpsampling(int* dst, const int* src, bool transposed) const
{
  const unsigned width  = m_blockSize.width;
  const unsigned height = m_blockSize.height;
  const unsigned redW   = m_reducedSize[0];
  const unsigned redH   = m_reducedSize[1];
  // A transposed reduced prediction is stored column by column.
  const unsigned colStep = transposed ? redH : 1;
  const unsigned rowStep = transposed ? 1 : redW;
  const int*     topRef  = m_topRef.data();
  const int*     leftRef = m_leftRef.data();

  // A narrow block interpolates horizontally first.
  if (width < height)
  {
    const int* verSrc     = src;
    unsigned   verStep    = rowStep;
    unsigned   verStride  = colStep;
    if (m_upFactorHor >= 2)
    {
      // Example 16x32 (8x8 grid, factors 2 and 4): rows 3, 7, ..., 31 get 16 samples from 8
      // reduced ones, anchored on the left reference at the same rows.
      predictionUpsampling1D(dst + (m_upFactorVer - 1) * width, src, leftRef + (m_upFactorVer - 1), redW, redH,
                             colStep, rowStep, 1, m_upFactorVer * width, m_upFactorVer, m_upFactorHor);
      verSrc    = dst + (m_upFactorVer - 1) * width;
      verStep   = m_upFactorVer * width;
      verStride = 1;
    }
    if (m_upFactorVer >= 2)
    {
      // Fills every column from its written rows, anchored on the top reference.
      predictionUpsampling1D(dst, verSrc, topRef, redH, width, verStep, verStride, width, 1, 1, m_upFactorVer);
    }
    return;
  }

  const int* horSrc    = src;
  unsigned   horStep   = colStep;
  unsigned   horStride = rowStep;
  if (m_upFactorVer >= 2)
  {
    // Otherwise columns at upFactorHor-1 steps are filled first, anchored on the matching top
    // reference samples; the horizontal pass then covers all rows.
    predictionUpsampling1D(dst + (m_upFactorHor - 1), src, topRef + (m_upFactorHor - 1), redH, redW, rowStep,
                           colStep, width, m_upFactorHor, m_upFactorHor, m_upFactorVer);
    horSrc    = dst + (m_upFactorHor - 1);
    horStep   = m_upFactorHor;
    horStride = width;
  }
  if (m_upFactorHor >= 2)
  {
    predictionUpsampling1D(dst, horSrc, leftRef, redW, height, horStep, horStride, 1, width, 1, m_upFactorHor);
  }
}
