#include "support/SyntheticContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// A small deterministic hash, for texture that does not repeat.
int texture(int x, int y)
{
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h          = (h ^ (h >> 13)) * 1274126177u;
  return int((h ^ (h >> 16)) & 31) - 16;
}

Pel clip8(int v) { return Pel(std::min(255, std::max(0, v))); }

struct Shapes
{
  int squareX, squareY, squareSize;
  int discX, discY, discRadius;   // in quarter samples
};

// The square moves right and down by whole samples, the disc left by 2.75
// samples a frame (so that motion also falls between samples), both
// wrapping around.
Shapes shapesOf(int width, int height, int index)
{
  Shapes s;
  s.squareSize = std::max(8, std::min(width, height) / 4);
  s.squareX    = (width / 8 + 2 * index) % std::max(1, width - s.squareSize);
  s.squareY    = (height / 6 + index) % std::max(1, height - s.squareSize);
  s.discRadius = 4 * std::max(4, std::min(width, height) / 7);
  s.discX      = 4 * (width - 1) - (4 * (width / 5) + 11 * index) % (4 * width);
  s.discY      = 4 * (height / 2 + height / 5);
  return s;
}
}   // namespace

void syntheticFrame(PelStorage& frame, int index)
{
  const int    width  = int(frame.bufs[COMPONENT_Y].width);
  const int    height = int(frame.bufs[COMPONENT_Y].height);
  const Shapes s      = shapesOf(width, height, index);
  for (size_t k = 0; k < frame.bufs.size(); k++)
  {
    PelBuf    plane = frame.bufs[k];
    const int scale = k == 0 ? 0 : 1;
    for (int y = 0; y < int(plane.height); y++)
    {
      for (int x = 0; x < int(plane.width); x++)
      {
        const int lx = x << scale, ly = y << scale;
        int       v  = k == 0 ? 16 + (lx * 160 / width + ly * 64 / height) + index
                              : (k == 1 ? 96 + lx * 64 / width : 160 - ly * 64 / height);
        const bool inSquare = lx >= s.squareX && lx < s.squareX + s.squareSize && ly >= s.squareY
                              && ly < s.squareY + s.squareSize;
        // The disc's edge is smooth over a sample, as a camera sees it.
        const int    dx       = 4 * lx - s.discX, dy = 4 * ly - s.discY;
        const double inside   = (s.discRadius - std::sqrt(double(dx * dx + dy * dy))) / 4 + 0.5;
        const int    coverage = int(std::lround(std::min(1.0, std::max(0.0, inside)) * 16));
        if (inSquare)
        {
          // Texture fixed to the square, so it moves with it.
          v = k == 0 ? 200 + texture(lx - s.squareX, ly - s.squareY) * 2 : (k == 1 ? 80 : 180);
        }
        else
        {
          v += k == 0 ? texture(lx, ly) / 4 : 0;
          const int disc = k == 0 ? 60 + (dx + dy) / 8 : (k == 1 ? 170 : 100);
          v              = (v * (16 - coverage) + disc * coverage + 8) / 16;
        }
        plane.at(x, y) = clip8(v);
      }
    }
  }
}
