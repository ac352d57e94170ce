/*
 * Draws one coding unit, zoomed and panned, in either tab of the inspection dialog. With
 * m_modeInfo zero it shows the Raw Value stages: a column of rows, in the order stageSteps gives
 * for the view mode, joined by labelled arrows. Each row is one stage, with every valid
 * component's block side by side, as numbers per sample cell or as a grey image. Otherwise it
 * writes the Mode info text for the view mode and draws motion arrows, transform unit frames,
 * LFNST scans and kernels, or MIP matrices over it. Every drawing routine advances a shared point
 * downward so the next part follows the last. setCUdata must give a unit before anything paints,
 * and every coordinate is scaled by m_zoom and shifted by m_pan.
 */
#include "PopUpPaintWidget.h"

#include "ColorSet.h"
#include "MatrixView.h"
#include "PredictionInfo.h"
#include "TransformInfo.h"
#include "ViewGeometry.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/Lfnst.h"
#include "CommonLib/MergeCtx.h"
#include "CommonLib/Picture.h"
#include "CommonLib/UnitTools.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <exception>

namespace
{
const QPen whitePen(double width)
{
  return QPen(QBrush(Qt::white), width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

QFont infoFont()
{
  return QFont("Arial", 12, 50, false);
}

QPointF rounded(const QPointF& p)
{
  return QPointF(qRound(p.x()), qRound(p.y()));
}

// Fonts whose cell text layouts are kept; each zoom brings new ones, so past
// this many the old ones are dropped.
const size_t g_maxLayoutFonts = 16;
}   // namespace

// The black window colour with auto-fill shows wherever nothing is drawn, including the whole
// widget while no unit is set.
PopUpPaintWidget::PopUpPaintWidget(QWidget* parent) : QWidget(parent)
{
  TrQuant::init(nullptr, 64, false, false, false, false, false);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

PopUpPaintWidget::~PopUpPaintWidget() = default;

void PopUpPaintWidget::setCUdata(CodingUnit* cu, ComponentID comp, int viewMode)
{
  // This only stores the three values; nothing repaints until update is called, as clearViews
  // does.
  m_cu       = cu;
  m_compID   = comp;
  m_viewMode = viewMode;
}

void PopUpPaintWidget::resetFactors()
{
  // Zoom 20 is the smallest at which cells show their numbers rather than dots, so a reset view
  // starts with values visible.
  m_zoom         = 20;
  m_pan          = QPointF();
  m_lastMousePos = QPointF();
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void PopUpPaintWidget::wheelEvent(QWheelEvent* event)
{
  // A usual wheel notch of 120 changes the zoom by 0.6. A step that would reach zero or below is
  // ignored, so at zoom 0.5 a notch down leaves it at 0.5.
  const double zoom = m_zoom + event->angleDelta().y() / 200.0;
  if (zoom > 0)
  {
    m_zoom = zoom;
    update();
  }
}

void PopUpPaintWidget::mousePressEvent(QMouseEvent* event)
{
  // Positions are rounded to whole pixels so the pan moves in whole-pixel steps.
  m_lastMousePos = rounded(event->localPos());
  m_dragging     = true;
  update();
}

void PopUpPaintWidget::mouseMoveEvent(QMouseEvent* event)
{
  if (m_dragging)
  {
    const QPointF pos = rounded(event->localPos());
    // The pan gains the move since the last event, so dragging by 10 pixels shifts the whole
    // drawing by 10.
    m_pan += pos - m_lastMousePos;
    m_lastMousePos = pos;
  }
  update();
}

void PopUpPaintWidget::mouseReleaseEvent(QMouseEvent*)
{
  m_dragging = false;
}

void PopUpPaintWidget::paintEvent(QPaintEvent* event)
{
  if (m_cu == nullptr)
  {
    return;
  }
  // The exposed rectangle is kept for visible(), which lets drawPixelValues skip cells outside it.
  m_exposed = QRectF(event->rect());
  QPainter p(this);
  try
  {
    xPaint(p);
  }
  catch (const std::exception& e)
  {
    // A unit the views cannot describe is let go, and the failure is shown
    // once the paint is over.
    m_cu = nullptr;
    // The message box waits for the next turn of the event loop, so its own loop never runs inside
    // this paint. With m_cu null, the repaints it causes draw nothing.
    QTimer::singleShot(0, this,
                       [this] { QMessageBox::warning(this, QString(), "Orvo Version miss match!", QMessageBox::Yes); });
  }
}

void PopUpPaintWidget::xPaint(QPainter& p)
{
  // Drawing starts 35 pixels in and 70 down, which leaves room above the first row for its titles,
  // drawn 10 pixels above each row.
  QPointF point = m_pan + QPointF(35, 70);
  if (m_modeInfo != 0)
  {
    p.setPen(whitePen(2));
    p.setFont(infoFont());
    // View modes 0, 1 and 2 pick prediction, transform and in-loop filter text; any other mode
    // draws nothing.
    switch (m_viewMode)
    {
    case 0: drawPredictionInfo(p, point); break;
    case 1: drawTUinfoText(p, point); break;
    case 2: drawInLoopInfoText(p, point); break;
    default: break;
    }
    return;
  }
  // A unit with no valid luma block takes its widths from Cb. If neither block is valid, nothing
  // is drawn.
  const ComponentID widthComp = isValidBlock(*m_cu, COMPONENT_Y) ? COMPONENT_Y : COMPONENT_Cb;
  if (!isValidBlock(*m_cu, widthComp))
  {
    return;
  }
  // Arrows sit at the middle of this width, so they point down the centre of the first block in
  // each row.
  const double arrowWidth = m_cu->blocks[widthComp].width * m_zoom;
  // stageSteps decides the order. Each arrow step moves the point down by one arrow, and each data
  // step by one row.
  for (const StageStep& step: stageSteps(m_viewMode, isLfnst()))
  {
    if (step.arrow)
    {
      drawArrowAtPoint(p, point, arrowWidth, step.label);
    }
    else
    {
      drawData(p, point, step.kind);
    }
  }
}

// ---------------------------------------------------------------------------
// Raw Value tab
// ---------------------------------------------------------------------------

void PopUpPaintWidget::drawData(QPainter& p, QPointF& point, DrawDataType kind)
{
  // origin moves right along the row, while point stays put until the row is done.
  QPointF   origin   = point;
  // All titles of the row share one baseline 10 pixels above it.
  const int baseline = int(point.y() - 10);
  const bool grey    = isGrayType(kind);
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    const ComponentID comp = ComponentID(c);
    if (!isValidBlock(*m_cu, comp))
    {
      continue;
    }
    p.setPen(whitePen(0.5));
    drawPixels(p, origin, kind, comp);
    p.setPen(whitePen(1));
    drawCuBlock(p, origin, !grey, comp);
    p.drawText(QPointF(int(origin.x()), baseline), stageTitle(kind, comp));
    // The next block begins 10 pixels after this one. A 16-wide luma block at zoom 20 takes 320
    // pixels, so Cb starts 330 pixels right of the row's start.
    origin.rx() += m_cu->blocks[comp].width * m_zoom + 10;
  }
  const ComponentID heightComp = isValidBlock(*m_cu, COMPONENT_Y) ? COMPONENT_Y : COMPONENT_Cb;
  // The row's height follows the luma block (or Cb when luma is invalid) plus m_spacing cells, so
  // shorter chroma blocks leave space below them.
  point.ry() += (m_spacing + m_cu->blocks[heightComp].height) * m_zoom;
}

void PopUpPaintWidget::drawPixels(QPainter& p, const QPointF& origin, DrawDataType kind, ComponentID comp)
{
  if (isGrayType(kind))
  {
    drawPixelGrayscale(p, origin, kind, comp);
  }
  else
  {
    drawPixelValues(p, origin, stageCells(*m_cu, comp, kind), comp);
  }
}

void PopUpPaintWidget::drawPixelValues(QPainter& p, const QPointF& origin, const std::vector<StageCell>& cells,
                                       ComponentID comp)
{
  const bool    values = m_zoom >= 20;
  const QString dot    = ".";
  p.save();
  // Below zoom 20 every cell shows a dot in the current font. From 20 up, one font is derived from
  // the zoom and every cell's text and used for all cells.
  useTextFont(p, values ? cellFont(p.font(), m_zoom, stageCellTexts(cells)) : p.font());
  // The cells of one transform unit come together: the pen changes per unit.
  const TransformUnit* penUnit = nullptr;
  // Drawing starts with the pen for no unit; the first cell whose unit differs then switches it.
  setPainterForSBT(p, comp, penUnit);
  for (const StageCell& c: cells)
  {
    // Each cell's offset is the cell's sample position times the zoom, rounded to whole pixels.
    const QRectF cell(origin.x() + qRound(m_zoom * c.x), origin.y() + qRound(m_zoom * c.y), m_zoom, m_zoom);
    if (!visible(cell))
    {
      continue;
    }
    if (c.tu != penUnit)
    {
      penUnit = c.tu;
      setPainterForSBT(p, comp, penUnit);
    }
    drawCellText(p, cell, values ? QString::number(c.value) : dot);
  }
  p.restore();
}

void PopUpPaintWidget::drawPixelGrayscale(QPainter& p, const QPointF& origin, DrawDataType kind, ComponentID comp)
{
  // The stage image is rebuilt on each paint, and its pixmap replaces whatever m_pixmaps[comp]
  // held.
  const QImage image = stageGreyImage(*m_cu, comp, kind);
  m_pixmaps[comp]    = QPixmap::fromImage(image);
  // Nearest-neighbour scaling while drawing: only the exposed part is scaled.
  const QRectF target(QPointF(int(origin.x()), int(origin.y())),
                      QSizeF(qRound(image.width() * m_zoom), qRound(image.height() * m_zoom)));
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawPixmap(target, m_pixmaps[comp], QRectF(m_pixmaps[comp].rect()));
  p.restore();
}

void PopUpPaintWidget::drawCuBlock(QPainter& p, const QPointF& origin, bool grid, ComponentID comp)
{
  drawBlock(p, origin, grid, m_cu->blocks[comp]);
}

void PopUpPaintWidget::drawTuBlock(QPainter& p, const QPointF& origin, bool grid, const TransformUnit& tu,
                                   ComponentID comp)
{
  if (isValidBlock(tu, comp))
  {
    drawBlock(p, origin, grid, tu.blocks[comp]);
  }
}

void PopUpPaintWidget::drawBlock(QPainter& p, const QPointF& origin, bool grid, const CompArea& b)
{
  // Sizes in pixels are samples times the zoom, so an 8x4 block at zoom 20 is 160 by 80.
  const double w = b.width * m_zoom;
  const double h = b.height * m_zoom;
  drawBlockFrame(p, origin, w, h);
  if (!grid)
  {
    return;
  }
  // Inner lines fall at each sample boundary from 0 to width - 1. The line at 0 lies on the frame,
  // whose right and bottom sides close the last cells.
  for (unsigned i = 0; i < b.width; i++)
  {
    p.drawLine(QPointF(origin.x() + i * m_zoom, origin.y()), QPointF(origin.x() + i * m_zoom, origin.y() + h));
  }
  for (unsigned j = 0; j < b.height; j++)
  {
    p.drawLine(QPointF(origin.x(), origin.y() + j * m_zoom), QPointF(origin.x() + w, origin.y() + j * m_zoom));
  }
}

void PopUpPaintWidget::drawBlockFrame(QPainter& p, const QPointF& origin, double width, double height)
{
  const QPointF tr = origin + QPointF(width, 0);
  const QPointF br = origin + QPointF(width, height);
  const QPointF bl = origin + QPointF(0, height);
  p.drawLine(origin, tr);
  p.drawLine(tr, br);
  p.drawLine(br, bl);
  p.drawLine(bl, origin);
}

void PopUpPaintWidget::drawArrowAtPoint(QPainter& p, QPointF& point, double width, const QString& label)
{
  // The arrow runs a fixed 100 pixels down from the middle of the given width, and its label sits
  // 30 pixels right of the tip.
  const QPointF from(point.x() + width / 2, point.y());
  const QPointF to(from.x(), point.y() + 100);
  p.setPen(whitePen(2));
  drawArrow(p, from, to, true);
  p.setPen(whitePen(1));
  p.drawText(QPointF(to.x() + 30, to.y()), label);
  // The point moves past the arrow plus m_spacing cells, so the next row starts clear of the
  // label.
  point.ry() += 100 + m_spacing * m_zoom;
}

void PopUpPaintWidget::drawArrow(QPainter& p, const QPointF& from, const QPointF& to, bool head)
{
  // Antialiasing is switched on and stays on for the rest of this painter's use.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.drawLine(from, to);
  if (!head)
  {
    return;
  }
  if (QLineF(from, to).length() == 0)
  {
    return;   // no direction for a head
  }
  // The inspection's heads take pi / 3 as 1.0466667.
  for (const QLineF& stroke: arrowHeadStrokes(QLineF(from, to), 1.0466667))
  {
    p.drawLine(stroke);
  }
}

void PopUpPaintWidget::useTextFont(QPainter& p, const QFont& font)
{
  // Layouts are cached per font key, because a prepared QStaticText fits only the font it was
  // prepared with.
  p.setFont(font);
  const QString key = font.key();
  // A new font arriving with 16 fonts already cached drops all of them. A font that is already
  // cached keeps its layouts whatever the count.
  if (m_textLayouts.count(key) == 0 && m_textLayouts.size() >= g_maxLayoutFonts)
  {
    m_textLayouts.clear();
  }
  // drawCellText reads m_layouts, so this must be called before any cell text in a new font.
  m_layouts = &m_textLayouts[key];
}

void PopUpPaintWidget::drawCellText(QPainter& p, const QRectF& cell, const QString& text)
{
  // Each distinct text is prepared once per font and reused, so a repeated value such as 0 costs
  // one layout.
  auto it = m_layouts->find(text);
  if (it == m_layouts->end())
  {
    QStaticText layout(text);
    layout.setPerformanceHint(QStaticText::AggressiveCaching);
    layout.prepare(QTransform(), p.font());
    it = m_layouts->insert(text, layout);
  }
  const QSizeF size = it->size();
  // The text is centred on the cell by its prepared size.
  p.drawStaticText(cell.center() - QPointF(size.width() / 2, size.height() / 2), *it);
}

bool PopUpPaintWidget::isLfnst() const
{
  // This is the whole-unit check, made through the first transform unit and the selected
  // component. It returns false when there is no unit or no first transform unit.
  return m_cu != nullptr && m_cu->firstTU != nullptr && lfnstApplies(*m_cu->firstTU, m_compID, true);
}

bool PopUpPaintWidget::isLfnst(const TransformUnit& tu, const ComponentID& comp) const
{
  // The per-unit variant works for any transform unit and component, and passes false where the
  // whole-unit check passes true.
  return lfnstApplies(tu, comp, false);
}

void PopUpPaintWidget::setPainterForSBT(QPainter& p, ComponentID comp, const TransformUnit* tu) const
{
  QPen pen = whitePen(0.5);
  // Units that isSbtCodedUnit accepts get a magenta pen. Everything else, including a null unit,
  // gets the white half-pixel pen.
  if (tu != nullptr && isValidBlock(*tu, comp) && isSbtCodedUnit(*tu, comp))
  {
    pen.setColor(QColor(255, 0, 255));
  }
  p.setPen(pen);
}

void PopUpPaintWidget::setResiduals(ComponentID comp)
{
  xSetGrayImage(comp, DRAW_RESIDUAL_GREY);
}

void PopUpPaintWidget::setPredictions(ComponentID comp)
{
  xSetGrayImage(comp, DRAW_PREDICTION_GREY);
}

void PopUpPaintWidget::xSetGrayImage(ComponentID comp, DrawDataType kind)
{
  // Without a unit, or for a component with no valid block, nothing changes and any earlier image
  // for it stays.
  if (m_cu == nullptr || !isValidBlock(*m_cu, comp))
  {
    return;
  }
  m_images[comp]     = stageGreyImage(*m_cu, comp, kind, QImage::Format_Grayscale8);
  m_imageKinds[comp] = kind;
  m_pixmaps[comp]    = QPixmap::fromImage(m_images[comp]);
  // The second half of m_pixmaps, from MAX_NUM_COMPONENT on, holds copies scaled at the zoom of
  // this call. drawGrayScale draws them as they are, so a later zoom change does not resize them
  // until this runs again.
  m_pixmaps[MAX_NUM_COMPONENT + comp] =
      m_pixmaps[comp].scaled(qRound(m_images[comp].width() * m_zoom), qRound(m_images[comp].height() * m_zoom),
                             Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void PopUpPaintWidget::drawGrayScale(QPainter& p, const QPointF& origin, ComponentID comp)
{
  const QPixmap& scaled = m_pixmaps[MAX_NUM_COMPONENT + comp];
  // Components never set, or left without a scaled copy, draw nothing.
  if (m_images[comp].isNull() || scaled.isNull())
  {
    return;
  }
  p.drawPixmap(QPointF(int(origin.x()), int(origin.y())), scaled);
  p.setPen(whitePen(1));
  drawBlockFrame(p, origin, scaled.width(), scaled.height());
  // The title follows the stored kind: residual for DRAW_RESIDUAL_GREY, prediction for any other
  // kind.
  const QString& title = m_imageKinds[comp] == DRAW_RESIDUAL_GREY ? DrawDataTitle::residuals[comp]
                                                                  : DrawDataTitle::predictor[comp];
  p.drawText(QPointF(int(origin.x()), int(origin.y() - 10)), title + DrawDataTitle::grayScaleSuffix);
}

void PopUpPaintWidget::drawGrayScale(QPainter& p, const QPointF& origin)
{
  QPointF at = origin;
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    if (!m_images[c].isNull())
    {
      drawGrayScale(p, at, ComponentID(c));
      // Images lie side by side 10 pixels apart, by their scaled widths; components without an
      // image take no space.
      at.rx() += m_pixmaps[MAX_NUM_COMPONENT + c].width() + 10;
    }
  }
}

void PopUpPaintWidget::getNSTsize(const TransformUnit& tu, ComponentID comp, int& size, int& across, int& down) const
{
  // The outputs are written only when lfnstIdx is 1 or 2, mtsIdx is not 1 and both block sides are
  // at least 4. Otherwise the caller's values stay, so the caller must set them first.
  if (!isValidBlock(tu, comp) || tu.cu->lfnstIdx < 1 || tu.cu->lfnstIdx > 2 || tu.mtsIdx == 1)
  {
    return;
  }
  const CompArea& b = tu.blocks[comp];
  if (b.width < 4 || b.height < 4)
  {
    return;
  }
  const LfnstLayout layout = lfnstLayout(b.width, b.height);
  size   = layout.side;
  across = layout.across;
  down   = layout.down;
}

// ---------------------------------------------------------------------------
// Mode info tab
// ---------------------------------------------------------------------------

void PopUpPaintWidget::drawLines(QPainter& p, QPointF& point, const std::vector<InfoLine>& lines)
{
  for (const InfoLine& l: lines)
  {
    // Each line moves the point down by before, is drawn, then moves down by after, so spacing is
    // set per line.
    point.ry() += l.before;
    // A line with no token advance is drawn as one string. Otherwise layoutTokens splits it, and
    // each token is drawn at its offset in red or white.
    if (l.tokenAdvance == 0)
    {
      p.drawText(point, l.text);
    }
    else
    {
      const QPen pen = p.pen();
      for (const InfoToken& t: layoutTokens(l))
      {
        QPen tokenPen = pen;
        tokenPen.setColor(t.red ? Qt::red : Qt::white);
        p.setPen(tokenPen);
        p.drawText(QPointF(point.x() + t.offset, point.y()), t.text);
      }
      // The saved pen is restored so the token colours do not carry into the next line.
      p.setPen(pen);
    }
    point.ry() += l.after;
  }
}

void PopUpPaintWidget::drawPredictionInfo(QPainter& p, QPointF& point)
{
  // The text moves point down first, so the prediction boxes are laid out below the text.
  drawCUinfoText(p, point);
  for (const QRectF& box: predictionBoxes(*m_cu, m_compID, m_zoom, point))
  {
    drawSubPuLine(p, box.topLeft(), box.width(), box.height());
  }
}

void PopUpPaintWidget::drawCUinfoText(QPainter& p, QPointF& point)
{
  p.setPen(whitePen(2));
  p.setFont(infoFont());
  drawLines(p, point, predictionInfoLines(*m_cu, m_compID, *this));
}

bool PopUpPaintWidget::checkBDOFCondition(const PredictionUnit& pu) const
{
  return ::checkBDOFCondition(pu);
}

void PopUpPaintWidget::drawSubPuLine(QPainter& p, const QPointF& point, double w, double h)
{
  const CodingUnit&     cu = *m_cu;
  const PredictionUnit& pu = *cu.firstPU;
  p.setFont(QFont());
  p.setPen(whitePen(1));
  // Matrix intra prediction shows its matrix instead of a frame or arrows, with the block
  // parameters first set from the luma size.
  if (CU::isIntra(cu) && cu.mipFlag)
  {
    initPredBlockParams(Size(cu.Y()));
    drawMipMat(p, point);
    return;
  }
  const QRectF box(point, QSizeF(w, h));
  drawBlockFrame(p, point, w, h);
  if (CU::isIntra(cu))
  {
    const int mode = int(PU::getFinalIntraMode(pu, toChannelType(m_compID)));
    // The direction line runs, with no head, from the box centre to the end that intraDirectionEnd
    // gives for the final intra mode of the selected channel.
    const QPointF end = intraDirectionEnd(point.x(), point.y(), int(w / m_zoom), int(h / m_zoom), m_zoom, mode);
    p.setPen(QPen(g_colorSet.intraArrowColor, 2));
    drawArrow(p, box.center(), end, false);
    return;
  }
  if (cu.triangle)
  {
    const double x0 = box.left(), y0 = box.top(), x1 = box.right(), y1 = box.bottom();
    // A nonzero split direction cuts from top-right to bottom-left; zero cuts from top-left to
    // bottom-right.
    const bool   dir45 = pu.triangleSplitDir != 0;
    dir45 ? p.drawLine(QPointF(x1, y0), QPointF(x0, y1)) : p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
    // Each partition's arrow starts a quarter of the way into its half. For a box from 0 to 64,
    // the top-right-to-bottom-left cut puts them at (16,16) and (48,48), and the other cut at
    // (48,16) and (16,48).
    const QPointF origins[2] = {
      dir45 ? QPointF((3 * x0 + x1) / 4, (3 * y0 + y1) / 4) : QPointF((3 * x1 + x0) / 4, (3 * y0 + y1) / 4),
      dir45 ? QPointF((3 * x1 + x0) / 4, (3 * y1 + y0) / 4) : QPointF((3 * x0 + x1) / 4, (3 * y1 + y0) / 4)
    };
    for (int part = 0; part < 2; part++)
    {
      // Each partition draws only one vector, the list that trianglePartitionList picks, in that
      // list's colour.
      const MotionInfo  mi = trianglePartitionMotion(pu, part);
      const RefPicList  l  = trianglePartitionList(mi);
      drawMotionArrow(p, origins[part], mi.mv[l], l == REF_PIC_LIST_0 ? g_colorSet.interArrowL0Color
                                                                       : g_colorSet.interArrowL1Color);
      p.setPen(whitePen(1));
    }
    return;
  }
  if (!pu.Y().valid())
  {
    return;   // a chroma-tree unit has no motion of its own
  }
  if (!cu.affine)
  {
    // A non-affine unit shows one motion for the whole box.
    drawMotion(p, box, pu.getMotionInfo());
    return;
  }
  const CompArea& y    = pu.Y();
  const bool      sbt  = pu.mergeFlag && pu.mergeType == MRG_TYPE_SUBPU_ATMVP;
  // Affine sub-blocks are 4 samples, or 8 for a sub-block ATMVP merge, and a side shorter than two
  // sub-blocks is taken whole. A 16x8 affine unit gives 4x4 sub-blocks, 4 across and 2 down, while
  // an 8x8 ATMVP unit is one 8x8 sub-block.
  const unsigned  unit = sbt ? 8 : 4;
  const unsigned  sw   = y.width < 2 * unit ? y.width : unit;
  const unsigned  sh   = y.height < 2 * unit ? y.height : unit;
  // Taller units are walked column by column and others row by row; the set of sub-blocks is the
  // same either way.
  const bool      byColumns = y.height > y.width;
  const unsigned  outer = byColumns ? y.width / sw : y.height / sh;
  const unsigned  inner = byColumns ? y.height / sh : y.width / sw;
  QPen            framePen = whitePen(1);
  if (sbt)
  {
    // Sub-block ATMVP frames are dashed to set them apart from affine ones.
    framePen.setStyle(Qt::DashLine);
  }
  for (unsigned o = 0; o < outer; o++)
  {
    for (unsigned i = 0; i < inner; i++)
    {
      const unsigned sx = byColumns ? o * sw : i * sw;
      const unsigned sy = byColumns ? i * sh : o * sh;
      const QRectF   sub(point.x() + m_zoom * sx, point.y() + m_zoom * sy, m_zoom * sw, m_zoom * sh);
      p.setPen(framePen);
      drawBlockFrame(p, sub.topLeft(), sub.width(), sub.height());
      // Each sub-block's motion is read at its top-left luma position.
      drawMotion(p, sub, pu.getMotionInfo(Position(y.x + int(sx), y.y + int(sy))));
      p.setPen(whitePen(1));
    }
  }
}

void PopUpPaintWidget::drawMotion(QPainter& p, const QRectF& box, const MotionInfo& mi)
{
  const QPointF centre = box.center();
  // Labels appear only for lists with a reference index. L0 goes at the bottom left and L1 starts
  // from the centre, both 3 pixels up from the bottom.
  if (mi.refIdx[0] >= 0)
  {
    p.setPen(QPen(g_colorSet.interArrowL0Color, 1));
    p.drawText(QPointF(box.left() + 3, box.bottom() - 3), QString::asprintf("L0(%d,%d)", mi.mv[0].hor, mi.mv[0].ver));
  }
  if (mi.refIdx[1] >= 0)
  {
    p.setPen(QPen(g_colorSet.interArrowL1Color, 1));
    p.drawText(QPointF(centre.x() + 3, box.bottom() - 3), QString::asprintf(" L1(%d,%d)", mi.mv[1].hor, mi.mv[1].ver));
  }
  // Both vectors get an arrow whatever the reference indices.
  drawMotionArrow(p, centre, mi.mv[0], g_colorSet.interArrowL0Color);
  drawMotionArrow(p, centre, mi.mv[1], g_colorSet.interArrowL1Color);
}

void PopUpPaintWidget::drawMotionArrow(QPainter& p, const QPointF& from, const Mv& mv, const QColor& colour)
{
  // Vectors are in 1/16 sample: the arrow shows half the displacement.
  p.setPen(QPen(colour, 2));
  // Worked: a horizontal vector of 64 (4 samples) at zoom 20 gives 20*64/32 = 40 pixels, which is
  // two samples' worth.
  drawArrow(p, from, from + QPointF(m_zoom * mv.hor / 32, m_zoom * mv.ver / 32), true);
}

void PopUpPaintWidget::drawTUinfoText(QPainter& p, QPointF& point)
{
  // The text lines come first. The transform-unit labels follow, with boxes given in samples from
  // the advanced point.
  drawLines(p, point, transformInfoLines(*m_cu));
  const auto lfnst = [this](const TransformUnit& tu) { return isLfnst(tu, m_compID); };
  for (const TuLabel& label: transformUnitLabels(*m_cu, m_compID, *this, lfnst))
  {
    const QPointF origin = point + m_zoom * QPointF(label.box.x, label.box.y);
    const double  tw     = m_zoom * label.box.width;
    const double  th     = m_zoom * label.box.height;
    const QRectF  box(origin, QSizeF(tw, th));
    drawBlockFrame(p, origin, tw, th);
    switch (label.kind)
    {
    case TuLabel::NO_CBF: p.drawText(box, Qt::AlignCenter, "CBF: 0"); break;
    case TuLabel::TRANSFORM_SKIP: p.drawText(box, Qt::AlignCenter, "SKIP"); break;
    // Kernel names go outside the box: the horizontal one centred above it and the vertical one
    // against its right. Both are placed in a rectangle widened by 20 pixels on each side and
    // raised by 20.
    case TuLabel::KERNELS:
    {
      const QRectF r(origin.x() - 20, origin.y() - 20, tw + 40, th + 20);
      p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, label.horizontal);
      p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, label.vertical);
      break;
    }
    }
    if (label.lfnst)
    {
      // The LFNST view sets its own pens; the frames after it keep the transform view's.
      p.save();
      drawNSTinfo(p, point, *label.tu);
      p.restore();
    }
    // Each edge gets two headed arrows in opposite directions, which gives double-headed measures
    // along the top and right of the unit.
    const QPointF tr = box.topRight(), br = box.bottomRight();
    drawArrow(p, origin, tr, true);
    drawArrow(p, tr, origin, true);
    drawArrow(p, br, tr, true);
    drawArrow(p, tr, br, true);
  }
  const CompArea& b = m_cu->blocks[m_compID];
  // The coding unit's frame for the selected component closes the drawing around all its transform
  // units.
  drawBlockFrame(p, point, b.width * m_zoom, b.height * m_zoom);
}

void PopUpPaintWidget::drawInLoopInfoText(QPainter& p, QPointF& point)
{
  const Picture& pic = *m_cu->cs->picture;
  const int      ctu = ctuAddress(*m_cu);
  drawLines(p, point, { ctuAddressLine(*m_cu) });
  // This is taken after the address line, so the ALF column starts level with the SAO one, 300
  // pixels to the right. SAO advances point, while ALF advances only this copy.
  QPointF alf = point + QPointF(300, 0);
  drawLines(p, point, saoInfoLines(pic, ctu));
  drawLines(p, alf, alfInfoLines(pic, ctu));
}

void PopUpPaintWidget::drawNSTinfo(QPainter& p, const QPointF& point, const TransformUnit& tu)
{
  const CompArea&    b      = tu.blocks[m_compID];
  // The block is divided into layout.across by layout.down regions of layout.side samples each,
  // all drawn from the given point.
  const LfnstLayout  layout = lfnstLayout(b.width, b.height);
  const ScanElement* scan   = lfnstScan(b.width, b.height, layout.side);
  const double       side   = m_zoom * layout.side;
  for (int gx = 0; gx < layout.across; gx++)
  {
    for (int gy = 0; gy < layout.down; gy++)
    {
      const QPointF corner = point + QPointF(gx * side, gy * side);
      drawBlockFrame(p, corner, side, side);
      p.drawText(QRectF(corner, QSizeF(side, side)), Qt::AlignRight | Qt::AlignBottom, "NST");
      const QPointF q = corner + QPointF(m_zoom / 2, m_zoom / 2);
      const auto    at = [&](int x, int y) { return q + m_zoom * QPointF(x, y); };
      p.setPen(QPen(Qt::yellow, 1));
      // Yellow arrows join successive region positions, and green ones follow the scan through the
      // first layout.count coefficients.
      for (int k = 0; k + 1 < layout.positions; k++)
      {
        const Position a = lfnstRegionPosition(k, layout.side), c = lfnstRegionPosition(k + 1, layout.side);
        drawArrow(p, at(a.x, a.y), at(c.x, c.y), true);
      }
      p.setPen(QPen(Qt::green, 1));
      for (int i = 0; i + 1 < layout.count; i++)
      {
        drawArrow(p, at(scan[i].x, scan[i].y), at(scan[i + 1].x, scan[i + 1].y), true);
      }
      p.setPen(QPen(Qt::white, 1));
    }
  }
  // The kernel matrix starts 60 pixels right of the block.
  QPointF origin(point.x() + b.width * m_zoom + 60, point.y());
  // lfnstIdx 1 or 2 becomes kernel index 0 or 1.
  drawNSTtrMat(p, origin, lfnstViewSet(tu, m_compID, *this), int(m_cu->lfnstIdx) - 1, layout.side, layout.count);
}

void PopUpPaintWidget::drawNSTtrMat(QPainter& p, QPointF& origin, int set, int index, int size, int count)
{
  // Rows are the kernel's positions for a 4x4 or 8x8 region, and columns are the count of
  // coefficients drawn.
  const int    positions = size <= 4 ? LFNST_4x4_POSITIONS : LFNST_8x8_POSITIONS;
  const double x = origin.x(), y = origin.y();
  p.drawText(QRectF(x, y - 40, m_zoom * count, m_zoom * positions), Qt::AlignHCenter | Qt::AlignTop,
             QString::asprintf("[Trans.Matrix-(%d x %d)] [mode: %d] [index: %d]", count, positions, set, index));
  p.save();
  useTextFont(p, cellFont(p.font(), m_zoom, lfnstKernelTexts(set, index, size, count)));
  for (int j = 0; j < count; j++)
  {
    for (int r = 0; r < positions; r++)
    {
      const QRectF cell(x + qRound(m_zoom * j), y + qRound(m_zoom * r), m_zoom, m_zoom);
      drawCellText(p, cell, lfnstKernelText(lfnstKernelValue(set, index, size, j, r)));
      drawBlockFrame(p, cell.topLeft(), m_zoom, m_zoom);
    }
  }
  const CompArea&    first = m_cu->firstTU->blocks[m_compID];
  const ScanElement* scan  = lfnstScan(first.width, first.height, size);
  // origin is moved by reference, so the caller sees it past the matrix plus 50 pixels; the tiles
  // start there.
  origin.rx() += count * m_zoom + 50;
  const double xb = origin.x();
  for (int j = 0; j < count; j++)
  {
    // Tile j sits at the j-th scan position times the region side, so the tiles repeat the layout
    // of the coefficient scan.
    const QPointF tile(xb + qRound(m_zoom * size * scan[j].x), y + qRound(m_zoom * size * scan[j].y));
    QImage        image(size, size, QImage::Format_RGB888);
    for (int e = 0; e < size * size; e++)
    {
      // Each value is raised by 128 and capped at 255 to show as grey. Scan places past the
      // kernel's positions stay 0, which is black.
      const int v = e < positions ? std::min(lfnstKernelValue(set, index, size, j, e) + 128, 255) : 0;
      image.setPixel(scan[e].x, scan[e].y, qRgb(v, v, v));
    }
    // The tile's pixmap reuses the selected component's slot and replaces whatever that slot held.
    m_pixmaps[m_compID] = QPixmap::fromImage(image);
    const int scaled     = qRound(size * m_zoom);
    p.drawPixmap(QRectF(tile, QSizeF(scaled, scaled)), m_pixmaps[m_compID], QRectF(m_pixmaps[m_compID].rect()));
    drawBlockFrame(p, tile, m_zoom * size, m_zoom * size);
    for (int e = 0; e < positions; e++)
    {
      const QRectF cell(xb + m_zoom * (scan[e].x + size * scan[j].x), y + m_zoom * (scan[e].y + size * scan[j].y),
                        m_zoom, m_zoom);
      drawCellText(p, cell, lfnstKernelText(lfnstKernelValue(set, index, size, j, e)));
    }
  }
  p.restore();
}

void PopUpPaintWidget::drawMipMat(QPainter& p, const QPointF& point)
{
  const int mode = int(m_cu->firstPU->intraDir[CHANNEL_TYPE_LUMA]);
  p.drawText(QPointF(point.x(), point.y() + 40), "[MIP Matrix Values]");
  const std::vector<std::vector<int>> rows   = mipMatrixRows(*this, mode);
  // This uses the same zoom-20 threshold as the sample cells: below it, cells show dots in the
  // current font.
  const bool                          values = m_zoom >= 20;
  p.save();
  useTextFont(p, values ? cellFont(p.font(), m_zoom, mipMatrixTexts(rows)) : p.font());
  for (size_t t = 0; t < rows.size(); t++)
  {
    for (size_t k = 0; k < rows[t].size(); k++)
    {
      // Rows start 50 pixels below the point, under the title drawn 40 pixels below it.
      const QRectF cell(point.x() + m_zoom * k, point.y() + 50 + m_zoom * t, m_zoom, m_zoom);
      drawCellText(p, cell, values ? QString::number(rows[t][k]) : QString("."));
      drawBlockFrame(p, cell.topLeft(), m_zoom, m_zoom);
    }
  }
  p.restore();
}
