#pragma once
// Whether the AVX2 kernels may replace the scalar ones in the kernel tables.
// The processor is asked once (CPUID and the operating system's register
// support); the environment variable ORVO_FORCE_SCALAR (any value but "0")
// or forceScalar() keeps the scalar kernels, so that both can be compared in
// one run. This file is built without vector flags: nothing here may run
// AVX2 code before the processor has been asked.

// Vector-extension levels of the x86 kernels; only AVX2 is built.
enum X86_VEXT
{
  UNDEFINED = 0,
  SSE41     = 1,
  SSE42     = 2,
  AVX       = 3,
  AVX2      = 4
};

namespace VectorKernels
{
// True when the build holds the AVX2 kernels.
bool built();
// True when the processor executes AVX2 and FMA and the operating system
// saves the 256-bit registers.
bool processorSupportsAvx2();
// True when the installers shall store the AVX2 kernels: built, supported
// and not forced off.
bool enabled();
// Overrides the environment setting for the kernel tables installed from
// now on (a decoder object built later, a new RdCost or loop filter).
void forceScalar(bool scalar);

// Raises the system's Exception for a failed check of a vector kernel. The
// vector code calls this out-of-line function instead of building messages
// itself, which would emit shared inline code compiled with vector flags.
[[noreturn]] void fail(const char* func, const char* path, int line, const char* text);
}   // namespace VectorKernels
