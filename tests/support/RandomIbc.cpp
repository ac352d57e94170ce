/*
 * Puts intra block copy units into random streams. ibcInStream decides from the seed alone whether
 * a stream enables IBC. drawIbcUnits turns some drawn units into copies through randomIbcUnit, and
 * drawIbcMergeListSize keeps the slice and its header agreeing on the merge list size. tallyIbc
 * counts the written copy units by kind.
 */
#include "support/RandomIbc.h"

#include "CommonLib/UnitTools.h"

#include <random>

bool ibcInStream(uint32_t seed)
{
  // Three of the four residues enable IBC.
  return (seed * 2654435761u >> 16) % 4 != 0;
}

CuDecision randomIbcUnit(const CuDecision& intra, uint32_t seed)
{
  std::mt19937 rng(seed);
  CuDecision   cu = intra;
  cu.predMode     = MODE_IBC;
  // kind 0 gives a skipped merge unit, 1 gives a merge unit and 2 gives an explicit vector with an
  // MVP index.
  const unsigned kind = rng() % 3;
  cu.skip             = kind == 0;
  cu.inter            = InterPuDecisions();
  cu.inter.merge      = kind < 2;
  cu.inter.mergeIdx   = rng() % 6;
  cu.inter.mvpIdx[0]  = rng() % 2;
  // Four-sample resolution (2) in one draw of three, otherwise whole-sample resolution (1).
  cu.imv              = rng() % 3 == 0 ? 2 : 1;
  cu.ibcTarget        = rng();
  cu.rootCbf          = rng() % 2 != 0;
  // Block copies take no explicit multiple transform selection.
  for (TuDecision& tu: cu.tus)
  {
    // An mtsIdx of 1 is kept and every other value becomes 0.
    tu.mtsIdx = tu.mtsIdx == 1 ? 1 : 0;
  }
  return cu;
}

void drawIbcUnits(SliceCtus& slice, uint32_t seed)
{
  std::mt19937 rng(seed);
  for (CtuDecision& ctu: slice.decisions)
  {
    for (CuDecision& cu: ctu.cus)
    {
      // About one unit in five is converted. Its seed comes from the same generator, so the whole
      // conversion depends only on seed.
      if (rng() % 5 == 0)
      {
        cu = randomIbcUnit(cu, rng());
      }
    }
  }
}

void drawIbcMergeListSize(Slice& slice, SliceHeaderValues& h, uint32_t seed)
{
  // seed % 6 gives 0 to 5, so the list holds 6 down to 1 candidates. Seed 8 gives 2, which means 4
  // candidates.
  h.sixMinusMaxNumIbcMergeCand = seed % 6;
  slice.setMaxNumIBCMergeCand(6 - h.sixMinusMaxNumIbcMergeCand);
}

void tallyIbc(const CodingStructure& cs, ToolCensus& census)
{
  for (const CodingUnit* cu: cs.cus)
  {
    if (!CU::isIBC(*cu))
    {
      continue;
    }
    const bool merge = cu->firstPU->mergeFlag;
    census["ibc skip"] += cu->skip;
    census["ibc merge"] += merge && !cu->skip;
    census["ibc amvp"] += !merge;
    census["ibc four-sample"] += !merge && cu->imv == 2;
    census["ibc dual tree"] += CS::isDualITree(cs);
    census["ibc in inter slice"] += cu->slice->getSliceType() != I_SLICE;
  }
}
