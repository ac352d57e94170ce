/*
 * Implements the coding, prediction and transform unit records. Coding units reset and copy their
 * coding data, and answer tool questions (chroma-from-luma prediction under a dual tree, the
 * allowed SBT sizes, the SBT transform split) from their tree position and the sequence
 * parameters. Prediction units reset from static start records and copy their intra and inter
 * parts separately. Transform units are pointed into the structure's coefficient planes by init()
 * and copied per component while unpacked. After setKeptCoeffs() or dropCoeffs() they are read
 * only through coeffView(), and copying or plane access then throws until init() runs again.
 */
#include "Unit.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>
#include <cstring>

// Source name passed to CHECK_AT and THROW_AT with each error raised in this file.
static const char* const UNIT_PATH = "../source/Lib/CommonLib/Unit";

// ---------------------------------------------------------------------------
// Coding unit
// ---------------------------------------------------------------------------

void CodingUnit::initData()
{
  // The area, cs, slice, idx, chType and the unit links are left as they are.
  // NUMBER_OF_PREDICTION_MODES marks the mode as not yet set.
  predMode         = NUMBER_OF_PREDICTION_MODES;
  depth            = 0;
  qtDepth          = 0;
  btDepth          = 0;
  mtDepth          = 0;
  chromaQpAdj      = 0;
  qp               = 0;
  splitSeries      = 0;
  treeType         = TREE_D;
  modeType         = MODE_TYPE_ALL;
  modeTypeSeries   = 0;
  skip             = false;
  mmvdSkip         = false;
  affine           = false;
  affineType       = 0;
  triangle         = false;
  transQuantBypass = false;
  bdpcmMode        = 0;
  ipcm             = false;
  imv              = 0;
  rootCbf          = true;
  sbtInfo          = 0;
  tileIdx          = 0;
  mtsFlag          = 0;
  lfnstIdx         = 0;
  gbiIdx           = 2;
  mipFlag          = false;
  sharedRegionPos  = Position(-1, -1);
  sharedRegionSize = Size(~0u, ~0u);
  smvdMode         = 0;
  ispMode          = 0;
  // Restores the palette's start values but keeps an allocated palette for the pooled record's
  // next use.
  m_palette.reset();
}

// Copies slice, but not cs, idx, chType, the area or the links.
CodingUnit& CodingUnit::operator=(const CodingUnit& other)
{
  slice            = other.slice;
  predMode         = other.predMode;
  depth            = other.depth;
  qtDepth          = other.qtDepth;
  btDepth          = other.btDepth;
  mtDepth          = other.mtDepth;
  chromaQpAdj      = other.chromaQpAdj;
  qp               = other.qp;
  splitSeries      = other.splitSeries;
  treeType         = other.treeType;
  modeType         = other.modeType;
  modeTypeSeries   = other.modeTypeSeries;
  skip             = other.skip;
  mmvdSkip         = other.mmvdSkip;
  affine           = other.affine;
  affineType       = other.affineType;
  triangle         = other.triangle;
  transQuantBypass = other.transQuantBypass;
  bdpcmMode        = other.bdpcmMode;
  ipcm             = other.ipcm;
  imv              = other.imv;
  rootCbf          = other.rootCbf;
  sbtInfo          = other.sbtInfo;
  tileIdx          = other.tileIdx;
  mtsFlag          = other.mtsFlag;
  lfnstIdx         = other.lfnstIdx;
  gbiIdx           = other.gbiIdx;
  mipFlag          = other.mipFlag;
  sharedRegionPos  = other.sharedRegionPos;
  sharedRegionSize = other.sharedRegionSize;
  smvdMode         = other.smvdMode;
  ispMode          = other.ispMode;
  // Allocates this unit's palette if the other holds one; otherwise resets it to the start values.
  m_palette        = other.m_palette;
  return *this;
}

// A unit is on a separate tree if its own tree is luma-only or chroma-only, or if the structure
// uses a dual intra tree.
bool CodingUnit::isSepTree() const { return treeType != TREE_D || CS::isDualITree(*cs); }

bool CodingUnit::checkCCLMAllowed() const
{
  // Without a dual intra tree, luma and chroma share their splits, so this check never restricts.
  if (!CS::isDualITree(*cs))
  {
    return true;
  }
  const int ctuSize = slice->getSPS()->m_ctuSize;
  if (ctuSize <= 32)
  {
    return true;
  }
  // Tree level of a 64x64 node.
  const unsigned  d        = ctuSize == 128 ? 1 : 0;
  // Splits of this chroma unit at the 64x64 node and at the level below it.
  const PartSplit s1       = CU::getSplitAtDepth(*this, d);
  const PartSplit s2       = CU::getSplitAtDepth(*this, d + 1);
  const bool      is420    = chromaFormat == CHROMA_420;
  const CompArea& cb       = Cb();
  const Size      cbSize   = cb.size();

  // Each CHECK_AT only tests 4:2:0 block sizes; any other format passes whenever the split pattern
  // is accepted.
  if (s1 == CU_QUAD_SPLIT || (s1 == CU_HORZ_SPLIT && s2 == CU_VERT_SPLIT))
  {
    CHECK_AT(is420 && (cbSize.width > 16 || cbSize.height > 16), "checkCCLMAllowed", UNIT_PATH, 398,
             "chroma cu size shall be <= 16x16 for YUV420 format");
  }
  else if (s1 == CU_DONT_SPLIT)
  {
    CHECK_AT(is420 && (cbSize.width != 32 || cbSize.height != 32), "checkCCLMAllowed", UNIT_PATH, 407,
             "chroma cu size shall be 32x32 for YUV420 format");
  }
  else if (s1 == CU_HORZ_SPLIT && s2 == CU_DONT_SPLIT)
  {
    CHECK_AT(is420 && (cbSize.width != 32 || cbSize.height != 16), "checkCCLMAllowed", UNIT_PATH, 416,
             "chroma cu size shall be 32x16 for YUV420 format");
  }
  else
  {
    // Any other chroma split pattern at this node (for example a vertical or ternary first split)
    // disallows the tool.
    return false;
  }

  // Chroma to luma coordinates: x is doubled unless the format is 4:4:4, and y is doubled only in
  // 4:2:0. For example, a 4:2:2 block at (16, 8) maps to luma (32, 8).
  const Position lumaPos(PosType(uint32_t(cb.x) << (chromaFormat == CHROMA_444 ? 0 : 1)),
                         PosType(uint32_t(cb.y) << (chromaFormat == CHROMA_420 ? 1 : 0)));
  const CodingUnit* lumaCU = cs->picture->cs->getCU(lumaPos, CHANNEL_TYPE_LUMA);
  // The luma tree of a CTU is parsed before its chroma tree, so only a
  // broken structure lacks the unit.
  CHECK(lumaCU == nullptr, "No luma coding unit at the chroma block's position");
  const CompArea& lumaBlk = lumaCU->Y();
  // A luma block covering at least 64x64 allows the tool, unless it is exactly 64x64 and uses ISP.
  if (lumaBlk.width >= 64 && lumaBlk.height >= 64)
  {
    return !(lumaBlk.width == 64 && lumaBlk.height == 64 && lumaCU->ispMode != 0);
  }
  // Otherwise, only a quad split of the luma at the 64x64 level allows the tool.
  const PartSplit s = CU::getSplitAtDepth(*lumaCU, d);
  CHECK_AT(s < CU_QUAD_SPLIT || s > CU_TRIV_SPLIT, "checkCCLMAllowed", UNIT_PATH, 431,
           "split mode shall be BT, TT or QT");
  return s == CU_QUAD_SPLIT;
}

uint8_t CodingUnit::checkAllowedSbt() const
{
  // firstPU must be set for inter units; it is read only after predMode is found to be MODE_INTER.
  if (!slice->getSPS()->sps_sbt_enabled_flag || predMode != MODE_INTER || firstPU->mhIntraFlag || triangle)
  {
    return 0;
  }
  const SizeType maxSbtSize = cs->sps->m_maxSbtSize;
  const SizeType w          = lwidth();
  const SizeType h          = lheight();
  if (w > maxSbtSize || h > maxSbtSize)
  {
    return 0;
  }
  // Bits 1 to 4 mark which split sizes the width and height permit, and bit 0 stays clear. For
  // example, 16x8 gives 2|4|8 = 14.
  uint8_t allowed = 0;
  allowed |= (w >= 8 ? 1 : 0) << 1;
  allowed |= (h >= 8 ? 1 : 0) << 2;
  allowed |= (w >= 16 ? 1 : 0) << 3;
  allowed |= (h >= 16 ? 1 : 0) << 4;
  return allowed;
}

PartSplit CodingUnit::getSbtTuSplit() const
{
  const int sbtIdx = CU::getSbtIdx(sbtInfo);
  const int sbtPos = CU::getSbtPos(sbtInfo);
  // For sbtIdx 1 to 4 and a position of 0 or 1, this maps to the eight SBT splits in enum order.
  // For example, sbtIdx 2 at position 1 gives 10+2+1 = 13, SBT_HOR_HALF_POS1_SPLIT.
  return PartSplit(SBT_VER_HALF_POS0_SPLIT + 2 * (sbtIdx - 1) + (sbtPos != 0 ? 1 : 0));
}

// ---------------------------------------------------------------------------
// Prediction unit
// ---------------------------------------------------------------------------

void PredictionUnit::initData()
{
  // Copied from prepared start values rather than built anew each time.
  static const IntraPredictionData intraStart;
  // Function-local statics, built once on the first call.
  static const InterPredictionData interStart;
  static_cast<IntraPredictionData&>(*this) = intraStart;
  static_cast<InterPredictionData&>(*this) = interStart;
  // cu, cs, idx, chType, the area and next are left as they are.
  sharedRegionPos                          = Position(-1, -1);
  sharedRegionSize                         = Size(~0u, ~0u);
}

// Replaces only the intra part; the inter part and the unit's other fields stay.
PredictionUnit& PredictionUnit::operator=(const IntraPredictionData& other)
{
  static_cast<IntraPredictionData&>(*this) = other;
  return *this;
}

PredictionUnit& PredictionUnit::operator=(const InterPredictionData& other)
{
  static_cast<InterPredictionData&>(*this) = other;
  return *this;
}

PredictionUnit& PredictionUnit::operator=(const PredictionUnit& other)
{
  // Both prediction parts and the shared region are copied; the area, cu, cs, idx and next are
  // not.
  static_cast<IntraPredictionData&>(*this) = other;
  static_cast<InterPredictionData&>(*this) = other;
  sharedRegionPos                          = other.sharedRegionPos;
  sharedRegionSize                         = other.sharedRegionSize;
  return *this;
}

// Only the direction, vectors and reference indices are taken; the other inter fields keep their
// values.
PredictionUnit& PredictionUnit::operator=(const MotionInfo& mi)
{
  interDir = mi.interDir;
  for (int i = 0; i < 2; i++)
  {
    mv[i]     = mi.mv[i];
    refIdx[i] = mi.refIdx[i];
  }
  return *this;
}

void PredictionUnit::xThrowMotionOutside()
{
  // Raises the error for a motion access outside the unit and never returns.
  THROW_AT("getMotionInfo", UNIT_PATH, 693, "Trying to access motion info outsied of PU");
}

// The structure's motion field over the unit's luma area.
AreaBuf<MotionInfo> PredictionUnit::getMotionBuf() { return cs->getMotionBuf(Y()); }

AreaBuf<const MotionInfo> PredictionUnit::getMotionBuf() const
{
  // The cast selects the structure's const overload, so a const unit gets a read-only buffer.
  return static_cast<const CodingStructure&>(*cs).getMotionBuf(Y());
}

// The members are narrowed before the body runs, but the check tests the source vector, so for
// example a component of 130 is still refused.
RefinementOffset::RefinementOffset(const Mv& mv) : hor(int8_t(mv.hor)), ver(int8_t(mv.ver))
{
  CHECK(mv.hor < INT8_MIN || mv.hor > INT8_MAX || mv.ver < INT8_MIN || mv.ver > INT8_MAX,
        "Refinement offset out of range");
}

// ---------------------------------------------------------------------------
// Transform unit
// ---------------------------------------------------------------------------

void TransformUnit::initData()
{
  // Only the per-block data and the flags are reset; the plane pointers and the packed state stay
  // until init() runs.
  for (int i = 0; i < MAX_NUM_TBLOCKS; i++)
  {
    cbf[i]          = 0;
    rdpcm[i]        = 3;
    compAlpha[i]    = 0;
    levelRows[i]    = 0;
    levelColumns[i] = 0;
  }
  chromaAdj  = 0;
  depth      = 0;
  mtsIdx     = 0;
  noResidual = false;
  jointCbCr  = 0;
}

void TransformUnit::init(TCoeff** coeffs_, TCoeff** coeffsDQ_, TCoeff** coeffsLfnst_, Pel** pcm, Pel** runLength_,
                         bool** runType_)
{
  // 1 component for 4:0:0, 3 otherwise; the slots of absent components keep whatever they held.
  const uint32_t numComp = getNumberValidComponents(cs->preCalc->chromaFormat);
  for (uint32_t i = 0; i < numComp; i++)
  {
    coeffs[i]      = coeffs_[i];
    coeffsDQ[i]    = coeffsDQ_[i];
    coeffsLfnst[i] = coeffsLfnst_[i];
    pcmBuf[i]      = pcm[i];
    runLength[i]   = runLength_[i];
    runType[i]     = runType_[i];
  }
  // The unit reads its 32-bit planes directly again until the next packing.
  m_coeffsPacked = false;
}

TCoeff** TransformUnit::xStage(CoeffStage stage)
{
  // Any stage other than levels or dequantised selects the LFNST planes.
  return stage == COEFF_LEVELS ? coeffs : stage == COEFF_DEQUANTISED ? coeffsDQ : coeffsLfnst;
}

TCoeff* const* TransformUnit::xStage(CoeffStage stage) const
{
  // Reuses the non-const selection; callers only read through the result.
  return const_cast<TransformUnit*>(this)->xStage(stage);
}

void TransformUnit::xPackedAccess() const
{
  // Reached from every 32-bit plane accessor and copy once the unit is packed.
  THROW("The coefficients of a decoded picture's unit are read through its coefficient view");
}

CoeffView TransformUnit::coeffView(ComponentID id, CoeffStage stage) const
{
  // Fetched before the plane pointer, so a component the unit does not hold fails first here.
  const CompArea& block = blocks[id];
  const TCoeff*   slice = xStage(stage)[id];
  if (!m_coeffsPacked)
  {
    // An unpacked plane is kept whole at 4 bytes per value; a plane never allocated gives a 0x0
    // view.
    return slice == nullptr ? CoeffView()
                            : CoeffView(slice, sizeof(TCoeff), block.width, block.height, block.width, block.height);
  }
  // Packed: the view keeps the block size but reads only the kept rectangle, and everything
  // outside it returns 0.
  const KeptSlice& kept = m_kept[stage][id];
  return CoeffView(slice, kept.bytes, block.width, block.height, kept.width, kept.height);
}

void TransformUnit::setKeptCoeffs(ComponentID id, CoeffStage stage, const void* data, uint8_t bytes,
                                  SizeType keptWidth, SizeType keptHeight)
{
  const CompArea& block = blocks[id];
  // The kept size must fit both the block and the 8-bit KeptSlice fields. For example, 8x4 of a
  // 16x16 block at 2 bytes passes, while a kept width of 300 is refused.
  CHECK(keptWidth > block.width || keptHeight > block.height || keptWidth > UINT8_MAX || keptHeight > UINT8_MAX
            || (bytes != 1 && bytes != 2 && bytes != sizeof(TCoeff))
            || reinterpret_cast<uintptr_t>(data) % alignof(TCoeff) != 0,
        "Kept coefficients do not fit the unit");
  // Held through the slice pointer; coeffView reads it back as what it is.
  xStage(stage)[id] = static_cast<TCoeff*>(const_cast<void*>(data));
  // Once this is set, every getCoeffs-style access and every copy throws until init() is called.
  m_kept[stage][id] = KeptSlice{ uint8_t(keptWidth), uint8_t(keptHeight), bytes };
  m_coeffsPacked    = true;
}

void TransformUnit::dropCoeffs()
{
  // Fixed counts: a few wide stores. Slots of components the unit does not
  // hold are never read.
  std::fill_n(coeffs, MAX_NUM_TBLOCKS, nullptr);
  // With every slice null and every kept rectangle 0x0, coeffView reads 0 at each position and
  // never touches data.
  std::fill_n(coeffsDQ, MAX_NUM_TBLOCKS, nullptr);
  std::fill_n(coeffsLfnst, MAX_NUM_TBLOCKS, nullptr);
  for (KeptSlice (&kept)[MAX_NUM_TBLOCKS]: m_kept)
  {
    std::fill_n(kept, MAX_NUM_TBLOCKS, KeptSlice{ 0, 0, 1 });
  }
  m_coeffsPacked = true;
}

namespace
{
template<typename T>
void copyPlane(T* dst, const T* src, uint64_t count)
{
  // A missing plane on either side, or the same plane on both, copies nothing.
  if (dst != nullptr && src != nullptr && dst != src)
  {
    std::copy_n(src, count, dst);
  }
}
}   // namespace

void TransformUnit::xCopyComponent(const TransformUnit& other, ComponentID id, const char* func, int line)
{
  // Both units must cover the same number of samples for this component, since the planes are
  // copied as flat arrays of this count.
  const uint64_t area = blocks[id].area();
  CHECK_AT(area != other.blocks[id].area(), func, UNIT_PATH, line, "Transformation units cover different areas");
  // Packed slices are no longer block-sized planes, so they cannot be copied this way.
  if (m_coeffsPacked || other.m_coeffsPacked)
  {
    xPackedAccess();
  }
  copyPlane(coeffs[id], other.coeffs[id], area);
  copyPlane(pcmBuf[id], other.pcmBuf[id], area);
  copyPlane(coeffsDQ[id], other.coeffsDQ[id], area);
  copyPlane(coeffsLfnst[id], other.coeffsLfnst[id], area);
  copyPlane(runType[id], other.runType[id], area);
  copyPlane(runLength[id], other.runLength[id], area);
  // Per-component state is copied even where a plane was skipped.
  cbf[id]          = other.cbf[id];
  rdpcm[id]        = other.rdpcm[id];
  compAlpha[id]    = other.compAlpha[id];
  levelRows[id]    = other.levelRows[id];
  levelColumns[id] = other.levelColumns[id];
}

TransformUnit& TransformUnit::operator=(const TransformUnit& other)
{
  // Compares the chroma formats of the two unit areas.
  CHECK_AT(chromaFormat != other.chromaFormat, "operator=", UNIT_PATH, 794, "Incompatible formats");
  const uint32_t numComp = getNumberValidComponents(cs->preCalc->chromaFormat);
  for (uint32_t i = 0; i < numComp; i++)
  {
    xCopyComponent(other, ComponentID(i), "operator=", 799);
  }
  // chromaAdj, cu, cs, idx and the links are not copied.
  depth      = other.depth;
  mtsIdx     = other.mtsIdx;
  noResidual = other.noResidual;
  jointCbCr  = other.jointCbCr;
  return *this;
}

void TransformUnit::copyComponentFrom(const TransformUnit& other, const ComponentID compID)
{
  CHECK_AT(chromaFormat != other.chromaFormat, "copyComponentFrom", UNIT_PATH, 827, "Incompatible formats");
  xCopyComponent(other, compID, "copyComponentFrom", 829);
  depth      = other.depth;
  noResidual = other.noResidual;
  // The luma block takes the MTS index; a chroma block takes the joint Cb-Cr mode.
  if (isLuma(compID))
  {
    mtsIdx = other.mtsIdx;
  }
  else
  {
    jointCbCr = other.jointCbCr;
  }
}

void TransformUnit::checkTuNoResidual(unsigned idx)
{
  // Without SBT, noResidual is left unchanged.
  if (CU::getSbtIdx(cu->sbtInfo) == 0)
  {
    return;
  }
  const uint8_t sbtPos = CU::getSbtPos(cu->sbtInfo);
  // The unit at the other position from the coded one (idx 1 when sbtPos is 0, idx 0 when it is 1)
  // has no residual. The flag is only ever set here, never cleared.
  if ((idx == 1 && sbtPos == 0) || (idx == 0 && sbtPos == 1))
  {
    noResidual = true;
  }
}

int TransformUnit::getTbAreaAfterCoefZeroOut(ComponentID compID) const
{
  const CompArea& block = blocks[compID];
  int             w     = int(block.width);
  int             h     = int(block.height);
  // The 16-sample zero-out applies with an explicit MTS index above 1, or with SBT and MTS enabled
  // on a block of at most 32x32.
  const bool zeroOut16 = mtsIdx > 1 || (cs->sps->sps_mts_enabled_flag && cu->sbtInfo != 0 && w <= 32 && h <= 32);
  if (zeroOut16 && isLuma(compID) && !cu->transQuantBypass)
  {
    // Only a side of exactly 32 shrinks to 16. For example, a 32x8 luma block with mtsIdx 2 gives
    // 16x8 = 128.
    w = w == 32 ? 16 : w;
    h = h == 32 ? 16 : h;
  }
  // Every side is capped at 32, so a 64x64 block gives 1024.
  return std::min(w, 32) * std::min(h, 32);
}
