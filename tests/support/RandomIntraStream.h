#pragma once
// Test support: whole streams of intra pictures drawn at random but valid.
// The format, CTU size, layout, dual tree, LMCS and scaling lists are chosen
// by the caller; the seed draws the intra tools the SPS enables (block copy
// among them), the chroma QP mapping, the APS contents (ALF filters, an LMCS
// model), the scaling lists, the picture and slice tools and every CTU's
// decisions. Slices share their picture's ALF and luma-mapping choices.
// After each picture comes a decoded-picture-hash message (MD5, CRC and
// checksum in turn) of the picture the PictureReconstructor computes from
// the written units.

#include "CommonLib/Common.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class StreamLayout
{
  ONE_SLICE,          // one tile, one slice
  BRICK_SLICES,       // 2x2 tiles, two slices of two bricks
  WAVEFRONTS,         // one slice, a substream per CTU row
  WAVEFRONT_BRICKS,   // both
};

struct RandomStreamDraw
{
  ChromaFormat fmt;
  int          bitDepth;
  int          ctuSize;
  int          width;
  int          height;
  StreamLayout layout;
  bool         dualTree;
  bool         lmcs;
  bool         scalingLists;
  uint32_t     seed;
  int          pictures  = 3;
  size_t       cusPerCtu = 8;
};

// Uses of each tool, by name, over the written pictures.
typedef std::map<std::string, int> ToolCensus;

// When census is given, the tools of every written picture are added to it.
std::vector<uint8_t> writeRandomIntraStream(const RandomStreamDraw& draw, ToolCensus* census = nullptr);
