/*
 * Derives intra prediction modes from the coding structure: the six-entry luma most-probable-mode
 * list from the left and above neighbours, the chroma candidate list, the luma mode a chroma block
 * inherits, the final mode of a channel with the 4:2:2 remapping, and the wide-angle index of a
 * transform block. The functions keep no state. Neighbour and co-located reads go through
 * getIntraDirLuma, so a matrix-predicted unit looks like planar to every caller.
 */
#include "IntraModeDerivation.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Picture.h"
#include "Rom.h"
#include "UnitTools.h"

#include <algorithm>
#include <cstdlib>

namespace
{
const char* const UNIT_TOOLS_PATH = "../source/Lib/CommonLib/UnitTools.cpp";

// The list kept when neither neighbour is angular: planar, DC, vertical, horizontal, and the modes
// four either side of vertical (46 and 54).
const unsigned DEFAULT_MPMS[NUM_MOST_PROBABLE_MODES] = { PLANAR_IDX, DC_IDX, VER_IDX, HOR_IDX, VER_IDX - 4, VER_IDX + 4 };
const unsigned CHROMA_CANDS[NUM_CHROMA_CAND_MODES]   = { PLANAR_IDX, VER_IDX, HOR_IDX, DC_IDX,
                                                         LM_CHROMA_IDX, MDLM_L_IDX, MDLM_T_IDX, DM_CHROMA_IDX };
// [|log2 width - log2 height|]
const int WIDE_ANGLE_SHIFT[6] = { 0, 6, 10, 12, 14, 15 };

// wrapMode(m + 61) is the angular mode one below m, and wrapMode(m - 1) the one above it. For m =
// 2 the first gives (2 + 61) % 64 + 2 = 65; for m = 66 the second gives (66 - 1) % 64 + 2 = 3.
const unsigned MPM_OFFSET = 61;
const unsigned MPM_MOD    = 64;

// Adjacent angular mode, wrapping within 2..65.
unsigned wrapMode(unsigned v) { return (v % MPM_MOD) + 2; }

// The list around one angular mode.
void angularAround(unsigned* mpm, unsigned m)
{
  // For m = 50 the list is planar, 50, 49, 51, 48, 52: the mode itself, then one below, one above,
  // two below and two above.
  mpm[0] = PLANAR_IDX;
  mpm[1] = m;
  mpm[2] = wrapMode(m + MPM_OFFSET);
  mpm[3] = wrapMode(m - 1);
  mpm[4] = wrapMode(m + MPM_OFFSET - 1);
  mpm[5] = wrapMode(m);
}

// Both luma positions are shifted right by log2 of the CTU size, so with 128-sample CTUs x = 127
// and x = 128 fall in different CTUs.
bool sameCtu(const CodingUnit& a, const CodingUnit& b)
{
  const int s = g_aucLog2[a.cs->sps->m_ctuSize];
  return (a.lx() >> s) == (b.lx() >> s) && (a.ly() >> s) == (b.ly() >> s);
}
}   // namespace

int PU::getIntraMPMs(const PredictionUnit& pu, unsigned* mpm, const ChannelType channelType)
{
  CHECK_AT(channelType != CHANNEL_TYPE_LUMA, "getIntraMPMs", UNIT_TOOLS_PATH, 512, "Not harmonized yet");
  const CompArea&       luma  = pu.Y();
  // The left neighbour is the unit left of the bottom-left sample, and the above neighbour the
  // unit over the top-right sample. A null or non-intra neighbour counts as planar.
  const PredictionUnit* left  = pu.cs->getPURestricted(luma.bottomLeft().offset(-1, 0), pu, channelType);
  const PredictionUnit* above = pu.cs->getPURestricted(luma.topRight().offset(0, -1), pu, channelType);

  const unsigned l = (left != nullptr && CU::isIntra(*left->cu)) ? getIntraDirLuma(*left) : PLANAR_IDX;
  // An above neighbour in the CTU row above counts as planar, so that no line
  // buffer of modes is needed.
  const unsigned a = (above != nullptr && CU::isIntra(*above->cu) && sameCtu(*above->cu, *pu.cu))
                       ? getIntraDirLuma(*above)
                       : PLANAR_IDX;

  // The defaults go in first, so every early return leaves the default list.
  std::copy(DEFAULT_MPMS, DEFAULT_MPMS + NUM_MOST_PROBABLE_MODES, mpm);
  int result;
  if (l == a)
  {
    result = 1;
    // Equal modes below 2 (both planar or both DC) are not angular and keep the defaults.
    if (l < 2)
    {
      return result;
    }
    angularAround(mpm, l);
  }
  else
  {
    result = 2;
    // Both modes are angular and different: planar, both modes, then three modes next to them
    // chosen by their distance d. Example l = 18, a = 50: d = 32 falls to the last case and gives
    // 17, 19 and 49.
    if (l > DC_IDX && a > DC_IDX)
    {
      mpm[0]                = PLANAR_IDX;
      mpm[1]                = l;
      mpm[2]                = a;
      const unsigned maxM   = std::max(l, a);
      const unsigned minM   = std::min(l, a);
      const unsigned d      = maxM - minM;
      // Adjacent modes, e.g. 18 and 19, give 17 (below the smaller), 20 (above the larger) and 16.
      if (d == 1)
      {
        mpm[3] = wrapMode(minM + MPM_OFFSET);
        mpm[4] = wrapMode(maxM - 1);
        mpm[5] = wrapMode(minM + MPM_OFFSET - 1);
      }
      else if (d >= 62)
      {
        mpm[3] = wrapMode(minM - 1);
        mpm[4] = wrapMode(maxM + MPM_OFFSET);
        mpm[5] = wrapMode(minM);
      }
      else if (d == 2)
      {
        mpm[3] = wrapMode(minM - 1);
        mpm[4] = wrapMode(minM + MPM_OFFSET);
        mpm[5] = wrapMode(maxM - 1);
      }
      else
      {
        mpm[3] = wrapMode(minM + MPM_OFFSET);
        mpm[4] = wrapMode(minM - 1);
        mpm[5] = wrapMode(maxM + MPM_OFFSET);
      }
    }
    else
    {
      // The sum is below 2 only for the pair planar and DC, which keeps the defaults; otherwise
      // the larger value is the angular one.
      if (l + a < 2)
      {
        return result;
      }
      angularAround(mpm, std::max(l, a));
    }
  }
  for (int i = 0; i < NUM_MOST_PROBABLE_MODES; i++)
  {
    CHECK_AT(mpm[i] >= NUM_LUMA_MODE, "getIntraMPMs", UNIT_TOOLS_PATH, 637, "Invalid MPM");
  }
  return result;
}

uint32_t PU::getIntraDirLuma(const PredictionUnit& pu) { return pu.cu->mipFlag ? PLANAR_IDX : pu.intraDir[CHANNEL_TYPE_LUMA]; }

bool PU::isMIP(const PredictionUnit& pu, const ChannelType chType)
{
  return chType == CHANNEL_TYPE_LUMA && pu.cu->mipFlag;
}

int PU::getMipSizeId(const PredictionUnit& pu)
{
  if (pu.lwidth() == 4 && pu.lheight() == 4)
  {
    return 0;
  }
  return (pu.lwidth() > 8 || pu.lheight() > 8) ? 2 : 1;
}

// Only planar, vertical, horizontal and DC are compared. The one equal to the inherited luma mode
// becomes 66, so no candidate repeats what the direct mode, the last entry, gives.
void PU::getIntraChromaCandModes(const PredictionUnit& pu, unsigned modeList[NUM_CHROMA_CAND_MODES])
{
  std::copy(CHROMA_CANDS, CHROMA_CANDS + NUM_CHROMA_CAND_MODES, modeList);
  const uint32_t lumaMode = getCoLocatedIntraLumaMode(pu);
  for (int i = 0; i < 4; i++)
  {
    if (lumaMode == modeList[i])
    {
      modeList[i] = VDIA_IDX;
      break;
    }
  }
}

// With separate trees, the unit covering the centre of the co-located luma area is taken from the
// picture-level structure when one exists. With a joint tree, the unit at the top-left luma
// position of the current structure is used.
uint32_t PU::getCoLocatedIntraLumaMode(const PredictionUnit& pu)
{
  const CompArea& own    = pu.blocks[pu.chType];
  const Position  pos    = own.lumaPos();
  const Size      size   = own.lumaSize();
  const Position  centre = pos.offset(PosType(size.width / 2), PosType(size.height / 2));

  const PredictionUnit* luma = nullptr;
  if (pu.cu->isSepTree())
  {
    const CodingStructure& picCs =
      (pu.cs->picture != nullptr && pu.cs->picture->cs != nullptr) ? *pu.cs->picture->cs : *pu.cs;
    luma = picCs.getPU(centre, CHANNEL_TYPE_LUMA);
  }
  else
  {
    luma = pu.cs->getPU(pos, CHANNEL_TYPE_LUMA);
  }
  // A stream may leave the co-located luma area undecoded (its chroma tree
  // is read without the luma tree having reached it).
  CHECK(luma == nullptr, "colocated luma unit shall exist");
  return getIntraDirLuma(*luma);
}

bool PU::isLMCMode(unsigned mode) { return mode >= LM_CHROMA_IDX && mode < DM_CHROMA_IDX; }

bool PU::isLMCModeEnabled(const PredictionUnit& pu, unsigned)
{
  return pu.cs->sps->sps_cclm_enabled_flag && pu.cu->checkCCLMAllowed();
}

int PU::getLMSymbolList(const PredictionUnit&, int* modeList)
{
  modeList[0] = int(LM_CHROMA_IDX);
  modeList[1] = int(MDLM_L_IDX);
  modeList[2] = int(MDLM_T_IDX);
  return NUM_LMC_MODES;
}

bool PU::isChromaIntraModeCrossCheckMode(const PredictionUnit& pu)
{
  return pu.intraDir[CHANNEL_TYPE_CHROMA] == DM_CHROMA_IDX;
}

int PU::getNarrowShape(const int width, const int height)
{
  const int longSide  = std::max(width, height);
  const int shortSide = std::min(width, height);
  if (2 * shortSide >= longSide)
  {
    return 0;
  }
  return width > height ? 1 : 2;
}

uint32_t PU::getFinalIntraMode(const PredictionUnit& pu, const ChannelType chType)
{
  uint32_t mode = pu.intraDir[chType];
  if (mode == DM_CHROMA_IDX && chType == CHANNEL_TYPE_CHROMA)
  {
    mode = getCoLocatedIntraLumaMode(pu);
  }
  if (pu.chromaFormat == CHROMA_422 && chType == CHANNEL_TYPE_CHROMA && mode <= VDIA_IDX)
  {
    mode = g_chroma422IntraAngleMappingTable[mode];
  }
  return mode;
}

// For tall blocks this subtracts 67, where IntraPrediction::getWideAngle subtracts 65. Example
// 16x4: d = 2, shift 10, so mode 5 becomes 70; for 4x16, mode 60 exceeds 56 and becomes -7. Ratios
// beyond 32:1 use the last shift.
int PU::getWideAngIntraMode(const TransformUnit& tu, const uint32_t dirMode, const ComponentID compID)
{
  if (dirMode < 2)
  {
    return int(dirMode);
  }
  const CompArea& block = tu.blocks[compID];
  const int       w     = int(block.width);
  const int       h     = int(block.height);
  const int       d     = std::abs(g_aucLog2[w] - g_aucLog2[h]);
  const int       shift = WIDE_ANGLE_SHIFT[std::min(d, 5)];
  const int       mode  = int(dirMode);
  if (w > h && mode < shift + 2)
  {
    return mode + 65;
  }
  if (h > w && mode > 66 - shift)
  {
    return mode - 67;
  }
  return mode;
}
