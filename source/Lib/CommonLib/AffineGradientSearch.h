#pragma once
// Kernels for an affine motion search: the horizontal and vertical Sobel
// gradients of a prediction block and the normal equations of the affine
// motion model from those gradients and a residual. Only vector kernels
// exist; nothing in the decoder creates this object. A search would build
// it, call initAffineGradientSearchX86() when VectorKernels::enabled() and
// use the three pointers.

#include "TypeDef.h"
#include "VectorKernels.h"

#include <cstdint>

class AffineGradientSearch
{
public:
  // Gradient of every position of a width x height block (width a multiple
  // of 4, height even); border positions repeat their inner neighbours.
  typedef void (*SobelKernel)(const Pel* pred, int predStride, int* grad, int gradStride, int width, int height);
  // Adds the block's contributions to the rows 1..n of the equation matrix
  // (n = 6 or 4 parameters; columns 0..n-1 the coefficients, column n the
  // right-hand side) and mirrors the upper triangle into the lower one. The
  // residual is read with the gradient stride; residualStride is not used.
  typedef void (*EquationKernel)(const Pel* residual, int residualStride, const int* gradX, const int* gradY,
                                 int gradStride, int64_t (*equation)[7], int width, int height, bool sixParameters);

  SobelKernel    m_horizontalSobelKernel = nullptr;
  SobelKernel    m_verticalSobelKernel   = nullptr;
  EquationKernel m_affineEquationKernel  = nullptr;

  // Vector kernels (x86 builds only).
  void initAffineGradientSearchX86();
  template<X86_VEXT vext>
  void _initAffineGradientSearchX86();
};
