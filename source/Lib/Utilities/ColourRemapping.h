#pragma once
// Colour remapping of output pictures by their colour remapping SEI
// messages: piecewise-linear pre-curves, a 3x3 matrix and post-curves, with
// the last message kept for later pictures that carry none.

#include "CommonLib/Picture.h"

#include <fstream>
#include <memory>
#include <vector>

// One curve as a table of 2^tableBits + 1 entries scaled by 2^scaleShift.
std::vector<int64_t> buildColourRemappingLut(int tableBits, int scaleShift,
                                             const std::vector<ColourRemapLutPoint>& pivots, int maxValue);

// The remapped picture at the message's output bit depth; false, and nothing
// made, for a cancelling message or a 4:0:0 picture. Sorts the message's pivot lists.
bool remapColours(const CPelUnitBuf& picture, SEIColourRemappingInfo& cri, const SPS& sps, PelStorage& remapped);
// Remaps one picture with one message.
void applyColourRemapping(const CPelUnitBuf& picture, SEIColourRemappingInfo& cri, const SPS& sps, std::ofstream& out);

class ColourRemapping
{
public:
  ColourRemapping() = default;
  virtual ~ColourRemapping() = default;

  void outputColourRemapPic(Picture* pic, std::ofstream& out);
  void reset() { m_persistedCri.reset(); }

private:
  std::unique_ptr<SEIColourRemappingInfo> m_persistedCri;
};
