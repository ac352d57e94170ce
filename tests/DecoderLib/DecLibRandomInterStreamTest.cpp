#include "support/RandomInterStream.h"
#include "support/RandomStreamCheck.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Each draw also runs with further seeds (its own plus multiples of 7919),
// each turning to the next layout and flipping LMCS and scaling lists on
// every other one: several in the release tree, one more under the
// sanitizers to stay quick.
#ifdef __SANITIZE_ADDRESS__
const uint32_t SEEDS_PER_DRAW = 2;
#else
const uint32_t SEEDS_PER_DRAW = 14;
#endif
}   // namespace

// Every picture of random P and B streams verifies against the hash of the
// reconstruction computed from the written units, and the streams use every
// inter tool with every filter, layout and quantisation tool of the intra
// streams (the census is printed). The draws go in pairs, each pair one
// stream of two sequences: the second replaces the first's parameter sets
// under the same ids with another picture size, CTU size, bit depth, tile
// layout and (every other seed) without the first's partitioning limits.
TEST(DecLibRandomInterStream, RandomInterPicturesVerifyTheirHashes)
{
  using L = StreamLayout;
  const RandomInterDraw draws[] = {
    // fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed
    { CHROMA_420, 8, 64, 128, 64, L::ONE_SLICE, false, true, false, 1 },
    { CHROMA_420, 10, 32, 96, 64, L::BRICK_SLICES, true, false, true, 2 },
    { CHROMA_444, 8, 32, 64, 64, L::WAVEFRONTS, false, true, true, 3 },
    { CHROMA_444, 10, 64, 64, 128, L::WAVEFRONT_BRICKS, true, false, false, 4 },
    { CHROMA_422, 8, 32, 64, 96, L::BRICK_SLICES, false, true, false, 5 },
    { CHROMA_422, 10, 64, 64, 64, L::WAVEFRONTS, true, false, true, 7 },
    { CHROMA_400, 10, 32, 96, 64, L::WAVEFRONT_BRICKS, true, true, true, 6 },
    { CHROMA_420, 10, 128, 256, 256, L::BRICK_SLICES, false, true, true, 8 },
  };
  const size_t numDraws = sizeof(draws) / sizeof(draws[0]);
  ToolCensus census;
  uint32_t   streams = 0, pictures = 0;
  for (uint32_t k = 0; k < SEEDS_PER_DRAW; k++)
  {
    for (size_t first = 0; first < numDraws; first += 2)
    {
      std::vector<RandomInterDraw> pair;
      std::string                  name;
      for (size_t i = first; i < first + 2; i++)
      {
        RandomInterDraw draw = draws[i];
        draw.seed += 7919 * k;
        draw.layout = StreamLayout((int(draw.layout) + int(k)) % 4);
        draw.lmcs ^= k % 2 == 1;
        draw.scalingLists ^= k % 2 == 1;
        draw.partitionOverride = (i + k) % 2 == 0;
        name += (name.empty() ? "" : "; then ") + std::string("seed ") + std::to_string(draw.seed) + ", format "
                + std::to_string(draw.fmt) + ", " + std::to_string(draw.bitDepth) + " bits, CTU "
                + std::to_string(draw.ctuSize) + ", " + layoutName(draw.layout) + (draw.weighted ? ", weighted" : "")
                + (draw.lmcs ? ", lmcs" : "") + (draw.scalingLists ? ", scaling lists" : "")
                + (draw.partitionOverride ? ", partition override" : "");
        pair.push_back(draw);
      }
      pictures += expectStreamVerifies(name, [&] { return writeRandomInterSequences(pair, &census); },
                                       uint32_t(pair[0].pictures + pair[1].pictures));
      streams++;
    }
  }
  std::cout << streams << " streams, " << pictures << " pictures verified\n";
  expectToolsUsed("Inter tool census", census,
                  { "skip", "regular merge", "mmvd", "ciip", "triangle", "affine merge", "sub-block temporal",
                    "amvp uni", "amvp bi", "affine amvp", "six-parameter affine", "prof", "smvd", "amvr", "gbi", "dmvr",
                    "bi both sides", "long-term reference", "temporal mvp slice", "weighted prediction", "palette",
                    "palette escape", "palette reuse", "intra in inter slice", "p slice", "b slice", "lmcs",
                    "lmcs chroma scaling", "lmcs inter", "lmcs inter chroma scaling", "alf", "alf chroma",
                    "alf temporal filter set", "alf aps update", "scaling lists", "explicit scaling lists inter",
                    "dependent quantisation", "sign hiding", "sao band", "sao edge", "deblocking off",
                    "deblocking offsets", "multiple slices", "slices of differing references", "tiles", "wavefronts",
                    "ctu 128", "ibc skip", "ibc merge", "ibc amvp", "ibc four-sample", "ibc in inter slice",
                    "partition override", "partition override dropped", "new picture size", "new ctu size",
                    "new bit depth", "new chroma format", "new tile layout" });
}
