// Random written streams decode to the same pictures with the vector and
// with the scalar kernel tables, every picture's hash verified in both.

#include "CommonLib/VectorKernels.h"
#include "support/KernelCheck.h"
#include "support/RandomInterStream.h"
#include "support/StreamDecode.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(DecLibVectorKernels, RandomStreamsDecodeAlikeWithVectorAndScalarKernels)
{
  // Skips rather than fails where the build or the processor offers no vector kernels.
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no vector kernels in this build or on this processor";
  }
  using L = StreamLayout;
  // Rows vary chroma format, bit depth, CTU size, picture size, slice layout and tools, so the two
  // kernel tables are compared along different paths; the seed fixes each random stream.
  const RandomInterDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed
    { CHROMA_420, 10, 64, 128, 64, L::ONE_SLICE, false, true, false, 31 },
    { CHROMA_420, 8, 32, 96, 64, L::BRICK_SLICES, true, false, true, 32 },
    { CHROMA_444, 10, 32, 64, 64, L::WAVEFRONTS, false, false, false, 33 },
    { CHROMA_422, 8, 64, 64, 64, L::ONE_SLICE, false, true, false, 34 },
  };
  for (const RandomInterDraw& draw: draws)
  {
    const std::vector<uint8_t> bytes = writeRandomInterStream(draw);
    std::string                recon[2];
    for (int vector = 0; vector < 2; vector++)
    {
      // Pass 0 forces the scalar table, pass 1 lets the vector kernels run.
      VectorKernels::forceScalar(vector == 0);
      const std::string file = "orvo_vector_kernels_recon_" + std::to_string(vector) + ".yuv";
      const Decoded     d    = decodeStream(bytes, file);
      EXPECT_EQ(d.mismatches, 0u) << "seed " << draw.seed << (vector ? ", vector" : ", scalar");
      EXPECT_EQ(d.pictures, uint32_t(draw.pictures)) << "seed " << draw.seed;
      // Zero mismatches and one hash per picture mean every picture's checksum was verified in
      // both passes.
      EXPECT_EQ(d.hashes, d.pictures) << "seed " << draw.seed;
      const std::vector<uint8_t> samples = readFileBytes(file);
      recon[vector].assign(samples.begin(), samples.end());
      // The file is removed once its bytes are kept in recon.
      std::remove(file.c_str());
    }
    // Restores the default, so later tests do not run with scalar kernels forced.
    VectorKernels::forceScalar(false);
    EXPECT_FALSE(recon[0].empty());
    // Both reconstructions must match byte for byte.
    EXPECT_TRUE(recon[0] == recon[1]) << "seed " << draw.seed << ": the reconstructions differ";
  }
}
