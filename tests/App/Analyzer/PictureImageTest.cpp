/*
 * Tests colourImage and planeImage, which turn a PelStorage picture into a QImage. Flat pictures
 * are filled for each chroma format and bit-depth pair, and every pixel is compared with a colour
 * or grey worked out by hand. A gradient in Cb checks that each chroma sample fills the luma
 * pixels it covers. Samples at the ten-bit extremes check that results above 255 clip.
 * fillFlatPicture builds the inputs and allPixels compares the outputs; no state is shared between
 * tests.
 */
#include "PictureImage.h"

#include <gtest/gtest.h>

namespace
{
// One flat test case: the format, the luma and chroma depths given to both conversions, one fill
// value per plane and the pixels expected back.
struct Flat
{
  ChromaFormat fmt;
  int          bitDepth[2];   // luma, chroma
  Pel          y, cb, cr;
  QRgb         colour;        // expected colour pixel
  int          grey[3];       // expected grey of each plane
};

// Creates pic at w by h in the case's format and fills each plane with a single value; a 4:0:0
// picture has no chroma planes, so cb and cr are not written.
void fillFlatPicture(PelStorage& pic, const Flat& f, int w, int h)
{
  pic.create(f.fmt, Area(0, 0, w, h));
  pic.get(COMPONENT_Y).fill(f.y);
  if (f.fmt != CHROMA_400)
  {
    pic.get(COMPONENT_Cb).fill(f.cb);
    pic.get(COMPONENT_Cr).fill(f.cr);
  }
}

// True only when every pixel equals value; an image with no pixels passes.
bool allPixels(const QImage& img, QRgb value)
{
  for (int y = 0; y < img.height(); y++)
  {
    for (int x = 0; x < img.width(); x++)
    {
      if (img.pixel(x, y) != value)
      {
        return false;
      }
    }
  }
  return true;
}
}   // namespace

// Y 120, Cb 90, Cr 160 in 8 bits: Yd 104, Ud -38, Vd 32 give R 172, G 110,
// B 44. Ten-bit samples of the same values plus 3 shift down without
// rounding; grey planes of ten bits round: (483 + 2) >> 2 = 121.
TEST(PictureImage, FlatPicturesOfEveryFormatAndBitDepth)
{
  const QRgb  colour = qRgb(172, 110, 44);
  // Chroma at 128 adds no colour difference, so all three channels come from luma alone: 8-bit Y
  // 120 and ten-bit Y 483 both give 121.
  const QRgb  neutral = qRgb(121, 121, 121);   // 4:0:0: chroma at 128
  const Flat cases[] = {
    { CHROMA_420, { 8, 8 }, 120, 90, 160, colour, { 120, 90, 160 } },
    { CHROMA_422, { 8, 8 }, 120, 90, 160, colour, { 120, 90, 160 } },
    { CHROMA_444, { 8, 8 }, 120, 90, 160, colour, { 120, 90, 160 } },
    { CHROMA_400, { 8, 8 }, 120, 0, 0, neutral, { 120, 128, 128 } },
    { CHROMA_420, { 10, 10 }, 483, 363, 643, colour, { 121, 91, 161 } },
    { CHROMA_422, { 10, 10 }, 483, 363, 643, colour, { 121, 91, 161 } },
    { CHROMA_444, { 10, 10 }, 483, 363, 643, colour, { 121, 91, 161 } },
    { CHROMA_400, { 10, 10 }, 483, 0, 0, neutral, { 121, 128, 128 } },
    // Chroma shifts by its own bit depth.
    { CHROMA_420, { 8, 10 }, 120, 363, 643, colour, { 120, 91, 161 } },
    { CHROMA_444, { 10, 8 }, 483, 90, 160, colour, { 121, 90, 160 } },
  };
  for (const Flat& f: cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << f.fmt << ", " << f.bitDepth[0] << "/" << f.bitDepth[1] << " bits");
    PelStorage pic;
    fillFlatPicture(pic, f, 48, 32);
    const QImage     img = colourImage(pic, f.bitDepth);
    ASSERT_EQ(QSize(48, 32), img.size());
    EXPECT_EQ(QImage::Format_RGB888, img.format());
    EXPECT_TRUE(allPixels(img, f.colour));
    // Planes 1 and 2 are read even for 4:0:0, which has no chroma planes; the cases expect a
    // uniform 128 grey there.
    for (int comp = 0; comp < 3; comp++)
    {
      const QImage grey = planeImage(pic, ComponentID(comp), f.bitDepth);
      ASSERT_EQ(QSize(48, 32), grey.size()) << comp;
      EXPECT_TRUE(allPixels(grey, qRgb(f.grey[comp], f.grey[comp], f.grey[comp]))) << "plane " << comp;
    }
  }
}

// Cb holds 4x + 3y, and luma pixel (x, y) must show the sample at (x >> sx, y >> sy). At 4:2:0,
// pixel (5, 3) shows sample (2, 1), so 4*2 + 3*1 = 11. The largest sample, 4*15 + 3*7 = 81, stays
// within 8 bits.
TEST(PictureImage, ChromaSamplesCoverTheirLumaPixels)
{
  struct Case
  {
    ChromaFormat fmt;
    int          sx, sy;
  };
  const int bitDepth[2] = { 8, 8 };
  for (const Case& c: { Case{ CHROMA_420, 1, 1 }, Case{ CHROMA_422, 1, 0 }, Case{ CHROMA_444, 0, 0 } })
  {
    PelStorage pic;
    pic.create(c.fmt, Area(0, 0, 32, 16));
    pic.get(COMPONENT_Y).fill(16);
    const PelBuf cb = pic.get(COMPONENT_Cb);
    for (int y = 0; y < int(cb.height); y++)
    {
      for (int x = 0; x < int(cb.width); x++)
      {
        cb.at(x, y) = Pel(4 * x + 3 * y);
      }
    }
    const QImage grey = planeImage(pic, COMPONENT_Cb, bitDepth);
    for (int y = 0; y < 16; y++)
    {
      for (int x = 0; x < 32; x++)
      {
        const int v = 4 * (x >> c.sx) + 3 * (y >> c.sy);
        ASSERT_EQ(qRgb(v, v, v), grey.pixel(x, y)) << c.fmt << " at " << x << "," << y;
      }
    }
  }
}

TEST(PictureImage, SamplesBeyondTheRangeClip)
{
  // Luma and Cr sit at the ten-bit maximum and Cb at zero; the case's colour and grey fields are
  // not read in this test.
  const Flat f        = { CHROMA_444, { 10, 10 }, 1023, 0, 1023, 0, { 0, 0, 0 } };
  PelStorage       pic;
  fillFlatPicture(pic, f, 16, 8);
  const int        bitDepth[2] = { 10, 10 };
  // (1023 + 2) >> 2 = 256 clips to 255.
  EXPECT_EQ(qRgb(255, 255, 255), planeImage(pic, COMPONENT_Y, bitDepth).pixel(3, 3));
  // Y 255, Cb 0, Cr 255: R 481 clips to 255, G 225, B 20.
  EXPECT_EQ(qRgb(255, 225, 20), colourImage(pic, bitDepth).pixel(3, 3));
}
