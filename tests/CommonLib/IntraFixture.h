#pragma once
// A decoded picture with placed neighbour units for the intra predictor's
// tests: units are added in decoding order, marked decoded, and the
// reconstruction holds a known pattern.

#include "CommonLib/IntraPrediction.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"

#include <functional>

// The predictor with its per-block state open to the tests, the way the
// views that derive from it see it.
class OpenIntraPrediction : public IntraPrediction
{
public:
  using IntraPrediction::m_ispCuRef;
  using IntraPrediction::m_ispSubRef;
  using IntraPrediction::m_leftRefLength;
  using IntraPrediction::m_matrixPredictor;
  using IntraPrediction::m_refBuffers;
  using IntraPrediction::m_setup;
  using IntraPrediction::m_tmpPredBufs;
  using IntraPrediction::m_topRefLength;

  // The reference array of a block as the predictors read it.
  Pel& ref(ComponentID c, int col, int row, bool filtered = false)
  {
    return m_refBuffers[c][filtered][row * (m_topRefLength + m_setup.refLineIdx + 1) + col];
  }
};

struct IntraScene
{
  ParamSets ps;
  Picture   pic;
  Slice*    slice = nullptr;
  OpenIntraPrediction ip;

  IntraScene(ChromaFormat fmt, int width, int height, int bitDepth = 10, int ctuSize = 64) : ps(fmt, width, height, ctuSize)
  {
    ps.sps->bit_depth[CHANNEL_TYPE_LUMA]   = bitDepth;
    ps.sps->bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    ps.finish();
    pic.create(fmt, Size(SizeType(width), SizeType(height)), SizeType(ctuSize), SizeType(ctuSize + 16), true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    pic.createTempBuffers(unsigned(ctuSize));
    pic.allocateNewSlice();
    slice = pic.slices[0];
    slice->setSliceType(I_SLICE);
    slice->setDefaultClpRng(*ps.sps);
    pic.cs->slice = slice;
    ip.init(fmt, unsigned(bitDepth));
  }

  ChromaFormat fmt() const { return ps.sps->chroma_format_idc; }

  // Fills a component of the reconstruction from a function of the position.
  void paint(ComponentID c, const std::function<int(int, int)>& value)
  {
    PelBuf buf = pic.getRecoBuf(c);
    for (int y = 0; y < int(buf.height); y++)
    {
      for (int x = 0; x < int(buf.width); x++)
      {
        buf.at(x, y) = Pel(value(x, y));
      }
    }
  }
  Pel reco(ComponentID c, int x, int y) { return pic.getRecoBuf(c).at(x, y); }

  // Adds a coding unit with one prediction unit; decoded units are marked
  // decoded in every channel they cover.
  CodingUnit& place(const Area& lumaArea, PredMode mode, bool decoded = true, ChannelType ch = CHANNEL_TYPE_LUMA)
  {
    const UnitArea unit(fmt(), lumaArea);
    CodingUnit&    cu = pic.cs->addCU(unit, ch);
    cu.slice          = slice;
    cu.predMode       = mode;
    pic.cs->addPU(unit, ch);
    if (decoded)
    {
      pic.cs->setDecomp(unit);
    }
    return cu;
  }
};
