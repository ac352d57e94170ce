#pragma once
// Tiles and bricks of a picture, and the CTU address maps between raster
// scan over the picture and brick scan (brick after brick, raster scan
// inside each brick).

#include "Common.h"

#include <cstdint>
#include <memory>
#include <vector>

class PPS;
class PreCalcValues;
class SPS;
class Slice;

// A rectangle of whole CTU rows inside one tile; sizes in CTUs.
struct Brick
{
  uint32_t width        = 0;
  uint32_t height       = 0;
  uint32_t firstColumn  = 0;
  uint32_t firstRow     = 0;
  uint32_t firstCtuAddr = 0;

  Brick() = default;
  virtual ~Brick() = default;
};

class BrickMap
{
public:
  BrickMap() = default;
  ~BrickMap() { destroy(); }
  BrickMap(const BrickMap&)            = delete;
  BrickMap& operator=(const BrickMap&) = delete;

  // Layout sizes come from the bitstream: a layout that does not fit the
  // picture raises Exception here, before any per-CTU array is written.
  void create(const SPS& sps, const PPS& pps);
  void destroy();
  void initBrickMap(const SPS& sps, const PPS& pps);
  void initCtuBsRsAddrMap();

  uint32_t getSubstreamForCtuAddr(const uint32_t ctuAddr, const bool isRasterAddr, const Slice* slice) const;

  uint32_t getBrickIdxRsMap(uint32_t ctuRsAddr) const;
  uint32_t getBrickIdxRsMap(const Position& lumaPos) const;
  // The entry after the last CTU is -1 and ends a scan over the last brick.
  int      getBrickIdxBsMap(uint32_t ctuBsAddr) const;
  // Addresses at or beyond the CTU count are clamped to it.
  uint32_t getCtuBsToRsAddrMap(uint32_t ctuBsAddr) const;
  uint32_t getCtuRsToBsAddrMap(uint32_t ctuRsAddr) const;
  uint32_t getNumBricks() const { return uint32_t(bricks.size()); }
  uint32_t getNumCtus() const { return m_numCtus; }

  // Shared with the PPS, which may derive new values for a later picture.
  std::shared_ptr<const PreCalcValues> preCalc;
  std::vector<Brick>   bricks;
  uint32_t             tileCount   = 0;   // tiles while the map is built, then bricks
  uint32_t             tileColumns = 0;
  uint32_t             tileRows    = 0;
  uint32_t*            rsBrickIndex = nullptr;   // [raster address] brick
  int32_t*             bsBrickIndex = nullptr;   // [brick-scan address] brick, -1 after the last CTU
  uint32_t*            bsToRsAddr   = nullptr;   // [brick-scan address] raster address
  uint32_t*            rsToBsAddr   = nullptr;   // [raster address] brick-scan address

private:
  uint32_t m_numCtus = 0;
};
