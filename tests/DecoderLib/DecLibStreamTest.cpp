/*
 * Tests the decoder on whole streams that the test writes itself. Each test fills CtuParams,
 * writes the SPS and PPS and then slices through StreamWriter and a CtuStreamWriter, and decodes
 * the bytes with decodeStream or DecodedPictures. It then checks the picture, hash and mismatch
 * counts, lines of the decoder log, or the exception text. Where a test changes parameters, it
 * does so before finish() and before any writer is built from them. Tests that look at buffer
 * reuse read dec.m_picList in a per-picture callback and clear isNeededForOutput, so that output
 * does not hold buffers back.
 */
#include "CommonLib/PreCalcValues.h"
#include "DecoderLib/DecLib.h"
#include "Utilities/DecApp.h"
#include "support/CheckText.h"
#include "support/DecodedPictures.h"
#include "support/StreamDecode.h"
#include "support/SampleCoder.h"
#include "support/StreamWriter.h"
#include "support/SyntheticContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// An intra picture of random decisions as one slice.
struct IntraPicture
{
  // The parameter sets that the slice and every writer are built from; tests change SPS and PPS
  // fields here before calling finish().
  CtuParams ps;
  Slice     slice;

  IntraPicture(ChromaFormat fmt, int w, int h, int ctu) : ps(fmt, w, h, ctu)
  {
    initSlice(slice, ps, I_SLICE, 26, false);
  }
  // Only the NAL type, the slice type and the POC LSB are set; every other header field keeps its
  // SliceHeaderValues default unless a test overwrites it, as with sliceAddress or rpl.
  SliceHeaderValues header(NalUnitType type, uint32_t pocLsb) const
  {
    SliceHeaderValues v;
    v.nalUnitType = type;
    v.sliceType   = I_SLICE;
    v.pocLsb      = pocLsb;
    return v;
  }
};
}   // namespace

// The intra tools are on, but SAO, ALF, transquant bypass and CU QP deltas are off, and the
// extension is present with an empty chroma QP offset list; one IDR slice must decode to exactly
// one picture.
TEST(DecLibStream, IntraPicturesOfEveryToolParse)
{
  IntraPicture p(CHROMA_420, 128, 96, 64);
  p.ps.enableIntraTools();
  p.ps.sps->sps_sao_enabled_flag = false;
  p.ps.sps->sps_alf_enabled_flag = false;
  p.ps.pps->transquant_bypass_enabled_flag = false;
  p.ps.pps->cu_qp_delta_enabled_flag       = false;
  p.ps.pps->rangeExtension.chromaQpOffsetListLen = 0;
  p.ps.pps->pps_extension_present_flag           = true;
  p.ps.finish();
  StreamWriter    stream(p.ps);
  CtuStreamWriter ctus(p.ps, true);
  stream.writeSps();
  stream.writePps();
  stream.writeSlice(p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), randomSlice(p.slice, p.ps, 7, 6), ctus);
  const Decoded d = decodeStream(stream.bytes());
  EXPECT_EQ(1u, d.pictures) << d.log;
  EXPECT_EQ(0u, d.mismatches);
}

TEST(DecLibStream, SlicesBricksAndWavefrontRowsDecode)
{
  struct Layout
  {
    const char* name;
    bool        bricks;      // 2x2 tiles of 2x2 CTUs at most, two slices of two bricks
    bool        wavefront;
  } layouts[] = { { "two slices of two bricks", true, false },
                  { "wavefront rows", false, true },
                  { "wavefront rows in bricks", true, true } };
  for (const Layout& l: layouts)
  {
    for (bool dualTree: { false, true })
    {
      // 240x176 with 64x64 CTUs is 4x3 CTUs, so with bricks the uniform 2-CTU tiles give two
      // columns and two rows, the lower row one CTU high.
      IntraPicture p(CHROMA_420, 240, 176, 64);
      CtuParams&   ps = p.ps;
      ps.sps->qtbtt_dual_tree_intra_flag       = dualTree;
      ps.pps->entropy_coding_sync_enabled_flag = l.wavefront;
      // Without bricks the picture is a single tile and a single slice.
      if (l.bricks)
      {
        ps.pps->single_tile_in_pic_flag      = false;
        ps.pps->uniform_tile_spacing_flag    = true;
        ps.pps->tile_cols_width_minus1       = 1;
        ps.pps->tile_rows_height_minus1      = 1;
        ps.pps->rect_slice_flag              = false;
        ps.pps->single_brick_per_slice_flag  = false;
      }
      ps.finish();
      CtuStreamWriter writer(ps, true);
      const Picture&  pic     = writer.picture().pic;
      const unsigned  numCtus = ps.pps->pcv->sizeInCtus;
      StreamWriter    stream(ps);
      stream.writeSps();
      stream.writePps();

      // The second slice starts at the third brick.
      unsigned split = numCtus;
      // Without bricks, split stays numCtus, so the first slice covers the whole picture and no
      // second slice is written.
      if (l.bricks)
      {
        split = 0;
        while (pic.brickMap->getBrickIdxBsMap(split) < 2)
        {
          split++;
        }
      }
      Slice first, second;
      initSlice(first, ps, I_SLICE, 26, false);
      initSlice(second, ps, I_SLICE, 26, false);
      second.setSliceIndex(1);
      SliceHeaderValues h = p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0);
      // Each slice spans two bricks; the same header values serve both slices.
      h.numBricksInSliceMinus1 = l.bricks ? 1 : 0;
      stream.writeSlice(h, layoutSlice(first, pic, 0, split, l.wavefront, 7, 12), writer);
      if (split < numCtus)
      {
        // The second slice's address is its first brick, brick 2.
        h.sliceAddress = 2;
        stream.writeSlice(h, layoutSlice(second, pic, split, numCtus - split, l.wavefront, 8, 12), writer);
      }
      const Decoded d = decodeStream(stream.bytes());
      EXPECT_EQ(1u, d.pictures) << l.name << (dualTree ? ", dual tree" : "") << "\n" << d.log;
    }
  }
}

// Decoding starts at a random access point: pictures that need what came before it are dropped,
// and only a trailing picture ahead of the first IRAP picture draws the warning.
TEST(DecLibStream, RandomAccessSkipsWhatCannotBeDecoded)
{
  struct Pic
  {
    NalUnitType type;
    uint32_t    poc;
  };
  struct Case
  {
    const char*      name;
    std::vector<Pic> pics;
    std::string      decodedPocs;   // in decoding order, as the log lines show them
    bool             warning;
  };
  const Case cases[] = {
    { "a trailing picture before the first IDR is skipped",
      { { NAL_UNIT_CODED_SLICE_TRAIL, 3 }, { NAL_UNIT_CODED_SLICE_TRAIL, 4 }, { NAL_UNIT_CODED_SLICE_IDR_N_LP, 0 },
        { NAL_UNIT_CODED_SLICE_TRAIL, 1 } },
      "0 1 ", true },
    { "leading pictures of an opening CRA: RASL skipped, RADL decoded",
      { { NAL_UNIT_CODED_SLICE_CRA, 8 }, { NAL_UNIT_CODED_SLICE_RASL, 6 }, { NAL_UNIT_CODED_SLICE_RADL, 7 },
        { NAL_UNIT_CODED_SLICE_TRAIL, 9 } },
      "8 7 9 ", false },
  };
  for (const Case& c: cases)
  {
    IntraPicture p(CHROMA_420, 64, 64, 64);
    StreamWriter stream(p.ps);
    stream.writeSps();
    stream.writePps();
    for (const Pic& pic: c.pics)
    {
      CtuStreamWriter ctus(p.ps, true);
      // A fresh CtuStreamWriter per picture, with the slice decisions seeded by the POC.
      stream.writeSlice(p.header(pic.type, pic.poc), randomSlice(p.slice, p.ps, pic.poc, 3), ctus);
    }
    const Decoded d = decodeStream(stream.bytes());
    std::string   pocs;
    // Each "POC " in the log is followed by up to four characters, and stoi reads the leading
    // number from them; the POCs are joined with a trailing space to match decodedPocs.
    for (size_t at = d.log.find("POC "); at != std::string::npos; at = d.log.find("POC ", at + 1))
    {
      pocs += std::to_string(std::stoi(d.log.substr(at + 4, 4))) + " ";
    }
    EXPECT_EQ(c.decodedPocs, pocs) << c.name << "\n" << d.log;
    // The warning is expected exactly once in the first case, even though two trailing pictures
    // come before the IDR.
    EXPECT_EQ(c.warning ? 1u : 0u, occurrences(d.log, "Warning: this is not a valid random access point")) << c.name;
  }
}

// Each case breaks one thing in an otherwise valid stream, and decoding must raise a check whose
// text contains c.text.
TEST(DecLibStream, BrokenStreamsEndInAnException)
{
  struct Case
  {
    const char*                              name;
    std::function<void(IntraPicture&)>       setup;
    std::function<void(StreamWriter&, IntraPicture&)> write;
    std::string                              text;
  };
  // Writes one complete random slice of the given type and POC.
  const auto picture = [](StreamWriter& s, IntraPicture& p, NalUnitType type, uint32_t poc) {
    CtuStreamWriter ctus(p.ps, true);
    s.writeSlice(p.header(type, poc), randomSlice(p.slice, p.ps, poc, 3), ctus);
  };
  const Case cases[] = {
    { "slice data cut short", [](IntraPicture&) {},
      [](StreamWriter& s, IntraPicture& p) {
        CtuStreamWriter ctus(p.ps, true);
        // The whole slice is written to a separate writer so that its bytes can be cut before they
        // go into the tested stream.
        StreamWriter    whole(p.ps);
        whole.writeSlice(p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), randomSlice(p.slice, p.ps, 1, 6), ctus);
        std::vector<uint8_t> bytes = whole.bytes();
        // Keeping only the first half leaves slice data that ends mid-CTU; bytes from offset 6 on
        // are re-wrapped as the payload of a new IDR unit.
        bytes.resize(bytes.size() / 2);
        OutputBitstream rbsp;
        for (size_t i = 6; i < bytes.size(); i++)
        {
          rbsp.write(bytes[i], 8);
        }
        s.writeUnit(NAL_UNIT_CODED_SLICE_IDR_N_LP, rbsp);
      },
      "FIFO exceeded" },
    { "gradual random access unit", [](IntraPicture&) {},
      [](StreamWriter& s, IntraPicture&) {
        OutputBitstream rbsp;
        rbsp.write(0x80, 8);
        // The unit carries a single payload byte; the expected error comes from the unit type.
        s.writeUnit(NAL_UNIT_CODED_SLICE_GRA, rbsp);
      },
      "Invalid NAL unit type" },
    { "buffering beyond the picture buffer", [](IntraPicture& p) { p.ps.sps->setMaxDecPicBuffering(17, 0); },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "Maximum decoded picture buffering 17 out of range" },
    { "multi-type tree deeper than the CTU allows", [](IntraPicture& p) { p.ps.sps->m_maxMttDepth[0] = 9; },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "Maximum multi-type tree depth 9 out of range" },
    { "PCM blocks of 64", [](IntraPicture& p) {
        p.ps.sps->pcm_enabled_flag = true;
        p.ps.sps->m_pcmLog2MinSize = 3;
        p.ps.sps->m_pcmLog2MaxSize = 6;
      },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "PCM sizes 8 to 64 out of range" },
    { "quantisation groups below the smallest block", [](IntraPicture& p) {
        p.ps.pps->cu_qp_delta_enabled_flag = true;
        p.ps.pps->cu_qp_delta_subdiv       = 40;
      },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "cu_qp_delta_subdiv 40 out of range" },
    { "SAO offsets scaled at 8 bits", [](IntraPicture& p) {
        p.ps.pps->pps_extension_present_flag                = true;
        p.ps.pps->rangeExtension.log2_sao_offset_scale_luma = 2;
      },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "SAO offset scale out of range" },
    { "weighted prediction in the PPS only", [](IntraPicture& p) { p.ps.pps->pps_weighted_pred_flag = true; },
      [=](StreamWriter& s, IntraPicture& p) { picture(s, p, NAL_UNIT_CODED_SLICE_IDR_N_LP, 0); },
      "When sps_weighted_pred_flag is equal to 0, the value of pps_weighted_pred_flag shall be equal to 0." },
  };
  // setup runs before finish() so that the derived values see the changed fields.
  for (const Case& c: cases)
  {
    IntraPicture p(CHROMA_420, 64, 64, 64);
    c.setup(p);
    p.ps.finish();
    StreamWriter stream(p.ps);
    stream.writeSps();
    stream.writePps();
    c.write(stream, p);
    EXPECT_TRUE(raisesCheck([&] { decodeStream(stream.bytes()); }, c.text)) << c.name;
  }
}

// Reference pictures that were never sent are made up by the decoder, and the log records each one
// it inserts.
TEST(DecLibStream, MissingReferencesAreSubstituted)
{
  IntraPicture p(CHROMA_420, 64, 64, 64);
  StreamWriter stream(p.ps);
  stream.writeSps();
  stream.writePps();
  // Each delta becomes one short-term entry of list 0, so picture 3 with deltas 1 and 2 refers to
  // POCs 2 and 1.
  const auto write = [&](NalUnitType type, uint32_t poc, std::vector<int> deltas) {
    SliceHeaderValues h = p.header(type, poc);
    h.rpl[0].setNumberOfShorttermPictures(int(deltas.size()));
    for (size_t i = 0; i < deltas.size(); i++)
    {
      h.rpl[0].setRefPicIdentifier(int(i), deltas[i], false);
    }
    CtuStreamWriter ctus(p.ps, true);
    stream.writeSlice(h, randomSlice(p.slice, p.ps, poc, 2), ctus);
  };
  write(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, {});
  // Picture 3 refers to 2 and 1, neither of which was sent; picture 4 to
  // 3 and 2, both in the buffer by now.
  write(NAL_UNIT_CODED_SLICE_TRAIL, 3, { 1, 2 });
  write(NAL_UNIT_CODED_SLICE_TRAIL, 4, { 1, 2 });
  const Decoded d = decodeStream(stream.bytes());
  EXPECT_NE(std::string::npos, d.log.find("inserting lost poc : 2")) << d.log;
  // The missing POC 2 is filled by copying picture 0, the only decoded picture at that point.
  EXPECT_NE(std::string::npos, d.log.find("copying picture 0 to 2 (3)")) << d.log;
  EXPECT_NE(std::string::npos, d.log.find("inserting lost poc : 1")) << d.log;
  // POC 3 is decoded before picture 4 needs it, so nothing is inserted for it.
  EXPECT_EQ(std::string::npos, d.log.find("inserting lost poc : 3")) << d.log;
  // Only the three sent pictures count; the inserted ones do not.
  EXPECT_EQ(3u, d.pictures);
}

// Pictures that reference nothing and are output at once: the buffer of a
// picture neither referenced nor waiting for output serves the next one,
// however many buffers the SPS allows.
TEST(DecLibStream, BuffersOfDonePicturesAreReusedBeforeTheListGrows)
{
  IntraPicture p(CHROMA_420, 64, 64, 64);
  // Six buffers are allowed, as many as there are pictures, so the list could grow to six if done
  // buffers were not reused.
  p.ps.sps->setMaxDecPicBuffering(6, 0);
  p.ps.finish();
  StreamWriter stream(p.ps);
  stream.writeSps();
  stream.writePps();
  for (uint32_t poc = 0; poc < 6; poc++)
  {
    CtuStreamWriter ctus(p.ps, true);
    stream.writeSlice(p.header(poc == 0 ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL, poc),
                      randomSlice(p.slice, p.ps, poc + 1, 3), ctus);
  }
  size_t                pictures = 0;
  std::vector<Picture*> buffers;
  // Runs after each picture: it releases every listed picture from output and records each
  // distinct Picture pointer it sees.
  const DecodedPictures decoded(stream.bytes(), [&](DecLib& dec) {
    pictures++;
    for (Picture* pic: dec.m_picList)
    {
      pic->isNeededForOutput = false;
      if (std::find(buffers.begin(), buffers.end(), pic) == buffers.end())
      {
        buffers.push_back(pic);
      }
    }
  });
  EXPECT_EQ(pictures, 6u);
  // The new picture's reference marking comes first: the picture before it,
  // referenced by nothing then, lends its buffer to every next one.
  EXPECT_EQ(buffers.size(), 1u);
  EXPECT_EQ(decoded.pictures().size(), 1u);
}

namespace
{
// Four 128x64 pictures, each P picture predicted from the one before.
std::vector<uint8_t> smallInterStream()
{
  // Four 128x64 4:2:0 frames, numbered 0 to 3 for the synthetic content, go through SampleCoder,
  // which produces the stream bytes.
  SampleCoderConfig cfg;
  cfg.width  = 128;
  cfg.height = 64;
  SampleCoder coder(cfg);
  PelStorage  frame;
  frame.create(CHROMA_420, Area(0, 0, 128, 64));
  for (int i = 0; i < 4; i++)
  {
    syntheticFrame(frame, i);
    coder.addPicture(frame);
  }
  coder.finish();
  return coder.bytes();
}
}   // namespace

// A P picture decoded into the buffer of the picture before it: its skipped
// units code no residual, and what the buffer shows of their residual is
// zero, not the residual the earlier picture left there.
TEST(DecLibStream, SkippedUnitsOfAReusedBufferShowNoResidual)
{
  // Inter units with rootCbf 0 code no residual; their residual buffer is checked sample by sample
  // in every plane.
  size_t                skipped = 0;
  std::vector<Picture*> buffers;
  const DecodedPictures decoded(smallInterStream(), [&](DecLib& dec) {
    for (Picture* pic: dec.m_picList)
    {
      pic->isNeededForOutput = false;
      if (std::find(buffers.begin(), buffers.end(), pic) == buffers.end())
      {
        buffers.push_back(pic);
      }
      for (const CodingUnit* cu: pic->cs->cus)
      {
        if (cu->predMode != MODE_INTER || cu->rootCbf)
        {
          continue;
        }
        skipped++;
        const CPelUnitBuf resi = pic->cs->getResiBuf(*cu);
        for (const CPelBuf& plane: resi.bufs)
        {
          for (SizeType y = 0; y < plane.height; y++)
          {
            for (SizeType x = 0; x < plane.width; x++)
            {
              ASSERT_EQ(plane.at(x, y), 0) << "POC " << pic->poc << " unit at " << cu->lx() << "," << cu->ly();
            }
          }
        }
      }
    }
  });
  EXPECT_GT(skipped, 0u);
  // Fewer than four distinct buffers means some picture reused an earlier one's buffer, which is
  // the case the zero check is aimed at.
  EXPECT_LT(buffers.size(), 4u);
}

// A decode that displays nothing (the console decoder's) keeps of each
// finished picture what later pictures read: its samples, motion field and
// slices. Its stages were never picture planes, its coefficients are not
// kept and its units go to the next picture; every picture still matches
// its hash, motion predicted from the ones before included.
TEST(DecLibStream, ADecodeThatDisplaysNothingKeepsWhatLaterPicturesRead)
{
  size_t                inter = 0;
  const DecodedPictures decoded(
    smallInterStream(),
    [&](DecLib& dec) {
      // The callback sees the finished current picture, so the assertions apply to what is kept
      // once it is done.
      const Picture& pic = *dec.m_currentPic;
      EXPECT_TRUE(pic.cs->cus.empty() && pic.cs->pus.empty() && pic.cs->tus.empty()) << "POC " << pic.poc;
      EXPECT_TRUE(pic.buffers[PIC_PREDICTION].bufs.empty() && pic.buffers[PIC_RESIDUAL].bufs.empty())
        << "POC " << pic.poc;
      // The picture must not keep any coefficient storage once it is finished.
      EXPECT_EQ(pic.cs->coeffStorageBytes(), 0u) << "POC " << pic.poc << " keeps no coefficients";
      // Samples the motion field every 4 samples, 32x16 = 512 positions per picture; any inter
      // position shows that the P pictures' motion was kept.
      for (int y = 0; y < 64; y += 4)
      {
        for (int x = 0; x < 128; x += 4)
        {
          inter += pic.cs->getMotionInfo(Position(x, y)).isInter ? 1 : 0;
        }
      }
    },
    {}, false);
  // All four pictures carry hashes, and none may differ.
  EXPECT_EQ(decoded.hashesChecked(), 4u);
  EXPECT_EQ(decoded.hashErrors(), 0u);
  EXPECT_GT(inter, 0u) << "the motion of the P pictures stays";
}

// The PPS bytes are the same in both streams, so the stored PPS is kept, yet its CTU counts must
// follow the new SPS: one 64x64 CTU first, then 3x2 CTUs.
TEST(DecLibStream, ANewPictureSizeAtAnIdrRebuildsTheDerivedValuesOfAnUnchangedPps)
{
  IntraPicture small(CHROMA_420, 64, 64, 64);
  IntraPicture large(CHROMA_420, 192, 128, 64);
  StreamWriter stream(small.ps);
  stream.writeSps();
  stream.writePps();
  {
    CtuStreamWriter ctus(small.ps, true);
    stream.writeSlice(small.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), randomSlice(small.slice, small.ps, 1, 3), ctus);
  }
  StreamWriter second(large.ps);
  second.writeSps();
  second.writePps();   // the same bytes as the first PPS: the stored one stays
  {
    CtuStreamWriter ctus(large.ps, true);
    second.writeSlice(large.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), randomSlice(large.slice, large.ps, 2, 3), ctus);
  }
  std::vector<uint8_t> bytes = stream.bytes();
  // The second stream is appended whole, so its SPS replaces the first before its IDR.
  bytes.insert(bytes.end(), second.bytes().begin(), second.bytes().end());
  const Decoded d = decodeStream(bytes);
  EXPECT_EQ(2u, d.pictures) << d.log;
}


// Every CU of every CTU takes the same luma direction from uniformSlice, and the expected picture
// is flat, so a hash that matches shows every sample was predicted as the middle value.
TEST(DecLibStream, FlatIntraPicturesDecodeWithTheirHashes)
{
  struct Case
  {
    ChromaFormat fmt;
    int          bitDepth;
    uint32_t     lumaDir;
    HashType     hash;
  };
  const Case cases[] = { { CHROMA_420, 8, PLANAR_IDX, HASHTYPE_MD5 },
                         { CHROMA_444, 10, DC_IDX, HASHTYPE_CRC },
                         { CHROMA_400, 8, VER_IDX, HASHTYPE_CHECKSUM },
                         { CHROMA_422, 10, 30, HASHTYPE_MD5 } };
  for (const Case& c: cases)
  {
    IntraPicture p(c.fmt, 192, 128, 64);
    // Luma and chroma share one bit depth, so one mid value serves all three planes: 128 at 8
    // bits, 512 at 10.
    p.ps.sps->bit_depth[CHANNEL_TYPE_LUMA] = p.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = c.bitDepth;
    p.ps.finish();
    CtuDecision ctu;
    CuDecision  cu;
    cu.lumaDir = c.lumaDir;
    ctu.cus = { cu };
    StreamWriter stream(p.ps);
    stream.writeSps();
    stream.writePps();
    CtuStreamWriter ctus(p.ps, false);
    stream.writeSlice(p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), uniformSlice(p.slice, p.ps, ctu), ctus);
    // Without neighbours every block predicts the middle of the range, and
    // so does every block after it.
    const Pel  mid = Pel(1 << (c.bitDepth - 1));
    const Pel  flat[MAX_NUM_COMPONENT] = { mid, mid, mid };
    PelStorage expected;
    fillFlat(expected, p.ps, flat);
    // The hash is computed from the expected flat picture, so a mismatch means a decoded sample
    // differs from mid.
    stream.writeHash(expected, c.hash);
    const Decoded d = decodeStream(stream.bytes());
    EXPECT_EQ(1u, d.hashes) << c.fmt << "\n" << d.log;
    EXPECT_EQ(0u, d.mismatches) << c.fmt << "\n" << d.log;
  }
}

// PCM samples of pcmBitDepth bits come out scaled to the sequence bit depth, which is checked
// through a hash of the expected picture.
TEST(DecLibStream, PcmPicturesDecodeWithTheirHashes)
{
  struct Case
  {
    ChromaFormat fmt;
    int          bitDepth;
    int          pcmBitDepth;
    bool         loopFilterOff;   // PCM samples keep their values through deblocking
    HashType     hash;
  };
  const Case cases[] = { { CHROMA_420, 8, 8, true, HASHTYPE_MD5 },
                         { CHROMA_420, 10, 7, true, HASHTYPE_CRC },
                         { CHROMA_444, 8, 5, true, HASHTYPE_CHECKSUM },
                         { CHROMA_400, 10, 10, true, HASHTYPE_MD5 } };
  for (const Case& c: cases)
  {
    IntraPicture p(c.fmt, 64, 64, 64);
    SPS&         sps = *p.ps.sps;
    sps.bit_depth[CHANNEL_TYPE_LUMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA] = c.bitDepth;
    // Every case turns the loop filter off for PCM, so the expected samples are exactly the scaled
    // PCM values.
    p.ps.enablePcm(c.pcmBitDepth, c.loopFilterOff);
    p.ps.finish();

    // Four 32x32 PCM units of a gradient in every component.
    PelStorage expected;
    const Pel  zero[MAX_NUM_COMPONENT] = { 0, 0, 0 };
    // The four quadrants cover the whole 64x64 picture, so every zero written here is overwritten.
    fillFlat(expected, p.ps, zero);
    CtuDecision ctu;
    // One quad split of the 64x64 CTU gives the four 32x32 units in z-order: q 0 at the top left,
    // 1 top right, 2 bottom left, 3 bottom right.
    ctu.splits = { CU_QUAD_SPLIT };
    for (int q = 0; q < 4; q++)
    {
      CuDecision cu;
      cu.pcm = true;
      for (size_t k = 0; k < expected.bufs.size(); k++)
      {
        const ComponentID comp = ComponentID(k);
        const int         sx = int(getComponentScaleX(comp, c.fmt)), sy = int(getComponentScaleY(comp, c.fmt));
        // In 4:2:0, chroma has sx = sy = 1, so each quadrant is 16x16 and starts at 0 or 16.
        const int         w = 32 >> sx, h = 32 >> sy, x0 = (q % 2) * w, y0 = (q / 2) * h;
        for (int y = 0; y < h; y++)
        {
          for (int x = 0; x < w; x++)
          {
            // The value wraps at the PCM range and is then shifted up: at 10 bits with 7-bit PCM,
            // x=1, y=2, q=3, k=0 gives (3+10+21) % 128 = 34, and 34 << 3 = 272.
            const Pel v = Pel((x * 3 + y * 5 + q * 7 + int(k) * 11) % (1 << c.pcmBitDepth));
            cu.pcmSamples[k].push_back(v);
            expected.bufs[k].at(x0 + x, y0 + y) = Pel(v << (c.bitDepth - c.pcmBitDepth));
          }
        }
      }
      ctu.cus.push_back(cu);
    }
    StreamWriter stream(p.ps);
    stream.writeSps();
    stream.writePps();
    CtuStreamWriter ctus(p.ps, false);
    stream.writeSlice(p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), uniformSlice(p.slice, p.ps, ctu), ctus);
    stream.writeHash(expected, c.hash);
    const Decoded d = decodeStream(stream.bytes());
    EXPECT_EQ(1u, d.hashes) << c.fmt << "\n" << d.log;
    EXPECT_EQ(0u, d.mismatches) << c.fmt << "\n" << d.log;
  }
}
