#pragma once
// Test support: whole streams of an IDR picture followed by P and B pictures
// drawn at random but valid. A fixed hierarchy of eight pictures after the
// IDR gives reference lists of several pictures on both sides, and from the
// fourth picture on the IDR picture stays as a long-term reference. The seed
// draws the inter tools the SPS enables, the slice tools (temporal motion
// vector prediction, merge list sizes, weight tables) and every unit's
// decisions: skip and merge of every kind, explicit motion of one or two
// lists with differences, affine models, symmetric differences, vector
// resolutions, bi-prediction weights, intra, block-copy and (4:4:4) palette
// units. The CTUs split into units of 16 and 32 samples so that every tool
// fits where it is drawn, and into some of 4 and 8 by 16 (or 16 by 4 and 8),
// where mostly triangles are drawn. The caller chooses the format, CTU
// size, layout (slices of bricks, wavefronts), LMCS and scaling lists; the
// seed draws the ALF APSs, the luma-mapping model and each picture's and
// slice's filter tools as the random intra streams do, and new contents of
// an ALF APS before some pictures that use it. All slices of a picture
// share its reference lists and collocated picture; some make fewer of the
// references active. After each picture comes a decoded-picture-hash
// message of the picture the PictureReconstructor computes from the
// written units.

#include "support/RandomStreamTools.h"

struct RandomInterDraw
{
  ChromaFormat fmt;
  int          bitDepth;
  int          ctuSize;   // 32, 64 or 128; the picture is a whole number of CTUs
  int          width;
  int          height;
  StreamLayout layout;
  bool         weighted;   // explicit weight tables in P and B slices
  bool         lmcs;
  bool         scalingLists;
  uint32_t     seed;
  int          pictures = 9;   // the IDR and up to eight more
  // The SPS lets slices override the partitioning limits, and every P and
  // B slice does so with limits of its own.
  bool         partitionOverride = false;
  // Without SAO in the SPS (its slices still draw it, off), a picture that
  // lost a slice is filtered without the missing CTUs.
  bool         sao = true;
  // One CTU of each slice holds a local dual tree whose channels differ in
  // what their neighbours see (RandomLocalDualTree.h), and some streams use
  // constrained intra prediction.
  bool         localDualTrees = false;
};

// When census is given, the tools of every written picture are added to it.
std::vector<uint8_t> writeRandomInterStream(const RandomInterDraw& draw, ToolCensus* census = nullptr);
// The streams of the draws one after another: each sequence sends its own
// SPS, PPS and APSs under the ids of the one before while that sequence's
// last picture is still open, so that the decoder replaces every set (the
// picture size, CTU size, bit depth, format, partitioning limits and tile
// layout of the draws) between sequences. The census also counts what each
// new sequence changed.
std::vector<uint8_t> writeRandomInterSequences(const std::vector<RandomInterDraw>& draws,
                                               ToolCensus* census = nullptr);
