#pragma once
// Geometry of blocks: positions, sizes, rectangles, the rectangle of one
// component in its own sample grid, and the component rectangles of a unit.

#include "TypeDef.h"

#include <cstdint>

typedef int32_t  PosType;
typedef uint32_t SizeType;

// floor(log2(v)) for block sides and counts; 0 for both 0 and 1.
inline uint32_t floorLog2(uint32_t v)
{
  uint32_t n = 0;
  while (v > 1)
  {
    v >>= 1;
    n++;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Components, channels and chroma formats
// ---------------------------------------------------------------------------

inline ChannelType toChannelType(ComponentID id)
{
  return id == COMPONENT_Y ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA;
}

inline bool isLuma(ComponentID id) { return id == COMPONENT_Y; }
inline bool isLuma(ChannelType t) { return t == CHANNEL_TYPE_LUMA; }
inline bool isChroma(ComponentID id) { return id != COMPONENT_Y; }
inline bool isChroma(ChannelType t) { return t != CHANNEL_TYPE_LUMA; }

// Shift from the luma grid to the grid of a component. The rules hold
// literally for every format, so a chroma component under 4:0:0 scales by 1
// horizontally and 0 vertically even though no such block is ever built.
inline uint32_t getComponentScaleX(ComponentID id, ChromaFormat fmt)
{
  return (id != COMPONENT_Y && fmt != CHROMA_444) ? 1 : 0;
}

inline uint32_t getComponentScaleY(ComponentID id, ChromaFormat fmt)
{
  return (id != COMPONENT_Y && fmt == CHROMA_420) ? 1 : 0;
}

inline uint32_t getChannelTypeScaleX(ChannelType t, ChromaFormat fmt)
{
  return (t != CHANNEL_TYPE_LUMA && fmt != CHROMA_444) ? 1 : 0;
}

inline uint32_t getChannelTypeScaleY(ChannelType t, ChromaFormat fmt)
{
  return (t != CHANNEL_TYPE_LUMA && fmt == CHROMA_420) ? 1 : 0;
}

inline uint32_t getNumberValidComponents(ChromaFormat fmt)
{
  return fmt == CHROMA_400 ? 1 : MAX_NUM_COMPONENT;
}

inline uint32_t getNumberValidChannels(ChromaFormat fmt)
{
  return fmt == CHROMA_400 ? 1 : MAX_NUM_CHANNEL_TYPE;
}

// ---------------------------------------------------------------------------
// Position, Size, Area
// ---------------------------------------------------------------------------

struct Position
{
  PosType x = 0;
  PosType y = 0;

  Position() = default;
  Position(PosType px, PosType py) : x(px), y(py) {}

  // Coordinates are kept modular so that offsets near the int range never
  // become signed overflow.
  Position offset(PosType dx, PosType dy) const
  {
    return Position(PosType(uint32_t(x) + uint32_t(dx)), PosType(uint32_t(y) + uint32_t(dy)));
  }
  Position offset(const Position& d) const { return offset(d.x, d.y); }

  bool operator==(const Position& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Position& o) const { return !(*this == o); }
};

struct Size
{
  SizeType width  = 0;
  SizeType height = 0;

  Size() = default;
  Size(SizeType w, SizeType h) : width(w), height(h) {}

  uint64_t area() const { return uint64_t(width) * height; }

  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};

struct Area : public Position, public Size
{
  Area() = default;
  Area(const Position& p, const Size& s) : Position(p), Size(s) {}
  Area(PosType px, PosType py, SizeType w, SizeType h) : Position(px, py), Size(w, h) {}

  Position&       pos() { return *this; }
  const Position& pos() const { return *this; }
  Size&           size() { return *this; }
  const Size&     size() const { return *this; }

  const Position& topLeft() const { return *this; }
  Position        topRight() const { return offset(PosType(width - 1), 0); }
  Position        bottomLeft() const { return offset(0, PosType(height - 1)); }
  Position        bottomRight() const { return offset(PosType(width - 1), PosType(height - 1)); }

  // The far-edge tests are unsigned, so a negative coordinate never lies
  // inside a rectangle whose far edge is at a non-negative coordinate.
  bool contains(const Position& p) const
  {
    return p.x >= x && p.y >= y && uint32_t(p.x) < uint32_t(x) + width && uint32_t(p.y) < uint32_t(y) + height;
  }
  bool contains(const Area& a) const { return contains(a.topLeft()) && contains(a.bottomRight()); }

  bool operator==(const Area& o) const { return pos() == o.pos() && size() == o.size(); }
  bool operator!=(const Area& o) const { return !(*this == o); }
};

// ---------------------------------------------------------------------------
// CompArea: the block of one component, in that component's grid
// ---------------------------------------------------------------------------

struct CompArea : public Area
{
  ChromaFormat chromaFormat = NUM_CHROMA_FORMAT;
  ComponentID  compID       = MAX_NUM_COMPONENT;

  CompArea() = default;
  // With isLumaArea set the rectangle is given in luma samples and is
  // converted to the component's grid.
  CompArea(ComponentID id, ChromaFormat fmt, const Area& a, bool isLumaArea = false)
    : Area(a), chromaFormat(fmt), compID(id)
  {
    if (isLumaArea)
    {
      xRecalcLumaToChroma();
    }
  }
  CompArea(ComponentID id, ChromaFormat fmt, const Position& p, const Size& s, bool isLumaArea = false)
    : CompArea(id, fmt, Area(p, s), isLumaArea)
  {
  }
  CompArea(ComponentID id, ChromaFormat fmt, PosType px, PosType py, SizeType w, SizeType h,
           bool isLumaArea = false)
    : CompArea(id, fmt, Area(px, py, w, h), isLumaArea)
  {
  }

  // Positions shift arithmetically (they may be negative), sizes logically.
  void xRecalcLumaToChroma()
  {
    const uint32_t sx = getComponentScaleX(compID, chromaFormat);
    const uint32_t sy = getComponentScaleY(compID, chromaFormat);
    x >>= sx;
    y >>= sy;
    width >>= sx;
    height >>= sy;
  }

  bool valid() const
  {
    return int32_t(chromaFormat) <= int32_t(CHROMA_444) && int32_t(compID) <= int32_t(COMPONENT_Cr) && width != 0
           && height != 0;
  }

  Position lumaPos() const;
  Size     lumaSize() const;
  Position chromaPos() const { return *this; }
  Size     chromaSize() const { return *this; }
  Position compPos(ComponentID id) const { return isLuma(id) ? lumaPos() : chromaPos(); }
  Position chanPos(ChannelType t) const { return isLuma(t) ? lumaPos() : chromaPos(); }

  bool operator==(const CompArea& o) const
  {
    return chromaFormat == o.chromaFormat && compID == o.compID && Area::operator==(o);
  }
  bool operator!=(const CompArea& o) const { return !(*this == o); }
};

// ---------------------------------------------------------------------------
// UnitArea: the blocks of one unit, index = component for units built from
// an area
// ---------------------------------------------------------------------------

typedef static_vector<CompArea, MAX_NUM_COMPONENT> UnitBlocksType;

struct UnitArea
{
  ChromaFormat   chromaFormat = NUM_CHROMA_FORMAT;
  UnitBlocksType blocks;

  UnitArea() = default;
  explicit UnitArea(ChromaFormat fmt) : chromaFormat(fmt) {}
  UnitArea(ChromaFormat fmt, const Area& lumaArea);
  UnitArea(ChromaFormat fmt, const CompArea& blkY);
  UnitArea(ChromaFormat fmt, CompArea&& blkY);
  UnitArea(ChromaFormat fmt, const CompArea& blkY, const CompArea& blkCb, const CompArea& blkCr);
  UnitArea(ChromaFormat fmt, CompArea&& blkY, CompArea&& blkCb, CompArea&& blkCr);

  CompArea&       Y() { return blocks[COMPONENT_Y]; }
  const CompArea& Y() const { return blocks[COMPONENT_Y]; }
  CompArea&       Cb() { return blocks[COMPONENT_Cb]; }
  const CompArea& Cb() const { return blocks[COMPONENT_Cb]; }
  CompArea&       Cr() { return blocks[COMPONENT_Cr]; }
  const CompArea& Cr() const { return blocks[COMPONENT_Cr]; }
  CompArea&       block(ComponentID id) { return blocks[id]; }
  const CompArea& block(ComponentID id) const { return blocks[id]; }

  // The luma block stands for the unit's position and size.
  const Position& lumaPos() const { return Y(); }
  const Size&     lumaSize() const { return Y(); }
  PosType         lx() const { return Y().x; }
  PosType         ly() const { return Y().y; }
  SizeType        lwidth() const { return Y().width; }
  SizeType        lheight() const { return Y().height; }

  bool contains(const UnitArea& other) const;
  bool contains(const UnitArea& other, ChannelType chType) const;

  void resizeTo(const UnitArea& other);
  void repositionTo(const UnitArea& other);

  UnitArea singleComp(ComponentID compID) const;
  UnitArea singleChan(ChannelType chType) const;

  bool operator==(const UnitArea& o) const;
  bool operator!=(const UnitArea& o) const { return !(*this == o); }
};
