// The picture view on a decoded 1080p sample picture (8x8 coding units, the
// most blocks the sample coder writes), on the offscreen platform: showing
// a picture (image, capture and the first paint) and repainting after a
// zoom or a pan step, each painted into a 1920x1080 image as the window
// paints itself. The prediction view of the second (P) picture is shown,
// with all its line and arrow overlays.

#include "MainPaintWidget.h"
#include "PictureImage.h"
#include "Stats.h"

#include "CommonLib/CommonDef.h"
#include "support/DecodedPictures.h"
#include "support/SampleCoder.h"
#include "support/SyntheticContent.h"

#include <QApplication>
#include <QImage>
#include <QMap>

#include "OffscreenBenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace
{
const DecodedPictures& samplePictures()
{
  static std::unique_ptr<DecodedPictures> decoded;
  if (decoded == nullptr)
  {
    SampleCoderConfig cfg;
    cfg.width     = 1920;
    cfg.height    = 1080;
    cfg.cuSize    = 8;
    cfg.structure = SampleStructure::IPPP;
    SampleCoder coder(cfg);
    PelStorage  frame;
    frame.create(CHROMA_420, Area(0, 0, 1920, 1080));
    for (int i = 0; i < 2; i++)
    {
      syntheticFrame(frame, i);
      coder.addPicture(frame);
    }
    coder.finish();
    g_verbosity = SILENT;
    decoded     = std::make_unique<DecodedPictures>(coder.bytes());
  }
  return *decoded;
}

Picture* secondPicture()
{
  for (Picture* pic: samplePictures().pictures())
  {
    if (pic->poc == 1)
    {
      return pic;
    }
  }
  return nullptr;
}

struct View
{
  Stats           stats;
  MainPaintWidget widget;
  QImage          target{ 1920, 1080, QImage::Format_RGB32 };
  Picture*        pic = secondPicture();

  View()
  {
    widget.resize(1920, 1080);
    widget.m_pStats = &stats;
  }
  void paint() { widget.render(&target); }
};

void BM_ShowPicture(benchmark::State& state)
{
  View view;
  if (view.pic == nullptr)
  {
    state.SkipWithError("the sample picture did not decode");
    return;
  }
  for (auto _: state)
  {
    view.widget.setData(view.pic);
    view.paint();
  }
  state.counters["blocks"] = double(view.widget.m_intraRects[0].size() + view.widget.m_interRects[0].size());
}

// Repaints of the shown picture, each after one change of the view.
template<class Change>
void repaintAfter(benchmark::State& state, double zoom, Change change)
{
  View view;
  view.widget.setData(view.pic);
  view.widget.m_zoom = zoom;
  view.paint();
  int step = 0;
  for (auto _: state)
  {
    change(view.widget, (step++ % 2) != 0);
    view.paint();
  }
}

void BM_RepaintAfterZoom(benchmark::State& state)
{
  repaintAfter(state, 1.0, [](MainPaintWidget& w, bool odd) { w.m_zoom = odd ? 1.0 : 1.3; });
}

void BM_RepaintAfterPan(benchmark::State& state)
{
  repaintAfter(state, 1.0, [](MainPaintWidget& w, bool odd) { w.m_panX = odd ? 0 : -37; });
}

// Zoomed in far enough for the block texts (zoom 8 on 8x8 blocks).
void BM_RepaintZoomedIn(benchmark::State& state)
{
  repaintAfter(state, 8.0, [](MainPaintWidget& w, bool odd) { w.m_panX = odd ? -4008 : -4000; });
}

// The mode colour map with every predicted block checked (kind 0): one
// translucent fill per coding unit, against filling the same rectangles
// straight from the captured lists with the same brushes.
struct ColourMapView : View
{
  QMap<QString, QColor> items = { { "INTRA", Qt::red }, { "INTER", Qt::red }, { "IBC", Qt::red } };

  ColourMapView()
  {
    widget.setData(pic);
    widget.m_pCheckedItems = &items;
    stats.statsMode        = STATS_PRED_MODE;
  }
  int blocks() const
  {
    return widget.m_intraRects[0].size() + widget.m_interRects[0].size() + widget.m_ibcRects[0].size();
  }
};

void BM_ModeColorPaint(benchmark::State& state)
{
  ColourMapView view;
  for (auto _: state)
  {
    view.widget.m_painter.begin(&view.target);
    view.widget.drawModeColor();
    view.widget.m_painter.end();
  }
  state.counters["rects"] = view.blocks();
}

// Kind "Inter" with every entry checked: each block is named from its
// texts on every paint.
void BM_ModeColorPaintInterNames(benchmark::State& state)
{
  ColourMapView view;
  view.items.clear();
  for (const char* label: g_interModeLabels)
  {
    view.items[label] = Qt::red;
  }
  view.stats.statsMode = STATS_INTER;
  for (auto _: state)
  {
    view.widget.m_painter.begin(&view.target);
    view.widget.drawModeColor();
    view.widget.m_painter.end();
  }
  state.counters["rects"] = view.widget.m_interRects[0].size();
}

void BM_ModeColorInPlaceFill(benchmark::State& state)
{
  ColourMapView    view;
  MainPaintWidget& w = view.widget;
  const std::pair<decltype(&w.m_intraRects[0]), QColor> lists[3] = {
    { &w.m_intraRects[0], QColor(255, 51, 51, 100) },
    { &w.m_interRects[0], QColor(88, 242, 138, 100) },
    { &w.m_ibcRects[0], QColor(0, 102, 255, 100) }
  };
  for (auto _: state)
  {
    w.m_painter.begin(&view.target);
    for (const auto& list: lists)
    {
      const QBrush brush(list.second);
      for (const QRect& r: *list.first)
      {
        w.m_painter.fillRect(r, brush);
      }
    }
    w.m_painter.end();
  }
  state.counters["rects"] = view.blocks();
}

// The two parts of showing a picture that do not paint.
void BM_PictureImage(benchmark::State& state)
{
  View view;
  for (auto _: state)
  {
    benchmark::DoNotOptimize(QPixmap::fromImage(pictureColourImage(*view.pic)));
  }
}

void BM_CapturePicture(benchmark::State& state)
{
  View view;
  view.widget.setData(view.pic);
  for (auto _: state)
  {
    view.widget.clearCaptureLists();
    view.widget.m_statsTaken = false;
    view.widget.saveCUinfo();
  }
}
}   // namespace

BENCHMARK(BM_ShowPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterPan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintZoomedIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeColorPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeColorInPlaceFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeColorPaintInterNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePicture)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(argc, argv);
}
