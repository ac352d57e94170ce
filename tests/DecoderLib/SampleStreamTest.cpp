// Sample streams of synthetic content, coded by the sample-stream coder,
// decode through the console decoder's loop with every picture's hash
// verified and come out in display order, and the coder's reconstruction
// (which the hashes show the decoder reproduces) stays close to the source.

#include "support/DecodedPictures.h"
#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/SyntheticContent.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
const int WIDTH  = 128;   // padded to two CTU rows, cropped by the window
const int HEIGHT = 72;

double lumaPsnr(const uint8_t* decoded, const CPelBuf& source)
{
  double err = 0;
  for (int y = 0; y < HEIGHT; y++)
  {
    for (int x = 0; x < WIDTH; x++)
    {
      const double d = decoded[y * WIDTH + x] - source.at(x, y);
      err += d * d;
    }
  }
  const double mse = err / (WIDTH * HEIGHT);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}
}   // namespace

TEST(SampleStream, CodedSyntheticPicturesDecodeWithTheirHashesInDisplayOrderAndStayCloseToTheSource)
{
  struct Case
  {
    const char*     name;
    SampleStructure structure;
    int             qp;
    int             pictures;
    int             cuSize;
    int             intraPeriod;
    double          minPsnr[2];   // luma, of the first picture and of every later one
    int             slices[3];    // I, P and B
    const char*     lists;        // the reference lists of one picture as the decoder prints them
  };
  // The intra pictures carry the drift of the coder's estimated intra
  // predictions; P and B pictures predict from the reconstruction, exactly
  // before the decoder's refinements of bi-prediction.
  const SampleStructure I = SampleStructure::INTRA, P = SampleStructure::IPPP, B = SampleStructure::RANDOM_ACCESS;
  const Case cases[] = {
    { "intra QP 22", I, 22, 2, 16, 0, { 34.0, 34.0 }, { 2, 0, 0 }, "[L0 ] [L1 ]" },
    { "IPPP QP 32", P, 32, 4, 16, 0, { 27.0, 35.0 }, { 1, 3, 0 }, "[L0 2 ] [L1 ]" },
    { "8x8 units, IDR every 2", P, 27, 4, 8, 2, { 31.0, 31.0 }, { 2, 2, 0 }, "[L0 0 ] [L1 ]" },
    { "32x32 units", P, 37, 3, 32, 0, { 28.0, 30.0 }, { 1, 2, 0 }, "[L0 1 ] [L1 ]" },
    // Two whole groups and a last one of two pictures; POC 5 has two
    // references on either side.
    { "B QP 32", B, 32, 11, 16, 0, { 27.0, 33.0 }, { 1, 3, 7 }, "[L0 4 3 ] [L1 6 8 ]" },
    // The group before each IDR picture ends short of four: POCs 6 and 5.
    { "B 8x8 units, IDR every 7", B, 27, 10, 8, 7, { 31.0, 31.0 }, { 2, 3, 5 }, "[L0 4 3 ] [L1 6 ]" },
  };
  for (const Case& c: cases)
  {
    SampleCoderConfig cfg;
    cfg.width       = WIDTH;
    cfg.height      = HEIGHT;
    cfg.qp          = c.qp;
    cfg.structure   = c.structure;
    cfg.cuSize      = c.cuSize;
    cfg.intraPeriod = c.intraPeriod;
    SampleCoder             coder(cfg);
    std::vector<PelStorage> frames(size_t(c.pictures));
    for (int i = 0; i < c.pictures; i++)
    {
      frames[size_t(i)].create(CHROMA_420, Area(0, 0, WIDTH, HEIGHT));
      syntheticFrame(frames[size_t(i)], i);
      coder.addPicture(frames[size_t(i)]);
    }
    coder.finish();
    ASSERT_EQ(size_t(c.pictures), coder.psnr().size()) << c.name;

    const std::string          recon  = testFileName(".yuv");
    const Decoded              d      = decodeStream(coder.bytes(), recon);
    const std::vector<uint8_t> output = readFileBytes(recon);
    std::remove(recon.c_str());
    EXPECT_EQ(unsigned(c.pictures), d.pictures) << c.name << "\n" << d.log << d.errors;
    EXPECT_EQ(unsigned(c.pictures), d.hashes) << c.name << "\n" << d.log;
    EXPECT_EQ(0u, d.mismatches) << c.name << "\n" << d.log;
    // Upper case for reference pictures, lower case for the others.
    const char* const types[][2] = { { "I-SLICE", "i-SLICE" }, { "P-SLICE", "p-SLICE" }, { "B-SLICE", "b-SLICE" } };
    for (int t = 0; t < 3; t++)
    {
      EXPECT_EQ(size_t(c.slices[t]), occurrences(d.log, types[t][0]) + occurrences(d.log, types[t][1]))
        << c.name << " " << types[t][0] << "\n" << d.log;
    }
    EXPECT_NE(std::string::npos, d.log.find(c.lists)) << c.name << "\n" << d.log;
    // The output is the coder's reconstruction in display order.
    const size_t frameBytes = WIDTH * HEIGHT * 3 / 2;
    ASSERT_EQ(frameBytes * size_t(c.pictures), output.size()) << c.name;
    for (int i = 0; i < c.pictures; i++)
    {
      const double psnr = lumaPsnr(&output[frameBytes * size_t(i)], frames[size_t(i)].bufs[0]);
      EXPECT_DOUBLE_EQ(coder.psnr()[size_t(i)], psnr) << c.name << " picture " << i;
      EXPECT_GT(psnr, c.minPsnr[i == 0 ? 0 : 1]) << c.name << " picture " << i;
    }
  }
}

// Sample streams cost the decoder the work of a real encoder's: quarter-
// sample vectors, bi-prediction between fractional positions, SAO of both
// kinds and ALF.
TEST(SampleStream, InterPicturesUseFractionalMotionAndTheInLoopFilters)
{
  SampleCoderConfig cfg;
  cfg.width     = WIDTH;
  cfg.height    = HEIGHT;
  cfg.structure = SampleStructure::RANDOM_ACCESS;
  const DecodedPictures decoded(codeSyntheticStream(cfg, 9));
  EXPECT_EQ(9u, decoded.hashesChecked());
  EXPECT_EQ(0u, decoded.hashErrors());
  int fractional = 0, biFractional = 0;
  for (const CodingUnit* cu: decoded.codingUnits())
  {
    const PredictionUnit& pu = *cu->firstPU;
    if (cu->predMode != MODE_INTER)
    {
      continue;
    }
    bool frac = false;
    for (int l = 0; l < 2; l++)
    {
      frac = frac || ((pu.interDir >> l & 1) != 0 && (pu.mv[l].hor % 16 != 0 || pu.mv[l].ver % 16 != 0));
    }
    fractional += frac;
    biFractional += frac && pu.interDir == 3;
  }
  EXPECT_GT(fractional, 0);
  EXPECT_GT(biFractional, 0);
  int band = 0, edge = 0, alf = 0;
  for (const Picture* pic: decoded.pictures())
  {
    for (const SAOBlkParam& p: pic->saoParams[0])
    {
      for (const SAOOffset& o: p.offsetParam)
      {
        band += o.mode == SAO_MODE_NEW && o.type == SAO_TYPE_BO;
        edge += o.mode == SAO_MODE_NEW && o.type != SAO_TYPE_BO;
      }
    }
    for (uint8_t on: pic->alfCtuOnFlags[COMPONENT_Y])
    {
      alf += on;
    }
  }
  EXPECT_GT(band, 0);
  EXPECT_GT(edge, 0);
  EXPECT_GT(alf, 0);
}
