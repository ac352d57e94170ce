#include "support/RandomLocalDualTree.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/UnitTools.h"
#include "support/RandomIbc.h"

#include <random>
#include <vector>

namespace
{
// The units of the dual tree in coding order: the three luma units (the
// middle one 8x8, so that it may be PCM), then the chroma unit.
const size_t MIDDLE_LUMA = 1;
const size_t LUMA_UNITS  = 3;
const size_t CHROMA_UNIT = 3;

// The CTU of the slice to overwrite: one whole inside the picture, where
// there is one away from the first column (block copies reach into the CTU
// to the left); -1 when no CTU is whole.
int chooseCtu(const SliceCtus& slice, const Picture& pic, int ctuSize, std::mt19937& rng)
{
  const PreCalcValues& pcv = *pic.cs->preCalc;
  std::vector<size_t>  whole, away;
  for (size_t i = 0; i < slice.ctuAddrs.size(); i++)
  {
    const unsigned x = slice.ctuAddrs[i] % pcv.widthInCtus;
    const unsigned y = slice.ctuAddrs[i] / pcv.widthInCtus;
    if ((x + 1) * unsigned(ctuSize) <= pcv.lumaWidth && (y + 1) * unsigned(ctuSize) <= pcv.lumaHeight)
    {
      whole.push_back(i);
      if (x > 0)
      {
        away.push_back(i);
      }
    }
  }
  const std::vector<size_t>& from = away.empty() ? whole : away;
  return from.empty() ? -1 : int(from[rng() % from.size()]);
}
}   // namespace

bool constrainedIntraInStream(uint32_t seed)
{
  return ibcInStream(seed) && (seed * 2246822519u >> 20) % 2 == 0;
}

void drawLocalDualTree(SliceCtus& slice, const Picture& pic, int ctuSize, uint32_t seed)
{
  std::mt19937 rng(seed);
  const int    index = chooseCtu(slice, pic, ctuSize, rng);
  if (index < 0)
  {
    return;
  }
  const bool   blockCopy = pic.cs->sps->sps_ibc_enabled_flag && pic.cs->pps->constrained_intra_pred_flag;
  const auto   variant   = rng() % (blockCopy ? 3 : 2);
  CtuDecision& ctu       = slice.decisions[size_t(index)];
  // Quad splits down to the 16x16 block, its halves, the upper one in three;
  // every later node stays whole.
  ctu.splits.assign(size_t(floorLog2(uint32_t(ctuSize)) - 4), CU_QUAD_SPLIT);
  ctu.splits.push_back(CU_HORZ_SPLIT);
  ctu.splits.push_back(CU_TRIV_SPLIT);
  ctu.cus = randomCtuDecision(rng(), 16).cus;
  for (CuDecision& cu: ctu.cus)
  {
    cu.pcm = false;
  }
  if (variant == 0)
  {
    ctu.cus[CHROMA_UNIT].pcm = true;
  }
  else if (variant == 1)
  {
    ctu.cus[MIDDLE_LUMA].pcm = true;
  }
  else
  {
    for (size_t i = 0; i < LUMA_UNITS; i++)
    {
      ctu.cus[i] = randomIbcUnit(ctu.cus[i], rng());
    }
  }
}

void tallyLocalDualTrees(const CodingStructure& cs, ToolCensus& census)
{
  if (cs.area.chromaFormat == CHROMA_400)
  {
    return;
  }
  const CompArea& picture = cs.area.blocks[COMPONENT_Cb];
  for (const CodingUnit* cu: cs.cus)
  {
    if (cu->treeType != TREE_D || !CU::isIntra(*cu))
    {
      continue;
    }
    const CompArea& c = cu->blocks[COMPONENT_Cb];
    for (const Position beside: { c.pos().offset(-1, 0), c.pos().offset(0, -1) })
    {
      const CodingUnit* n = picture.contains(beside) ? cs.getCU(beside, CHANNEL_TYPE_CHROMA) : nullptr;
      if (n == nullptr || n->treeType != TREE_C)
      {
        continue;
      }
      const Position lumaPos  = n->blocks[COMPONENT_Cb].lumaPos();
      const Size     lumaSize = n->blocks[COMPONENT_Cb].lumaSize();
      bool           lumaPcm = false, lumaIbc = false;
      for (unsigned y = 0; y < lumaSize.height; y += 4)
      {
        for (unsigned x = 0; x < lumaSize.width; x += 4)
        {
          const CodingUnit* l = cs.getCU(lumaPos.offset(PosType(x), PosType(y)), CHANNEL_TYPE_LUMA);
          lumaPcm             = lumaPcm || (l != nullptr && l->ipcm);
          lumaIbc             = lumaIbc || (l != nullptr && CU::isIBC(*l));
        }
      }
      census["local dual tree pcm in one channel"] += n->ipcm != lumaPcm;
      census["local dual tree ibc luma constrained intra"] +=
        cs.pps->constrained_intra_pred_flag && lumaIbc && CU::isIntra(*n);
    }
  }
}
