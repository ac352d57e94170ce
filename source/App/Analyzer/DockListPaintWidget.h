#pragma once
// The strip of the picture-list dock: one box per picture-list entry with the
// picture's thumbnail, its number, POC and reference POCs; a click asks the
// main window for that picture.

#include "PicListEntry.h"

#include <QList>
#include <QPainter>
#include <QPoint>
#include <QWidget>

// The system's name of a 32-bit signed integer in signal and slot signatures.
using Int = int;

class DockListPaintWidget : public QWidget
{
  Q_OBJECT
public:
  DockListPaintWidget();
  ~DockListPaintWidget() override;

  QPainter                   m_painter;
  const QList<PicListEntry*>* m_pPicList    = nullptr;
  const QList<int>*           m_pThumbOrder = nullptr;
  QPoint                      m_lastMousePos;
  int                         m_orderMode = 0;
  int                         m_curPOC    = 0;

signals:
  void clikedPic(Int poc);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
