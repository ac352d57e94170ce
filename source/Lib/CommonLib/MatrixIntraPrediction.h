#pragma once
// Matrix-based intra prediction of a luma block: the unfiltered top row and
// left column are averaged down to a short boundary vector, a matrix of the
// block's size class turns it into a reduced prediction of at most 8x8
// samples, and that is interpolated up to the block size with the full
// reference samples as anchors.

#include "Buffer.h"
#include "Common.h"

#include <cstdint>

class MatrixIntraPrediction
{
public:
  MatrixIntraPrediction();

  // src: the unfiltered reference samples, corner at (0, 0), the top row at
  // (1..width, 0), the left column at (0, 1..height).
  void prepareInputForPred(const AreaBuf<const Pel>& src, const Area& block, int bitDepth);
  void initPredBlockParams(const Size& block);
  // width x height values in raster order after prepareInputForPred for the block.
  void predBlock(int* result, int modeIdx, int bitDepth);

  bool isTransposed(int modeIdx) const;
  void getMatrixData(const uint8_t*& matrix, int& shift, int& offset, int modeIdx) const;

  void computeReducedPred(int* result, const int* input, const uint8_t* matrix, bool halveCols, bool halveRows,
                          int shift, int offset, bool transposed, bool upsample, int bitDepth);
  void predictionUpsampling(int* dst, const int* src, bool transposed) const;
  static void predictionUpsampling1D(int* dst, const int* src, const int* anchors, unsigned srcCount,
                                     unsigned lineCount, unsigned srcStep, unsigned srcStride, unsigned dstStep,
                                     unsigned dstStride, unsigned anchorStep, unsigned factor);
  static void doDownsampling(int* dst, const int* src, unsigned srcLen, unsigned dstLen);
  static void boundaryDownsampling1D(int* dst, const int* src, unsigned srcLen, unsigned dstLen);
  int         getWeightIdx(int modeIdx) const;
  int         getSizeClass() const;

  static_vector<int, 8>  m_boundary;             // top part then left part, after the offset step
  static_vector<int, 8>  m_boundaryTransposed;   // left part first
  int32_t                m_boundaryOffset           = 0;
  int32_t                m_boundaryOffsetTransposed = 0;
  static_vector<int, 64> m_topRef;
  static_vector<int, 64> m_leftRef;
  Size                   m_blockSize;
  int32_t                m_modeCount        = 0;
  uint32_t               m_boundarySize[2]  = { 0, 0 };   // [top, left]
  uint32_t               m_reducedSize[2]   = { 0, 0 };   // [width, height]
  uint32_t               m_upFactorHor      = 0;
  uint32_t               m_upFactorVer      = 0;
};
