#include "DecoderLib/DecLib.h"
#include "Utilities/DecApp.h"
#include "support/CheckText.h"
#include "support/StreamWriter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Decodes a written stream with the console decoder's loop, hash check on.
struct Decoded
{
  uint32_t    mismatches = 0;
  uint32_t    pictures   = 0;
  uint32_t    hashes     = 0;
  std::string log;
};

Decoded decodeStream(const std::vector<uint8_t>& bytes)
{
  const std::string name =
    testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  DecApp app;
  app.m_bitstreamFile         = name;
  app.m_seiDecodedPictureHash = 1;
  app.m_targetLayer           = -1;
  Decoded d;
  testing::internal::CaptureStdout();
  try
  {
    d.mismatches = app.decode();
  }
  catch (...)
  {
    testing::internal::GetCapturedStdout();
    throw;
  }
  d.log      = testing::internal::GetCapturedStdout();
  d.pictures = app.m_decLib.m_finishedPicCount;
  d.hashes   = app.m_decLib.m_hashCheckCount;
  return d;
}

// An intra picture of random decisions as one slice.
struct IntraPicture
{
  CtuParams       ps;
  Slice           slice;
  CtuStreamWriter ctus;

  IntraPicture(ChromaFormat fmt, int w, int h, int ctu) : ps(fmt, w, h, ctu), ctus(ps, true)
  {
    initSlice(slice, ps, I_SLICE, 26, false);
  }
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
  StreamWriter stream(p.ps);
  stream.writeSps();
  stream.writePps();
  stream.writeSlice(p.header(NAL_UNIT_CODED_SLICE_IDR_N_LP, 0), randomSlice(p.slice, p.ps, 7, 6), p.ctus);
  const Decoded d = decodeStream(stream.bytes());
  EXPECT_EQ(1u, d.pictures) << d.log;
  EXPECT_EQ(0u, d.mismatches);
}
