#pragma once
// Parameter sets, a slice and a coding structure wired together the way the
// decoder wires them, for the tests of units, structures and pictures.

#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "support/CtuStream.h"

#include <memory>

struct ParamSets
{
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  std::shared_ptr<PPS> pps = std::make_shared<PPS>();

  // A picture of width x height luma samples with square CTUs; call
  // finish() after changing further fields.
  ParamSets(ChromaFormat fmt, int width, int height, int ctuSize = 64)
  {
    setPictureGeometry(*sps, fmt, width, height, ctuSize);
    finish();
  }

  void finish() { pps->pcv = std::make_unique<PreCalcValues>(*sps, *pps, false); }
};

// A structure that owns its buffers and planes (not picture level), bound
// to one slice, its units from the given pools.
struct TestStructure
{
  ParamSets       ps;
  Slice           slice;
  CodingStructure cs;

  TestStructure(ChromaFormat fmt, int width, int height, int ctuSize = 64, SliceType type = I_SLICE,
                UnitCache& pools = g_globalUnitCache)
    : ps(fmt, width, height, ctuSize), cs(pools.cuPool, pools.puPool, pools.tuPool)
  {
    slice.setSPS(ps.sps);
    slice.setPPS(ps.pps);
    slice.setSliceType(type);
    cs.sps     = ps.sps;
    cs.pps     = ps.pps;
    cs.preCalc = ps.pps->pcv.get();
    cs.slice   = &slice;
    cs.create(fmt, Area(0, 0, SizeType(width), SizeType(height)), false);
  }

  // Re-derives the pre-calculated values after a change of the sets.
  void refresh()
  {
    ps.finish();
    cs.preCalc = ps.pps->pcv.get();
  }

  CodingUnit& addCU(const Area& lumaArea, ChannelType ch = CHANNEL_TYPE_LUMA)
  {
    CodingUnit& cu = cs.addCU(UnitArea(cs.area.chromaFormat, lumaArea), ch);
    cu.slice       = &slice;
    return cu;
  }
};
