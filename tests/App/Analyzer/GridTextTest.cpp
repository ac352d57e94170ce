// The values of the block inspection's grids, as painted: each cell holds
// one value whose glyphs stay inside the cell, for 8-bit and 10-bit samples,
// wide coefficients, MIP weights and LFNST kernels, at zoom 20 and above.

#include "BlockStreams.h"
#include "MatrixView.h"
#include "PopUpPaintWidget.h"
#include "PredictionInfo.h"
#include "StageGrid.h"
#include "TextRecorder.h"
#include "TransformInfo.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"
#include "support/RandomIntraStream.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
const double g_zooms[] = { 20, 20.6, 27.2, 44 };

QString describe(const QRectF& r)
{
  return QString("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every cell holds one recorded decimal text, whose glyphs stay inside it.
// Texts centred in no cell (numbers of the text lines and labels) are not
// values; a value pushed out of its cell leaves that cell empty. Returns
// what breaks the rule, one line each.
QStringList valuesOutsideCells(const std::vector<RecordedText>& texts, const std::vector<QRectF>& cells)
{
  std::vector<int> held(cells.size(), 0);
  QStringList      faults;
  for (const RecordedText& t: texts)
  {
    bool number = false;
    t.text.trimmed().toInt(&number);
    if (!number)
    {
      continue;
    }
    const QRectF ink  = t.ink();
    const auto   cell = std::find_if(cells.begin(), cells.end(), [&](const QRectF& c) { return c.contains(ink.center()); });
    if (cell == cells.end())
    {
      continue;
    }
    held[size_t(cell - cells.begin())]++;
    if (!cell->contains(ink))
    {
      faults << QString("\"%1\" at %2 (%3 px) leaves its cell %4")
                    .arg(t.text, describe(ink))
                    .arg(t.font.pixelSize() > 0 ? t.font.pixelSize() : QFontInfo(t.font).pixelSize())
                    .arg(describe(*cell));
    }
  }
  for (size_t c = 0; c < cells.size(); c++)
  {
    if (held[c] != 1)
    {
      faults << QString("cell %1 holds %2 values").arg(describe(cells[c])).arg(held[c]);
    }
  }
  return faults;
}

// The view rendered onto a recorder, at a size that shows every cell.
std::vector<RecordedText> paintedTexts(PopUpPaintWidget& view, const std::vector<QRectF>& cells)
{
  QRectF all;
  for (const QRectF& c: cells)
  {
    all |= c;
  }
  view.resize(int(all.right()) + 100, int(all.bottom()) + 100);
  TextRecorder painted(view);
  view.render(&painted);
  return painted.texts;
}

void expectValuesInsideCells(PopUpPaintWidget& view, const std::vector<QRectF>& cells)
{
  ASSERT_FALSE(cells.empty());
  const QStringList faults = valuesOutsideCells(paintedTexts(view, cells), cells);
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " of " << cells.size() << " cells wrong at zoom " << view.m_zoom
                                << ", e.g. " << faults.first().toStdString();
}

// The value cells of the "Raw Value" tab: rows of views from (35, 70), one
// view per component side by side, stage arrows between the rows.
std::vector<QRectF> stageValueCells(const PopUpPaintWidget& view)
{
  const CodingUnit& cu    = *view.m_cu;
  const double      zoom  = view.m_zoom;
  const ComponentID first = isValidBlock(cu, COMPONENT_Y) ? COMPONENT_Y : COMPONENT_Cb;
  std::vector<QRectF> cells;
  double              y = 70;
  for (const StageStep& step: stageSteps(view.m_viewMode, view.isLfnst()))
  {
    if (step.arrow)
    {
      y += 100 + 5 * zoom;
      continue;
    }
    double x = 35;
    for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
    {
      if (!isValidBlock(cu, comp))
      {
        continue;
      }
      for (const StageCell& c: isGrayType(step.kind) ? std::vector<StageCell>() : stageCells(cu, comp, step.kind))
      {
        cells.emplace_back(x + qRound(zoom * c.x), y + qRound(zoom * c.y), zoom, zoom);
      }
      x += cu.blocks[comp].width * zoom + 10;
    }
    y += (5 + cu.blocks[first].height) * zoom;
  }
  return cells;
}

QPointF belowLines(QPointF point, const std::vector<InfoLine>& lines)
{
  for (const InfoLine& l: lines)
  {
    point.ry() += l.before + l.after;
  }
  return point;
}

// The MIP weight table of the "Mode info" tab's prediction view.
std::vector<QRectF> mipCells(PopUpPaintWidget& view)
{
  const CodingUnit& cu    = *view.m_cu;
  const QPointF     text  = belowLines(QPointF(35, 70), predictionInfoLines(cu, view.m_compID, view));
  const QPointF     table = predictionBoxes(cu, view.m_compID, view.m_zoom, text).front().topLeft();
  view.initPredBlockParams(Size(cu.Y()));
  const std::vector<std::vector<int>> rows = mipMatrixRows(view, int(cu.firstPU->intraDir[CHANNEL_TYPE_LUMA]));
  std::vector<QRectF>                 cells;
  for (size_t t = 0; t < rows.size(); t++)
  {
    for (size_t k = 0; k < rows[t].size(); k++)
    {
      cells.emplace_back(table.x() + view.m_zoom * k, table.y() + 50 + view.m_zoom * t, view.m_zoom, view.m_zoom);
    }
  }
  return cells;
}

// The LFNST kernel table and the numbers on its basis tiles, beside the
// frame of the unit's single transform unit in the transform view.
std::vector<QRectF> lfnstCells(PopUpPaintWidget& view)
{
  const CodingUnit&  cu     = *view.m_cu;
  const double       zoom   = view.m_zoom;
  const CompArea&    block  = cu.firstTU->blocks[view.m_compID];
  const LfnstLayout  layout = lfnstLayout(block.width, block.height);
  const ScanElement* scan   = lfnstScan(block.width, block.height, layout.side);
  const QPointF      point  = belowLines(QPointF(35, 70), transformInfoLines(cu));
  const double       x = point.x() + block.width * zoom + 60, y = point.y();
  const double       tiles  = x + layout.count * zoom + 50;
  std::vector<QRectF> cells;
  for (int j = 0; j < layout.count; j++)
  {
    for (int e = 0; e < layout.positions; e++)
    {
      cells.emplace_back(x + qRound(zoom * j), y + qRound(zoom * e), zoom, zoom);
      cells.emplace_back(tiles + zoom * (scan[e].x + layout.side * scan[j].x),
                         y + zoom * (scan[e].y + layout.side * scan[j].y), zoom, zoom);
    }
  }
  return cells;
}

// Every stage of the unit's blocks set to one value: its samples and the
// coefficients of each transform unit, whose planes store keeps alive.
void setAllValues(CodingUnit& cu, int value, std::vector<std::vector<TCoeff>>& store)
{
  for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
  {
    if (!isValidBlock(cu, comp))
    {
      continue;
    }
    cu.cs->picture->getPredBuf(cu.blocks[comp]).fill(Pel(value));
    cu.cs->picture->getResiBuf(cu.blocks[comp]).fill(Pel(value));
    for (TransformUnit& tu: CU::traverseTUs(cu))
    {
      const CompArea& b = tu.blocks[comp];
      store.emplace_back(b.area(), value);
      for (CoeffStage stage: { COEFF_LEVELS, COEFF_DEQUANTISED, COEFF_LFNST })
      {
        tu.setKeptCoeffs(comp, stage, store.back().data(), sizeof(TCoeff), b.width, b.height);
      }
    }
  }
}
}   // namespace

TEST(GridText, StageValuesStayInsideTheirCells)
{
  struct Case
  {
    const char*        what;
    int                bitDepth;
    int                viewMode;
    std::optional<int> value;   // every value of the unit; else as decoded
  } cases[] = {
    { "8-bit predictions", 8, 0, {} },
    { "10-bit predictions", 10, 0, {} },
    { "10-bit coefficients and residuals", 10, 1, {} },
    { "10-bit top sample", 10, 0, 1023 },
    { "wide negative coefficients", 10, 1, -1024 },
    { "widest coefficients", 8, 1, -32768 },
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.what);
    DecodedPictures d(writeRandomIntraStream(
      { CHROMA_420, c.bitDepth, 32, 64, 64, StreamLayout::ONE_SLICE, false, false, false, 5, 1, 8 }));
    CodingUnit* cu = findUnit(d, [](const CodingUnit& u) {
      return u.Y().valid() && u.Cb().valid() && u.Y().width <= 16 && u.Y().height <= 16
             && TU::getCbf(*u.firstTU, COMPONENT_Y);
    });
    ASSERT_NE(nullptr, cu);
    std::vector<std::vector<TCoeff>> planes;
    if (c.value)
    {
      setAllValues(*cu, *c.value, planes);
    }
    PopUpPaintWidget view;
    view.setCUdata(cu, COMPONENT_Y, c.viewMode);
    for (double zoom: g_zooms)
    {
      view.m_zoom = zoom;
      expectValuesInsideCells(view, stageValueCells(view));
    }
  }
}

TEST(GridText, MatrixValuesStayInsideTheirCells)
{
  struct Case
  {
    const char*                                            what;
    int                                                    viewMode;
    std::function<std::vector<QRectF>(PopUpPaintWidget&)> cells;
    std::function<bool(const CodingUnit&)>                 pick;
  } cases[] = {
    { "MIP weights", 0, mipCells, [](const CodingUnit& u) { return u.mipFlag && u.Y().valid(); } },
    { "LFNST kernel", 1, lfnstCells,
      [](const CodingUnit& u) {
        return u.Y().valid() && u.firstTU == u.lastTU && lfnstApplies(*u.firstTU, COMPONENT_Y, true);
      } },
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(c.what);
    CodingUnit* cu = findUnit(decodedIntraStream(), c.pick);
    ASSERT_NE(nullptr, cu);
    PopUpPaintWidget view;
    view.m_modeInfo = 1;
    view.setCUdata(cu, COMPONENT_Y, c.viewMode);
    for (double zoom: g_zooms)
    {
      view.m_zoom = zoom;
      expectValuesInsideCells(view, c.cells(view));
    }
  }
}

TEST(GridText, CellFontShrinksOnlyAsFarAsItMust)
{
  // Fits: the widest text and the font's height leave a pixel free at each edge.
  const auto fits = [](const QFont& font, double cell, const QStringList& texts) {
    const QFontMetricsF metrics(font);
    return std::all_of(texts.begin(), texts.end(), [&](const QString& t) {
      return metrics.horizontalAdvance(t) + 2 <= cell && metrics.height() + 2 <= cell;
    });
  };
  struct Case
  {
    double      cell;
    QStringList texts;
  } cases[] = {
    { 44, { "0", "7" } },        { 20, { "0", "1" } },          { 20, { "512", "1023" } },
    { 20.6, { "-32768", "5" } }, { 27.2, { "-117", " 80" } },   { 44, { "-1024", "255" } },
    { 3, { "-128" } },
  };
  const QFont normal;
  for (const Case& c: cases)
  {
    const QFont font = cellFont(normal, c.cell, c.texts);
    const int   size = QFontInfo(font).pixelSize();
    SCOPED_TRACE(c.texts.join(" ").toStdString() + " in " + std::to_string(c.cell) + ", "
                 + std::to_string(size) + " px");
    if (fits(normal, c.cell, c.texts))
    {
      EXPECT_EQ(normal, font);
      continue;
    }
    EXPECT_EQ(normal.family(), font.family());
    EXPECT_TRUE(fits(font, c.cell, c.texts) || size == 1) << "the smallest size is one pixel";
    QFont larger = font;
    larger.setPixelSize(size + 1);
    EXPECT_FALSE(fits(larger, c.cell, c.texts)) << "one pixel larger would fit too";
  }
}
