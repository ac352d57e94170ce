// What a picture leaves behind for the next one: slice fields coded only
// under some sets, the PPS's derived values under a replaced SPS, the tile
// grid of uniform sizes, the ALF filter slots and parameter sets replaced
// before a picture, also from one stream to the next, and the pictures of a
// sequence before an end of sequence. Each stream verifies every picture
// against its hash.

#include "CommonLib/PreCalcValues.h"
#include "support/JoinedStreams.h"
#include "support/PictureReconstructor.h"
#include "support/RandomInterStream.h"
#include "support/RandomStreamCheck.h"
#include "support/RandomStreamTools.h"
#include "support/StreamDecode.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// One IDR intra picture of random decisions in one slice (of every brick),
// with the hash of its reconstruction: the SPS, the PPS and the picture.
// Every intra tool is on but the filters that need APSs; the chroma QP
// mapping is the same in every sequence.
std::vector<uint8_t> intraSequence(CtuParams& ps, uint32_t seed)
{
  Draw draw(7);
  configureFormat(ps, 8, ps.sps->m_ctuSize, draw);
  ps.sps->sps_sao_enabled_flag       = false;
  ps.sps->sps_alf_enabled_flag       = false;
  ps.pps->pps_extension_present_flag = true;   // for the chroma QP offset lists
  ps.finish();
  StreamWriter         stream(ps);
  CtuStreamWriter      writer(ps, true);
  PictureReconstructor recon(ps);
  stream.writeSps();
  stream.writePps();
  Slice slice;
  initSlice(slice, ps, I_SLICE, 26, false);
  slice.setDefaultClpRng(*ps.sps);
  slice.setSliceQpBase(26);
  slice.setNalUnitType(NAL_UNIT_CODED_SLICE_IDR_N_LP);
  SliceHeaderValues h;
  h.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  h.sliceType   = I_SLICE;
  const Picture&  pic       = writer.picture().pic;
  const unsigned  numBricks = unsigned(pic.brickMap->getNumBricks());
  const SliceSpan whole { 0, ps.pps->pcv->sizeInCtus, 0, numBricks - 1 };
  placeSlice(slice, h, whole, 0);
  const SliceCtus ctus = layoutSlice(slice, pic, 0, whole.numCtus, false, seed, 8);
  stream.writeSlice(h, ctus, writer);
  recon.reconstructSlice(writer.picture(), ctus);
  stream.writeHash(recon.filterPicture(writer.picture(), slice), HASHTYPE_MD5);
  return stream.bytes();
}

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
  bytes.insert(bytes.end(), more.begin(), more.end());
}
}   // namespace

// A picture whose slices override the partitioning limits, still open when
// the IDR of a sequence whose replaced SPS disables the override arrives:
// the IDR's coding trees follow the new SPS's limits. The IDR's first slice
// is a brick of one CTU in one stream and a slice of the whole picture in
// the other.
TEST(DecLibStateAcrossPictures, AnIdrWithoutOverrideTakesTheLimitsOfItsSps)
{
  using L = StreamLayout;
  //                                 fmt, bits, CTU, width, height, layout, weighted, LMCS, scaling lists, seed
  RandomInterDraw overriding       { CHROMA_420, 8, 32, 96, 64, L::ONE_SLICE, false, false, false, 31, 3 };
  overriding.partitionOverride = true;
  const RandomInterDraw oneCtuBrick { CHROMA_420, 8, 32, 64, 64, L::BRICK_SLICES, false, false, false, 32, 2 };
  const RandomInterDraw longSlice   { CHROMA_420, 8, 32, 128, 64, L::ONE_SLICE, false, false, false, 33, 2 };
  for (const RandomInterDraw& next: { oneCtuBrick, longSlice })
  {
    ToolCensus census;
    expectStreamVerifies(layoutName(next.layout),
                         [&] { return writeRandomInterSequences({ overriding, next }, &census); },
                         uint32_t(overriding.pictures + next.pictures));
    EXPECT_EQ(1, census["partition override dropped"]);
    EXPECT_LT(0, census["partition override"]);
  }
}

// The PPS's derived values hold the single-tree flag and the partitioning
// limits: an SPS replaced with only those changed, then the same PPS sent
// again (and so kept as it was), must not leave the old values in use.
TEST(DecLibStateAcrossPictures, AReplacedSpsRenewsTheDerivedValuesOfAnUnchangedPps)
{
  const auto format = [] { return CtuParams(CHROMA_420, 128, 64, 64); };
  CtuParams  first  = format();
  CtuParams  limits = format();
  for (int i = 0; i < 3; i++)
  {
    limits.sps->m_minQtSize[i]   = 32;
    limits.sps->m_maxMttDepth[i] = 1;
    limits.sps->m_maxTtSize[i]   = 32;
  }
  CtuParams dualTree                     = format();
  dualTree.sps->qtbtt_dual_tree_intra_flag = true;
  std::vector<uint8_t> bytes = intraSequence(first, 41);
  append(bytes, intraSequence(limits, 42));
  append(bytes, intraSequence(dualTree, 43));
  const Decoded d = decodeStream(bytes);
  EXPECT_EQ(3u, d.pictures) << d.log << d.errors;
  EXPECT_EQ(3u, d.hashes);
  EXPECT_EQ(0u, d.mismatches) << d.log;
}

// Uniform tile sizes of the picture's size or more give one tile column
// (row); the other direction keeps its grid.
TEST(DecLibStateAcrossPictures, UniformTilesLargerThanThePictureGiveOneTile)
{
  struct Case
  {
    int      colsWidthMinus1, rowsHeightMinus1;
    uint32_t bricks;
  };
  // The picture is 3x2 CTUs.
  const Case cases[] = { { 3, 2, 1 }, { 2, 1, 1 }, { 1000, 0, 2 }, { 0, 70000, 3 } };
  for (const Case& c: cases)
  {
    CtuParams ps(CHROMA_420, 96, 64, 32);
    ps.pps->single_tile_in_pic_flag     = false;
    ps.pps->uniform_tile_spacing_flag   = true;
    ps.pps->tile_cols_width_minus1      = c.colsWidthMinus1;
    ps.pps->tile_rows_height_minus1     = c.rowsHeightMinus1;
    ps.pps->rect_slice_flag             = false;
    ps.pps->single_brick_per_slice_flag = false;
    ps.pps->loop_filter_across_bricks_enabled_flag = true;
    const std::vector<uint8_t> bytes = intraSequence(ps, 50 + c.bricks);
    const Decoded              d     = decodeStream(bytes);
    const std::string          what  = std::to_string(c.colsWidthMinus1) + ", " + std::to_string(c.rowsHeightMinus1);
    EXPECT_EQ(1u, d.hashes) << what << "\n" << d.log << d.errors;
    EXPECT_EQ(0u, d.mismatches) << what;
    ps.finish();
    CtuPicture written(ps);
    EXPECT_EQ(c.bricks, written.pic.brickMap->getNumBricks()) << what;
  }
}

// ALF slots never outlive their picture: picture A's slices name two luma
// APSs and a chroma APS of four alternatives; in picture B a CTU of every
// slice but the last uses filter set 17 and chroma alternative 3 while B's
// last slice, whose parameters ALF takes, names one luma APS and a chroma
// APS of one alternative. Those CTUs stay unfiltered, with a warning, as if
// A had never been decoded: B's expected picture has their ALF flags off,
// and B decodes to the same samples after A and in a stream of its own.
TEST(DecLibStateAcrossPictures, AlfSlotsFilledByAnEarlierPictureCountAsNeverFilled)
{
  Draw      draw(61);
  CtuParams ps(CHROMA_420, 128, 64, 32);
  configureFormat(ps, 8, 32, draw);
  configureFilters(ps, StreamLayout::BRICK_SLICES, false, false, draw);
  ps.alfAps[0]->alfParam.numAlternativesChroma = 4;
  ps.alfAps[2]->alfParam.numAlternativesChroma = 1;

  PictureTools a;
  a.alfEnabled     = true;
  a.alfApsIdsLuma  = { 0, 1 };
  a.alfChromaIdc   = 3;
  a.alfApsIdChroma = 0;
  PictureTools bEarlier = a;
  bEarlier.alfApsIdsLuma = { 2, 1 };
  PictureTools bLast = a;
  bLast.alfApsIdsLuma  = { 2 };
  bLast.alfApsIdChroma = 2;

  // Both pictures are IDR pictures, so that B can start a stream.
  const auto writePicture = [&](StreamWriter& stream, int picture, Draw pictureDraw) {
    CtuStreamWriter              writer(ps, true);
    PictureReconstructor         recon(ps);
    Picture&                     pic   = writer.picture().pic;
    const std::vector<SliceSpan> spans = sliceSpans(pic, StreamLayout::BRICK_SLICES, 1);
    ASSERT_LT(1u, spans.size());
    std::vector<unsigned> namingA;
    for (unsigned s = 0; s < spans.size(); s++)
    {
      const bool last = s + 1 == spans.size();
      pic.slices.push_back(new Slice());
      Slice&            slice = *pic.slices.back();
      SliceHeaderValues h =
        drawIntraSlice(slice, ps, picture == 0 ? a : last ? bLast : bEarlier, nullptr, pictureDraw, 0);
      placeSlice(slice, h, spans[s], s);
      SliceCtus ctus = layoutSlice(slice, pic, spans[s].firstCtu, spans[s].numCtus, false, 70 + 10 * picture + s, 6);
      for (size_t i = 0; i < ctus.decisions.size(); i++)
      {
        CtuDecision& ctu = ctus.decisions[i];
        std::fill(std::begin(ctu.alfOn), std::end(ctu.alfOn), true);
        if (picture == 1 && !last)
        {
          ctu.alfFilterSet    = 17;
          ctu.alfChromaAlt[1] = ctu.alfChromaAlt[2] = 3;
          namingA.push_back(ctus.ctuAddrs[i]);
        }
      }
      stream.writeSlice(h, ctus, writer);
      recon.reconstructSlice(writer.picture(), ctus);
    }
    for (unsigned ctu: namingA)
    {
      for (std::vector<uint8_t>& on: pic.alfCtuOnFlags)
      {
        on[ctu] = 0;
      }
    }
    stream.writeHash(recon.filterPicture(writer.picture(), *pic.slices.back()), HASHTYPE_MD5);
  };

  StreamWriter joined(ps);
  writeParameterSets(joined, ps, nullptr);
  writePicture(joined, 0, draw);
  StreamWriter alone(ps);
  writeParameterSets(alone, ps, nullptr);
  writePicture(joined, 1, draw);
  writePicture(alone, 1, draw);

  const struct
  {
    const char*                 name;
    const std::vector<uint8_t>& bytes;
    uint32_t                    pictures;
  } streams[] = { { "after A", joined.bytes(), 2 }, { "alone", alone.bytes(), 1 } };
  std::vector<uint8_t> pictureB[2];
  for (int i = 0; i < 2; i++)
  {
    const std::string recon = testFileName(".yuv");
    const Decoded     d     = decodeStream(streams[i].bytes, recon);
    const std::vector<uint8_t> output = readFileBytes(recon);
    std::remove(recon.c_str());
    EXPECT_EQ(streams[i].pictures, d.hashes) << streams[i].name << "\n" << d.log << d.errors;
    EXPECT_EQ(0u, d.mismatches) << streams[i].name << "\n" << d.log;
    EXPECT_NE(std::string::npos, (d.log + d.errors).find("ALF filter set 17 of CTU")) << streams[i].name;
    EXPECT_NE(std::string::npos, (d.log + d.errors).find("ALF chroma alternative 3 of CTU")) << streams[i].name;
    ASSERT_EQ(0u, output.size() % streams[i].pictures) << streams[i].name;
    pictureB[i].assign(output.end() - std::ptrdiff_t(output.size() / streams[i].pictures), output.end());
  }
  EXPECT_FALSE(pictureB[0].empty());
  EXPECT_TRUE(pictureB[0] == pictureB[1]) << "B decodes otherwise after A than alone";
}

// Streams decoded one after the other, as the joined file of both, decode
// as each does alone: a CTU of the second stream's picture that names an
// ALF slot its own parameters leave empty is not filtered with what the
// first stream left there; a sequence begun by a CRA picture after an end
// of sequence never reaches the earlier sequence's pictures of its POCs;
// the second stream's APSs replace the first's of their ids.
TEST(DecLibStateAcrossPictures, StreamsJoinedDecodeAsEachAlone)
{
  for (const StreamJoin& join: conformanceJoins())
  {
    const std::vector<uint8_t> bytes = joinStreams(ORVO_CONFORMANCE_STREAMS, join);
    const std::string          what  = std::string(join.first) + " + " + join.second;
    ASSERT_FALSE(bytes.empty()) << what;
    const Decoded d = decodeStream(bytes);
    EXPECT_EQ(join.pictures, d.pictures) << what << "\n" << d.log << d.errors;
    EXPECT_EQ(join.pictures, d.hashes) << what;
    EXPECT_EQ(0u, d.mismatches) << what << "\n" << d.log;
  }
}
