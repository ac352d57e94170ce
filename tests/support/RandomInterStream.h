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
// fits where it is drawn. After each picture comes a decoded-picture-hash
// message of the picture the PictureReconstructor computes from the written
// units.

#include "support/RandomIntraStream.h"

struct RandomInterDraw
{
  ChromaFormat fmt;
  int          bitDepth;
  int          ctuSize;   // 32 or 64; the picture is a whole number of CTUs
  int          width;
  int          height;
  bool         weighted;   // explicit weight tables in P and B slices
  uint32_t     seed;
  int          pictures = 9;   // the IDR and up to eight more
};

// When census is given, the tools of every written picture are added to it.
std::vector<uint8_t> writeRandomInterStream(const RandomInterDraw& draw, ToolCensus* census = nullptr);
