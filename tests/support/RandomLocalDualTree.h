#pragma once
// Test support: local dual trees whose two channels differ in what their
// neighbours see, with single-tree intra units right of and below them, in
// random streams. In one CTU of each slice the top-left 16x16 block splits
// into two 16x8 halves; the upper one splits in three (a local dual tree:
// luma units of 4x8, 8x8 and 4x8 and one chroma unit) and the lower one and
// the other blocks stay whole intra units. The dual tree is drawn as one of:
// a PCM chroma unit beside ordinary intra luma units, a PCM luma unit beside
// an ordinary intra chroma unit, or (in streams with block copy and
// constrained intra prediction) block-copy luma units beside an intra chroma
// unit.

#include "support/CtuStream.h"
#include "support/RandomStreamTools.h"

#include <cstdint>

// Whether the random stream of a seed uses constrained intra prediction: a
// part of those with block copy. Taken from the seed alone so that the
// stream's other draws stay as they were.
bool constrainedIntraInStream(uint32_t seed);
// Overwrites the splits and units of one CTU of the slice (inside the
// picture and, where there is one, not in its first column) with such a
// local dual tree; its SAO and ALF choices stay.
void drawLocalDualTree(SliceCtus& slice, const Picture& pic, int ctuSize, uint32_t seed);
// Local dual trees of a written picture that a single-tree intra unit to
// their right or below takes reference samples from, by the way their
// channels differ.
void tallyLocalDualTrees(const CodingStructure& cs, ToolCensus& census);
