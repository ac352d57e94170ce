/*
 * Implements the out-of-line geometry of blocks and units: taking a component block back to luma
 * coordinates, building a unit's blocks from a luma rectangle or from given blocks, and the
 * containment, per-channel selection, resize, reposition and equality operations on units.
 * Containment and selection walk each block and match it to this unit's block by component, while
 * resize and reposition pair blocks by index.
 */
#include "Common.h"

#include <utility>

// ---------------------------------------------------------------------------
// CompArea
// ---------------------------------------------------------------------------

// Shifting the unsigned form keeps negative positions free of undefined
// left shifts; the result is the same two's-complement value.
Position CompArea::lumaPos() const
{
  const uint32_t sx = getComponentScaleX(compID, chromaFormat);
  const uint32_t sy = getComponentScaleY(compID, chromaFormat);
  return Position(PosType(uint32_t(x) << sx), PosType(uint32_t(y) << sy));
}

Size CompArea::lumaSize() const
{
  const uint32_t sx = getComponentScaleX(compID, chromaFormat);
  const uint32_t sy = getComponentScaleY(compID, chromaFormat);
  // A 4:2:0 chroma block of 8x4 gives 16x8 luma samples; a luma block keeps its size.
  return Size(width << sx, height << sy);
}

// ---------------------------------------------------------------------------
// UnitArea
// ---------------------------------------------------------------------------

UnitArea::UnitArea(ChromaFormat fmt, const Area& lumaArea) : chromaFormat(fmt)
{
  // Under 4:0:0 only the luma block exists; a 4:2:0 luma area 16x16 at (8,8) gives chroma blocks
  // 8x8 at (4,4).
  blocks.resize(getNumberValidComponents(fmt));
  for (uint32_t i = 0; i < blocks.size(); i++)
  {
    blocks[i] = CompArea(ComponentID(i), fmt, lumaArea, true);
  }
}

UnitArea::UnitArea(ChromaFormat fmt, const CompArea& blkY) : chromaFormat(fmt), blocks{ blkY } {}

UnitArea::UnitArea(ChromaFormat fmt, CompArea&& blkY) : chromaFormat(fmt), blocks{ std::move(blkY) } {}

UnitArea::UnitArea(ChromaFormat fmt, const CompArea& blkY, const CompArea& blkCb, const CompArea& blkCr)
  : chromaFormat(fmt), blocks{ blkY, blkCb, blkCr }
{
}

UnitArea::UnitArea(ChromaFormat fmt, CompArea&& blkY, CompArea&& blkCb, CompArea&& blkCr)
  : chromaFormat(fmt), blocks{ std::move(blkY), std::move(blkCb), std::move(blkCr) }
{
}

namespace
{
// A pair counts only when both blocks are in use; the answer needs at least
// one such pair, so a unit never "contains" an empty one.
template<typename Filter>
bool containsBlocks(const UnitArea& self, const UnitArea& other, Filter keep)
{
  bool any = false;
  bool all = true;
  for (const CompArea& blk: other.blocks)
  {
    if (!blk.valid() || !keep(blk))
    {
      continue;
    }
    // Blocks are looked up by component, so self needs an entry at every component index that
    // other uses.
    const CompArea& mine = self.blocks[blk.compID];
    if (!mine.valid())
    {
      continue;
    }
    // A luma-only other, whose chroma entries are invalid, is judged on its luma block alone.
    all = all && mine.contains(blk);
    any = true;
  }
  return any && all;
}

template<typename Filter>
UnitArea keepBlocks(const UnitArea& self, Filter keep)
{
  UnitArea ret(self.chromaFormat);
  for (const CompArea& blk: self.blocks)
  {
    // Dropped blocks become default, invalid entries, so the kept ones stay at their component
    // index.
    ret.blocks.push_back(keep(blk) ? blk : CompArea());
  }
  return ret;
}
}   // namespace

bool UnitArea::contains(const UnitArea& other) const
{
  return containsBlocks(*this, other, [](const CompArea&) { return true; });
}

bool UnitArea::contains(const UnitArea& other, ChannelType chType) const
{
  return containsBlocks(*this, other, [chType](const CompArea& b) { return toChannelType(b.compID) == chType; });
}

void UnitArea::resizeTo(const UnitArea& other)
{
  for (uint32_t i = 0; i < blocks.size(); i++)
  {
    // Only sizes change; other must have at least as many blocks as this unit.
    blocks[i].size() = other.blocks[i].size();
  }
}

void UnitArea::repositionTo(const UnitArea& other)
{
  for (uint32_t i = 0; i < blocks.size(); i++)
  {
    blocks[i].pos() = other.blocks[i].pos();
  }
}

UnitArea UnitArea::singleComp(ComponentID compID) const
{
  return keepBlocks(*this, [compID](const CompArea& b) { return b.compID == compID; });
}

UnitArea UnitArea::singleChan(ChannelType chType) const
{
  return keepBlocks(*this, [chType](const CompArea& b) { return toChannelType(b.compID) == chType; });
}

bool UnitArea::operator==(const UnitArea& o) const
{
  // Each CompArea comparison covers format, component, position and size.
  if (chromaFormat != o.chromaFormat || blocks.size() != o.blocks.size())
  {
    return false;
  }
  for (uint32_t i = 0; i < blocks.size(); i++)
  {
    if (blocks[i] != o.blocks[i])
    {
      return false;
    }
  }
  return true;
}
