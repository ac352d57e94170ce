#pragma once
// The strip of the picture-list dock: one box per picture-list entry with the
// picture's thumbnail, its number, POC and reference POCs; a click asks the
// main window for that picture.

#include "PicListEntry.h"

#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <vector>

// The system's name of a 32-bit signed integer in signal and slot signatures.
using Int = int;

class DockListPaintWidget : public QWidget
{
  Q_OBJECT
public:
  DockListPaintWidget();
  ~DockListPaintWidget() override;

  // Box width and step of the strip.
  int boxWidth() const;
  int boxStep() const { return boxWidth() + 20; }
  // The strip at the bottom of the box at x, w wide, that marks a picture
  // whose hash differs.
  static QRect hashMarkRect(int x, int w);
  // The box at a position of the strip: left of the first box counts as box
  // 0; -1 right of the last box or before the pre-scan.
  int boxAt(const QPoint& pos) const;
  // The tinted box: the one under the pointer, -1 once it left or the strip
  // scrolled under it.
  int hoveredBox() const;

  QPainter m_painter;
  // The entries by decoding index and the decoding indices in display
  // order; set by the pre-scan, null before (nothing drawn, clicks ignored).
  const std::vector<PicListEntry>* m_pPicList      = nullptr;
  const std::vector<int>*          m_pDisplayOrder = nullptr;
  QPoint                           m_lastMousePos;
  // m_lastMousePos still names the box under the pointer: no leave or scroll
  // since the last move. The strip opens with its first box tinted.
  bool                             m_hovering  = true;
  int                              m_orderMode = 0;
  int                              m_curDecIdx = -1;   // the picture on screen

signals:
  void clikedPic(Int poc);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // The entry of box i; -1 for a box without a picture yet.
  int  xEntryOfBox(int i) const;
  void xEndHover();
  void xDrawBox(int i, int x, int w);
  // Number, thumbnail and reference POCs of a finished picture's box.
  void xDrawPicture(const PicListEntry& entry, const QRect& textRect, const QRect& picRect);
};
