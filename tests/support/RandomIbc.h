#pragma once
// Test support: intra block copy units in random streams. A drawn decision
// names the kind of unit (skipped, merged, or an explicit vector at whole- or
// four-sample resolution), a merge candidate and a seed for the vector; the
// lenient writer turns it into a unit whose vector reaches reconstructed
// samples (IbcReach), or keeps the unit's intra decisions where none does.

#include "support/CtuStream.h"
#include "support/HLSWriter.h"
#include "support/RandomIntraStream.h"

#include <cstdint>

// Whether the random stream of a seed enables block copy: most do. Taken
// from the seed alone so that the stream's other draws stay as they were.
bool ibcInStream(uint32_t seed);
// A block copy drawn from seed that keeps the transform units and, for
// where no vector reaches, the intra decisions of the given unit.
CuDecision randomIbcUnit(const CuDecision& intra, uint32_t seed);
// Some coding units of the slice (about one in five) become block copies.
void drawIbcUnits(SliceCtus& slice, uint32_t seed);
// The size of the slice's IBC merge list, in the slice and its header.
void drawIbcMergeListSize(Slice& slice, SliceHeaderValues& h, uint32_t seed);
// The block-copy units of a written picture.
void tallyIbc(const CodingStructure& cs, ToolCensus& census);
