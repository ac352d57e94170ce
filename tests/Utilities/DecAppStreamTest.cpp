#include "Utilities/DecApp.h"
#include "support/CheckText.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Flat intra pictures of 4:2:0 samples (64x64 unless asked otherwise),
// each of one value: a CU without residual predicts the middle of the range,
// so a picture of value v is written as four PCM units per CTU instead.
struct FlatStream
{
  CtuParams    ps;
  StreamWriter stream{ ps };

  explicit FlatStream(int bitDepth, int width = 64, int height = 64, ConformanceWindow crop = {})
    : ps(CHROMA_420, width, height, 64)
  {
    SPS& sps = *ps.sps;
    sps.bit_depth[CHANNEL_TYPE_LUMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    ps.enablePcm(bitDepth, true);
    // Room for the reordering of the streams below.
    sps.setMaxNumReorderPics(2, 0);
    sps.setMaxDecPicBuffering(6, 0);
    sps.m_conformanceWindow = crop;
    ps.finish();
    stream.writeSps();
    stream.writePps();
  }

  // One picture of the given value, as four PCM units, with its hash.
  void picture(NalUnitType type, uint32_t poc, Pel value, bool fourByteStartCodes = true)
  {
    CtuDecision ctu;
    ctu.splits = { CU_QUAD_SPLIT };
    CuDecision cu;
    cu.pcm           = true;
    cu.pcmSamples[0] = std::vector<Pel>(32 * 32, value);
    cu.pcmSamples[1] = cu.pcmSamples[2] = std::vector<Pel>(16 * 16, value);
    ctu.cus.assign(4, cu);
    Slice slice;
    initSlice(slice, ps, I_SLICE, 26, false);
    SliceCtus s = uniformSlice(slice, ps, ctu);
    SliceHeaderValues h;
    h.nalUnitType = type;
    h.sliceType   = I_SLICE;
    h.pocLsb      = poc;
    CtuStreamWriter ctus(ps, false);
    stream.writeSlice(h, s, ctus, fourByteStartCodes);
    PelStorage expected;
    const Pel  flat[MAX_NUM_COMPONENT] = { value, value, value };
    fillFlat(expected, ps, flat);
    stream.writeHash(expected, HASHTYPE_MD5);
  }

  std::string write()
  {
    const std::string name = testFileName(".bin");
    writeFileBytes(name, stream.bytes());
    return name;
  }
};

}   // namespace

TEST(DecAppStream, EveryPictureReachesTheReconstructionFileOnceInOutputOrder)
{
  for (bool fourByteStartCodes: { true, false })
  {
    FlatStream s(8);
    // Decoding order 0, 4, 2, 1, 3: output order 0 .. 4.
    s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, 10, fourByteStartCodes);
    for (uint32_t poc: { 4, 2, 1, 3 })
    {
      s.picture(NAL_UNIT_CODED_SLICE_TRAIL, poc, Pel(10 + 20 * poc), fourByteStartCodes);
    }
    DecApp app;
    setHashCheckedInput(app, s.write());
    app.m_reconFile = testFileName(".yuv");
    const Decoded r = runDecoder(app);
    EXPECT_EQ(0u, r.mismatches) << r.log;
    const std::vector<uint8_t> yuv = readFileBytes(app.m_reconFile);
    const size_t               pictureBytes = 64 * 64 * 3 / 2;
    ASSERT_EQ(5 * pictureBytes, yuv.size()) << (fourByteStartCodes ? "4" : "3") << "-byte start codes";
    for (size_t poc = 0; poc < 5; poc++)
    {
      EXPECT_EQ(10 + 20 * poc, yuv[poc * pictureBytes]) << poc;
      EXPECT_EQ(10 + 20 * poc, yuv[(poc + 1) * pictureBytes - 1]) << poc;
    }
  }
}

// A picture begun after the last end of sequence is the stream's last: it
// is decoded, checked and output like any other, whether an IDR or a CRA
// picture. A CRA picture there outputs none of the pictures before it that
// wait for output (its NoOutputOfPriorPicsFlag is set).
TEST(DecAppStream, ThePictureAfterTheLastEndOfSequenceIsOutput)
{
  struct Case
  {
    NalUnitType      type;
    uint32_t         poc;
    std::vector<int> output;   // the first sample of each output picture
  };
  const Case cases[] = {
    { NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, { 10, 30, 50 } },
    { NAL_UNIT_CODED_SLICE_CRA, 8, { 50 } },
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.type == NAL_UNIT_CODED_SLICE_CRA ? "CRA" : "IDR");
    FlatStream s(8);
    s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, 10);
    s.picture(NAL_UNIT_CODED_SLICE_TRAIL, 1, 30);
    s.stream.writeUnit(NAL_UNIT_EOS, OutputBitstream());
    s.picture(c.type, c.poc, 50);
    DecApp app;
    setHashCheckedInput(app, s.write());
    app.m_reconFile = testFileName(".yuv");
    const Decoded r = runDecoder(app);
    EXPECT_EQ(3u, r.pictures) << r.log;
    EXPECT_EQ(3u, r.hashes);
    EXPECT_EQ(0u, r.mismatches);
    const std::vector<uint8_t> yuv          = readFileBytes(app.m_reconFile);
    const size_t               pictureBytes = 64 * 64 * 3 / 2;
    std::vector<int>           output;
    for (size_t at = 0; at < yuv.size(); at += pictureBytes)
    {
      output.push_back(yuv[at]);
    }
    EXPECT_EQ(c.output, output);
  }
}

TEST(DecAppStream, OutputBitDepthAndPackedOutput)
{
  FlatStream s(10);
  s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, 1000);
  DecApp app;
  app.m_bitstreamFile     = s.write();
  app.m_reconFile         = testFileName(".yuv");
  app.m_outputBitDepth[0] = app.m_outputBitDepth[1] = 8;
  runDecoder(app);
  const std::vector<uint8_t> yuv = readFileBytes(app.m_reconFile);
  ASSERT_EQ(size_t(64 * 64 * 3 / 2), yuv.size());
  EXPECT_EQ(250, yuv[0]) << "1000 at 10 bits is 250 at 8";

  DecApp packed;
  packed.m_bitstreamFile = app.m_bitstreamFile;
  packed.m_reconFile     = testFileName("_packed.yuv");
  packed.m_packedYUV     = true;
  packed.m_outputBitDepth[0] = packed.m_outputBitDepth[1] = 8;
  EXPECT_EQ("\nInvalid output bit-depth for packed YUV output, aborting\n\n", exceptionText([&] { runDecoder(packed); }));
}

TEST(DecAppStream, HashMismatchesAreCountedAndMissingFilesRefused)
{
  FlatStream s(8);
  s.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, 10);
  std::vector<uint8_t> bytes = s.stream.bytes();
  bytes[bytes.size() - 3] ^= 1;   // a byte of the digest
  const std::string name = testFileName(".bin");
  writeFileBytes(name, bytes);
  DecApp app;
  setHashCheckedInput(app, name);
  const Decoded r = runDecoder(app);
  EXPECT_EQ(1u, r.mismatches);
  EXPECT_NE(std::string::npos, r.log.find("(***ERROR***)")) << r.log;

  DecApp missing;
  missing.m_bitstreamFile = "/nonexistent/stream.bin";
  EXPECT_EQ("\nFailed to open bitstream file /nonexistent/stream.bin for reading\n",
            exceptionText([&] { runDecoder(missing); }));
}

namespace
{
// One sequence of two flat pictures (values v and v + 4 scaled to the
// depth), then one of other depth, size and crop whose IDR replaces the
// first's SPS under the same id; returns the written file.
std::string twoSequences(int firstDepth, int secondDepth)
{
  FlatStream first(firstDepth);
  first.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, Pel(100 << (firstDepth - 8)));
  first.picture(NAL_UNIT_CODED_SLICE_TRAIL, 1, Pel(104 << (firstDepth - 8)));
  FlatStream second(secondDepth, 128, 64, ConformanceWindow{ true, 0, 16, 0, 8 });
  second.picture(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0, Pel(200 << (secondDepth - 8)));
  std::vector<uint8_t> bytes = first.stream.bytes();
  bytes.insert(bytes.end(), second.stream.bytes().begin(), second.stream.bytes().end());
  const std::string name = testFileName(".bin");
  writeFileBytes(name, bytes);
  return name;
}
}   // namespace

// The reconstruction file keeps one depth (the requested one, else the first
// SPS's) while each picture is scaled from its own SPS's depth and written
// at its own size and crop.
TEST(DecAppStream, EachPictureIsWrittenFromItsOwnDepthAndSize)
{
  struct Case
  {
    int firstDepth, secondDepth, outputDepth, fileDepth;
  };
  const Case cases[] = { { 8, 10, 0, 8 }, { 8, 10, 10, 10 }, { 10, 8, 0, 10 }, { 10, 8, 10, 10 }, { 10, 8, 8, 8 } };
  for (const Case& c: cases)
  {
    const std::string what = std::to_string(c.firstDepth) + " then " + std::to_string(c.secondDepth)
                             + " bits, output depth " + std::to_string(c.outputDepth);
    DecApp app;
    setHashCheckedInput(app, twoSequences(c.firstDepth, c.secondDepth));
    app.m_reconFile         = testFileName(".yuv");
    app.m_outputBitDepth[0] = app.m_outputBitDepth[1] = c.outputDepth;
    const Decoded r = runDecoder(app);
    EXPECT_EQ(3u, r.hashes) << what << "\n" << r.log;
    EXPECT_EQ(0u, r.mismatches) << what;
    const std::vector<uint8_t> yuv      = readFileBytes(app.m_reconFile);
    const size_t               sample   = c.fileDepth > 8 ? 2 : 1;
    const size_t               small    = 64 * 64 * 3 / 2 * sample;
    const size_t               cropped  = 112 * 56 * 3 / 2 * sample;
    ASSERT_EQ(2 * small + cropped, yuv.size()) << what;
    const auto at = [&](size_t offset) {
      return sample == 1 ? int(yuv[offset]) : int(yuv[offset]) | int(yuv[offset + 1]) << 8;
    };
    const int scale = 1 << (c.fileDepth - 8);
    EXPECT_EQ(100 * scale, at(0)) << what;
    EXPECT_EQ(104 * scale, at(2 * small - sample)) << what;
    EXPECT_EQ(200 * scale, at(2 * small)) << what;
    EXPECT_EQ(200 * scale, at(2 * small + cropped - sample)) << what;
  }
}

// A file from which no picture decodes fails in one line; the empty-unit
// warning of a file without start codes is said once, with its count at the end.
TEST(DecAppStream, FilesWithoutPicturesFail)
{
  std::vector<uint8_t> noise(1000);
  uint32_t             state = 12345;
  for (uint8_t& b: noise)
  {
    state = state * 1103515245u + 12345u;
    b     = uint8_t(state >> 24 | 1);   // never a zero byte: no start code
  }
  for (const std::vector<uint8_t>& bytes: { std::vector<uint8_t>(), noise })
  {
    const std::string name = testFileName(".bin");
    writeFileBytes(name, bytes);
    DecApp app;
    setHashCheckedInput(app, name);
    testing::internal::CaptureStderr();
    const std::string text   = exceptionText([&] { app.decode(); });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ("No picture decoded from " + name, text);
    EXPECT_LE(occurrences(errors, "Warning: Attempt to decode an empty NAL unit\n"), 1u) << errors;
    EXPECT_LE(occurrences(errors, "\n"), 2u) << errors;
    if (!bytes.empty())
    {
      EXPECT_NE(std::string::npos, errors.find("Warning: Attempt to decode an empty NAL unit (")) << errors;
    }
  }
}

// The console loop stops at a damaged stream's first error with an
// Exception, or decodes it whole; it never crashes. A slice that reaches a
// picture already finished (after an end of sequence) is such an error: the
// picture's units are gone by then.
TEST(DecAppStream, DamagedStreamsEndInAnErrorOrDecode)
{
  struct Damaged
  {
    const char* file;
    const char* error;   // the start of the error, or nullptr when it decodes
  };
  const Damaged streams[] = {
    { "eos-before-first-slice.bin", nullptr },
    { "duplicate-poc.bin", nullptr },
    { "lost-picture-freed-at-idr.bin", nullptr },
    // An APS replaced before a picture began is that picture's.
    { "rejected-aps-between-sequences.bin", nullptr },
    { "picture-finished-twice-after-eos.bin", "\nError - a slice continues a picture that is already finished" },
    { "eos-after-failed-leading-slice.bin", "" },
    { "repeated-slice.bin", "" },
    { "first-slice-fails-second-decodes.bin", "" },
    { "broken-pps-on-replay.bin", "" },
  };
  for (const Damaged& d: streams)
  {
    DecApp app;
    setHashCheckedInput(app, std::string(ORVO_ROBUSTNESS_STREAMS) + "/" + d.file);
    const std::string error = exceptionText([&] { runDecoder(app); });
    if (d.error == nullptr)
    {
      EXPECT_EQ("", error) << d.file;
      EXPECT_GT(app.m_decLib.m_finishedPicCount, 0u) << d.file;
    }
    else
    {
      EXPECT_NE("", error) << d.file;
      EXPECT_EQ(0u, error.find(d.error)) << d.file << ": " << error;
    }
  }
}
