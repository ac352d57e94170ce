// Sample streams of synthetic content, coded by the sample-stream coder,
// decode through the console decoder's loop with every picture's hash
// verified, and the coder's reconstruction (which the hashes show the
// decoder reproduces) stays close to the source.

#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/SyntheticContent.h"

#include <gtest/gtest.h>

#include <string>

TEST(SampleStream, CodedSyntheticPicturesDecodeWithTheirHashesAndStayCloseToTheSource)
{
  struct Case
  {
    const char* name;
    bool        inter;
    int         qp;
    int         pictures;
    int         cuSize;
    int         intraPeriod;
    double      minPsnr[2];   // luma, of the first picture and of every later one
  };
  // The intra pictures carry the drift of the coder's estimated intra
  // predictions; P pictures predict from the reconstruction, exactly at
  // whole-sample positions.
  const Case cases[] = { { "intra QP 22", false, 22, 2, 16, 0, { 34.0, 34.0 } },
                         { "IPPP QP 32", true, 32, 4, 16, 0, { 27.0, 35.0 } },
                         { "8x8 units, IDR every 2", true, 27, 4, 8, 2, { 31.0, 31.0 } },
                         { "32x32 units", true, 37, 3, 32, 0, { 28.0, 30.0 } } };
  for (const Case& c: cases)
  {
    SampleCoderConfig cfg;
    cfg.width  = 128;   // padded to two CTU rows, cropped by the window
    cfg.height = 72;
    cfg.qp     = c.qp;
    cfg.inter  = c.inter;
    cfg.cuSize      = c.cuSize;
    cfg.intraPeriod = c.intraPeriod;
    SampleCoder coder(cfg);
    PelStorage  frame;
    frame.create(CHROMA_420, Area(0, 0, 128, 72));
    for (int i = 0; i < c.pictures; i++)
    {
      syntheticFrame(frame, i);
      EXPECT_GT(coder.codePicture(frame), c.minPsnr[i == 0 ? 0 : 1]) << c.name << " picture " << i;
    }
    const Decoded d = decodeStream(coder.bytes());
    EXPECT_EQ(unsigned(c.pictures), d.pictures) << c.name << "\n" << d.log << d.errors;
    EXPECT_EQ(unsigned(c.pictures), d.hashes) << c.name << "\n" << d.log;
    EXPECT_EQ(0u, d.mismatches) << c.name << "\n" << d.log;
    const int intraPictures = !c.inter ? c.pictures : c.intraPeriod > 0 ? c.pictures / c.intraPeriod : 1;
    EXPECT_EQ(size_t(c.pictures - intraPictures), occurrences(d.log, "P-SLICE")) << c.name << "\n" << d.log;
  }
}
