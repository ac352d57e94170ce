/*
 * Writes a whole random intra stream. configure sets the SPS and PPS tools from the caller's
 * choices and the seeded Draw. writeRandomIntraStream then writes the parameter sets once and, for
 * each picture, draws picture tools, lays out each slice's CTUs, lets the block-copy, palette and
 * local-dual-tree drawers overwrite decisions, writes the slice and reconstructs it. configure,
 * randomLmcsAps, drawPictureTools and drawIntraSlice all take values from the same Draw, so a
 * change in how many values one takes shifts every later value.
 */
#include "support/RandomIntraStream.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/UnitTools.h"
#include "support/PictureReconstructor.h"
#include "support/RandomIbc.h"
#include "support/RandomLocalDualTree.h"
#include "support/RandomPalette.h"
#include "support/StreamWriter.h"

namespace
{
void configure(CtuParams& ps, const RandomStreamDraw& d, Draw& draw)
{
  SPS& sps = *ps.sps;
  PPS& pps = *ps.pps;
  configureFormat(ps, d.bitDepth, d.ctuSize, draw);
  sps.qtbtt_dual_tree_intra_flag = d.dualTree;
  // Each intra tool on in most streams, off in some.
  const auto mostly = [&draw] { return draw.below(5) != 0; };
  sps.sps_mip_enabled_flag                = mostly();
  sps.sps_isp_enabled_flag                = mostly();
  sps.sps_transform_skip_enabled_flag     = mostly();
  // The && skips the draw when transform skip is off, as it does for explicit MTS below, so BDPCM
  // only comes with transform skip and the later values of the Draw shift by one.
  sps.sps_bdpcm_enabled_flag              = sps.sps_transform_skip_enabled_flag && mostly();
  sps.sps_mts_enabled_flag                = mostly();
  sps.sps_explicit_mts_intra_enabled_flag = sps.sps_mts_enabled_flag && mostly();
  sps.sps_lfnst_enabled_flag              = mostly();
  sps.sps_joint_cbcr_enabled_flag         = mostly();
  sps.sps_cclm_enabled_flag               = mostly();
  sps.pcm_enabled_flag                    = mostly();
  pps.transquant_bypass_enabled_flag      = mostly();
  pps.cu_qp_delta_enabled_flag            = mostly();
  sps.sps_palette_enabled_flag            = d.fmt == CHROMA_444 && mostly();
  // Block copy and its vector resolutions come from the seed alone and take nothing from the Draw;
  // seed 9, for example, gives no AMVR since 9 % 3 is 0.
  sps.sps_ibc_enabled_flag                = ibcInStream(d.seed);
  // The vector resolutions of block copies, taken from the seed as well.
  sps.sps_amvr_enabled_flag = sps.sps_ibc_enabled_flag && d.seed % 3 != 0;
  pps.constrained_intra_pred_flag = d.localDualTrees && constrainedIntraInStream(d.seed);
  configureFilters(ps, d.layout, d.lmcs, d.scalingLists, draw);
}

// The intra tools of one written picture's units.
void tallyPicture(CodingStructure& cs, ToolCensus& census)
{
  for (const CodingUnit* cu: cs.cus)
  {
    const uint32_t chromaDir = cu->firstPU->intraDir[CHANNEL_TYPE_CHROMA];
    census["dual tree chroma"] += CS::isDualITree(cs) && cu->chType == CHANNEL_TYPE_CHROMA;
    census["mip"] += cu->mipFlag;
    census["isp"] += cu->ispMode != 0;
    census["bdpcm"] += cu->bdpcmMode != 0;
    census["pcm"] += cu->ipcm;
    census["transquant bypass"] += cu->transQuantBypass;
    census["lfnst"] += cu->lfnstIdx != 0;
    census["reference line"] += cu->firstPU->multiRefIdx != 0;
    census["cclm"] += cu->blocks.size() > 1 && cu->blocks[COMPONENT_Cb].valid() && chromaDir >= 67 && chromaDir < 70;
    census["delta qp"] += cu->qp != cu->slice->getSliceQp();
    census["chroma qp offset"] += cu->chromaQpAdj != 0;
    // The palette data of a separate-tree chroma unit is read at the Cb index, that of any other
    // unit at the luma index.
    const uint32_t plt = cu->isSepTree() && cu->chType == CHANNEL_TYPE_CHROMA ? COMPONENT_Cb : COMPONENT_Y;
    census["palette"] += CU::isPLT(*cu);
    census["palette escape"] += CU::isPLT(*cu) && cu->paletteData().paletteEscape[plt];
    census["palette reuse"] += CU::isPLT(*cu) && cu->paletteData().reusedPaletteSize[plt] != 0;
    census["palette dual tree"] += CU::isPLT(*cu) && cu->isSepTree();
  }
  for (const TransformUnit* tu: cs.tus)
  {
    // An mtsIdx of 1 counts as transform skip and 2 or more as MTS, so a transform unit adds to at
    // most one of the two.
    census["transform skip"] += tu->mtsIdx == 1;
    census["mts"] += tu->mtsIdx >= 2;
    census["joint cb-cr"] += tu->jointCbCr != 0;
  }
  tallyIbc(cs, census);
  tallyLocalDualTrees(cs, census);
}
}   // namespace

std::vector<uint8_t> writeRandomIntraStream(const RandomStreamDraw& d, ToolCensus* census)
{
  Draw      draw(d.seed);
  CtuParams ps(d.fmt, d.width, d.height, d.ctuSize);
  configure(ps, d, draw);
  const std::shared_ptr<APS> lmcsAps = d.lmcs ? randomLmcsAps(draw, d.bitDepth) : nullptr;

  StreamWriter stream(ps);
  writeParameterSets(stream, ps, lmcsAps);
  // Picture n uses hashes[n % 3], so the hash types cycle MD5, CRC, checksum.
  const HashType hashes[] = { HASHTYPE_MD5, HASHTYPE_CRC, HASHTYPE_CHECKSUM };
  for (int picture = 0; picture < d.pictures; picture++)
  {
    CtuStreamWriter              writer(ps, true);
    PictureReconstructor         recon(ps);
    const Picture&               pic   = writer.picture().pic;
    const std::vector<SliceSpan> spans = sliceSpans(pic, d.layout);
    const PictureTools           tools = drawPictureTools(ps, lmcsAps != nullptr, draw);
    std::vector<Slice>           slices(spans.size());
    std::vector<const Slice*>    written;
    for (unsigned s = 0; s < spans.size(); s++)
    {
      SliceHeaderValues h = drawIntraSlice(slices[s], ps, tools, lmcsAps, draw, d.idrPictures ? 0 : picture);
      placeSlice(slices[s], h, spans[s], s);
      // Per-slice seed in wrapping 32-bit arithmetic: seed 1, picture 2, slice 1 gives 7919 + 62 +
      // 1 = 7982.
      const uint32_t seed = d.seed * 7919 + uint32_t(picture * 31) + s;
      SliceCtus      ctus = layoutSlice(slices[s], pic, spans[s].firstCtu, spans[s].numCtus,
                                        ps.pps->entropy_coding_sync_enabled_flag, seed, d.cusPerCtu);
      if (ps.sps->sps_ibc_enabled_flag)
      {
        // Block copy, palette and the local dual tree overwrite the laid-out decisions in this
        // order, so a later drawer may replace units an earlier one set.
        drawIbcUnits(ctus, seed);
        drawIbcMergeListSize(slices[s], h, seed);
      }
      if (ps.sps->sps_palette_enabled_flag)
      {
        drawPaletteUnits(ctus.decisions, d.bitDepth, 4, d.seed * 104729 + uint32_t(picture * 31) + s);
      }
      // Only single-tree 4:2:0 or 4:2:2 streams get the local dual tree, which replaces one CTU's
      // splits and units.
      if (d.localDualTrees && !d.dualTree && (d.fmt == CHROMA_420 || d.fmt == CHROMA_422))
      {
        drawLocalDualTree(ctus, pic, d.ctuSize, seed * 48271);
      }
      stream.writeSlice(h, ctus, writer);
      recon.reconstructSlice(writer.picture(), ctus);
      written.push_back(&slices[s]);
    }
    if (census != nullptr)
    {
      tallyPicture(writer.picture().cs(), *census);
      tallyPictureTools(writer.picture(), written, *census);
    }
    // The hash covers the whole filtered picture, so it is written only after every slice is
    // reconstructed, with the last slice handed to filterPicture.
    stream.writeHash(recon.filterPicture(writer.picture(), slices.back()), hashes[picture % 3]);
  }
  return stream.bytes();
}
