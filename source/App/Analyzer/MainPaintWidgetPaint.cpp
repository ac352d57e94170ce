// Painting of the picture view: the image and the mode colour map in
// picture space, then the line and text overlays of the view mode in widget
// space, all from the capture lists.

#include "MainPaintWidget.h"

#include "ColorSet.h"
#include "ModeColorMap.h"
#include "Stats.h"
#include "ViewGeometry.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Slice.h"
#include "CommonLib/UnitTools.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace
{
const int ALIGN_LEFT_TOP     = Qt::AlignLeft | Qt::AlignTop;
const int ALIGN_RIGHT_BOTTOM = Qt::AlignRight | Qt::AlignBottom;
const int ALIGN_CENTRE       = Qt::AlignCenter;

// Every overlay stroke uses round caps and bevel joins; only colour, width and dash style vary,
// and callers needing other caps change the returned pen.
QPen overlayPen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine)
{
  return QPen(QBrush(color), width, style, Qt::RoundCap, Qt::BevelJoin);
}

const QColor YELLOW(255, 255, 0, 255);
}   // namespace

// Packs the current zoom and pan into the value that overlay routines map picture coordinates
// through; each routine takes one at its start.
ViewTransform MainPaintWidget::xView() const
{
  ViewTransform view;
  view.zoom = m_zoom;
  view.panX = m_panX;
  view.panY = m_panY;
  return view;
}

// Both overloads test widget-space geometry against the widget's current size through the free
// willDraw, so overlays can skip items before drawing them.
bool MainPaintWidget::willDraw(QLineF line) const { return ::willDraw(line, width(), height()); }

bool MainPaintWidget::willDraw(QPointF point) const { return ::willDraw(point, width(), height()); }

void MainPaintWidget::paintEvent(QPaintEvent*)
{
  // Without a picture the painter is never begun and nothing is drawn.
  if (m_picture == nullptr)
  {
    return;
  }
  try
  {
    m_painter.begin(this);
    // The save and restore pair confines the picture-space scale and translation to the image, the
    // colour map and the boundary. The overlays after restore draw in widget space through
    // ViewTransform instead.
    m_painter.save();
    m_painter.scale(m_zoom, m_zoom);
    // The pan is divided by zoom because the translation applies after the scale: a pan of 100
    // pixels at zoom 2 becomes 50 picture units, which the scale turns back into 100 widget
    // pixels.
    m_painter.translate(m_panX / m_zoom, m_panY / m_zoom);
    drawReconImage();
    // In picture-only mode the colour map, the boundary and every overlay are skipped, leaving the
    // bare reconstruction.
    if (!m_picOnly)
    {
      drawModeColor();
      drawImageBoundary();
    }
    m_painter.restore();
    if (!m_picOnly)
    {
      drawCUlines();
      drawCTUlines();
      drawSelectedCUboundary();
      // Mode 0 adds prediction lines, texts and arrows, mode 1 transform lines and texts, and mode
      // 2 in-loop texts. Any other value draws only the split lines and the selection.
      switch (m_viewMode)
      {
      case 0:
        drawPUlines();
        drawIntraPredInfo();
        drawInterPredInfo();
        drawIBCPredInfo();
        break;
      case 1:
        drawTUlines();
        drawTransformInfo();
        break;
      case 2: drawInLoopInfo(); break;
      default: break;
      }
    }
    m_painter.end();
  }
  catch (const std::exception&)
  {
    // An exception can leave the painter begun; ending it here lets the next paint event begin it
    // again.
    if (m_painter.isActive())
    {
      m_painter.end();
    }
    xReportFailure();
  }
}

void MainPaintWidget::xReportFailure()
{
  // Shown once the event in hand has returned: a box opened from inside a
  // paint or mouse event would run a nested event loop in it.
  QTimer::singleShot(0, [] {
    // The box is local to the deferred lambda and is destroyed once the user closes it.
    QMessageBox box;
    box.setText(QStringLiteral("Orvo Version miss match!"));
    box.setStandardButtons(QMessageBox::Yes);
    box.exec();
  });
}

void MainPaintWidget::drawReconImage()
{
  // A null pixmap is skipped, and the colour map and overlays still draw.
  if (!m_pixmap.isNull())
  {
    m_painter.drawPixmap(0, 0, m_pixmap);
  }
}

// Picks the paint routine for the statistics mode and passes it copies of this widget's capture
// lists for the current channel. Each routine rebuilds a CaptureLists holding just those lists and
// hands it to forEachModeFill.
void MainPaintWidget::drawModeColor()
{
  // With nothing checked every routine fills nothing.
  if (m_pStats == nullptr || m_pCheckedItems == nullptr || m_pCheckedItems->isEmpty()
      || (m_chType != CHANNEL_TYPE_LUMA && m_chType != CHANNEL_TYPE_CHROMA))
  {
    return;
  }
  const int kind = m_pStats->statsMode;
  const int ch   = m_chType;
  switch (kind)
  {
  case STATS_PRED_MODE:
    // Prediction-mode colouring needs only the three rect lists and no texts.
    paintIntraOrInterOrIbcSelMode(m_intraRects[ch], m_interRects[ch], m_ibcRects[ch]);
    break;
  case STATS_INTRA_LUMA:
  case STATS_INTRA_CHROMA: paintIntraSelMode(m_intraModeTexts[ch], m_intraRects[ch]); break;
  case STATS_INTRA_MIP:
  case STATS_INTRA_MRL:
  case STATS_INTRA_PDPC:
  case STATS_INTRA_ISP:
    paintIntraSelTool(m_intraKindTexts[ch], m_intraModeTexts[ch], m_intraRects[ch], kind);
    break;
  case STATS_INTER:
    paintInterSelMode(m_interKindTexts[ch], m_interModeTexts[ch], m_interRects[ch]);
    break;
  case STATS_IBC:
    paintInterSelMode(m_ibcKindTexts[ch], m_ibcModeTexts[ch], m_ibcRects[ch]);
    break;
  case STATS_TR_TYPE_Y:
  case STATS_TR_TYPE_CB:
  case STATS_TR_TYPE_CR:
    // The offset from STATS_TR_TYPE_Y indexes the per-component label lists, while the rects stay
    // those of the current channel.
    paintCUSelMode(m_trClassTexts[kind - STATS_TR_TYPE_Y], m_tuRects[ch]);
    break;
  case STATS_LFNST_LUMA:
  case STATS_LFNST_CHROMA: paintCUSelMode(m_lfnstTexts[ch], m_tuRects[ch]); break;
  case STATS_SAO_Y:
  case STATS_SAO_CB:
  // SAO and ALF colour CTU squares, which have no channel index, so m_ctuRects is passed as it
  // stands.
  case STATS_SAO_CR: paintCTUSelMode(m_saoTypeTexts[kind - STATS_SAO_Y], m_ctuRects); break;
  case STATS_ALF_Y:
  case STATS_ALF_CB:
  case STATS_ALF_CR: paintCTUSelMode(m_alfFilterTexts[kind - STATS_ALF_Y], m_ctuRects); break;
  default: break;
  }
}

// Builds a throwaway CaptureLists, lets place copy the needed lists into it for the channel, and
// sends each fill forEachModeFill produces straight to the painter. The fills are still in picture
// space because drawModeColor runs before the restore.
void MainPaintWidget::xPaintGivenLists(int kind, const std::function<void(CaptureLists&, int)>& place)
{
  // place indexes per-channel arrays with m_chType, so only luma and chroma may reach it.
  if (m_chType != CHANNEL_TYPE_LUMA && m_chType != CHANNEL_TYPE_CHROMA)
  {
    return;
  }
  CaptureLists lists;
  place(lists, m_chType);
  ModeColorInput in;
  in.lists     = &lists;
  in.items     = m_pCheckedItems;
  in.kind      = kind;
  in.chType    = m_chType;
  in.alpha     = m_modeColorAlpha;
  in.picWidth  = m_picWidth;
  in.picHeight = m_picHeight;
  // Fills come in runs of one colour: a brush per run, not per block.
  QBrush brush(Qt::NoBrush);
  forEachModeFill(in, [&](const QRect& rect, const QColor& color) {
    // A default QBrush has NoBrush style, which marks that no run has started yet; after that a
    // brush is rebuilt only when the colour changes.
    if (brush.style() == Qt::NoBrush || brush.color() != color)
    {
      brush = QBrush(color);
    }
    m_painter.fillRect(rect, brush);
  });
}

// The lists arrive by value and are copied again into the CaptureLists. The lambda can capture
// them by reference because it runs before this call returns.
void MainPaintWidget::paintIntraOrInterOrIbcSelMode(QList<QRect> intra, QList<QRect> inter, QList<QRect> ibc)
{
  xPaintGivenLists(STATS_PRED_MODE, [&](CaptureLists& l, int ch) {
    l.m_intraRects[ch] = intra;
    l.m_interRects[ch] = inter;
    l.m_ibcRects[ch]   = ibc;
  });
}

void MainPaintWidget::paintIntraSelMode(QList<QString> modes, QList<QRect> rects)
{
  xPaintGivenLists(STATS_INTRA_LUMA, [&](CaptureLists& l, int ch) {
    l.m_intraModeTexts[ch] = modes;
    l.m_intraRects[ch]     = rects;
  });
}

// kind passes through unchanged so the fill code picks the tool from it; kinds outside that range
// draw nothing.
void MainPaintWidget::paintIntraSelTool(QList<QString> kinds, QList<QString> modes, QList<QRect> rects, int kind)
{
  if (kind < STATS_INTRA_MIP || kind > STATS_INTRA_ISP)
  {
    return;   // not a tool kind
  }
  xPaintGivenLists(kind, [&](CaptureLists& l, int ch) {
    l.m_intraKindTexts[ch] = kinds;
    l.m_intraModeTexts[ch] = modes;
    l.m_intraRects[ch]     = rects;
  });
}

void MainPaintWidget::paintInterSelMode(QList<QString> kinds, QList<QString> modes, QList<QRect> rects)
{
  // Inter and block-copy blocks tell themselves apart by their kind texts.
  xPaintGivenLists(STATS_INTER, [&](CaptureLists& l, int ch) {
    l.m_interKindTexts[ch] = kinds;
    l.m_interModeTexts[ch] = modes;
    l.m_interRects[ch]     = rects;
  });
}

void MainPaintWidget::paintCUSelMode(QList<QString> labels, QList<QRect> rects)
{
  // The LFNST kinds name each transform unit by its label alone.
  xPaintGivenLists(STATS_LFNST_LUMA, [&](CaptureLists& l, int ch) {
    l.m_lfnstTexts[ch] = labels;
    l.m_tuRects[ch]    = rects;
  });
}

// Every CTU label list, SAO or ALF, is stored in the luma SAO slot and painted under STATS_SAO_Y.
void MainPaintWidget::paintCTUSelMode(QList<QString> labels, QList<QRect> rects)
{
  xPaintGivenLists(STATS_SAO_Y, [&](CaptureLists& l, int) {
    l.m_saoTypeTexts[COMPONENT_Y] = labels;
    l.m_ctuRects                  = rects;
  });
}

void MainPaintWidget::drawImageBoundary()
{
  // Pen width and offset are divided by zoom because the painter is still scaled, so the frame
  // stays 2 widget pixels wide and 1 widget pixel up and left at any zoom.
  m_painter.setPen(overlayPen(Qt::black, 2 / m_zoom));
  m_painter.drawRect(QRectF(-1 / m_zoom, -1 / m_zoom, m_picWidth, m_picHeight));
}

// Draws the ternary, binary and then quad split lines of the current channel, so quad lines end up
// on top where they overlap.
void MainPaintWidget::drawCUlines()
{
  const ViewTransform view = xView();
  const QVector<QLine>* lists[3] = { &m_ttLines[m_chType], &m_btLines[m_chType], &m_qtLines[m_chType] };
  const QColor colors[3] = { g_colorSet.ttSplitColor, g_colorSet.btSplitColor, g_colorSet.qtSplitColor };
  for (int k = 0; k < 3; k++)
  {
    // Square caps reach as far as round ones on these axis-parallel lines
    // and raster without curves: a 1080p picture holds tens of thousands.
    QPen pen = overlayPen(colors[k], 2);
    pen.setCapStyle(Qt::SquareCap);
    m_painter.setPen(pen);
    for (const QLine& l: *lists[k])
    {
      QLineF line(l);
      // With boundaries off, line ends are clamped to the picture's width and height, so lines
      // that reach past the last column or row stop at the picture edge.
      if (!m_boundOn)
      {
        line = QLineF(std::min<double>(line.x1(), m_picWidth), std::min<double>(line.y1(), m_picHeight),
                      std::min<double>(line.x2(), m_picWidth), std::min<double>(line.y2(), m_picHeight));
      }
      // Each line is mapped into widget space and tested against the widget before drawing; at
      // high zoom most of a picture's lines fall outside it.
      const QLineF mapped = view.mapRounded(line);
      if (willDraw(mapped))
      {
        m_painter.drawLine(mapped);
      }
    }
  }
}

void MainPaintWidget::drawCTUlines()
{
  const ViewTransform view = xView();
  m_painter.setPen(overlayPen(g_colorSet.ctuSplitColor, 4));
  for (const QRect& r: m_ctuRects)
  {
    // QRect right() and bottom() are one less than the edge, so adding 1 gives the outer edge: a
    // 128-wide CTU at x 0 has right() 127 and is framed to 128.
    int right = r.right() + 1, bottom = r.bottom() + 1;
    if (!m_boundOn)
    {
      right  = std::min(right, m_picWidth);
      bottom = std::min(bottom, m_picHeight);
    }
    m_painter.drawRect(QRectF(view.map(r.left(), r.top()), view.map(right, bottom)));
  }
}

// Finds the CU under the selected sample in the current channel. The selection is in luma samples
// and is shifted by the channel's subsampling, so in 4:2:0 chroma a selection at (65, 33) looks up
// (32, 16).
CodingUnit* MainPaintWidget::xSelectedCU() const
{
  if (m_picture == nullptr || m_picture->cs == nullptr || m_selX < 0 || m_selY < 0 || m_selX >= m_picWidth
      || m_selY >= m_picHeight)
  {
    return nullptr;
  }
  const ChromaFormat fmt = m_picture->chromaFormat;
  // A monochrome picture has no chroma CUs to look up.
  if (m_chType != 0 && fmt == CHROMA_400)
  {
    return nullptr;
  }
  const ChannelType ch = ChannelType(m_chType);
  const Position pos(m_selX >> getChannelTypeScaleX(ch, fmt), m_selY >> getChannelTypeScaleY(ch, fmt));
  return m_picture->cs->getCU(pos, ch);
}

// Only a CU with a valid block for the shown component gets a frame and values. A CU whose blocks
// vector is too short for m_compID, or whose block there is not valid, counts as none.
CodingUnit* MainPaintWidget::xFramedCU() const
{
  CodingUnit* cu = xSelectedCU();
  return cu != nullptr && size_t(m_compID) < cu->blocks.size() && cu->blocks[m_compID].valid() ? cu : nullptr;
}

// Size and position come from the shown component's block, so in chroma they are in chroma
// samples; the depths and index are those of the CU itself.
void MainPaintWidget::xWriteSelectionValues(const CodingUnit& cu)
{
  const CompArea& blk   = cu.blocks[m_compID];
  m_textInfo.cuSize     = QString::asprintf("%dx%d", int(blk.width), int(blk.height));
  m_textInfo.cuPos      = QString::asprintf("[%d, %d]", blk.x, blk.y);
  m_textInfo.cuDepth    = QString::number(cu.depth);
  m_textInfo.qtDepth    = QString::number(cu.qtDepth);
  m_textInfo.btDepth    = QString::number(cu.btDepth);
  m_textInfo.mttDepth   = QString::number(cu.mtDepth);
  m_textInfo.cuIdx      = QString::number(cu.idx);
  // Intra is tested first and then IBC; anything else reads as INTER.
  m_textInfo.predMode   = CU::isIntra(cu) ? "INTRA" : CU::isIBC(cu) ? "IBC" : "INTER";
}

void MainPaintWidget::drawSelectedCUboundary()
{
  CodingUnit* cu = xFramedCU();
  if (cu == nullptr)
  {
    return;
  }
  const ViewTransform view = xView();
  // The margin is divided by zoom so the frame sits 5 widget pixels outside the block at any zoom.
  const double        m    = 5 / m_zoom;
  QRect               r    = xLumaRect(cu->blocks[m_compID]);
  // In the in-loop view the frame covers the whole CTU holding the block and is cut at the picture
  // edge: with 128-wide CTUs, a block at x 300 snaps to x 256.
  if (m_viewMode == 2)
  {
    const int ctu = int(m_picture->cs->preCalc->ctuWidth);
    const int x = r.x() / ctu * ctu, y = r.y() / ctu * ctu;
    r = QRect(x, y, std::min(ctu, m_picWidth - x), std::min(ctu, m_picHeight - y));
  }
  m_painter.setPen(overlayPen(g_colorSet.selectedCUColor, 5));
  m_painter.drawRect(QRectF(view.map(r.x() - m, r.y() - m), view.map(r.x() + r.width() + m, r.y() + r.height() + m)));
  xWriteSelectionValues(*cu);

  // The slice table is rebuilt only when the selection enters another slice, so repaints within
  // one slice do not rewrite it.
  if (cu->slice != nullptr && int(cu->slice->getSliceAddress()) != m_shownSliceIdx)
  {
    m_shownSliceIdx = int(cu->slice->getSliceAddress());
    saveSliceInfo(cu->slice);
    drawSLICEtable();
  }
  // A second, wider frame marks the shared region of an inter CU whenever that region differs from
  // the first PU's luma size.
  if (CU::isInter(*cu) && cu->firstPU != nullptr && cu->firstPU->lumaSize() != cu->sharedRegionSize)
  {
    const double e   = 10 / m_zoom;
    const double sx  = cu->sharedRegionPos.x, sy = cu->sharedRegionPos.y;
    m_painter.setPen(overlayPen(QColor(255, 0, 255, 255), 5));
    m_painter.drawRect(QRectF(view.map(sx - e, sy - e),
                              view.map(sx + cu->sharedRegionSize.width + e, sy + cu->sharedRegionSize.height + e)));
  }
}

// Shared by the PU and TU line views. rounded selects mapRounded, which the TU lines use and the
// PU sub-block lines do not.
void MainPaintWidget::xDrawDashedLines(const QVector<QLineF>& lines, bool rounded)
{
  const ViewTransform view = xView();
  m_painter.setPen(overlayPen(g_colorSet.puTuLineColor, 2, Qt::DashLine));
  for (const QLineF& line: lines)
  {
    const QLineF mapped = rounded ? view.mapRounded(line) : view.map(line);
    if (willDraw(mapped))
    {
      m_painter.drawLine(mapped);
    }
  }
}

void MainPaintWidget::drawPUlines() { xDrawDashedLines(m_subBlockLines, false); }

// Calls draw for each block wider than threshold widget pixels at the current zoom, passing its
// index and text rect. At zoom 1 a 64-wide block passes the intra threshold of 60, while a 32-wide
// block needs a zoom above 1.875.
void MainPaintWidget::xDrawBlockTexts(const QList<QRect>& rects, double threshold,
                                      const std::function<void(int, const QRectF&)>& draw)
{
  const ViewTransform view = xView();
  for (int i = 0; i < rects.size(); i++)
  {
    if (m_zoom * rects[i].width() > threshold)
    {
      draw(i, textRect(view, rects[i]));
    }
  }
}

void MainPaintWidget::drawIntraPredInfo()
{
  const ViewTransform    view   = xView();
  const QVector<QLineF>& arrows = m_intraArrows[m_chType];
  const QList<QString>&  modes  = m_intraModeTexts[m_chType];
  const QList<QString>&  kinds  = m_intraKindTexts[m_chType];
  xDrawBlockTexts(m_intraRects[m_chType], 60, [&](int i, const QRectF& t) {
    // Arrows, modes and kinds run parallel to the rects by index but may be shorter, so each one
    // is bounds-checked.
    if (i < arrows.size())
    {
      const QLineF line = view.map(arrows[i]);
      if (willDraw(line) && line.length() != 0)
      {
        m_painter.setPen(overlayPen(g_colorSet.intraArrowColor, 1));
        // Antialiasing is turned on for the slanted arrow only and off again, so later overlays
        // draw without it.
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter.drawLine(line);
        m_painter.setRenderHint(QPainter::Antialiasing, false);
      }
    }
    m_painter.setPen(overlayPen(g_colorSet.intraTextColor, 1));
    // Each text is tested at the corner it aligns to.
    if (i < modes.size() && willDraw(t.bottomRight()))
    {
      m_painter.drawText(t, ALIGN_RIGHT_BOTTOM, modes[i]);
    }
    if (i < kinds.size() && willDraw(t.topLeft()))
    {
      m_painter.drawText(t, ALIGN_LEFT_TOP, kinds[i]);
    }
  });
}

void MainPaintWidget::drawInterPredInfo()
{
  const ViewTransform   view  = xView();
  const QList<QString>& modes = m_interModeTexts[m_chType];
  const QList<QString>& kinds = m_interKindTexts[m_chType];
  m_painter.setPen(overlayPen(g_colorSet.interTextColor, 1));
  xDrawBlockTexts(m_interRects[m_chType], 80, [&](int i, const QRectF& t) {
    if (i < modes.size() && willDraw(t.center()))
    {
      m_painter.drawText(t, ALIGN_RIGHT_BOTTOM, modes[i]);
    }
    if (i < kinds.size() && willDraw(t.topLeft()))
    {
      m_painter.drawText(t, ALIGN_LEFT_TOP, kinds[i]);
    }
  });
  // Motion arrows are drawn for every block regardless of size, L0 then L1, each list in its own
  // colour.
  m_painter.setPen(overlayPen(g_colorSet.interArrowL0Color, 1));
  for (const QLineF& arrow: m_mvArrowsL0[m_chType])
  {
    drawArrow(m_painter, view.map(arrow), true);
  }
  m_painter.setPen(overlayPen(g_colorSet.interArrowL1Color, 1));
  for (const QLineF& arrow: m_mvArrowsL1[m_chType])
  {
    drawArrow(m_painter, view.map(arrow), true);
  }
}

void MainPaintWidget::drawIBCPredInfo()
{
  const ViewTransform   view   = xView();
  const QList<QString>& modes  = m_ibcModeTexts[m_chType];
  const QVector<QLine>& arrows = m_bvArrows[m_chType];
  const QList<QString>& kinds  = m_ibcKindTexts[m_chType];
  xDrawBlockTexts(m_ibcRects[m_chType], 80, [&](int i, const QRectF& t) {
    // The pen is set for each block because a drawn arrow switches it to the arrow colour.
    m_painter.setPen(overlayPen(g_colorSet.ibcTextColor, 1));
    if (i < modes.size() && willDraw(t.center()))
    {
      m_painter.drawText(t, ALIGN_CENTRE, modes[i]);
    }
    if (i < arrows.size())
    {
      const QLineF arrow = view.mapRounded(QLineF(arrows[i]));
      if (willDraw(arrow))
      {
        m_painter.setPen(overlayPen(g_colorSet.ibcArrowColor, 1));
        drawArrow(m_painter, arrow, true);
        m_painter.setPen(overlayPen(g_colorSet.ibcTextColor, 1));
      }
    }
    if (i < kinds.size() && willDraw(t.topLeft()))
    {
      m_painter.drawText(t, ALIGN_LEFT_TOP, kinds[i]);
    }
  });
}

void MainPaintWidget::drawTUlines()
{
  // Integer TU lines are widened to QLineF for the shared dashed-line routine, with room reserved
  // up front.
  QVector<QLineF> lines;
  lines.reserve(m_tuLines[m_chType].size());
  for (const QLine& line: m_tuLines[m_chType])
  {
    lines.append(QLineF(line));
  }
  xDrawDashedLines(lines, true);
}

void MainPaintWidget::drawTransformInfo()
{
  // The Cr plane shows the Cr texts: its transform units are those of the
  // Cb pass, in the same order.
  const QVector<QString>& qps   = m_qpTexts[m_compID];
  const QVector<QString>& trs   = m_trTexts[m_compID];
  m_painter.setPen(overlayPen(YELLOW, 1));
  xDrawBlockTexts(m_tuRects[m_chType], 80, [&](int i, const QRectF& t) {
    // Both texts share one visibility test, at the bottom-right corner.
    if (i < qps.size() && i < trs.size() && willDraw(t.bottomRight()))
    {
      m_painter.drawText(t, ALIGN_LEFT_TOP, qps[i]);
      m_painter.drawText(t, ALIGN_RIGHT_BOTTOM, trs[i]);
    }
  });
}

void MainPaintWidget::drawInLoopInfo()
{
  const ViewTransform view = xView();
  m_painter.setPen(overlayPen(YELLOW, 1));
  // CTU rects and in-loop texts are paired by index, up to the shorter list.
  for (int i = 0; i < m_ctuRects.size() && i < m_inLoopTexts.size(); i++)
  {
    const QRect& r = m_ctuRects[i];
    // Texts need a CTU wider than 80 widget pixels, so a 128-wide CTU shows them only above zoom
    // 0.625.
    if (m_zoom * r.width() <= 80)
    {
      continue;
    }
    // The text rect is cut at the picture edge, so a partial CTU centres its text on the part that
    // exists.
    const QRectF t(view.map(r.left(), r.top()),
                   view.map(std::min(r.right() + 1, m_picWidth), std::min(r.bottom() + 1, m_picHeight)));
    if (willDraw(t.center()))
    {
      m_painter.drawText(t, ALIGN_CENTRE, m_inLoopTexts[i]);
    }
  }
}

// Sets antialiasing on the given painter itself and turns it off afterwards. A zero-length line
// draws nothing, head included, and the head strokes come from arrowHeadStrokes for the same line.
void MainPaintWidget::drawArrow(QPainter& painter, QLineF line, bool head)
{
  if (line.length() == 0)
  {
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.drawLine(line);
  if (head)
  {
    for (const QLineF& stroke: arrowHeadStrokes(line))
    {
      painter.drawLine(stroke);
    }
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
}
