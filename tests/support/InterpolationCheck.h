#pragma once
// Checking of interpolation kernels: a kernel under test and a plain
// per-sample reference, written directly from the shift, offset and clipping
// rules, run on identical random inputs; the whole destination storage
// (including a guard margin that catches stray writes) is compared.

#include "CommonLib/InterpolationFilter.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace InterpolationCheck
{
// One kernel shape: taps (0 for the copy kernels), direction, pass pair, bit
// depth, the refinement form and the block size.
struct FilterCase
{
  int  taps;
  bool vertical;
  bool first;
  bool last;
  int  bitDepth;
  bool dmvr;
  int  width;
  int  height;
};

std::string describe(const FilterCase& c);

// Plain per-sample references with the kernel signatures' meaning.
void referenceFilter(const FilterCase& c, const Pel* src, int srcStride, Pel* dst, int dstStride,
                     const TFilterCoeff* coeff);
void referenceCopy(const FilterCase& c, const Pel* src, int srcStride, Pel* dst, int dstStride);

// Inputs: samples of the bit depth on a first pass, intermediate values
// otherwise.
::testing::AssertionResult checkFilter(InterpolationFilter::FilterKernel tested, const FilterCase& c,
                                       const TFilterCoeff* coeff, uint32_t seed);
// The same inputs through a kernel under test and a reference kernel of the
// same slot (the scalar kernel a vector kernel replaces).
::testing::AssertionResult checkFilterAgainst(InterpolationFilter::FilterKernel tested,
                                              InterpolationFilter::FilterKernel reference, const FilterCase& c,
                                              const TFilterCoeff* coeff, uint32_t seed);
::testing::AssertionResult checkCopy(InterpolationFilter::CopyKernel tested, const FilterCase& c, uint32_t seed);
}   // namespace InterpolationCheck
