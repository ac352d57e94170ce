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

#include "support/RandomStreamTools.h"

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
  // One CTU of each slice holds a local dual tree whose channels differ in
  // what their neighbours see (RandomLocalDualTree.h), and some streams use
  // constrained intra prediction.
  bool         localDualTrees = false;
  // Every picture an IDR picture of POC 0, each a random-access point; else
  // the first one only, then trailing pictures.
  bool         idrPictures = false;
};

// When census is given, the tools of every written picture are added to it.
std::vector<uint8_t> writeRandomIntraStream(const RandomStreamDraw& draw, ToolCensus* census = nullptr);
