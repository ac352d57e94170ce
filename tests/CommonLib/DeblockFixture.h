#pragma once
// Small coding structures for the deblocking tests: coding units with one
// prediction unit and one or more transform units, their motion, and a
// probe that runs the filter on one CTU and reads its maps.

#include "CommonLib/LoopFilter.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"

#include <memory>

struct LoopFilterProbe : public LoopFilter
{
  using LoopFilter::xCalcBeta;
  using LoopFilter::xCalcTc;
  using LoopFilter::xFilterChromaLine;
  using LoopFilter::xFilterChromaSegment;
  using LoopFilter::xFilteringPandQ;
  using LoopFilter::xFilterLumaLine;
  using LoopFilter::xFilterLumaSegment;
  using LoopFilter::LumaSegment;

  // Marks, measures and filters one direction of the CTU at (col, row).
  void runCtu(CodingStructure& cs, DeblockEdgeDir dir, int col = 0, int row = 0)
  {
    xStartPicture(cs);
    xDeblockCTU(cs, col, row, dir);
  }
  unsigned bs(const CodingStructure& cs, DeblockEdgeDir dir, const Position& lumaPos) const
  {
    return m_bsMap[dir][xRasterIndex(*cs.preCalc, lumaPos)];
  }
  bool edgeFlag(const CodingStructure& cs, DeblockEdgeDir dir, const Position& lumaPos) const
  {
    return m_edgeFlags[dir][xRasterIndex(*cs.preCalc, lumaPos)];
  }
  void setStamp(uint16_t stamp) { m_stamp = stamp; }
  int  lenP(ComponentID c, const Position& pos) { return xLenP(c, pos); }
  int lenQ(ComponentID c, const Position& pos) { return xLenQ(c, pos); }
};

// A picture-sized structure whose units the tests place one by one.
struct DeblockScene
{
  TestStructure                    t;
  std::unique_ptr<LoopFilterProbe> lf = std::make_unique<LoopFilterProbe>();

  DeblockScene(ChromaFormat fmt, int width, int height, int ctuSize = 64, SliceType type = I_SLICE)
      : t(fmt, width, height, ctuSize, type)
  {
    t.ps.sps->m_chromaQpMappingTable.setParams(ChromaQpMappingTableParams(), 0);
    t.ps.sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
    t.slice.setDefaultClpRng(*t.ps.sps);
    lf->create(unsigned(t.ps.sps->m_maxCuDepth));
  }

  // A coding unit with one prediction unit and one transform unit over it.
  CodingUnit& addCU(const Area& area, PredMode mode, int qp = 32)
  {
    CodingUnit& cu = t.addCU(area);
    cu.predMode    = mode;
    cu.qp          = int8_t(qp);
    const UnitArea unit(t.cs.area.chromaFormat, area);
    t.cs.addPU(unit, CHANNEL_TYPE_LUMA);
    t.cs.addTU(unit, CHANNEL_TYPE_LUMA);
    return cu;
  }

  // A coding unit whose transform units tile it in the given size.
  CodingUnit& addCUWithTUs(const Area& area, PredMode mode, const Size& tuSize, int qp = 32)
  {
    CodingUnit& cu = t.addCU(area);
    cu.predMode    = mode;
    cu.qp          = int8_t(qp);
    t.cs.addPU(UnitArea(t.cs.area.chromaFormat, area), CHANNEL_TYPE_LUMA);
    for (SizeType y = 0; y < area.height; y += tuSize.height)
    {
      for (SizeType x = 0; x < area.width; x += tuSize.width)
      {
        const Area tu(area.x + int(x), area.y + int(y), tuSize.width, tuSize.height);
        t.cs.addTU(UnitArea(t.cs.area.chromaFormat, tu), CHANNEL_TYPE_LUMA);
      }
    }
    return cu;
  }

  void setMotion(const CodingUnit& cu, const MotionInfo& mi) { t.cs.getMotionBuf(cu.Y()).fill(mi); }

  void fillLuma(const Area& area, Pel v)
  {
    t.cs.getRecoBuf(CompArea(COMPONENT_Y, t.cs.area.chromaFormat, area)).fill(v);
  }
  void fillChroma(const Area& lumaArea, Pel v)
  {
    for (ComponentID c: { COMPONENT_Cb, COMPONENT_Cr })
    {
      t.cs.getRecoBuf(CompArea(c, t.cs.area.chromaFormat, lumaArea, true)).fill(v);
    }
  }
  Pel luma(int x, int y) const { return t.cs.getRecoBuf(t.cs.area.Y()).at(x, y); }
  Pel chroma(ComponentID c, int x, int y) const { return t.cs.getRecoBuf(t.cs.area.blocks[c]).at(x, y); }
};

inline MotionInfo uniMotion(int refIdx, const Mv& mv)
{
  MotionInfo mi;
  mi.isInter   = true;
  mi.interDir  = 1;
  mi.refIdx[0] = int16_t(refIdx);
  mi.mv[0]     = mv;
  return mi;
}

inline MotionInfo biMotion(int ref0, const Mv& mv0, int ref1, const Mv& mv1)
{
  MotionInfo mi = uniMotion(ref0, mv0);
  mi.interDir   = 3;
  mi.refIdx[1]  = int16_t(ref1);
  mi.mv[1]      = mv1;
  return mi;
}
