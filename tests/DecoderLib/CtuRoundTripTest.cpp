// CTUs written by the test writer from chosen decisions parse back through
// the CABAC reader to exactly those decisions: the reader's structure equals
// the writer's unit by unit, and the reader ends every substream where the
// writer ended it.

#include "DecoderLib/CABACReader.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/UnitTools.h"
#include "support/CheckText.h"
#include "support/CtuStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Parses the substreams of a slice the way the slice decoder drives the
// reader.
class CtuStreamReader
{
public:
  // The reader builds its own CtuPicture from the same parameters as the writer, so the writer's
  // and the reader's coding structures start alike and stay separate for the comparison.
  explicit CtuStreamReader(const CtuParams& ps) : m_picture(ps) {}

  // Walks the slice's CTUs in the given order and opens a new substream at the first CTU and at
  // every CTU whose newSubstream flag is set, consuming the substreams in order. Each CTU must
  // report the end of slice exactly when it is the last one. A terminating 1 must come before each
  // switch of substream. The ASSERT macros return only from this void method, so callers check
  // HasFatalFailure afterwards.
  void readSlice(const SliceCtus& s, const std::vector<std::vector<uint8_t>>& substreams)
  {
    // The picture is bound to this slice before any CTU of it is parsed.
    m_picture.useSlice(*s.slice);
    // Advances only when a CTU opens a substream, so after the loop it must equal the number of
    // substreams given.
    size_t sub = 0;
    for (size_t i = 0; i < s.ctuAddrs.size(); i++)
    {
      if (i == 0 || s.newSubstream[i])
      {
        // Fails fatally, instead of indexing past the end, when the layout opens more substreams
        // than were written.
        ASSERT_LT(sub, substreams.size());
        // The bytes are copied into the input FIFO and the read position is rewound before the
        // reader is pointed at them.
        m_in.getFifo() = substreams[sub++];
        m_in.resetToStart();
        m_reader.initBitstream(&m_in);
        // Contexts restart from the slice's type and QP at every substream, as at the start of the
        // slice.
        m_reader.initCtxModels(*s.slice);
        // The palette predictor also restarts with each substream.
        m_picture.cs().resetPrevPLT(m_picture.cs().palettePredictor);
        // Both QP entries restart at the slice QP. coding_tree_unit receives this array by
        // reference, so QP changes carry from CTU to CTU within a substream.
        m_qps[0] = m_qps[1] = s.slice->getSliceQp();
        // Runs after initCtxModels, so for wavefronts the freshly initialised contexts are
        // overwritten by those saved after a CTU of the row above, whenever the helper says this
        // CTU takes them over.
        if (s.wavefront && wavefrontRestoresBefore(m_picture.cs(), s.ctuAddrs[i]))
        {
          // Only the Ctx part of the decoder is assigned, which leaves the bit position just set
          // up by initBitstream untouched.
          static_cast<Ctx&>(m_decoder) = m_savedContexts;
        }
      }
      const unsigned addr  = s.ctuAddrs[i];
      // True when the end-of-slice bin after this CTU was read as 1.
      const bool     ended = m_reader.coding_tree_unit(m_picture.cs(), m_picture.ctuArea(addr), m_qps, addr);
      // The snapshot is taken after parsing, so it holds the contexts exactly as this CTU left
      // them.
      if (s.wavefront && wavefrontSavesAfter(m_picture.pic, addr))
      {
        m_savedContexts = m_decoder;
      }
      // Example: with three CTUs, ended must be false, false, true; an early or a missing end
      // fails here.
      const bool     last  = i + 1 == s.ctuAddrs.size();
      ASSERT_EQ(ended, last) << "end of slice after CTU " << addr;
      if (last)
      {
        // Finishes the last substream of the slice, with false where the switch between substreams
        // below passes true.
        m_reader.remaining_bytes(false);
      }
      else if (s.newSubstream[i + 1])
      {
        // A 0 here means the writer's substream did not end after this CTU; the assertion stops
        // the slice.
        ASSERT_TRUE(m_reader.terminating_bit()) << "end of substream after CTU " << addr;
        m_reader.remaining_bytes(true);
      }
    }
    // Every written substream must have been opened; a leftover one means the layouts disagree.
    EXPECT_EQ(sub, substreams.size());
  }

  // Gives the comparison access to the parsed structure and picture.
  CtuPicture& picture() { return m_picture; }

private:
  // Holds the reader's own structure, filled CTU by CTU across all slices of one round trip.
  CtuPicture                    m_picture;
  InputBitstream                m_in;
  // Declared before m_reader, which binds to it in its initializer; reversing the order would bind
  // an unconstructed decoder.
  TBinDecoder<BinProbModel_Std> m_decoder;
  CABACReader                   m_reader{ m_decoder };
  // Wavefront snapshot of the context store, written after a saving CTU and read at the start of a
  // later row.
  Ctx                           m_savedContexts;
  // Luma and chroma QP predictors, reset at each substream.
  int                           m_qps[2] = { 0, 0 };
};

// The first difference between two structures, or an empty string.
std::string compareStructures(const CodingStructure& w, const CodingStructure& r)
{
  // Holds the first difference found; tellp() == 0 means nothing has been recorded yet.
  std::ostringstream diff;
  // Widening every value to long long lets one lambda compare enums, flags, sizes and levels. Once
  // a difference is recorded, later calls do nothing, so only the first mismatch is reported.
  auto               field = [&diff](const char* what, size_t i, long long a, long long b) {
    if (a != b && diff.tellp() == 0)
    {
      diff << what << " of unit " << i << ": written " << a << ", parsed " << b;
    }
  };
  // Counts are compared first; the loop below still visits the common prefix, but any count
  // mismatch already fills diff and ends it at once.
  field("coding-unit count", 0, (long long) w.cus.size(), (long long) r.cus.size());
  // The loop condition stops at the first recorded difference, so later units are not visited.
  for (size_t i = 0; i < std::min(w.cus.size(), r.cus.size()) && diff.tellp() == 0; i++)
  {
    const CodingUnit& a = *w.cus[i];
    const CodingUnit& b = *r.cus[i];
    // One position and size per component block of the written unit.
    for (size_t c = 0; c < a.blocks.size(); c++)
    {
      field("block x", i, a.blocks[c].x, b.blocks[c].x);
      field("block y", i, a.blocks[c].y, b.blocks[c].y);
      field("block width", i, a.blocks[c].width, b.blocks[c].width);
      field("block height", i, a.blocks[c].height, b.blocks[c].height);
    }
    field("channel", i, a.chType, b.chType);
    field("prediction mode", i, a.predMode, b.predMode);
    field("tree type", i, a.treeType, b.treeType);
    field("mode type", i, a.modeType, b.modeType);
    field("depth", i, a.depth, b.depth);
    field("qt depth", i, a.qtDepth, b.qtDepth);
    field("bt depth", i, a.btDepth, b.btDepth);
    field("mtt depth", i, a.mtDepth, b.mtDepth);
    field("split series", i, (long long) a.splitSeries, (long long) b.splitSeries);
    field("mode-type series", i, (long long) a.modeTypeSeries, (long long) b.modeTypeSeries);
    field("qp", i, a.qp, b.qp);
    field("chroma qp adjustment", i, a.chromaQpAdj, b.chromaQpAdj);
    field("transquant bypass", i, a.transQuantBypass, b.transQuantBypass);
    field("skip", i, a.skip, b.skip);
    field("bdpcm", i, a.bdpcmMode, b.bdpcmMode);
    field("pcm", i, a.ipcm, b.ipcm);
    field("mip", i, a.mipFlag, b.mipFlag);
    field("isp", i, a.ispMode, b.ispMode);
    field("lfnst", i, a.lfnstIdx, b.lfnstIdx);
    field("tile", i, a.tileIdx, b.tileIdx);
    field("shared region x", i, a.sharedRegionPos.x, b.sharedRegionPos.x);
    field("shared region width", i, a.sharedRegionSize.width, b.sharedRegionSize.width);
    // Compared by the index of the following unit, with 0 standing for none.
    field("next", i, a.next ? a.next->idx : 0, b.next ? b.next->idx : 0);
    // Prediction fields are taken from each unit's first prediction unit.
    const PredictionUnit& pa = *a.firstPU;
    const PredictionUnit& pb = *b.firstPU;
    field("luma mode", i, pa.intraDir[0], pb.intraDir[0]);
    field("chroma mode", i, pa.intraDir[1], pb.intraDir[1]);
    field("reference line", i, pa.multiRefIdx, pb.multiRefIdx);
    // Palette fields exist only for palette units. Entries are compared for every component block
    // up to the written palette size.
    if (CU::isPLT(a))
    {
      field("palette size", i, a.paletteData().paletteSize[0], b.paletteData().paletteSize[0]);
      field("palette escape", i, a.paletteData().paletteEscape[0], b.paletteData().paletteEscape[0]);
      field("palette rotation", i, a.paletteData().paletteTransposed[0], b.paletteData().paletteTransposed[0]);
      field("palette reused", i, a.paletteData().reusedPaletteSize[0], b.paletteData().reusedPaletteSize[0]);
      for (uint32_t e = 0; e < a.paletteData().paletteSize[0]; e++)
      {
        for (size_t c = 0; c < a.blocks.size(); c++)
        {
          field("palette entry", i, a.paletteData().palette[c][e], b.paletteData().palette[c][e]);
        }
      }
      const TransformUnit& ta = *a.firstTU;
      const TransformUnit& tb = *b.firstTU;
      // Indices and run types are compared over the luma block of the unit's first transform unit.
      const CompArea&      blk = ta.blocks[0];
      for (unsigned y = 0; y < blk.height; y++)
      {
        for (unsigned x = 0; x < blk.width; x++)
        {
          field("palette index", i, ta.getcurPLTIdx(COMPONENT_Y).at(x, y), tb.getcurPLTIdx(COMPONENT_Y).at(x, y));
          field("palette run type", i, ta.getrunType(COMPONENT_Y).at(x, y), tb.getrunType(COMPONENT_Y).at(x, y));
          // Escape values are compared only when the palette has an escape and only where the
          // index equals the palette size. Example: with three entries, index 3 marks an escape
          // sample.
          for (size_t c = 0; c < a.blocks.size() && a.paletteData().paletteEscape[0]; c++)
          {
            const ComponentID comp = ComponentID(c);
            if (ta.getcurPLTIdx(COMPONENT_Y).at(x, y) == Pel(a.paletteData().paletteSize[0]))
            {
              field("palette escape value", i, ta.getescapeValue(comp).at(x, y), tb.getescapeValue(comp).at(x, y));
            }
          }
        }
      }
    }
    // Motion fields are compared for inter and block-copy units only.
    if (CU::isInter(a) || CU::isIBC(a))
    {
      field("merge", i, pa.mergeFlag, pb.mergeFlag);
      if (!CU::isIBC(a))
      {
        // Set again by the motion derivation of a block copy.
        field("regular merge", i, pa.regularMergeFlag, pb.regularMergeFlag);
      }
      field("mmvd", i, pa.mmvdMergeFlag, pb.mmvdMergeFlag);
      field("ciip", i, pa.mhIntraFlag, pb.mhIntraFlag);
      field("triangle", i, a.triangle, b.triangle);
      field("affine", i, a.affine, b.affine);
      field("affine type", i, a.affineType, b.affineType);
      field("smvd", i, a.smvdMode, b.smvdMode);
      field("imv", i, a.imv, b.imv);
      field("bi-prediction weight", i, a.gbiIdx, b.gbiIdx);
      field("root cbf", i, a.rootCbf, b.rootCbf);
      // A merged unit compares only the index of its merge kind: triangle, mmvd or regular. The
      // continue then skips the explicit motion fields.
      if (pa.mergeFlag)
      {
        if (a.triangle)
        {
          field("triangle split", i, pa.triangleSplitDir, pb.triangleSplitDir);
          field("triangle first", i, pa.triangleMergeIdx0, pb.triangleMergeIdx0);
          field("triangle second", i, pa.triangleMergeIdx1, pb.triangleMergeIdx1);
        }
        else if (pa.mmvdMergeFlag)
        {
          field("mmvd index", i, pa.mmvdMergeIdx, pb.mmvdMergeIdx);
        }
        else
        {
          field("merge index", i, pa.mergeIdx, pb.mergeIdx);
        }
        continue;
      }
      // Bit l of interDir selects list l: 1 is list 0 only, 2 list 1 only, 3 both.
      field("inter direction", i, pa.interDir, pb.interDir);
      for (int l = 0; l < 2; l++)
      {
        if ((pa.interDir & (1 << l)) == 0)
        {
          continue;
        }
        field("reference index", i, pa.refIdx[l], pb.refIdx[l]);
        field("predictor", i, pa.mvpIdx[l], pb.mvpIdx[l]);
        // Affine units carry three control-point differences per list, other units a single
        // difference.
        const Mv* wa = a.affine ? pa.mvdAffi[l] : &pa.mvd[l];
        const Mv* wb = a.affine ? pb.mvdAffi[l] : &pb.mvd[l];
        for (int k = 0; k < (a.affine ? 3 : 1); k++)
        {
          field("difference x", i, wa[k].hor, wb[k].hor);
          field("difference y", i, wa[k].ver, wb[k].ver);
        }
      }
    }
  }
  // Transform units are compared after all coding units, with the same first-difference rule.
  field("transform-unit count", 0, (long long) w.tus.size(), (long long) r.tus.size());
  for (size_t i = 0; i < std::min(w.tus.size(), r.tus.size()) && diff.tellp() == 0; i++)
  {
    const TransformUnit& a = *w.tus[i];
    const TransformUnit& b = *r.tus[i];
    // Ties each transform unit to its owning coding unit through that unit's index.
    field("TU of unit", i, a.cu->idx, b.cu->idx);
    field("TU depth", i, a.depth, b.depth);
    field("TU transform index", i, a.mtsIdx, b.mtsIdx);
    field("TU joint Cb-Cr", i, a.jointCbCr, b.jointCbCr);
    for (size_t c = 0; c < a.blocks.size(); c++)
    {
      const ComponentID comp = ComponentID(c);
      field("TU block width", i, a.blocks[c].width, b.blocks[c].width);
      field("TU block y", i, a.blocks[c].y, b.blocks[c].y);
      field("TU cbf", i, a.cbf[c], b.cbf[c]);
      field("TU cross-component weight", i, a.compAlpha[c], b.compAlpha[c]);
      // Size, cbf and weight are compared even for invalid blocks, but samples and levels only for
      // valid ones.
      if (!a.blocks[c].valid())
      {
        continue;
      }
      // The rdpcm value is compared only where the block has coded levels.
      if (a.cbf[c] != 0)
      {
        field("TU rdpcm", i, a.rdpcm[c], b.rdpcm[c]);
      }
      const CCoeffBuf la = a.getCoeffs(comp), lb = b.getCoeffs(comp);
      const CPelBuf   pa = a.getPcmbuf(comp), pb = b.getPcmbuf(comp);
      for (unsigned y = 0; y < la.height && diff.tellp() == 0; y++)
      {
        for (unsigned x = 0; x < la.width; x++)
        {
          // PCM units compare their raw samples; other units compare levels only where cbf is set.
          if (a.cu->ipcm)
          {
            field("PCM sample", i, pa.at(x, y), pb.at(x, y));
          }
          else if (a.cbf[c] != 0)
          {
            field("level", i, la.at(x, y), lb.at(x, y));
          }
        }
      }
      // Where the parser tells the corner of the levels, it is their bounding box.
      if (b.levelRows[c] != 0)
      {
        // rows ends as the last nonzero row plus one and columns as the largest nonzero column
        // plus one. Example: nonzero levels at (2,0) and (0,3) give columns 3 and rows 4.
        unsigned rows = 0, columns = 0;
        for (unsigned y = 0; y < lb.height; y++)
        {
          for (unsigned x = 0; x < lb.width; x++)
          {
            // y only grows, so the last nonzero level seen sets the deepest row.
            rows    = lb.at(x, y) != 0 ? y + 1 : rows;
            columns = lb.at(x, y) != 0 ? std::max(columns, x + 1) : columns;
          }
        }
        field("TU level rows", i, rows, unsigned(b.levelRows[c]));
        field("TU level columns", i, columns, unsigned(b.levelColumns[c]));
      }
    }
  }
  return diff.str();
}

// Compares per CTU and component the SAO and ALF settings of the two pictures, stopping at the
// first CTU that differs.
std::string comparePictures(Picture& w, Picture& r, unsigned numCtus)
{
  std::ostringstream diff;
  for (unsigned ctu = 0; ctu < numCtus && diff.tellp() == 0; ctu++)
  {
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      const SAOOffset& a = w.saoParams[0][ctu].offsetParam[c];
      const SAOOffset& b = r.saoParams[0][ctu].offsetParam[c];
      // With mode 0 the type is not compared. Mode 1 also compares the aux info and 32 offsets.
      // Any other mode compares only mode and type.
      bool same = a.mode == b.mode && (a.mode == 0 || a.type == b.type);
      if (a.mode == 1)
      {
        same = same && a.auxInfo == b.auxInfo && std::equal(a.offsets, a.offsets + 32, b.offsets);
      }
      // The filter set is compared only for luma and only where luma ALF is on.
      const bool alfSame = w.alfCtuOnFlags[c][ctu] == r.alfCtuOnFlags[c][ctu]
                           && w.alfCtuChromaAlt[c][ctu] == r.alfCtuChromaAlt[c][ctu]
                           && (c != 0 || !w.alfCtuOnFlags[0][ctu] || w.alfCtuFilterSet[ctu] == r.alfCtuFilterSet[ctu]);
      if (!same || !alfSame)
      {
        // When both differ, SAO is named.
        diff << (same ? "ALF" : "SAO") << " of CTU " << ctu << " component " << c;
        // Leaves the component loop; the outer loop condition then stops at the recorded
        // difference.
        break;
      }
    }
  }
  return diff.str();
}

// Writes the slices, parses them back and compares; slices may be built
// from the writer's picture.
testing::AssertionResult roundTrip(const CtuParams& ps, const std::vector<SliceCtus>& slices, bool lenient,
                                   CtuStreamWriter* given = nullptr)
{
  // The caller's writer is used when given, so the caller can inspect its picture afterwards;
  // otherwise a local one is used.
  CtuStreamWriter own(ps, lenient);
  CtuStreamWriter& writer = given != nullptr ? *given : own;
  CtuStreamReader reader(ps);
  for (const SliceCtus& s: slices)
  {
    // Each slice is written and then read before the next one, while both pictures accumulate all
    // slices.
    const auto streams = writer.writeSlice(s);
    reader.readSlice(s, streams);
    // A fatal assertion inside readSlice returns only from readSlice; this check turns it into a
    // failure of the whole round trip.
    if (testing::Test::HasFatalFailure())
    {
      return testing::AssertionFailure() << "parsing stopped";
    }
  }
  // Units are compared only after every slice has been parsed, so units from different slices are
  // compared too.
  const std::string units = compareStructures(writer.picture().cs(), reader.picture().cs());
  if (!units.empty())
  {
    return testing::AssertionFailure() << units;
  }
  const std::string ctus =
    comparePictures(writer.picture().pic, reader.picture().pic, writer.picture().cs().preCalc->sizeInCtus);
  if (!ctus.empty())
  {
    return testing::AssertionFailure() << ctus;
  }
  return testing::AssertionSuccess();
}

// Which tools a written picture uses, to show that the random decisions
// reach every path of the syntax.
void tallyTools(CtuStreamWriter& writer, std::map<std::string, int>& seen)
{
  // Counts are taken from the writer's picture, which holds the decisions that were written.
  CodingStructure& cs  = writer.picture().cs();
  Picture&         pic = writer.picture().pic;
  for (const CodingUnit* cu: cs.cus)
  {
    const PredictionUnit& pu = *cu->firstPU;
    // One count per tree level, keyed by the split used at that depth.
    for (unsigned d = 0; d < cu->depth; d++)
    {
      seen["split " + std::to_string(CU::getSplitAtDepth(*cu, d))]++;
    }
    // A bool adds 1 or 0; the key exists afterwards either way.
    seen["chroma tree"] += cu->treeType == TREE_C;
    seen["chroma of a dual tree"] += CS::isDualITree(cs) && cu->chType == CHANNEL_TYPE_CHROMA;
    seen["pcm"] += cu->ipcm;
    seen["bdpcm " + std::to_string(cu->bdpcmMode)]++;
    seen["isp " + std::to_string(cu->ispMode)]++;
    seen["lfnst " + std::to_string(cu->lfnstIdx)]++;
    seen["transquant bypass"] += cu->transQuantBypass;
    seen["chroma qp offset"] += cu->chromaQpAdj != 0;
    // A unit counts as delta QP when its QP differs from the slice QP.
    seen["delta qp"] += cu->qp != cu->slice->getSliceQp();
    // Luma mode statistics cover units with a luma block that use neither PCM nor BDPCM.
    if (cu->blocks[COMPONENT_Y].valid() && !cu->ipcm && cu->bdpcmMode == 0)
    {
      const Size s = cu->lumaSize();
      if (cu->mipFlag)
      {
        // MIP sizes fall into three buckets: exactly 4x4, both sides at most 8, or larger.
        seen[s.width == 4 && s.height == 4 ? "mip 4x4" : s.width <= 8 && s.height <= 8 ? "mip 8x8" : "mip larger"]++;
      }
      else
      {
        uint32_t mpm[6];
        // std::find returns mpm + 6 when the mode is missing, so idx 6 counts as non-mpm and idx 0
        // as planar.
        WriterIntraModes::mostProbableModes(pu, mpm);
        const int idx = int(std::find(mpm, mpm + 6, pu.intraDir[0]) - mpm);
        seen[idx == 0 ? "planar" : idx < 6 ? "mpm" : "non-mpm"]++;
        seen["reference line " + std::to_string(pu.multiRefIdx)]++;
      }
    }
    if (cu->chromaFormat != CHROMA_400 && cu->blocks[COMPONENT_Cb].valid() && !cu->ipcm)
    {
      const uint32_t dir = pu.intraDir[1];
      // Chroma directions 67 to 69 are counted per value, 70 as dm, 66 as dm substitute, and any
      // other value as angular.
      seen[dir >= 67 && dir < 70 ? "cclm " + std::to_string(dir) : dir == 70 ? "dm" : dir == 66 ? "dm substitute" : "chroma angular"]++;
    }
  }
  for (const TransformUnit* tu: cs.tus)
  {
    // mtsIdx 1 counts as transform skip only outside BDPCM units; values from 2 up count as mts.
    seen["transform skip"] += tu->mtsIdx == 1 && tu->cu->bdpcmMode == 0;
    seen["mts"] += tu->mtsIdx >= 2;
    seen["joint cb-cr"] += tu->jointCbCr != 0;
  }
  for (unsigned ctu = 0; ctu < cs.preCalc->sizeInCtus; ctu++)
  {
    for (const SAOOffset& o: pic.saoParams[0][ctu].offsetParam)
    {
      // One count per component of each CTU.
      seen[o.mode == 2 ? "sao merge" : o.mode == 1 && o.type == 4 ? "sao band" : o.mode == 1 ? "sao edge" : "sao off"]++;
    }
    if (pic.alfCtuOnFlags[0][ctu])
    {
      const int set = pic.alfCtuFilterSet[ctu];
      // Filter sets below 16, equal to 16 and above 16 fall into three buckets.
      seen[set < 16 ? "alf fixed" : set == 16 ? "alf latest" : "alf temporal"]++;
    }
    // Counted when either chroma component uses a nonzero alternative.
    seen["alf chroma alternative"] += pic.alfCtuChromaAlt[1][ctu] + pic.alfCtuChromaAlt[2][ctu] != 0;
  }
}

// One picture format and tree kind for the random intra test.
struct Config
{
  const char*  name;
  ChromaFormat fmt;
  int          width, height, ctuSize;
  bool         dualTree;
};
}   // namespace

// Random intra slices for every format and tree kind must round-trip. Across all of them, every
// tool listed below must appear at least once.
TEST(CtuRoundTrip, RandomIntraCtusParseBackInEveryTreeKind)
{
  // Widths and heights are not multiples of the CTU size. Example: 200x136 with 64 CTUs gives 4x3
  // CTUs, the last column and row only partly inside the picture.
  const Config configs[] = {
    { "4:2:0 single tree, 64 CTUs", CHROMA_420, 200, 136, 64, false },
    { "4:2:0 single tree, 128 CTUs", CHROMA_420, 200, 136, 128, false },
    { "4:2:0 dual tree, 128 CTUs", CHROMA_420, 200, 136, 128, true },
    { "4:2:0 dual tree, 64 CTUs", CHROMA_420, 200, 136, 64, true },
    { "4:0:0", CHROMA_400, 136, 72, 64, false },
  };
  std::map<std::string, int> seen;
  for (const Config& c: configs)
  {
    // Four seeds per configuration; even seeds pass true as initSlice's last argument.
    for (uint32_t seed = 1; seed <= 4; seed++)
    {
      CtuParams ps(c.fmt, c.width, c.height, c.ctuSize);
      ps.sps->qtbtt_dual_tree_intra_flag = c.dualTree;
      ps.enableIntraTools();
      Slice slice;
      initSlice(slice, ps, I_SLICE, 30, seed % 2 == 0);
      // The writer is created here and handed to roundTrip, so tallyTools can read its picture
      // afterwards.
      CtuStreamWriter writer(ps, true);
      EXPECT_TRUE(roundTrip(ps, { randomSlice(slice, ps, seed, 80) }, true, &writer)) << c.name << ", seed " << seed;
      // The tally runs whether or not the round trip passed.
      tallyTools(writer, seen);
    }
  }
  // operator[] creates missing keys at 0, so a tool never written fails the expectation instead of
  // being skipped.
  for (const char* tool:
       { "split 1", "split 2", "split 3", "split 4", "split 5", "chroma tree", "chroma of a dual tree", "pcm",
         "bdpcm 1", "bdpcm 2", "isp 1", "isp 2", "lfnst 1", "lfnst 2", "transquant bypass", "chroma qp offset",
         "delta qp", "mip 4x4", "mip 8x8", "mip larger", "planar", "mpm", "non-mpm", "reference line 1",
         "reference line 3", "cclm 67", "cclm 68", "cclm 69", "dm", "dm substitute", "chroma angular",
         "transform skip", "mts", "joint cb-cr", "sao merge", "sao band", "sao edge", "alf fixed", "alf latest",
         "alf temporal", "alf chroma alternative" })
  {
    EXPECT_GT(seen[tool], 0) << tool << " never written";
  }
}

// Every way of splitting a slice into substreams must end each one at the right CTU, in both tree
// kinds.
TEST(CtuRoundTrip, SlicesBricksAndWavefrontRowsEndTheirSubstreams)
{
  struct Layout
  {
    const char* name;
    bool        bricks;      // 2x2-CTU tiles
    bool        wavefront;
    unsigned    slice1;      // brick-scan address where the second slice starts, 0 for one slice
  } layouts[] = {
    { "two slices", false, false, 5 },
    { "four bricks", true, false, 0 },
    { "wavefront rows", false, true, 0 },
    { "wavefront rows in bricks, two slices", true, true, 4 },
  };
  for (const Layout& l: layouts)
  {
    for (bool dualTree: { false, true })
    {
      // With 64 CTUs, 240x176 rounds up to 4x3 = 12 CTUs.
      CtuParams ps(CHROMA_420, 240, 176, 64);
      ps.sps->qtbtt_dual_tree_intra_flag = dualTree;
      ps.enableIntraTools();
      ps.pps->entropy_coding_sync_enabled_flag = l.wavefront;
      // Tiles two CTUs wide and two high split the 4x3 CTUs into four tiles.
      if (l.bricks)
      {
        ps.pps->single_tile_in_pic_flag   = false;
        ps.pps->uniform_tile_spacing_flag = true;
        ps.pps->tile_cols_width_minus1    = 1;
        ps.pps->tile_rows_height_minus1   = 1;
      }
      // The sets are finished before the writer is built, so the writer and the pcv used below see
      // the final tiles and wavefront flag.
      ps.finish();
      CtuStreamWriter writer(ps, true);
      const unsigned  numCtus = ps.pps->pcv->sizeInCtus;
      Slice           first, second;
      initSlice(first, ps, I_SLICE, 30, true);
      initSlice(second, ps, I_SLICE, 36, false);
      // The second slice takes index 1 and its own QP, 36 against 30.
      second.setSliceIndex(1);
      const Picture&         pic   = writer.picture().pic;
      // slice1 0 means a single slice over all CTUs. Example: slice1 5 gives 5 CTUs to the first
      // slice and 7 to the second.
      const unsigned         split = l.slice1 == 0 ? numCtus : l.slice1;
      std::vector<SliceCtus> slices = { layoutSlice(first, pic, 0, split, l.wavefront, 7, 60) };
      if (split < numCtus)
      {
        slices.push_back(layoutSlice(second, pic, split, numCtus - split, l.wavefront, 8, 60));
      }
      EXPECT_TRUE(roundTrip(ps, slices, true, &writer)) << l.name << (dualTree ? ", dual tree" : "");
    }
  }
}

// Corrupted streams, or a value the writer was not stopped from writing, must make the reader
// throw with the expected text.
TEST(CtuRoundTrip, OneBadValueInAWrittenStreamEndsInAnException)
{
  struct Case
  {
    const char*                                                    name;
    std::function<void(SliceCtus&)>                                decide;
    std::function<void(std::vector<std::vector<uint8_t>>&)>       mutate;
    std::string                                                    text;
  } cases[] = {
    { "first substream cut short", [](SliceCtus&) {},
      [](std::vector<std::vector<uint8_t>>& s) { s[0].resize(s[0].size() / 2); }, "FIFO exceeded" },
    { "a one among the alignment zeros of the first substream", [](SliceCtus&) {},
      [](std::vector<std::vector<uint8_t>>& s) {
        // The ASSERT returns only from this lambda. It checks that the low bit of the last byte is
        // 0 before setting it to 1.
        ASSERT_EQ(s[0].back() & 1, 0);
        s[0].back() |= 1;
      },
      "No proper stop/alignment pattern at end of CABAC stream." },
    { "delta QP of -100 written below the QP range",
      [](SliceCtus& s) {
        CuDecision cu;
        TuDecision tu;
        tu.cbf[0]  = true;
        tu.deltaQp = -100;
        cu.tus     = { tu };
        // The bad unit is put in front of the first CTU's decisions, so it is the first unit
        // parsed.
        s.decisions[0].cus.insert(s.decisions[0].cus.begin(), cu);
      },
      [](std::vector<std::vector<uint8_t>>&) {}, "delta QP -100 out of range" },
  };
  for (const Case& c: cases)
  {
    // 64x128 with 64 CTUs is one column of two CTUs; with wavefronts each row is its own
    // substream, which is why two streams are expected.
    CtuParams ps(CHROMA_420, 64, 128, 64);
    ps.pps->cu_qp_delta_enabled_flag          = true;
    ps.pps->entropy_coding_sync_enabled_flag = true;
    ps.finish();
    Slice slice;
    initSlice(slice, ps, I_SLICE, 30, false);
    CtuStreamWriter writer(ps, true);
    SliceCtus       s = layoutSlice(slice, writer.picture().pic, 0, 2, true, 3, 20);
    c.decide(s);
    std::vector<std::vector<uint8_t>> streams;
    // Writing must not throw; only the reading is meant to fail.
    const std::string                 written = exceptionText([&] { streams = writer.writeSlice(s); });
    ASSERT_EQ(written, "") << c.name;
    ASSERT_EQ(streams.size(), 2u) << c.name;
    c.mutate(streams);
    CtuStreamReader   reader(ps);
    const std::string message = exceptionText([&] { reader.readSlice(s, streams); });
    // The captured message is thrown again so raisesCheck can match it against the expected text.
    EXPECT_TRUE(raisesCheck([&] { throw Exception(message); }, c.text)) << c.name << ": " << message;
  }
}

TEST(CtuRoundTrip, TransformSkipBlockRunsOutOfContextCodedBins)
{
  // An 8x8 transform-skip block of large levels has a budget of 128
  // context-coded bins and spends up to eight per position: its later
  // positions are coded in bypass bins.
  for (bool bdpcm: { false, true })
  {
    CtuParams ps(CHROMA_420, 64, 64, 64);
    ps.sps->sps_transform_skip_enabled_flag          = true;
    ps.sps->sps_bdpcm_enabled_flag                   = bdpcm;
    // A size of 3 allows transform skip up to 8x8 blocks.
    ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 3;
    ps.finish();
    Slice slice;
    initSlice(slice, ps, I_SLICE, 30, false);
    CtuDecision ctu;
    ctu.splits = { CU_QUAD_SPLIT, CU_QUAD_SPLIT, CU_QUAD_SPLIT };
    // Only the first unit is set up; the other nine keep default decisions.
    ctu.cus.resize(10);
    CuDecision& cu = ctu.cus[0];
    // The BDPCM pass uses mode 2 with luma direction 50; the other pass uses mtsIdx 1, which
    // tallyTools counts as transform skip.
    cu.bdpcmMode   = bdpcm ? 2 : 0;
    cu.lumaDir     = bdpcm ? 50 : 0;
    TuDecision tu;
    tu.cbf[0] = true;
    tu.mtsIdx = bdpcm ? 0 : 1;
    for (int i = 0; i < 64; i++)
    {
      // Magnitudes run from 12 to 34 and every third level is negative. Example: i = 0 gives -12,
      // i = 1 gives 19, i = 2 gives 26.
      tu.levels[0].push_back((i % 3 == 0 ? -1 : 1) * (12 + (i * 7) % 23));
    }
    cu.tus = { tu };
    SliceCtus s;
    s.slice        = &slice;
    s.ctuAddrs     = { 0 };
    s.newSubstream = { true };
    s.decisions    = { ctu };
    // The writer is not lenient here.
    EXPECT_TRUE(roundTrip(ps, { s }, false)) << (bdpcm ? "BDPCM" : "transform skip");
  }
}

TEST(CtuRoundTrip, InterUnitsOfPAndBSlicesParseBack)
{
  // Merged units that are not skipped code a residual: here one Cb level.
  const auto inter = [](bool skip, const InterPuDecisions& pu) {
    CuDecision cu;
    cu.predMode = MODE_INTER;
    cu.skip     = skip;
    cu.inter    = pu;
    // Only merged units that are not skipped get a transform unit, with level -3 at index 17 of
    // the Cb block.
    if (pu.merge && !skip)
    {
      cu.tus.resize(1);
      cu.tus[0].cbf[COMPONENT_Cb] = true;
      cu.tus[0].levels[COMPONENT_Cb].assign(16 * 16, 0);
      cu.tus[0].levels[COMPONENT_Cb][17] = -3;
    }
    return cu;
  };
  InterPuDecisions merge;
  merge.merge    = true;
  merge.mergeIdx = 4;
  InterPuDecisions mmvd = merge;
  mmvd.mmvd     = true;
  mmvd.mmvdBase = 1;
  mmvd.mmvdStep = 5;
  mmvd.mmvdDir  = 2;
  InterPuDecisions ciip = merge;
  ciip.regular  = false;
  ciip.ciip     = true;
  ciip.mergeIdx = 2;
  InterPuDecisions triangle = merge;
  triangle.regular       = false;
  triangle.triangleSplit = 1;
  triangle.triangleIdx0  = 2;
  triangle.triangleIdx1  = 0;
  InterPuDecisions subblock = merge;
  subblock.subblock = true;
  subblock.mergeIdx = 1;
  InterPuDecisions uni;
  uni.refIdx[0] = 1;
  uni.mvd[0]    = Mv(-37, 1200);
  uni.mvpIdx[0] = 1;
  InterPuDecisions bi;
  bi.interDir  = 3;
  bi.refIdx[0] = 1;
  bi.mvd[0]    = Mv(5, 0);
  bi.mvd[1]    = Mv(-70000, 3);
  bi.mvpIdx[1] = 1;
  InterPuDecisions l1 = uni;
  l1.interDir = 2;
  l1.refIdx[1] = 1;
  l1.mvd[1]    = Mv(0, -9);
  InterPuDecisions affine = bi;
  affine.affine       = true;
  affine.sixParam     = true;
  affine.affineMvd[0][2] = Mv(3, -4);
  affine.affineMvd[1][0] = Mv(-1, 0);
  InterPuDecisions affineUni = affine;
  affineUni.interDir         = 1;
  InterPuDecisions smvd = bi;
  smvd.smvd = true;
  smvd.mvd[0] = Mv(131071, -131071);
  CuDecision residual = inter(false, merge);
  residual.tus[0].cbf[COMPONENT_Cr] = true;
  // Adds a Cr block with the same levels as the Cb block.
  residual.tus[0].levels[COMPONENT_Cr] = residual.tus[0].levels[COMPONENT_Cb];
  CuDecision uniCoded = inter(false, uni);
  uniCoded.imv        = 2;
  uniCoded.rootCbf    = true;
  uniCoded.tus.resize(1);
  uniCoded.tus[0].cbf[COMPONENT_Y] = true;
  uniCoded.tus[0].levels[COMPONENT_Y].assign(32 * 32, 0);
  uniCoded.tus[0].levels[COMPONENT_Y][0] = 2;
  CuDecision intra;
  // The weight is kept only for bi-prediction, interDir 3; for one list it is written as 0.
  const auto weighted = [&](InterPuDecisions pu, unsigned ref0, unsigned ref1, unsigned gbi, unsigned imv) {
    pu.refIdx[0]   = ref0;
    pu.refIdx[1]   = ref1;
    CuDecision cu  = inter(false, pu);
    cu.gbiCoded    = pu.interDir == 3 ? gbi : 0;
    cu.imv         = imv;
    return cu;
  };

  struct Case
  {
    const char*             name;
    SliceType               type;
    bool                    symmetric;   // a reference on each side, for symmetric differences
    std::vector<CuDecision> cus;         // 32x32 units of two 64x64 CTUs
    bool                    weights = false;   // four references a list, bi-prediction weights, no list 1 differences
  } cases[] = {
    { "P merges", P_SLICE, false,
      { inter(true, merge), residual, inter(true, mmvd), inter(false, ciip), inter(true, subblock), intra,
        inter(false, mmvd), inter(true, merge) } },
    { "P explicit motion", P_SLICE, false,
      { uniCoded, inter(false, uni), inter(false, affineUni), intra, inter(true, merge), inter(false, uni),
        uniCoded, inter(false, uni) } },
    { "B merges and triangles", B_SLICE, false,
      { inter(true, triangle), inter(false, triangle), inter(true, mmvd), inter(false, ciip), residual,
        inter(true, subblock), inter(true, merge), intra } },
    { "B explicit motion", B_SLICE, true,
      { inter(false, bi), inter(false, l1), inter(false, smvd), inter(false, affine), uniCoded, inter(false, bi),
        inter(false, smvd), intra } },
    { "B weights and four references", B_SLICE, false,
      { weighted(bi, 3, 2, 4, 0), weighted(bi, 1, 3, 0, 1), weighted(affine, 2, 1, 3, 2), weighted(l1, 0, 3, 0, 0),
        weighted(bi, 0, 0, 1, 1), inter(true, merge), weighted(affine, 3, 3, 2, 1), weighted(uni, 2, 0, 0, 2) },
      true },
  };
  for (const Case& c: cases)
  {
    // 128x64 with 64 CTUs gives two CTUs, each quad split into four 32x32 units.
    CtuParams ps(CHROMA_420, 128, 64, 64);
    SPS&      sps = *ps.sps;
    sps.sps_mmvd_enabled_flag        = true;
    sps.sps_ciip_enabled_flag        = true;
    sps.sps_triangle_enabled_flag    = true;
    sps.sps_affine_enabled_flag      = true;
    sps.sps_affine_type_flag         = true;
    sps.sps_amvr_enabled_flag        = true;
    sps.sps_affine_amvr_enabled_flag = true;
    sps.sps_smvd_enabled_flag        = true;
    sps.sps_bcw_enabled_flag         = c.weights;
    ps.finish();
    Slice slice;
    initSlice(slice, ps, c.type, 30, false);
    // Set in the weights case only, matching its comment that list 1 carries no differences.
    slice.setMvdL1ZeroFlag(c.weights);
    slice.setPOC(8);
    slice.setEnableTMVPFlag(false);
    slice.setMaxNumMergeCand(6);
    slice.setMaxNumAffineMergeCand(5);
    slice.setMaxNumTriangleCand(5);
    // P slices fill list 0 only. Example: without weights, list 0 has POCs 7 and 6; in the
    // symmetric case list 1 has 9 and 10, on the other side of POC 8.
    for (int l = 0; l < (c.type == B_SLICE ? 2 : 1); l++)
    {
      const int numRef = c.weights ? 4 : 2;
      slice.setNumRefIdx(RefPicList(l), numRef);
      for (int r = 0; r < numRef; r++)
      {
        const int poc = c.symmetric && l == 1 ? 9 + r : 7 - r;
        slice.setRefPOC(RefPicList(l), r, poc);
      }
    }
    // The low-delay check is set exactly when no references follow the current POC.
    slice.setCheckLDC(!c.symmetric);
    slice.setBiDirPred(c.symmetric, 0, 0);
    CtuDecision first, second;
    first.splits  = { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT };
    second.splits = first.splits;
    // The first four units go to CTU 0, the other four to CTU 1.
    first.cus.assign(c.cus.begin(), c.cus.begin() + 4);
    second.cus.assign(c.cus.begin() + 4, c.cus.end());
    SliceCtus s;
    s.slice        = &slice;
    s.ctuAddrs     = { 0, 1 };
    s.decisions    = { first, second };
    // Both CTUs share one substream.
    s.newSubstream = { true, false };
    EXPECT_TRUE(roundTrip(ps, { s }, false)) << c.name;
  }
}

// Block-copy and palette units must round-trip in I, P and B slices, and an escape value beyond
// the sample range must throw on reading.
TEST(CtuRoundTrip, BlockCopyAndPaletteUnitsParseBackAndBadValuesEndInAnException)
{
  const auto copy = [](bool skip, bool merge, unsigned idx, Mv mvd) {
    CuDecision cu;
    cu.predMode          = MODE_IBC;
    cu.skip              = skip;
    cu.inter.merge       = merge;
    cu.inter.mergeIdx    = idx;
    cu.inter.mvd[0]      = mvd;
    cu.inter.mvpIdx[0]   = idx % 2;
    // A nonzero difference gets imv 1 or 2 from the index parity; a zero difference gets 0.
    cu.imv               = mvd.hor != 0 || mvd.ver != 0 ? 1 + idx % 2 : 0;
    if (merge && !skip)
    {
      cu.tus.resize(1);
      cu.tus[0].cbf[COMPONENT_Y] = true;
      cu.tus[0].levels[COMPONENT_Y].assign(16 * 16, 0);
      cu.tus[0].levels[COMPONENT_Y][3] = 1;
    }
    return cu;
  };
  // A palette of new entries and an escape; runs over copies, the escape
  // and every entry.
  CuDecision first;
  first.predMode           = MODE_PLT;
  // Three new entries of three components each, as in 4:4:4.
  first.palette.newEntries = { { 10, 20, 30 }, { 200, 100, 50 }, { 90, 90, 90 } };
  first.palette.escape     = true;
  // Six runs with their values as written.
  first.palette.runs       = { { false, 0, 20 }, { true, 0, 12 }, { false, 3, 3 }, { false, 1, 100 },
                               { true, 0, 50 }, { false, 2, 71 } };
  first.palette.escapes    = { std::vector<uint32_t>{ 5, 0, 511 }, std::vector<uint32_t>{ 300, 1, 2 },
                               std::vector<uint32_t>{ 7, 8, 9 } };
  // A rotated palette reusing two entries of the predictor.
  CuDecision second;
  second.predMode           = MODE_PLT;
  // Entries 0 and 2 are reused from the predictor.
  second.palette.reused     = { 0, 2 };
  second.palette.newEntries = { { 1, 2, 3 } };
  second.palette.rotation   = true;
  second.palette.runs       = { { false, 1, 16 }, { true, 0, 16 }, { false, 0, 224 } };
  CuDecision inter;
  inter.predMode    = MODE_INTER;
  inter.skip        = true;
  inter.inter.merge = true;
  CuDecision intra;

  struct Case
  {
    const char*             name;
    SliceType               type;
    std::vector<CuDecision> cus;   // 16x16 units of two 32x32 CTUs
    std::string             text;  // the exception expected, or empty
  };
  std::vector<Case> cases = {
    { "I slice", I_SLICE,
      { intra, copy(false, false, 0, Mv(-4, 0)), copy(true, true, 1, Mv()), first, second,
        copy(false, true, 2, Mv()), copy(false, false, 1, Mv(0, -3)), intra },
      "" },
    { "P slice", P_SLICE,
      { inter, copy(true, true, 0, Mv()), first, copy(false, false, 0, Mv(-9, 2)), intra, second, inter,
        copy(false, true, 4, Mv()) },
      "" },
    { "B slice", B_SLICE,
      { first, inter, second, copy(true, true, 3, Mv()), copy(false, false, 1, Mv(-16, 0)), inter, intra, first },
      "" },
  };
  // Copies the I-slice case and changes one escape component of unit 3, the first palette unit, to
  // 512.
  Case escape = cases[0];
  escape.name = "escape value at twice the sample range";
  escape.cus[3].palette.escapes[1][2] = 512;
  escape.text = "Palette escape value 512 out of range for bit depth 8";
  cases.push_back(escape);
  for (const Case& c: cases)
  {
    // 4:4:4 at 64x32 with 32 CTUs gives two CTUs, each quad split into four 16x16 units.
    CtuParams ps(CHROMA_444, 64, 32, 32);
    SPS&      sps = *ps.sps;
    sps.sps_ibc_enabled_flag     = true;
    sps.sps_palette_enabled_flag = true;
    sps.sps_amvr_enabled_flag    = true;
    ps.finish();
    Slice slice;
    initSlice(slice, ps, c.type, 30, false);
    slice.setPOC(4);
    slice.setEnableTMVPFlag(false);
    slice.setMaxNumMergeCand(5);
    slice.setMaxNumIBCMergeCand(6);
    for (int l = 0; l < (c.type == B_SLICE ? 2 : c.type == P_SLICE ? 1 : 0); l++)
    {
      slice.setNumRefIdx(RefPicList(l), 1);
      slice.setRefPOC(RefPicList(l), 0, 3);
    }
    slice.setCheckLDC(true);
    CtuDecision left, right;
    left.splits  = { CU_QUAD_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT };
    right.splits = left.splits;
    left.cus.assign(c.cus.begin(), c.cus.begin() + 4);
    right.cus.assign(c.cus.begin() + 4, c.cus.end());
    SliceCtus s;
    s.slice        = &slice;
    s.ctuAddrs     = { 0, 1 };
    s.decisions    = { left, right };
    s.newSubstream = { true, false };
    // Cases without expected text must round-trip; the others must throw while reading.
    if (c.text.empty())
    {
      EXPECT_TRUE(roundTrip(ps, { s }, false)) << c.name;
      continue;
    }
    // Writing the bad escape value must succeed so that the reader meets it.
    CtuStreamWriter   writer(ps, false);
    const auto        streams = writer.writeSlice(s);
    CtuStreamReader   reader(ps);
    const std::string message = exceptionText([&] { reader.readSlice(s, streams); });
    EXPECT_TRUE(raisesCheck([&] { throw Exception(message); }, c.text)) << c.name << ": " << message;
  }
}

// Symmetric differences of -2^17 must throw on reading, while the largest accepted values
// round-trip.
TEST(CtuRoundTrip, MirroredDifferenceBeyondEighteenBitsEndsInAnException)
{
  CtuParams ps(CHROMA_420, 32, 32, 32);
  ps.sps->sps_smvd_enabled_flag = true;
  ps.finish();
  Slice slice;
  initSlice(slice, ps, B_SLICE, 30, false);
  slice.setPOC(4);
  slice.setEnableTMVPFlag(false);
  slice.setMaxNumMergeCand(5);
  for (int l = 0; l < 2; l++)
  {
    slice.setNumRefIdx(RefPicList(l), 1);
    // References at POC 3 and 5 lie on both sides of POC 4, as symmetric differences need.
    slice.setRefPOC(RefPicList(l), 0, l == 0 ? 3 : 5);
  }
  slice.setBiDirPred(true, 0, 0);
  struct Case
  {
    const char* name;
    Mv          mvd;
    std::string text;
  } cases[] = { { "horizontal -2^17", Mv(-131072, 0), "Illegal MVD value" },
                { "vertical -2^17", Mv(5, -131072), "Illegal MVD value" },
                { "largest mirrored", Mv(-131071, 131071), "" } };
  for (const Case& c: cases)
  {
    CuDecision cu;
    cu.predMode        = MODE_INTER;
    cu.inter.interDir  = 3;
    cu.inter.smvd      = true;
    cu.inter.mvd[0]    = c.mvd;
    CtuDecision ctu;
    ctu.cus = { cu };
    SliceCtus s;
    s.slice        = &slice;
    s.ctuAddrs     = { 0 };
    s.decisions    = { ctu };
    s.newSubstream = { true };
    CtuStreamWriter   writer(ps, false);
    const auto        streams = writer.writeSlice(s);
    CtuStreamReader   reader(ps);
    const std::string message = exceptionText([&] { reader.readSlice(s, streams); });
    // Empty text means no exception, so the message must be empty.
    if (c.text.empty())
    {
      EXPECT_EQ("", message) << c.name;
    }
    else
    {
      EXPECT_TRUE(raisesCheck([&] { throw Exception(message); }, c.text)) << c.name << ": " << message;
    }
  }
}
