/*
 * Parses a palette unit's syntax, in order: predictor reuse flags, new entries, the escape flag,
 * the index count with all indices, the last run type and rotation flag, QP syntax, the run-coded
 * index map and the escape values. cu_palette_info drives these steps and writes the palette into
 * the unit's palette data and transform unit buffers. Reader state links the steps. m_pltIndices
 * holds indices read up front that xPaletteIndexMap consumes. m_pltScan is set by xPaletteIndexMap
 * and reused by xAdjustPLTIndex and xPaletteEscapeValues, so escape values must follow the map.
 * cu_run_val rewrites entry 0 of m_paletteRunLeftLut per index run.
 */
#include "CABACReader.h"

#include "CommonLib/ParameterSets.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

#include <algorithm>
#include <cstdint>

namespace
{
typedef ContextSetCfg Cfg;

// [bin] context increments of the run-length prefix of copy-above runs; the
// table of index runs is the reader's own copy, its entry 0 changes per run.
const uint8_t g_paletteRunTopLut[5] = { 0, 1, 1, 2, 2 };

const uint32_t PLT_RUN_CTX_LIMIT = 4;   // prefix bins beyond this one are bypass coded
// Order of the Exp-Golomb code for each escape value.
const uint32_t PLT_ESCAPE_EG_K   = 3;
}   // namespace

// ---------------------------------------------------------------------------
// Palette coding unit
// ---------------------------------------------------------------------------

void CABACReader::cu_palette_info(CodingUnit& cu, ComponentID compBegin, uint32_t numComp, CUCtx& cuCtx)
{
  CodingStructure& cs  = *cu.cs;
  const SPS&       sps = *cs.sps;
  const uint32_t   cb  = compBegin;
  CHECK(cu.firstTU == nullptr || cb + numComp > cu.firstTU->blocks.size(),
        "Palette components beyond the unit's blocks");
  const PLTBuf& predictor = cs.palettePredictor;
  CHECK(predictor.curPLTSize[cb] > uint32_t(MAXPLTPREDSIZE), "Palette predictor size exceeds " << MAXPLTPREDSIZE);

  PaletteData& plt = cu.paletteData();
  // The reuse flags are cleared so that none from an earlier unit survive.
  plt.lastPaletteSize[cb] = predictor.curPLTSize[cb];
  plt.paletteReuseFlags[cb].reset();
  uint32_t numPredicted = 0;
  // Reused predictor entries are packed at the front in predictor order: flags at 0, 3 and 4 fill
  // palette[0..2].
  if (plt.lastPaletteSize[cb] != 0)
  {
    xDecodePLTPredIndicator(cu, MAXPLTSIZE, compBegin);
    for (uint32_t idx = 0; idx < plt.lastPaletteSize[cb]; idx++)
    {
      if (plt.paletteReuseFlags[cb][idx])
      {
        for (uint32_t comp = cb; comp < cb + numComp; comp++)
        {
          plt.palette[comp][numPredicted] = predictor.curPLT[comp][idx];
        }
        numPredicted++;
      }
    }
  }
  plt.reusedPaletteSize[cb] = numPredicted;

  // A full palette codes no count of new entries. Each new entry takes bitDepth bypass bits, and
  // all entries of one component come before those of the next.
  const uint32_t numSignalled = numPredicted < uint32_t(MAXPLTSIZE) ? exp_golomb_eqprob(0) : 0;
  // A larger palette would write past the CU's entries.
  CHECK(numSignalled > uint32_t(MAXPLTSIZE) - numPredicted,
        "Palette of " << uint64_t(numPredicted) + numSignalled << " entries exceeds " << MAXPLTSIZE);
  plt.paletteSize[cb] = numPredicted + numSignalled;
  for (uint32_t comp = cb; comp < cb + numComp; comp++)
  {
    const unsigned bitDepth = unsigned(sps.bit_depth[toChannelType(ComponentID(comp))]);
    for (uint32_t i = numPredicted; i < plt.paletteSize[cb]; i++)
    {
      plt.palette[comp][i] = Pel(m_binDecoder.decodeBinsEP(bitDepth));
    }
  }

  // An empty palette infers escape. maxIdx counts escape as an extra index: 3 entries with escape
  // give indices 0 to 3, so maxIdx is 4.
  plt.paletteEscape[cb] = plt.paletteSize[cb] == 0 || m_binDecoder.decodeBinEP() != 0;
  const uint32_t maxIdx = plt.paletteSize[cb] + (plt.paletteEscape[cb] ? 1 : 0);

  const CompArea& block      = cu.firstTU->block(compBegin);
  const uint32_t  numSamples = block.area();
  CHECK(numSamples > PLT_MAX_INDICES, "Palette block of " << block.width << "x" << block.height << " too large");

  uint32_t numIndices  = 0;
  bool     lastRunType = false;
  plt.paletteTransposed[cb] = false;
  // With fewer than two possible indices nothing is coded: every sample takes index 0 in one run.
  if (maxIdx >= 2)
  {
    // The code's first argument grows by one per eight indices; for example, maxIdx 10 gives 4.
    const uint64_t count = 1 + uint64_t(m_binDecoder.decodeRemAbsEP((maxIdx >> 3) + 3, false, 2));
    // Every index starts a run, so no block holds more indices than samples.
    CHECK(count > numSamples, "Palette index count " << count << " exceeds the block's " << numSamples << " samples");
    numIndices = uint32_t(count);
    for (uint32_t i = 0; i < numIndices; i++)
    {
      uint32_t symbol = 0;
      // Later indices are coded among maxIdx - 1 values because xAdjustPLTIndex excludes the
      // reference index that they cannot repeat.
      xReadTruncBinCode(symbol, i == 0 ? maxIdx : maxIdx - 1);
      m_pltIndices[i] = uint8_t(symbol);
    }
    // The last run type is read after the indices and before the rotation flag, matching the
    // bitstream order.
    lastRunType = m_binDecoder.decodeBin(Cfg::RunTypeFlag(0)) != 0;
    parseScanRotationModeFlag(cu, compBegin);
  }

  // QP syntax is read only when escapes exist and precedes the map. Escape values follow it
  // because they are read only where the map holds the escape index.
  if (plt.paletteEscape[cb])
  {
    xPaletteQpSyntax(cu, cuCtx);
  }
  xPaletteIndexMap(cu, compBegin, maxIdx, numIndices, lastRunType);
  if (plt.paletteEscape[cb])
  {
    xPaletteEscapeValues(cu, compBegin, numComp);
  }
}

void CABACReader::xPaletteQpSyntax(CodingUnit& cu, CUCtx& cuCtx)
{
  const CodingStructure& cs         = *cu.cs;
  const ChannelType      firstTuCh  = cu.firstTU->chType;
  // cuCtx flags keep the delta QP and chroma offset to one read each per unit. In separate trees
  // luma units read the delta QP and chroma units read the chroma offset.
  if (cs.pps->cu_qp_delta_enabled_flag && !cuCtx.m_dqpCoded && (!cu.isSepTree() || firstTuCh == CHANNEL_TYPE_LUMA))
  {
    cu_qp_delta(cu, cuCtx.m_qp, cu.qp);
    cuCtx.m_qp       = cu.qp;
    cuCtx.m_dqpCoded = true;
  }
  if (cs.slice->getUseChromaQpAdj() && !cuCtx.m_chromaQpAdjCoded
      && (!cu.isSepTree() || firstTuCh == CHANNEL_TYPE_CHROMA))
  {
    cu_chroma_qp_offset(cu);
    cuCtx.m_chromaQpAdjCoded = true;
  }
}

void CABACReader::xPaletteIndexMap(CodingUnit& cu, ComponentID compBegin, uint32_t maxIdx, uint32_t numIndices,
                                   bool lastRunType)
{
  TransformUnit&  tu         = *cu.firstTU;
  const CompArea& block      = tu.block(compBegin);
  const uint32_t  numSamples = block.area();
  const bool      rotated    = cu.paletteData().paletteTransposed[compBegin];
  PelBuf          indexMap   = tu.getcurPLTIdx(compBegin);
  AreaBuf<bool>   runTypes   = tu.getrunType(compBegin);
  PelBuf          runLengths = tu.getrunLength(compBegin);
  // Traverse scan, horizontal or vertical when rotated; it stays in m_pltScan for later steps.
  m_pltScan = g_scanOrder[SCAN_UNGROUPED][rotated ? SCAN_TRAV_VER : SCAN_TRAV_HOR]
                         [gp_sizeIdxInfo->idxFrom(block.width)][gp_sizeIdxInfo->idxFrom(block.height)];

  // Signed: a damaged stream may force index runs beyond its index count.
  int64_t  indicesLeft = numIndices;
  uint32_t nextIndex   = 0;
  uint32_t strPos      = 0;
  while (strPos < numSamples)
  {
    const ScanElement& pos = m_pltScan[strPos];
    PLTRunMode         runType;
    // An index run is inferred with a single possible index, in the first row (first column when
    // rotated) where nothing lies above, or after a copy run. A copy run is inferred once the
    // indices are exhausted.
    if (maxIdx < 2 || (rotated ? pos.x == 0 : pos.y == 0)
        || (strPos > 0 && runTypes.at(m_pltScan[strPos - 1].x, m_pltScan[strPos - 1].y) == bool(PLT_RUN_COPY)))
    {
      runType = PLT_RUN_INDEX;
    }
    else if (indicesLeft != 0)
    {
      // The last sample reads no flag and starts an index run.
      runType = strPos < numSamples - 1 && m_binDecoder.decodeBin(Cfg::RunTypeFlag(0)) ? PLT_RUN_COPY : PLT_RUN_INDEX;
    }
    else
    {
      runType = PLT_RUN_COPY;
    }

    uint32_t curLevel = 0;
    if (runType == PLT_RUN_INDEX)
    {
      // Once the indices read up front are used up, index 0 is taken.
      curLevel = nextIndex < numIndices ? m_pltIndices[nextIndex++] : 0;
      xAdjustPLTIndex(cu, Pel(curLevel), strPos, indexMap, runTypes, int(maxIdx), compBegin);
    }

    // The run defaults to the rest of the block. It is left uncoded for the final run, which has
    // the last run type and no indices left.
    uint64_t run = numSamples - strPos;
    if (maxIdx >= 2)
    {
      const int64_t left = indicesLeft - (runType == PLT_RUN_INDEX ? 1 : 0);
      if (!(bool(runType) == lastRunType && left == 0))
      {
        // Modulo 2^32, as the code length is an unsigned value.
        const uint32_t maxRun = uint32_t(int64_t(numSamples) - strPos - 1 - left - (lastRunType ? 1 : 0));
        run                   = 1 + uint64_t(cu_run_val(runType, curLevel, maxRun));
      }
      indicesLeft = left;
    }
    CHECK(run > numSamples - strPos, "Palette run of " << run << " passes the block's end");

    // For an index run this reads the value xAdjustPLTIndex just wrote.
    const Pel firstIndex = indexMap.at(pos.x, pos.y);
    for (uint32_t i = strPos; i < strPos + uint32_t(run); i++)
    {
      const ScanElement& p = m_pltScan[i];
      runTypes.at(p.x, p.y)   = bool(runType);
      runLengths.at(p.x, p.y) = Pel(run);
      if (runType == PLT_RUN_COPY)
      {
        // Copy runs never start in the first row (column when rotated) and the scan only moves away from it.
        indexMap.at(p.x, p.y) = rotated ? indexMap.at(p.x - 1, p.y) : indexMap.at(p.x, p.y - 1);
      }
      else
      {
        indexMap.at(p.x, p.y) = firstIndex;
      }
    }
    strPos += uint32_t(run);
  }
}

// Escape values are read per component over the same scan. Chroma coded together with luma is read
// only at positions aligned to its subsampling (even x and y for 4:2:0) and stored at the halved
// position. Values must fit bitDepth + 1 bits; for 10-bit samples that means below 2048.
void CABACReader::xPaletteEscapeValues(CodingUnit& cu, ComponentID compBegin, uint32_t numComp)
{
  TransformUnit&  tu         = *cu.firstTU;
  const CompArea& block      = tu.block(compBegin);
  const uint32_t  numSamples = block.area();
  const Pel       escapeIdx  = Pel(cu.paletteData().paletteSize[compBegin]);
  CPelBuf         indexMap   = tu.getcurPLTIdx(compBegin);
  for (uint32_t comp = compBegin; comp < compBegin + numComp; comp++)
  {
    const ComponentID compID   = ComponentID(comp);
    const bool        subsampled = compBegin == COMPONENT_Y && compID != COMPONENT_Y;
    const unsigned    sx       = subsampled ? getComponentScaleX(compID, cu.chromaFormat) : 0;
    const unsigned    sy       = subsampled ? getComponentScaleY(compID, cu.chromaFormat) : 0;
    const unsigned    bitDepth = unsigned(cu.cs->sps->bit_depth[toChannelType(compID)]);
    CoeffBuf          escapes  = tu.getescapeValue(compID);
    for (uint32_t strPos = 0; strPos < numSamples; strPos++)
    {
      const ScanElement& pos = m_pltScan[strPos];
      if (indexMap.at(pos.x, pos.y) != escapeIdx || (pos.x & ((1u << sx) - 1)) != 0
          || (pos.y & ((1u << sy) - 1)) != 0)
      {
        continue;
      }
      const uint32_t value = exp_golomb_eqprob(PLT_ESCAPE_EG_K);
      CHECK(value >= (1u << (bitDepth + 1)),
            "Palette escape value " << value << " out of range for bit depth " << bitDepth);
      escapes.at(pos.x >> sx, pos.y >> sy) = TCoeff(value);
    }
  }
}

void CABACReader::xDecodePLTPredIndicator(CodingUnit& cu, uint32_t maxPltSize, ComponentID compBegin)
{
  const uint32_t predSize  = cu.paletteData().lastPaletteSize[compBegin];
  // Exp-Golomb symbols: 1 ends the list, 0 reuses the next entry, and k > 1 skips k - 1 entries
  // and reuses the one after. For example, 0, 3, 1 reuses entries 0 and 3; a leading 1 reuses
  // nothing.
  uint32_t       symbol    = exp_golomb_eqprob(0);
  uint32_t       numReused = 0;
  if (symbol == 1)
  {
    return;
  }
  for (uint32_t idx = 0; idx < predSize && numReused < maxPltSize; idx++)
  {
    if (idx != 0 || numReused != 0)
    {
      symbol = exp_golomb_eqprob(0);
    }
    if (symbol == 1)
    {
      break;
    }
    if (symbol != 0)
    {
      // A skip past the flags' end would write outside the CU's reuse flags.
      CHECK(uint64_t(idx) + symbol - 1 >= uint64_t(MAXPLTPREDSIZE),
            "Palette predictor entry " << uint64_t(idx) + symbol - 1 << " beyond " << MAXPLTPREDSIZE - 1);
      idx += symbol - 1;
    }
    cu.paletteData().paletteReuseFlags[compBegin][idx] = true;
    numReused++;
  }
}

// The coded index excludes the reference index: the previous sample's index after an index run, or
// the sample above (left when rotated) after a copy run. Values at or above the reference move up
// one: with reference 2, coded 2 becomes 3 and coded 1 stays 1. A reference equal to the palette
// size (escape) sets the threshold to maxSymbol - 1.
void CABACReader::xAdjustPLTIndex(CodingUnit& cu, Pel curLevel, uint32_t strPos, PelBuf& paletteIdx,
                                  AreaBuf<bool>& paletteRunType, int maxSymbol, ComponentID compBegin)
{
  const ScanElement& pos = m_pltScan[strPos];
  // The first sample has no reference, so its index is stored unchanged.
  if (strPos == 0)
  {
    paletteIdx.at(pos.x, pos.y) = curLevel;
    return;
  }
  const ScanElement& prev = m_pltScan[strPos - 1];
  int                ref;
  if (paletteRunType.at(prev.x, prev.y) == bool(PLT_RUN_INDEX))
  {
    ref = paletteIdx.at(prev.x, prev.y);
  }
  else if (cu.paletteData().paletteTransposed[compBegin])
  {
    CHECK(pos.x == 0, "prevposx > 0");
    ref = paletteIdx.at(pos.x - 1, pos.y);
  }
  else
  {
    CHECK(pos.y == 0, "prevposy > 0");
    ref = paletteIdx.at(pos.x, pos.y - 1);
  }
  const int threshold         = ref == int(cu.paletteData().paletteSize[compBegin]) ? maxSymbol - 1 : ref;
  paletteIdx.at(pos.x, pos.y) = Pel(curLevel >= threshold ? curLevel + 1 : curLevel);
}

uint32_t CABACReader::cu_run_val(PLTRunMode runtype, uint32_t pltIdx, uint32_t maxRun)
{
  if (runtype == PLT_RUN_INDEX)
  {
    // The first prefix bin of an index run takes its context from the index: 0 maps to 0, 1 and 2
    // map to 1, larger indices map to 2.
    m_paletteRunLeftLut[0] = uint8_t(pltIdx == 0 ? 0 : (pltIdx <= 2 ? 1 : 2));
  }
  return xReadTruncMsbP1RefinementBits(runtype, maxRun, PLT_RUN_CTX_LIMIT);
}

// The prefix is the truncated unary length of the value's MSB plus one, followed by a refinement.
// With maxVal 10, msbBits is 3: prefix 0 or 1 is the value itself, prefix 3 gives 4 plus two
// bypass bits (4 to 7), and prefix 4 gives 8 plus a truncated binary code over 3 values (8 to 10).
uint32_t CABACReader::xReadTruncMsbP1RefinementBits(PLTRunMode runtype, uint32_t maxVal, uint32_t ctxT)
{
  if (maxVal == 0)
  {
    return 0;
  }
  const uint32_t msbBits = floorLog2(maxVal);
  const uint32_t msbP1   = xReadTruncUnarySymbol(runtype, msbBits + 1, ctxT);
  if (msbP1 <= 1)
  {
    return msbP1;
  }
  if (msbP1 <= msbBits)
  {
    return (1u << (msbP1 - 1)) + m_binDecoder.decodeBinsEP(msbP1 - 1);
  }
  uint32_t symbol = 0;
  xReadTruncBinCode(symbol, maxVal - (1u << msbBits) + 1);
  return (1u << msbBits) + symbol;
}

uint32_t CABACReader::xReadTruncUnarySymbol(PLTRunMode runtype, uint32_t maxVal, uint32_t ctxT)
{
  uint32_t count = 0;
  while (count < maxVal)
  {
    unsigned bin;
    // Bins 0 through ctxT, five with PLT_RUN_CTX_LIMIT, use contexts; the rest are bypass.
    if (count <= ctxT)
    {
      bin = runtype == PLT_RUN_INDEX ? m_binDecoder.decodeBin(Cfg::IdxRunModel(m_paletteRunLeftLut[count]))
                                     : m_binDecoder.decodeBin(Cfg::CopyRunModel(g_paletteRunTopLut[count]));
    }
    else
    {
      bin = m_binDecoder.decodeBinEP();
    }
    if (bin == 0)
    {
      break;
    }
    count++;
  }
  return count;
}

void CABACReader::parseScanRotationModeFlag(CodingUnit& cu, ComponentID compBegin)
{
  cu.paletteData().paletteTransposed[compBegin] = m_binDecoder.decodeBin(Cfg::RotationFlag(0)) != 0;
}
