// Zoom, pan and picking of the picture view, the selection-information
// table and the block inspection dialog it opens.

#include "MainPaintWidget.h"

#include "PopUpDialog.h"
#include "PopUpPaintWidget.h"
#include "TableWidget.h"
#include "ViewGeometry.h"
#include "WidgetPointers.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>

namespace
{
PopUpPaintWidget* popUpView(PopUpDialog* dialog, const char* name)
{
  return dialog != nullptr ? dialog->findChild<PopUpPaintWidget*>(QString::fromLatin1(name)) : nullptr;
}

QPointF roundedPos(const QPointF& pos) { return QPointF(roundHalfUp(pos.x()), roundHalfUp(pos.y())); }
}   // namespace

void MainPaintWidget::xSetView(const ViewTransform& view)
{
  m_zoom = view.zoom;
  m_panX = view.panX;
  m_panY = view.panY;
}

void MainPaintWidget::resetView()
{
  xSetView(ViewTransform());
  m_leftDown  = false;
  m_selX      = -1;
  m_selY      = -1;
  m_mousePixX = -1;
  m_mousePixY = -1;
  m_textInfo.reset();
}

void MainPaintWidget::xApplyZoom()
{
  repaint();
  drawSelectionInfoTable();
  m_leftDown = false;
}

void MainPaintWidget::wheelEvent(QWheelEvent* event)
{
  const double zoom = wheelZoom(m_zoom, event->angleDelta().y());
  if (zoom <= 0)
  {
    return;
  }
  m_leftDown         = true;
  ViewTransform view = xView();
  zoomAbout(view, zoom, event->position());
  xSetView(view);
  xApplyZoom();
}

void MainPaintWidget::upSizePicture() { xStepZoom(0.3); }

void MainPaintWidget::downSizePicture() { xStepZoom(-0.3); }

// A step scales the picture about its corner under a pointer that stays put,
// so the pixel row takes the sample now under the pointer; a pointer off the
// view (on the zoom buttons, say) leaves the row to its next move over it.
void MainPaintWidget::xStepZoom(double step)
{
  if (m_zoom + step > 0)
  {
    m_leftDown = true;
    m_zoom += step;
    if (underMouse())
    {
      xTakePointerSample(mapFromGlobal(QCursor::pos()));
    }
    xApplyZoom();
  }
}

QPoint MainPaintWidget::xTakePointerSample(const QPointF& pos)
{
  const QPoint sample = xView().pictureSample(pos);
  m_mousePixX         = sample.x();
  m_mousePixY         = sample.y();
  m_textInfo.pixelPos = QString::asprintf("[%d, %d]", m_mousePixX, m_mousePixY);
  return sample;
}

void MainPaintWidget::mouseMoveEvent(QMouseEvent* event)
{
  const QPointF pos = roundedPos(event->localPos());
  if (m_leftDown)
  {
    m_panX += pos.x() - m_lastMouseX;
    m_panY += pos.y() - m_lastMouseY;
    m_lastMouseX = pos.x();
    m_lastMouseY = pos.y();
    repaint();
    return;
  }
  xTakePointerSample(pos);
  TableWidget* table = g_pSelectionInfoTableWidget;
  if (m_picture != nullptr && table != nullptr && table->m_col0Items.size() > 9 && table->m_col1Items.size() > 9)
  {
    table->pushCol0(9, QStringLiteral("Pixel X, Y"));
    table->pushCol1(9, m_textInfo.pixelPos);
  }
}

// The sample under the press itself is selected and named in the pixel row:
// the one a move last named may no longer be under the pointer, as zoom steps
// scale the picture under a pointer that stays put.
void MainPaintWidget::xSelect(QMouseEvent* event)
{
  const QPointF pos    = roundedPos(event->localPos());
  const QPoint  sample = xTakePointerSample(pos);
  m_lastMouseX         = pos.x();
  m_lastMouseY         = pos.y();
  m_selX               = sample.x();
  m_selY               = sample.y();
}

void MainPaintWidget::mousePressEvent(QMouseEvent* event)
{
  // The inspection views derive what they show from the picked unit.
  try
  {
    xPress(event);
  }
  catch (const std::exception&)
  {
    xReportFailure();
  }
}

void MainPaintWidget::xPress(QMouseEvent* event)
{
  if (m_picture == nullptr)
  {
    return;
  }
  if (event->button() == Qt::LeftButton)
  {
    xSelect(event);
    m_leftDown = true;
    repaint();
    drawSelectionInfoTable();
    if (!m_pPopUpDialog->isHidden())
    {
      drawPopUp();
    }
  }
  else if (event->button() == Qt::RightButton)
  {
    xSelect(event);
    repaint();
    drawSelectionInfoTable();
    if (m_pPopUpDialog->isHidden())
    {
      for (const char* name: { "popUpPaintWidget", "popUpPaintWidget_2" })
      {
        if (PopUpPaintWidget* view = popUpView(m_pPopUpDialog, name))
        {
          view->resetFactors();
        }
      }
      const QWidget* main = window();
      m_pPopUpDialog->move(main->pos()
                           + QPoint(main->width() / 2 - m_pPopUpDialog->width() / 2,
                                    main->height() / 2 - m_pPopUpDialog->height() / 2));
      m_pPopUpDialog->show();
    }
    drawPopUp();
  }
}

void MainPaintWidget::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton)
  {
    m_leftDown = false;
  }
}

// Taken here rather than left to the painting: a view that only shows the
// picture, or is not painted, frames nothing but has a unit selected.
void MainPaintWidget::xTakeSelectionValues()
{
  if (const CodingUnit* cu = xFramedCU())
  {
    xWriteSelectionValues(*cu);
  }
  else
  {
    m_textInfo.clearBlock();
  }
}

void MainPaintWidget::drawSelectionInfoTable()
{
  TableWidget* table = g_pSelectionInfoTableWidget;
  if (m_picture == nullptr || table == nullptr)
  {
    return;
  }
  xTakeSelectionValues();
  const std::pair<const char*, const QString*> rows[10] = {
    { "Picture size", &m_textInfo.picSize }, { "Prediction mode", &m_textInfo.predMode },
    { "CU X Y", &m_textInfo.cuPos },         { "CU size", &m_textInfo.cuSize },
    { "CU depth", &m_textInfo.cuDepth },     { "QT depth", &m_textInfo.qtDepth },
    { "MTT depth", &m_textInfo.mttDepth },   { "BT split", &m_textInfo.btDepth },
    { "CU idx", &m_textInfo.cuIdx },         { "Pixel X, Y", &m_textInfo.pixelPos },
  };
  table->setMaxTableItemNum(10);
  for (int row = 0; row < 10; row++)
  {
    table->pushCol0(row, QString::fromLatin1(rows[row].first));
    table->pushCol1(row, *rows[row].second);
  }
  table->drawItems();
}

void MainPaintWidget::drawTextInfo() { drawSelectionInfoTable(); }

void MainPaintWidget::drawPopUp()
{
  CodingUnit* cu = xSelectedCU();
  const struct
  {
    const char* name;
    int         modeInfo;
  } views[2] = { { "popUpPaintWidget", 0 }, { "popUpPaintWidget_2", 1 } };
  for (const auto& v: views)
  {
    if (PopUpPaintWidget* view = popUpView(m_pPopUpDialog, v.name))
    {
      view->setCUdata(cu, ComponentID(m_compID), m_viewMode);
      view->m_modeInfo = v.modeInfo;
    }
  }
  static const char* const titles[3] = { "Selected Block Prediction Info", "Selected Block Transform Info",
                                         "Selected Block Inloop Filter Info" };
  if (m_viewMode >= 0 && m_viewMode < 3)
  {
    m_pPopUpDialog->setWindowTitle(QString::fromLatin1(titles[m_viewMode]));
  }
  for (const auto& v: views)
  {
    if (PopUpPaintWidget* view = popUpView(m_pPopUpDialog, v.name))
    {
      view->repaint();
    }
  }
}
