#include "DockListPaintWidget.h"

#include "HashStatus.h"

#include <QMouseEvent>
#include <QMoveEvent>

#include <algorithm>

namespace
{
constexpr int BOX_HEIGHT = 120;
// Boxes are square until the first thumbnail gives the pictures' shape.
constexpr int DEFAULT_BOX_WIDTH = 120;
constexpr int HASH_MARK_HEIGHT  = 16;
constexpr int HASH_MARK_MARGIN  = 3;   // left and right of the mark's text
constexpr int TEXT_LINE_HEIGHT  = 14;
constexpr int TEXT_LINE_TOP     = 16;   // of the line right above the picture
constexpr int TEXT_GAP          = 6;    // least room between the number and the POC

QString numberText(int box)
{
  return QString("PIC#: %1").arg(box);
}

QString pocText(int poc)
{
  return QString("POC: %1").arg(poc);
}
}   // namespace

DockListPaintWidget::DockListPaintWidget() : QWidget(nullptr)
{
  setAutoFillBackground(true);
  QPalette palette;
  for (QPalette::ColorGroup group: { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
  {
    palette.setBrush(group, QPalette::Window, QBrush(Qt::white));
  }
  setPalette(palette);
  setAcceptDrops(true);
  setMouseTracking(true);
}

DockListPaintWidget::~DockListPaintWidget() {}

int DockListPaintWidget::boxWidthFor(const QSize& thumbnail, int minWidth)
{
  const int shaped = thumbnail.height() > 0
                       ? int(float(thumbnail.width()) / float(thumbnail.height()) * float(BOX_HEIGHT))
                       : DEFAULT_BOX_WIDTH;
  return std::max(shaped, minWidth);
}

DockListPaintWidget::BoxTexts DockListPaintWidget::boxTexts(int x, int w, int numberWidth, int pocWidth)
{
  const QRect line(x, TEXT_LINE_TOP, w, TEXT_LINE_HEIGHT);
  if (numberWidth + TEXT_GAP + pocWidth <= w)
  {
    return { line, line };
  }
  return { line.translated(0, -TEXT_LINE_HEIGHT), line };
}

int DockListPaintWidget::xNumberTextWidth() const
{
  const int n = m_pPicList != nullptr ? int(m_pPicList->size()) : 0;
  return fontMetrics().horizontalAdvance(numberText(std::max(n - 1, 0)));
}

int DockListPaintWidget::xPocTextWidth() const
{
  int widest = 0;
  if (m_pPicList != nullptr)
  {
    for (const PicListEntry& e: *m_pPicList)
    {
      widest = e.hasPixmap ? std::max(widest, fontMetrics().horizontalAdvance(pocText(e.ordinal))) : widest;
    }
  }
  return widest;
}

// The first thumbnail gives the pictures' shape; a box is never narrower
// than its widest text, however tall the pictures.
DockListPaintWidget::StripLayout DockListPaintWidget::xLayout() const
{
  QSize thumbnail;
  if (m_pPicList != nullptr)
  {
    const auto first = std::find_if(m_pPicList->begin(), m_pPicList->end(),
                                    [](const PicListEntry& e) { return e.hasPixmap && e.pixmap.height() > 0; });
    thumbnail        = first != m_pPicList->end() ? first->pixmap.size() : thumbnail;
  }
  StripLayout layout;
  layout.numberWidth = xNumberTextWidth();
  layout.pocWidth    = xPocTextWidth();
  layout.boxWidth    = boxWidthFor(thumbnail, std::max(layout.numberWidth, layout.pocWidth));
  return layout;
}

int DockListPaintWidget::boxWidth() const
{
  return xLayout().boxWidth;
}

QRect DockListPaintWidget::hashMarkRect(int x, int w)
{
  return QRect(x, 30 + BOX_HEIGHT - HASH_MARK_HEIGHT, w, HASH_MARK_HEIGHT);
}

int DockListPaintWidget::entryOfBox(int i) const
{
  if (m_orderMode == 0)
  {
    return m_pDisplayOrder != nullptr && i < int(m_pDisplayOrder->size()) ? (*m_pDisplayOrder)[size_t(i)] : -1;
  }
  return i;
}

int DockListPaintWidget::boxAt(const QPoint& pos) const
{
  return m_pPicList != nullptr ? xBoxAt(pos, boxStep()) : -1;
}

int DockListPaintWidget::xBoxAt(const QPoint& pos, int step) const
{
  const int box = std::max(0, (pos.x() - 20) / step);
  return box < int(m_pPicList->size()) ? box : -1;
}

int DockListPaintWidget::hoveredBox() const
{
  return m_hovering ? boxAt(m_lastMousePos) : -1;
}

void DockListPaintWidget::xDrawBox(int i, int x, int w, const BoxTexts& texts)
{
  const QRect picRect(x, 30, w, BOX_HEIGHT);
  m_painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
  m_painter.drawText(texts.number, Qt::AlignRight, numberText(i));
  m_painter.drawRect(picRect);
  const int e = entryOfBox(i);
  if (e < 0 || e >= int(m_pPicList->size()))
  {
    return;
  }
  const PicListEntry& entry = (*m_pPicList)[size_t(e)];
  if (entry.hasPixmap)
  {
    xDrawPicture(entry, texts.poc, picRect);
  }
  // Also a picture without a thumbnail (not 4:2:0) shows that its hash differs.
  if (hashMismatch(entry.hashCheck))
  {
    const QRect mark = hashMarkRect(x, w);
    m_painter.fillRect(mark, Qt::red);
    m_painter.setPen(Qt::white);
    m_painter.drawText(mark, Qt::AlignCenter,
                       m_painter.fontMetrics().elidedText(hashStatusText(entry.hashCheck), Qt::ElideRight,
                                                          w - 2 * HASH_MARK_MARGIN));
  }
  if (entry.hasPixmap && e == m_curDecIdx)
  {
    m_painter.setPen(QPen(Qt::red, 3));
    m_painter.drawRect(picRect);
  }
}

void DockListPaintWidget::xDrawPicture(const PicListEntry& entry, const QRect& pocRect, const QRect& picRect)
{
  m_painter.drawText(pocRect, Qt::AlignLeft, pocText(entry.ordinal));
  m_painter.drawPixmap(picRect, entry.pixmap);
  QString refs = "L0:[ ";
  for (int poc: entry.refPOCsL0)
  {
    refs += QString::asprintf("%d ", poc);
  }
  refs += "]\nL1:[ ";
  for (int poc: entry.refPOCsL1)
  {
    refs += QString::asprintf("%d ", poc);
  }
  refs += "]\n";
  m_painter.setPen(QPen(Qt::yellow, 5));
  m_painter.drawText(picRect, Qt::AlignHCenter | Qt::AlignVCenter, refs);
}

void DockListPaintWidget::paintEvent(QPaintEvent* event)
{
  if (m_pPicList == nullptr)
  {
    return;
  }
  // Measured once per paint: the widest POC text takes every entry.
  const StripLayout layout = xLayout();
  const int         w      = layout.boxWidth;
  const int         step   = w + 20;
  const int         n      = int(m_pPicList->size());
  setMinimumWidth(step * n + 20);
  m_painter.begin(this);
  for (int i = 0; i < n; i++)
  {
    const int x = 20 + i * step;
    xDrawBox(i, x, w, boxTexts(x, w, layout.numberWidth, layout.pocWidth));
  }
  const int p = m_hovering ? xBoxAt(m_lastMousePos, step) : -1;
  if (p >= 0)
  {
    m_painter.fillRect(QRect(20 + p * step, 30, w, BOX_HEIGHT), QColor(0, 102, 255, 100));
  }
  m_painter.end();
}

void DockListPaintWidget::mouseMoveEvent(QMouseEvent* event)
{
  m_lastMousePos = event->pos();
  m_hovering     = true;
  repaint();
}

void DockListPaintWidget::leaveEvent(QEvent* event)
{
  xEndHover();
  QWidget::leaveEvent(event);
}

// The scroll area scrolls the strip by moving it: the boxes slide under a
// pointer that stays put, so the last move no longer names the box under it.
void DockListPaintWidget::moveEvent(QMoveEvent* event)
{
  if (event->pos() != event->oldPos())
  {
    xEndHover();
  }
  QWidget::moveEvent(event);
}

void DockListPaintWidget::xEndHover()
{
  if (m_hovering)
  {
    m_hovering = false;
    update();
  }
}

// The press carries its own position: after a scroll it is the only one
// that tells which box is under the pointer.
void DockListPaintWidget::mousePressEvent(QMouseEvent* event)
{
  const int p = boxAt(event->pos());
  if (p >= 0)
  {
    emit clikedPic(p);
  }
}
