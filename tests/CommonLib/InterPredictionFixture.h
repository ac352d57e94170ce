#pragma once
// An inter-predicting setup: a B or P slice of a 64x64-or-larger picture
// with one reference picture per list, whose planes (margins included) hold
// a known sample function, and an initialised prediction engine.

#include "CommonLib/InterPrediction.h"
#include "UnitFixture.h"

#include <memory>

struct InterFixture
{
  TestStructure   ts;
  Picture         refs[2];   // list 0 index 0, list 1 index 0
  Picture         current;
  InterPrediction ip;
  int             ctuSize;
  int             bitDepth;

  InterFixture(ChromaFormat fmt, int width, int height, int ctu, SliceType type = B_SLICE, int bd = 8)
    : ts(fmt, width, height, ctu, type), ctuSize(ctu), bitDepth(bd)
  {
    ts.ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bd;
    ts.ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bd;
    ts.slice.setDefaultClpRng(*ts.ps.sps);
    ts.slice.setPOC(8);
    const int pocs[2] = { 4, 12 };
    for (int i = 0; i < 2; i++)
    {
      refs[i].create(fmt, Size(SizeType(width), SizeType(height)), unsigned(ctu), unsigned(ctu + 16), true);
      fill(refs[i].buffers[PIC_RECONSTRUCTION], i);
      ts.slice.setRefPic(RefPicList(i), 0, &refs[i]);
      ts.slice.setRefPOC(RefPicList(i), 0, pocs[i]);
      ts.slice.setNumRefIdx(RefPicList(i), 1);
    }
    current.create(fmt, Size(SizeType(width), SizeType(height)), unsigned(ctu), unsigned(ctu + 16), true);
    ts.slice.setPic(&current);
    ip.init(nullptr, fmt, ctu);
  }

  // The sample every reference plane holds at (x, y) of component c of
  // picture p (p 2 for the wrap-around planes), margins included.
  int sample(int p, int c, int x, int y) const
  {
    const uint32_t h = uint32_t(x + 1000) * 2654435761u ^ uint32_t(y + 1000) * 40503u ^ uint32_t(p * 7 + c) * 97u;
    return int((h >> 7) & uint32_t((1 << bitDepth) - 1));
  }

  void fill(PelStorage& storage, int p)
  {
    const ChromaFormat fmt = storage.chromaFormat;
    for (size_t c = 0; c < storage.bufs.size(); c++)
    {
      const ComponentID id    = ComponentID(c);
      const PelBuf&     plane = storage.bufs[c];
      const int         mx    = (ctuSize + 16) >> getComponentScaleX(id, fmt);
      const int         my    = (ctuSize + 16) >> getComponentScaleY(id, fmt);
      for (int y = -my; y < int(plane.height) + my; y++)
      {
        for (int x = -mx; x < plane.stride - mx; x++)
        {
          plane.at(x, y) = Pel(sample(p, int(c), x, y));
        }
      }
    }
  }

  PredictionUnit& addUnit(const Area& area, PredMode mode = MODE_INTER)
  {
    CodingUnit& cu = ts.addCU(area);
    cu.predMode    = mode;
    PredictionUnit& pu = ts.cs.addPU(cu, CHANNEL_TYPE_LUMA);
    return pu;
  }
};

// Bi-prediction from the first reference of each list with the given vectors.
inline void setBi(PredictionUnit& pu, const Mv& mv0, const Mv& mv1)
{
  pu.interDir  = 3;
  pu.refIdx[0] = 0;
  pu.refIdx[1] = 0;
  pu.mv[0]     = mv0;
  pu.mv[1]     = mv1;
}
