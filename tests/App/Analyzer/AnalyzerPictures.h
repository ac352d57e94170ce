#pragma once
// Written pictures that the view tests decode and show.

#include <cstdint>
#include <vector>

class DecodedPictures;
class Picture;

// A 128x64 4:2:0 intra picture of two 64x64 CTUs, each split once by a quad
// split into 32x32 units of vertical, mode 60, DC and planar prediction with
// direct chroma and no residual, at QP 26: every sample is 128.
std::vector<uint8_t> quadSplitPicture();

// The decoded picture of the POC, or null.
Picture* decodedPicture(const DecodedPictures& decoded, int poc);
