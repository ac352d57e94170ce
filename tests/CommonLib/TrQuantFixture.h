#pragma once
// One coding unit with one prediction unit and one transform unit in a
// structure with its own coefficient planes and residual buffers, and a
// TrQuant set up the way the decoder sets it up, for the tests of the
// residual stage.

#include "CommonLib/Quant.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/Unit.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"

#include <vector>

// Opens the internal steps of the stage to the tests.
class TrQuantProbe : public TrQuant
{
public:
  using TrQuant::invRdpcmNxN;
  using TrQuant::tempCoeffs;
  using TrQuant::xFwdLfnst;
  using TrQuant::xInvLfnst;
  using TrQuant::xITransformSkip;
  using TrQuant::xT;
  using TrQuant::xTransformSkip;
};

struct TrQuantFixture
{
  TestStructure   t;
  CodingUnit*     cu = nullptr;
  PredictionUnit* pu = nullptr;
  TransformUnit*  tu = nullptr;
  TrQuantProbe    trQuant;

  // An intra coding unit of width x height luma samples at the origin with
  // luma mode `mode` and the derived chroma mode; 8-bit, no tools enabled.
  TrQuantFixture(ChromaFormat fmt, unsigned width, unsigned height, unsigned mode = 0, int bitDepth = 8)
    : t(fmt, 128, 128)
  {
    setBitDepth(bitDepth);
    cu           = &t.addCU(Area(0, 0, width, height));
    cu->predMode = MODE_INTRA;
    pu           = &t.cs.addPU(UnitArea(fmt, Area(0, 0, width, height)), CHANNEL_TYPE_LUMA);
    pu->intraDir[CHANNEL_TYPE_LUMA]   = mode;
    pu->intraDir[CHANNEL_TYPE_CHROMA] = 70;
    tu = &t.cs.addTU(UnitArea(fmt, Area(0, 0, width, height)), CHANNEL_TYPE_LUMA);
    trQuant.init(nullptr, 1u << t.ps.sps->m_log2MaxTbSize, false, false, false, false, false);
  }

  void setBitDepth(int bitDepth)
  {
    for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
    {
      t.ps.sps->bit_depth[ch]    = bitDepth;
      t.ps.sps->m_qpBdOffset[ch] = 0;
    }
  }

  SPS& sps() { return *t.ps.sps; }

  // QP 4 for every component and both entries: per 0, remainder 4 (scale 64).
  QpParam qp() const { return QpParam(4, COMPONENT_Y, 0, 0, 0, t.cs.area.chromaFormat, 0, t.ps.sps.get()); }

  void setLevels(ComponentID c, const std::vector<TCoeff>& raster)
  {
    CoeffBuf levels = tu->getCoeffs(c);
    for (size_t i = 0; i < raster.size(); i++)
    {
      levels.buf[i] = raster[i];
    }
  }

  // Both display planes filled with a value no stage produces.
  void markDisplayPlanes(ComponentID c, TCoeff mark = 0x5a5a5a5a)
  {
    tu->getCoeffsDQ(c).fill(mark);
    tu->getCoeffsLfnst(c).fill(mark);
  }

  PelBuf resi(ComponentID c) { return t.cs.getResiBuf(tu->blocks[c]); }

  void run(ComponentID c)
  {
    PelBuf r = resi(c);
    trQuant.invTransformNxN(*tu, c, r, qp());
  }
};
