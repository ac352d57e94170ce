#include "Utilities/DecApp.h"
#include "support/CheckText.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Flat intra pictures of 64x64 4:2:0 samples, each of one value: a CU
// without residual predicts the middle of the range, so a picture of value v
// is written as one PCM unit per CTU instead.
struct FlatStream
{
  CtuParams    ps{ CHROMA_420, 64, 64, 64 };
  StreamWriter stream{ ps };

  explicit FlatStream(int bitDepth)
  {
    SPS& sps = *ps.sps;
    sps.bit_depth[CHANNEL_TYPE_LUMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    ps.enablePcm(bitDepth, true);
    // Room for the reordering of the streams below.
    sps.setMaxNumReorderPics(2, 0);
    sps.setMaxDecPicBuffering(6, 0);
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
    SliceCtus s;
    s.slice        = &slice;
    s.ctuAddrs     = { 0 };
    s.newSubstream = { true };
    s.decisions    = { ctu };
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
