#include "support/DecodedPictures.h"
#include "support/RandomInterStream.h"
#include "support/RandomStreamCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <map>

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
        draw.localDualTrees    = true;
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
                  { "skip", "regular merge", "mmvd", "ciip", "triangle", "triangle 4 wide or high", "affine merge",
                    "sub-block temporal", "amvp uni", "amvp bi", "affine amvp", "six-parameter affine", "prof", "smvd", "amvr", "gbi", "dmvr",
                    "bi both sides", "long-term reference", "temporal mvp slice", "weighted prediction", "palette",
                    "palette escape", "palette reuse", "intra in inter slice", "p slice", "b slice", "lmcs",
                    "lmcs chroma scaling", "lmcs inter", "lmcs inter chroma scaling", "alf", "alf chroma",
                    "alf temporal filter set", "alf aps update", "scaling lists", "explicit scaling lists inter",
                    "dependent quantisation", "sign hiding", "sao band", "sao edge", "deblocking off",
                    "deblocking offsets", "multiple slices", "slices of differing references", "tiles", "wavefronts",
                    "ctu 128", "ibc skip", "ibc merge", "ibc amvp", "ibc four-sample", "ibc in inter slice",
                    "partition override", "partition override dropped", "new picture size", "new ctu size",
                    "new bit depth", "new chroma format", "new tile layout", "local dual tree pcm in one channel",
                    "local dual tree ibc luma constrained intra" });
}

namespace
{
// The stream without the slice just before the hash message of its
// picture-th picture: the last slice of that picture.
std::vector<uint8_t> withoutLastSliceOf(const std::vector<uint8_t>& bytes, int picture)
{
  // Starts of the NAL units (after their start codes).
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= bytes.size(); i++)
  {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
    {
      starts.push_back(i + 3);
    }
  }
  const auto typeAt = [&](size_t k) { return ((bytes[starts[k]] >> 7) << 4) | (bytes[starts[k]] & 15); };
  int hashes = 0;
  for (size_t k = 1; k < starts.size(); k++)
  {
    if (typeAt(k) == NAL_UNIT_SUFFIX_SEI && hashes++ == picture)
    {
      EXPECT_TRUE(isVclNalUnitType(typeAt(k - 1)));
      // The dropped unit's start code begins at most a zero byte earlier.
      size_t from = starts[k - 1] - 3;
      from -= from > 0 && bytes[from - 1] == 0 ? 1 : 0;
      std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + std::ptrdiff_t(from));
      kept.insert(kept.end(), bytes.begin() + std::ptrdiff_t(starts[k] - 3), bytes.end());
      return kept;
    }
  }
  ADD_FAILURE() << "no picture " << picture;
  return bytes;
}

bool holdsNoMotion(const MotionInfo& mi)
{
  static const std::array<uint8_t, sizeof(MotionInfo)> zero{};
  return std::memcmp(&mi, zero.data(), sizeof(MotionInfo)) == 0;
}
}   // namespace

// Each CTU's motion is cleared as a slice reaches it, and the CTUs no slice
// reached once the picture is complete; later pictures read it as their
// collocated picture. Wherever no unit or an intra unit lies, the picture's
// motion field holds no motion, also in a buffer whose earlier picture left
// inter motion there, and where the last slice of a picture is lost; the
// inter units' motion stays.
TEST(DecLibRandomInterStream, MotionIsClearedWhereNoInterUnitLies)
{
  //                     fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed
  RandomInterDraw draw { CHROMA_420, 8, 32, 128, 96, StreamLayout::BRICK_SLICES, false, false, false, 11 };
  draw.sao = false;
  const std::vector<uint8_t> bytes = withoutLastSliceOf(writeRandomInterStream(draw), 5);

  // Per buffer, where the picture decoded last into it left inter motion.
  std::map<const Picture*, std::vector<bool>> interLeft;
  const auto entries = [](const Picture& pic) {
    std::vector<Position> at;
    for (int y = 0; y < int(pic.Y().height); y += 4)
    {
      for (int x = 0; x < int(pic.Y().width); x += 4)
      {
        at.emplace_back(x, y);
      }
    }
    return at;
  };
  // Entries without units and under intra units where the buffer held inter motion.
  int pictures = 0, unreached = 0, intra = 0;
  const DecodedPictures decoded(
    bytes,
    [&](DecLib& dec) {
      for (Picture* pic: dec.m_picList)
      {
        pic->isNeededForOutput = false;
      }
      const Picture& pic = *dec.m_currentPic;
      std::vector<bool>& inter = interLeft[&pic];
      inter.clear();
      for (const Position& p: entries(pic))
      {
        inter.push_back(pic.cs->getMotionInfo(p).isInter);
      }
    },
    [&](DecLib& dec) {
      const Picture&           pic    = *dec.m_currentPic;
      const std::vector<bool>& before = interLeft[&pic];
      const std::vector<Position> at  = entries(pic);
      pictures++;
      for (size_t k = 0; k < at.size(); k++)
      {
        const CodingUnit* cu = pic.cs->getCU(at[k], CHANNEL_TYPE_LUMA);
        if (cu != nullptr && cu->predMode == MODE_INTER)
        {
          ASSERT_TRUE(pic.cs->getMotionInfo(at[k]).isInter) << "POC " << pic.poc << " at " << at[k].x << "," << at[k].y;
        }
        else if (cu == nullptr || cu->predMode == MODE_INTRA || cu->predMode == MODE_PLT)
        {
          const bool stale = k < before.size() && before[k];
          unreached += cu == nullptr && stale ? 1 : 0;
          intra += cu != nullptr && stale ? 1 : 0;
          ASSERT_TRUE(holdsNoMotion(pic.cs->getMotionInfo(at[k])))
            << "POC " << pic.poc << " at " << at[k].x << "," << at[k].y << (cu == nullptr ? " (no unit)" : " (intra)");
        }
      }
    },
    false);
  EXPECT_EQ(pictures, draw.pictures);
  EXPECT_LT(decoded.pictures().size(), size_t(pictures)) << "buffers are reused";
  EXPECT_GT(unreached, 0) << "the lost slice left no CTU unreached where the buffer held motion";
  EXPECT_GT(intra, 0) << "no intra unit where the buffer held motion";
}
