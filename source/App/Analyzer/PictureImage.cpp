/*
 * Turns a picture's reconstruction into a QImage at luma size for the picture view. colourImage
 * converts every pixel from studio-range YCbCr to RGB with fixed-point weights, and planeImage
 * paints a single plane in grey. Both read chroma at the pixel's position shifted down by the
 * format's scale, so each chroma sample repeats over the luma pixels it covers. The picture
 * wrappers take the bit depths from the picture's SPS.
 */
#include "PictureImage.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"

#include <algorithm>

namespace
{
uint8_t clip8(int v) { return uint8_t(std::min(255, std::max(0, v))); }

// Down to 8 bits without rounding; a depth below 8 is taken as 8.
int shiftTo8(int bitDepth) { return std::max(0, bitDepth - 8); }

QImage newImage(const CPelUnitBuf& reco)
{
  const CPelBuf& y = reco.get(COMPONENT_Y);
  return QImage(int(y.width), int(y.height), QImage::Format_RGB888);
}

const int* spsBitDepths(const Picture& pic) { return pic.cs->sps->bit_depth; }
}   // namespace

QImage colourImage(const CPelUnitBuf& reco, const int bitDepth[2])
{
  QImage         img    = newImage(reco);
  const CPelBuf& luma   = reco.get(COMPONENT_Y);
  // Colour is used only with three buffers and a format other than 4:0:0; otherwise ud and vd stay
  // 0 and the image is the luma in grey.
  const bool     chroma = reco.chromaFormat != CHROMA_400 && reco.bufs.size() == MAX_NUM_COMPONENT;
  const int      sx     = chroma ? int(getComponentScaleX(COMPONENT_Cb, reco.chromaFormat)) : 0;
  const int      sy     = chroma ? int(getComponentScaleY(COMPONENT_Cb, reco.chromaFormat)) : 0;
  const int      shiftY = shiftTo8(bitDepth[0]);
  const int      shiftC = shiftTo8(bitDepth[1]);
  const int      width  = img.width();
  for (int y = 0; y < img.height(); y++)
  {
    uint8_t*   out = img.scanLine(y);
    const Pel* ly  = luma.bufAt(0, y);
    const Pel* cb  = chroma ? reco.get(COMPONENT_Cb).bufAt(0, y >> sy) : nullptr;
    const Pel* cr  = chroma ? reco.get(COMPONENT_Cr).bufAt(0, y >> sy) : nullptr;
    for (int x = 0; x < width; x++)
    {
      // Worked: 8-bit luma 235 with neutral chroma gives yd 219 and (298*219+128)>>8 = 255 on all
      // three channels, while luma 16 gives 0. A 10-bit sample is shifted by 2 first, so 940
      // becomes 235.
      const int yd = (ly[x] >> shiftY) - 16;
      const int ud = chroma ? (cb[x >> sx] >> shiftC) - 128 : 0;
      const int vd = chroma ? (cr[x >> sx] >> shiftC) - 128 : 0;
      out[3 * x]     = clip8((298 * yd + 409 * vd + 128) >> 8);
      out[3 * x + 1] = clip8((298 * yd - 100 * ud - 208 * vd + 128) >> 8);
      out[3 * x + 2] = clip8((298 * yd + 516 * ud + 128) >> 8);
    }
  }
  return img;
}

QImage planeImage(const CPelUnitBuf& reco, ComponentID comp, const int bitDepth[2])
{
  QImage img = newImage(reco);
  // This test also covers a unit buffer that holds fewer planes than comp asks for.
  if (size_t(comp) >= reco.bufs.size() || (comp != COMPONENT_Y && reco.chromaFormat == CHROMA_400))
  {
    img.fill(QColor(128, 128, 128));
    return img;
  }
  const CPelBuf& plane = reco.get(comp);
  const int      sx    = int(getComponentScaleX(comp, reco.chromaFormat));
  const int      sy    = int(getComponentScaleY(comp, reco.chromaFormat));
  const int      d     = bitDepth[toChannelType(comp)];
  const int      shift = shiftTo8(d);
  // Unlike colourImage, half a step is added before shifting. At 10 bits round is 2, so 1021
  // becomes 255, and 1023 gives 256, which clip8 holds at 255.
  const int      round = shift > 0 ? 1 << (shift - 1) : 0;
  const int      width = img.width();
  for (int y = 0; y < img.height(); y++)
  {
    uint8_t*   out = img.scanLine(y);
    const Pel* row = plane.bufAt(0, y >> sy);
    for (int x = 0; x < width; x++)
    {
      const uint8_t g = clip8(int16_t((row[x >> sx] + round) >> shift));
      out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
    }
  }
  return img;
}

QImage pictureColourImage(const Picture& pic) { return colourImage(pic.getRecoBuf(), spsBitDepths(pic)); }

QImage picturePlaneImage(const Picture& pic, ComponentID comp)
{
  return planeImage(pic.getRecoBuf(), comp, spsBitDepths(pic));
}
