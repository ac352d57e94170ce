#pragma once
// Row loops in the shape the compiler turns into vector code at the release
// optimisation level: fixed groups of eight iterations, then one group of
// four (the narrow chroma blocks, in half-width vectors), then the rest one
// by one. The row kernels that use it take their rows as __restrict
// pointers and are kept out of line ([[gnu::noinline]]): once inlined into
// a caller, the promise that the rows do not overlap is lost and the loop
// stays scalar.

#include <type_traits>

template<typename Op>
inline void inGroupsOf8(int width, Op op)
{
  int x = 0;
  for (; x + 8 <= width; x += 8)
  {
    for (int k = 0; k < 8; k++)
    {
      op(x + k);
    }
  }
  if (x + 4 <= width)
  {
    for (int k = 0; k < 4; k++)
    {
      op(x + k);
    }
    x += 4;
  }
  for (; x < width; x++)
  {
    op(x);
  }
}

// Calls call(std::integral_constant<int, W>()) with W the width where it is
// one of the usual block widths 4, 8 or 16, W = 0 otherwise: a row kernel
// taking W as a template argument runs its rows without loop control.
template<typename Call>
inline void withUsualWidth(int width, Call call)
{
  switch (width)
  {
  case 4: call(std::integral_constant<int, 4>()); break;
  case 8: call(std::integral_constant<int, 8>()); break;
  case 16: call(std::integral_constant<int, 16>()); break;
  default: call(std::integral_constant<int, 0>()); break;
  }
}
