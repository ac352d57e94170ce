#pragma once
// Checks that inter prediction of a block stays inside the tile of its CTU,
// for streams that claim motion-constrained tile sets.

#include "Common.h"
#include "Mv.h"

class CodingStructure;
class SPS;
struct PredictionUnit;

// Set only by the decoder application's MCTS check option.
extern bool g_mctsDecCheckEnabled;

namespace MCTSHelper
{
Area getTileArea(const CodingStructure* cs, int ctuAddr);
Area getTileAreaRestricted(const Area& tileArea, int offsetLeftTop, int offsetRightBottom);
void clipMvToArea(Mv& mv, const Area& block, const Area& clipArea, const SPS& sps, int mvFracBits);
bool isRefBlockAtRestrictedTileBoundary(const PredictionUnit& pu);
bool checkMvBufferForMCTSConstraint(const PredictionUnit& pu, bool msgFlag);
bool checkMvIsNotInRestrictedArea(const PredictionUnit& pu, const Mv& mv, const Area& area, MvPrecision precision);
bool checkMvForMCTSConstraint(const PredictionUnit& pu, const Mv& mv, MvPrecision precision);
}   // namespace MCTSHelper
