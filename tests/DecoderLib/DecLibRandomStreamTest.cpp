#include "support/RandomIntraStream.h"
#include "support/RandomStreamCheck.h"

#include <gtest/gtest.h>

namespace
{
// Each draw also runs with further seeds (its own plus multiples of 7919):
// many in the release tree, one more under the sanitizers to stay quick.
#ifdef __SANITIZE_ADDRESS__
const uint32_t SEEDS_PER_DRAW = 2;
#else
const uint32_t SEEDS_PER_DRAW = 24;
#endif
}   // namespace

// Every picture of random intra streams verifies against the hash of the
// reconstruction computed from the written units, and the streams use every
// intra tool (the census is printed).
TEST(DecLibRandomStream, RandomIntraPicturesVerifyTheirHashes)
{
  using L = StreamLayout;
  const RandomStreamDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, dual tree, LMCS, scaling lists, seed
    { CHROMA_420, 8, 64, 168, 136, L::ONE_SLICE, false, false, false, 1 },
    { CHROMA_420, 10, 32, 104, 88, L::BRICK_SLICES, true, true, true, 2 },
    { CHROMA_422, 8, 32, 104, 88, L::WAVEFRONTS, false, true, false, 3 },
    { CHROMA_444, 10, 64, 168, 136, L::WAVEFRONT_BRICKS, true, false, true, 4 },
    { CHROMA_400, 10, 32, 96, 72, L::ONE_SLICE, false, true, true, 5 },
    { CHROMA_400, 8, 64, 144, 136, L::BRICK_SLICES, true, false, false, 6 },
    { CHROMA_420, 8, 128, 200, 136, L::WAVEFRONTS, true, true, true, 7 },
    { CHROMA_422, 10, 128, 160, 128, L::ONE_SLICE, false, false, true, 8 },
    { CHROMA_444, 8, 32, 72, 64, L::WAVEFRONTS, false, true, false, 9 },
    // Emulation-prevention bytes fall inside substreams: the entry points count them.
    { CHROMA_420, 10, 32, 104, 88, L::BRICK_SLICES, true, true, true, 1002 },
    { CHROMA_420, 10, 32, 104, 88, L::WAVEFRONTS, true, true, true, 1002 },
    // A joint unit's cross-component model beside the luma-tree PCM unit of a local dual tree.
    { CHROMA_422, 8, 32, 104, 88, L::WAVEFRONTS, false, true, false, 752308 },
    // Tiles split into bricks: the first slice address after the PPS is read
    // against the tile count, every later one against the bricks.
    { CHROMA_420, 8, 32, 128, 96, L::SPLIT_TILES, false, false, false, 10 },
    { CHROMA_420, 10, 32, 96, 96, L::SPLIT_TILE, true, true, false, 11 },
  };
  ToolCensus census;
  for (uint32_t k = 0; k < SEEDS_PER_DRAW; k++)
  {
    for (RandomStreamDraw draw: draws)
    {
      draw.seed += 7919 * k;
      draw.localDualTrees = true;
      const std::string name = "seed " + std::to_string(draw.seed) + ", format " + std::to_string(draw.fmt) + ", "
                               + std::to_string(draw.bitDepth) + " bits, CTU " + std::to_string(draw.ctuSize) + ", "
                               + layoutName(draw.layout);
      expectStreamVerifies(name, [&] { return writeRandomIntraStream(draw, &census); }, uint32_t(draw.pictures));
    }
  }
  expectToolsUsed("Tool census", census,
                  { "dual tree chroma", "mip", "isp", "bdpcm", "pcm", "transquant bypass", "lfnst", "reference line",
                    "cclm", "delta qp", "chroma qp offset", "transform skip", "mts", "joint cb-cr", "sao band",
                    "sao edge", "alf", "alf chroma", "alf temporal filter set", "dependent quantisation", "sign hiding",
                    "lmcs", "lmcs chroma scaling", "deblocking off", "deblocking offsets", "scaling lists",
                    "multiple slices", "tiles", "wavefronts", "ctu 128", "ibc skip", "ibc merge", "ibc amvp",
                    "ibc four-sample", "ibc dual tree", "palette", "palette escape", "palette reuse",
                    "palette dual tree", "local dual tree pcm in one channel",
                    "local dual tree ibc luma constrained intra" });
}
