#include "PictureImage.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"

#include <algorithm>

namespace
{
inline int xClip8(int v)
{
  return std::min(255, std::max(0, v));
}
}   // namespace

QImage pictureColourImage(const Picture& pic)
{
  if (pic.chromaFormat != CHROMA_420)
  {
    return QImage();
  }
  const CPelBuf lum   = pic.getRecoBuf(COMPONENT_Y);
  const CPelBuf cb    = pic.getRecoBuf(COMPONENT_Cb);
  const CPelBuf cr    = pic.getRecoBuf(COMPONENT_Cr);
  const int     shift = pic.cs->sps->bit_depth[CHANNEL_TYPE_LUMA] - 8;
  QImage        image(int(lum.width), int(lum.height), QImage::Format_RGB888);
  for (int y = 0; y < int(lum.height); y++)
  {
    uchar* out = image.scanLine(y);
    for (int x = 0; x < int(lum.width); x++)
    {
      const int yd = (lum.at(x, y) >> shift) - 16;
      const int ud = (cb.at(x / 2, y / 2) >> shift) - 128;
      const int vd = (cr.at(x / 2, y / 2) >> shift) - 128;
      *out++       = uchar(xClip8((298 * yd + 409 * vd + 128) >> 8));
      *out++       = uchar(xClip8((298 * yd - 100 * ud - 208 * vd + 128) >> 8));
      *out++       = uchar(xClip8((298 * yd + 516 * ud + 128) >> 8));
    }
  }
  return image;
}
