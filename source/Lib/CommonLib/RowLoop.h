#pragma once
// Row loops in the shape the compiler turns into vector code at the release
// optimisation level: fixed groups of eight iterations, then one group of
// four (the narrow chroma blocks, in half-width vectors), then the rest one
// by one. The row kernels that use it take their rows as __restrict
// pointers and are kept out of line ([[gnu::noinline]]): once inlined into
// a caller, the promise that the rows do not overlap is lost and the loop
// stays scalar.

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
