#pragma once
// A transform unit wired to its coding unit, coding structure, slice and
// parameter sets the way the residual stage meets it, with level planes of
// its own, for the tests of QP derivation and the quantiser objects.

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "CommonLib/Unit.h"

#include <memory>
#include <vector>

struct QuantFixture
{
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  std::shared_ptr<PPS> pps = std::make_shared<PPS>();
  Slice                slice;
  CodingStructure      cs{ g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool };
  CodingUnit           cu;
  TransformUnit        tu;
  std::vector<TCoeff>  levels[MAX_NUM_COMPONENT];   // [component] raster order, stride = block width

  // An intra coding unit of one transform unit covering width x height luma samples.
  QuantFixture(ChromaFormat fmt, unsigned width, unsigned height, int bitDepth = 8)
    : cu(fmt, Area(0, 0, width, height)), tu(fmt, Area(0, 0, width, height))
  {
    initROM();
    sps->chroma_format_idc = fmt;
    setBitDepth(bitDepth);
    cs.sps   = sps;
    cs.pps   = pps;
    cs.slice = &slice;
    slice.setSPS(sps);
    slice.setPPS(pps);
    cu.cs       = &cs;
    cu.slice    = &slice;
    cu.predMode = MODE_INTRA;
    tu.cu       = &cu;
    tu.cs       = &cs;
    for (size_t c = 0; c < tu.blocks.size(); c++)
    {
      levels[c].assign(size_t(tu.blocks[c].area()), 0);
      tu.coeffs[c] = levels[c].data();
    }
  }

  // Both channel types, with their QP bit-depth offsets; rebuilds the chroma
  // QP mapping (by default the identity).
  void setBitDepth(int bitDepth, const ChromaQpMappingTableParams& mapping = ChromaQpMappingTableParams())
  {
    for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
    {
      sps->bit_depth[ch]    = bitDepth;
      sps->m_qpBdOffset[ch] = 6 * (bitDepth - 8);
    }
    sps->m_chromaQpMappingTable.setParams(mapping, sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA]);
    sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
  }

  // A dense destination of the component block's size.
  struct Dest
  {
    std::vector<TCoeff> samples;
    CoeffBuf            buf;
  };
  Dest dest(ComponentID c, TCoeff fill = 99) const
  {
    Dest d;
    d.samples.assign(size_t(tu.blocks[c].area()), fill);
    d.buf = CoeffBuf(d.samples.data(), tu.blocks[c]);
    return d;
  }
};
