/*
 * Decides whether the AVX2 kernels may be installed. built() reports the compile-time switch,
 * processorSupportsAvx2() asks the processor once and caches the answer, and enabled() requires
 * both and no scalar override. The override comes from forceScalar() once it has been called,
 * otherwise from the environment variable, which is read once. fail() turns a vector kernel's
 * failed check into the system's exception.
 */
#include "VectorKernels.h"

#include "TypeDef.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{
#if defined(__x86_64__) || defined(__i386__)
bool askProcessor()
{
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A zero return means leaf 1 is unavailable, so none of the flags can be trusted.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0)
  {
    return false;
  }
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx     = (c & bit_AVX) != 0;
  const bool fma     = (c & bit_FMA) != 0;
  if (!osxsave || !avx || !fma)
  {
    return false;
  }
  // XCR0 bits 1 and 2: the operating system saves the SSE and AVX state.
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u)
  {
    return false;
  }
  // AVX2 is reported in leaf 7, so the highest leaf is checked before querying it.
  if (__get_cpuid_max(0, nullptr) < 7)
  {
    return false;
  }
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}
#else
bool askProcessor() { return false; }
#endif

bool forcedByEnvironment()
{
  const char* value = std::getenv("ORVO_FORCE_SCALAR");
  // An empty value and "0" both leave the vector kernels on.
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// -1: follow the environment; 0 or 1: the last forceScalar() call.
int g_forceScalarOverride = -1;
}   // namespace

namespace VectorKernels
{
bool built()
{
#if ORVO_ENABLE_AVX2
  return true;
#else
  return false;
#endif
}

bool processorSupportsAvx2()
{
  static const bool supported = askProcessor();
  return supported;
}

bool enabled()
{
  static const bool environmentForcesScalar = forcedByEnvironment();
  // After any forceScalar() call, the environment value is ignored.
  const bool forced = g_forceScalarOverride < 0 ? environmentForcesScalar : g_forceScalarOverride != 0;
  return built() && !forced && processorSupportsAvx2();
}

void forceScalar(bool scalar) { g_forceScalarOverride = scalar ? 1 : 0; }

void fail(const char* func, const char* path, int line, const char* text) { THROW_AT(func, path, line, text); }
}   // namespace VectorKernels
