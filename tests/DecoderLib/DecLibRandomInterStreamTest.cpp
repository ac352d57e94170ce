#include "support/RandomInterStream.h"
#include "support/StreamDecode.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Each draw also runs with further seeds (its own plus multiples of 7919):
// several in the release tree, one more under the sanitizers to stay quick.
#ifdef __SANITIZE_ADDRESS__
const uint32_t SEEDS_PER_DRAW = 2;
#else
const uint32_t SEEDS_PER_DRAW = 18;
#endif
}   // namespace

// Every picture of random P and B streams verifies against the hash of the
// reconstruction computed from the written units, and the streams use every
// inter tool (the census is printed).
TEST(DecLibRandomInterStream, RandomInterPicturesVerifyTheirHashes)
{
  const RandomInterDraw draws[] = {
    // fmt, bits, CTU, width, height, weighted, seed
    { CHROMA_420, 8, 64, 128, 64, false, 1 },
    { CHROMA_420, 10, 32, 96, 64, true, 2 },
    { CHROMA_444, 8, 32, 64, 64, false, 3 },
    { CHROMA_444, 10, 64, 64, 128, true, 4 },
    { CHROMA_422, 8, 32, 64, 96, false, 5 },
    { CHROMA_422, 10, 64, 64, 64, true, 7 },
    { CHROMA_400, 10, 32, 96, 64, true, 6 },
  };
  ToolCensus census;
  uint32_t   streams = 0, pictures = 0;
  for (uint32_t k = 0; k < SEEDS_PER_DRAW; k++)
  {
    for (RandomInterDraw draw: draws)
    {
      draw.seed += 7919 * k;
      const std::string name = "seed " + std::to_string(draw.seed) + ", format " + std::to_string(draw.fmt) + ", "
                               + std::to_string(draw.bitDepth) + " bits, CTU " + std::to_string(draw.ctuSize)
                               + (draw.weighted ? ", weighted" : "");
      Decoded d;
      try
      {
        d = decodeStream(writeRandomInterStream(draw, &census));
      }
      catch (const std::exception& e)
      {
        ADD_FAILURE() << name << ": " << e.what();
        continue;
      }
      EXPECT_EQ(uint32_t(draw.pictures), d.pictures) << name << "\n" << d.log << d.errors;
      EXPECT_EQ(uint32_t(draw.pictures), d.hashes) << name;
      EXPECT_EQ(0u, d.mismatches) << name << "\n" << d.log;
      streams++;
      pictures += d.hashes - d.mismatches;
    }
  }
  std::string text;
  for (const auto& tool: census)
  {
    text += tool.first + " " + std::to_string(tool.second) + ", ";
  }
  std::cout << "Inter tool census: " << text << "\n"
            << streams << " streams, " << pictures << " pictures verified\n";
  for (const char* tool:
       { "skip", "regular merge", "mmvd", "ciip", "triangle", "affine merge", "sub-block temporal", "amvp uni",
         "amvp bi", "affine amvp", "six-parameter affine", "prof", "smvd", "amvr", "gbi", "dmvr", "bi both sides",
         "long-term reference", "temporal mvp slice", "weighted prediction", "palette", "palette escape",
         "palette reuse", "intra in inter slice",
         "p slice", "b slice" })
  {
    EXPECT_LT(0, census[tool]) << tool << " never written";
  }
}
