/*
 * Decodes the CTUs of one slice. The slice data is first cut into substreams by the header's entry
 * points. CTUs are then visited in brick-scan order from the slice address, each mapped to its
 * raster position, with CABAC contexts, QP predictors and candidate lists reset at brick starts
 * and row starts. Each CTU is parsed by the CABAC reader and then reconstructed by the CU decoder,
 * whose pointers init must have bound before decompressSlice runs. With wavefronts, the context
 * state after the first CTU of a row is kept in m_wppContexts and taken over at the next row's
 * start; the loop stops at the CTU the syntax marks as the slice's last, or at the stop address.
 */
#include "DecSlice.h"

#include "DecCu.h"

#include "CommonLib/MergeTools.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

#include <climits>
#include <memory>
#include <vector>

namespace
{
// The slice's substreams: the entry points size all but the last, which
// takes what remains.
std::vector<std::unique_ptr<InputBitstream>> extractSubstreams(const Slice& slice, InputBitstream& bitstream)
{
  // Substreams come back in coding order, so index 0 is the slice's first brick or row; with no
  // entry points the single substream is the whole slice data.
  std::vector<std::unique_ptr<InputBitstream>> substreams;
  const uint32_t numEntries = slice.getNumberOfSubstreamSizes();
  for (uint32_t j = 0; j < numEntries; j++)
  {
    // Sizes are in bytes and the product is taken in 64 bits, so a size near the 32-bit limit
    // cannot wrap; e.g. 1000 bytes give 8000 bits.
    const uint64_t bits = 8 * uint64_t(slice.getSubstreamSize(j));
    // Checked before each extraction, because the bits left shrink as earlier substreams are taken
    // out.
    CHECK(bits > bitstream.getNumBitsLeft(), "Substream " << j << " of " << slice.getSubstreamSize(j)
                                                           << " bytes exceeds the slice data");
    substreams.emplace_back(bitstream.extractSubstream(uint32_t(bits)));
  }
  // N entry sizes give N + 1 substreams; decompressSlice fails with a CHECK if its CTUs end more
  // substreams than that.
  substreams.emplace_back(bitstream.extractSubstream(bitstream.getNumBitsLeft()));
  return substreams;
}

// The per-CTU in-loop filter arrays of a picture start empty with its first slice.
void resetAlfCtuArrays(Picture& pic, uint32_t numCtus)
{
  // Zeroed for every CTU of the picture, not only the slice's; decompressSlice calls this only for
  // the slice at address 0.
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    pic.alfCtuOnFlags[c].assign(numCtus, 0);
    pic.alfCtuChromaAlt[c].assign(numCtus, 0);
  }
  pic.alfCtuFilterSet.assign(numCtus, 0);
}

// Units read the motion of the slice's references anywhere: every CTU of
// theirs must be cleared or decoded, even of the picture being decoded,
// should a damaged stream make it its own reference.
void completeReferenceMotion(const Slice& slice)
{
  // Both lists are walked up to their active counts; entries that are null or have no coding
  // structure are passed over.
  for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
  {
    for (int i = 0; i < slice.getNumRefIdx(l); i++)
    {
      const Picture* ref = slice.getRefPic(l, i);
      if (ref != nullptr && ref->cs != nullptr)
      {
        ref->cs->completeMotionField();
      }
    }
  }
  // The collocated picture is looked up even in a list without entries.
  const Picture* col = slice.getEnableTMVPFlag() ? getColocatedPicture(slice) : nullptr;
  // Null when TMVP is off for the slice or no collocated picture is found.
  if (col != nullptr)
  {
    col->cs->completeMotionField();
  }
}
}   // namespace

// Stores the three pointers without taking ownership; decompressSlice dereferences them, so init
// must come first.
void DecSlice::init(TBinDecoder<BinProbModel_Std>* binDecoder, CABACReader* cabacReader, DecCu* cuDecoder)
{
  m_pBinDecoder  = binDecoder;
  m_pCabacReader = cabacReader;
  m_pCuDecoder   = cuDecoder;
}

void DecSlice::decompressSlice(Slice* slice, InputBitstream* bitstream, int debugCtuAddr)
{
  slice->startProcessingTimer();
  Picture&             pic      = *slice->getPic();
  CodingStructure&     cs       = *pic.cs;
  const PreCalcValues& pcv      = *cs.preCalc;
  const BrickMap&      brickMap = *pic.brickMap;
  const uint32_t       numCtus  = pcv.sizeInCtus;
  const bool           wavefronts = slice->getPPS()->entropy_coding_sync_enabled_flag;

  // From here until the next slice is bound, every CU-level reader of cs sees this slice's
  // parameters.
  cs.slice       = slice;
  cs.chromaQpAdj = 0;
  // Done before the first CTU, because any unit of the slice may read reference motion at any
  // position.
  completeReferenceMotion(*slice);
  // resize keeps the SAO parameters already written by earlier slices of the same picture and only
  // fits the vector to the CTU count.
  pic.saoParams[0].resize(numCtus);
  cs.resetPrevPLT(cs.palettePredictor);
  // Address 0 marks the picture's first slice, so the ALF arrays are cleared once per picture and
  // later slices keep the flags of earlier ones.
  if (slice->getSliceAddress() == 0)
  {
    resetAlfCtuArrays(pic, numCtus);
  }

  std::vector<std::unique_ptr<InputBitstream>> substreams = extractSubstreams(*slice, *bitstream);
  size_t substream = 0;
  // The reader starts on substream 0 with contexts initialised from the slice, so the first CTU
  // needs no reset of its own inside the loop.
  m_pCabacReader->initBitstream(substreams[0].get());
  m_pCabacReader->initCtxModels(*slice);

  // INT_MAX is the value of a QP that no slice header has set.
  CHECK(slice->getSliceQp() == INT_MAX, "Invalid previous QP");
  // The luma and chroma QP predictors both start at the slice QP and return to it at every brick
  // start and wavefront row start.
  int prevQP[MAX_NUM_CHANNEL_TYPE] = { slice->getSliceQp(), slice->getSliceQp() };

  // A rectangular slice covers the rows and columns between its first and last CTU.
  uint32_t firstCol = 0, firstRow = 0, lastCol = pcv.widthInCtus - 1, lastRow = pcv.heightInCtus - 1;
  // The slice's first and last CTU go through the brick-scan-to-raster map; e.g. with 10 CTUs per
  // row, raster address 23 gives column 3, row 2. Non-rectangular slices keep the whole picture as
  // bounds.
  if (slice->getPPS()->rect_slice_flag)
  {
    const uint32_t firstRs = brickMap.getCtuBsToRsAddrMap(slice->getSliceAddress());
    const uint32_t lastRs  = brickMap.getCtuBsToRsAddrMap(slice->getSliceCurEndCtuTsAddr() - 1);
    firstCol = firstRs % pcv.widthInCtus;
    firstRow = firstRs / pcv.widthInCtus;
    lastCol  = lastRs % pcv.widthInCtus;
    lastRow  = lastRs / pcv.widthInCtus;
  }

  bool sliceEnded = false;
  // The loop ends either after the picture's last CTU in brick-scan order or as soon as sliceEnded
  // is set.
  for (uint32_t bsAddr = slice->getSliceAddress(); bsAddr < numCtus && !sliceEnded; bsAddr++)
  {
    const uint32_t rsAddr     = brickMap.getCtuBsToRsAddrMap(bsAddr);
    const uint32_t brickIdx   = brickMap.getBrickIdxRsMap(rsAddr);
    const Brick&   brick      = brickMap.bricks[brickIdx];
    const uint32_t x          = rsAddr % pcv.widthInCtus;
    const uint32_t y          = rsAddr / pcv.widthInCtus;
    const bool     firstInSlice = bsAddr == slice->getSliceAddress();
    // CTUs outside the rectangle consume no slice data and move no substream.
    if (x < firstCol || x > lastCol || y < firstRow || y > lastRow)
    {
      continue;
    }
    const Position ctuPos(int(x * pcv.ctuWidth), int(y * pcv.ctuHeight));
    const UnitArea ctuArea(pcv.chromaFormat, Area(ctuPos, Size(pcv.ctuWidth, pcv.ctuHeight)));
    // Rebound for each CTU, but the substream index changes only at a substream end, so
    // consecutive CTUs of one substream share it.
    m_pCabacReader->initBitstream(substreams[substream].get());

    // True for the first CTU of each CTU row inside the brick.
    const bool rowStart = x == brick.firstColumn;
    if (rsAddr == brick.firstCtuAddr)
    {
      // The slice's own first CTU keeps the contexts set up before the loop.
      if (!firstInSlice)
      {
        m_pCabacReader->initCtxModels(*slice);
        cs.resetPrevPLT(cs.palettePredictor);
      }
      prevQP[0] = prevQP[1] = slice->getSliceQp();
    }
    else if (rowStart && wavefronts)
    {
      // At a wavefront row start the contexts are first reset, as at a brick start.
      if (!firstInSlice)
      {
        m_pCabacReader->initCtxModels(*slice);
        cs.resetPrevPLT(cs.palettePredictor);
      }
      // If cs finds a unit just above the row start within this slice and brick, the contexts
      // become those saved after the first CTU of the row above; otherwise the reset state stays.
      const Position above(ctuPos.x, ctuPos.y - 1);
      if (cs.getCURestricted(above, ctuPos, slice->getSliceIndex(), brickIdx, CHANNEL_TYPE_LUMA))
      {
        m_pBinDecoder->getCtx() = m_wppContexts;
      }
      prevQP[0] = prevQP[1] = slice->getSliceQp();
    }
    // resetGbiCodingOrder runs once per B slice, at its first CTU.
    if (firstInSlice && slice->getSliceType() == B_SLICE)
    {
      resetGbiCodingOrder(true, cs);
    }
    if (rowStart && (slice->getSliceType() != I_SLICE || slice->getSPS()->sps_ibc_enabled_flag))
    {
      cs.hmvpCands.clear();
      cs.hmvpIbcCands.clear();
      cs.resetIbcBuffer = true;
    }
    if (slice->getSliceType() != I_SLICE)
    {
      pic.mctsInfo.init(&cs, int(getCtuAddr(ctuPos, pcv)));
    }
    // The stop CTU itself is not decoded; sliceEnded is set so the check after the loop passes.
    if (int(rsAddr) == debugCtuAddr)
    {
      sliceEnded = true;
      break;
    }

    // The coefficient planes hold one CTU's units: those decoded before (or
    // left by a failed CTU) are packed first.
    cs.prefetchUnitMaps(ctuArea);
    // Parsing comes before reconstruction, since decompressCtu works on the units coding_tree_unit
    // has just filled.
    cs.startCtu(ctuArea);
    const bool isLastCtuOfSlice = m_pCabacReader->coding_tree_unit(cs, ctuArea, prevQP, rsAddr);
    m_pCuDecoder->decompressCtu(cs, ctuArea);
    // Saved only after a row's first CTU, which is the state the next row's first CTU takes over.
    if (rowStart && wavefronts)
    {
      m_wppContexts = m_pBinDecoder->getCtx();
    }
    // The end address is exclusive: a slice whose last CTU is at brick-scan address 41 records 42.
    if (isLastCtuOfSlice)
    {
      m_pCabacReader->remaining_bytes(false);
      slice->setSliceCurEndCtuTsAddr(bsAddr + 1);
      sliceEnded = true;
    }
    else if (x + 1 == brick.firstColumn + brick.width
             && (wavefronts || y + 1 == brick.firstRow + brick.height))
    {
      // A CTU closes its substream when it ends its brick's row with wavefronts on, or the brick's
      // last row otherwise; the terminating bit and alignment bytes are consumed before the next
      // substream.
      CHECK(!m_pCabacReader->terminating_bit(), "Expecting a terminating bit");
      m_pCabacReader->remaining_bytes(true);
      substream++;
      // More substream ends than entry points means the slice data is too short.
      CHECK(substream >= substreams.size(), "Slice data ends before its last CTU");
    }
  }
  // Reached when the CTUs run out without any CTU marked as the slice's last.
  CHECK(!sliceEnded, "Last CTU of slice segment not signalled as such");
  slice->stopProcessingTimer();
}
