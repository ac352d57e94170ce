// Paint time of the block inspection's stage view for a 128x128 intra unit
// of a decoded written picture: the transform chain (levels, coefficients,
// residual values and grey image of three components) at zoom 20 with the
// whole luma levels view exposed (16,384 value texts), at the dialog's
// size, and at zoom 4 with every cell of the chain exposed.

#include "PopUpPaintWidget.h"

#include "support/DecodedPictures.h"
#include "support/StreamDecode.h"
#include "support/StreamWriter.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
// One 128x128 intra unit coding random levels in all its transform units.
std::vector<uint8_t> largeUnitStream()
{
  CtuParams ps(CHROMA_420, 128, 128, 128);
  ps.finish();
  Slice slice;
  initSlice(slice, ps, I_SLICE, 26, false);
  CtuDecision ctu;
  ctu.splits = { CU_DONT_SPLIT };
  CuDecision cu;
  for (uint32_t t = 0; t < 4; t++)
  {
    TuDecision tu;
    tu.cbf[0] = tu.cbf[1] = tu.cbf[2] = true;
    tu.levelSeed = 17 + t;
    cu.tus.push_back(tu);
  }
  ctu.cus = { cu };
  StreamWriter      stream(ps);
  CtuStreamWriter   writer(ps, true);
  SliceHeaderValues h;
  h.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  h.sliceType   = I_SLICE;
  stream.writeSps();
  stream.writePps();
  stream.writeSlice(h, uniformSlice(slice, ps, ctu), writer);
  return stream.bytes();
}

const DecodedPictures& decoded()
{
  static const DecodedPictures d(largeUnitStream());
  return d;
}

void paintStages(benchmark::State& state, QSize size, double zoom)
{
  CodingUnit* cu = decoded().codingUnits().front();
  if (cu->Y().width != 128 || cu->Y().height != 128)
  {
    state.SkipWithError("the stream holds no 128x128 unit");
    return;
  }
  PopUpPaintWidget view;
  view.resize(size);
  view.m_zoom = zoom;
  view.setCUdata(cu, COMPONENT_Y, 1);
  QImage image(size, QImage::Format_RGB32);
  for (auto _: state)
  {
    view.render(&image);
    benchmark::ClobberMemory();
  }
}

void BM_WholeLumaLevelsAtZoom20(benchmark::State& state)
{
  paintStages(state, QSize(2600, 2600), 20);
}
void BM_DialogSizeAtZoom20(benchmark::State& state)
{
  paintStages(state, QSize(590, 440), 20);
}
void BM_WholeChainAtZoom4(benchmark::State& state)
{
  paintStages(state, QSize(1100, 2600), 4);
}
}   // namespace

BENCHMARK(BM_WholeLumaLevelsAtZoom20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogSizeAtZoom20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeChainAtZoom4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
