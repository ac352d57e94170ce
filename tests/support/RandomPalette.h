#pragma once
// Test support: palette units drawn at random for the random streams, and
// the fitting of drawn palette decisions to the unit they land on, which the
// lenient CTU writer applies. A drawn unit reuses predictor entries, brings
// new ones, may carry escape samples (values over the whole coded range) and
// a rotated scan; its index and copy-above runs and its escape values are
// drawn from its seed for the block it lands on.

#include "support/CtuWriter.h"

#include <cstdint>
#include <vector>

// Makes cu a palette unit; its other decisions stay for the lenient writer to
// fall back on where no palette fits. Entries are drawn with bitDepth bits.
void drawPaletteUnit(CuDecision& cu, int bitDepth, uint32_t seed);

// Turns about one in oneIn coding-unit decisions of the CTUs into palette units.
void drawPaletteUnits(std::vector<CtuDecision>& ctus, int bitDepth, unsigned oneIn, uint32_t seed);

// Lenient writing: the decisions made to fit the block of c. Reused entries
// beyond the predictor become new entries, so the palette keeps its size (at
// most 31 entries); entries and escape values are cut to their bit depths;
// runs that do not fill the block validly, and missing escape values, are
// drawn from the decisions' seed; a palette of fewer than two indices has no
// rotated scan.
PaletteDecisions fitPalette(const PaletteDecisions& drawn, const PaletteConditions& c);
