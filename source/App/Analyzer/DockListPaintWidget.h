#pragma once
// The strip of the picture-list dock: one box per picture-list entry with the
// picture's thumbnail, its number, POC and reference POCs; a click asks the
// main window for that picture.

#include "PicListEntry.h"

#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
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

  // Where a box's two texts go.
  struct BoxTexts
  {
    QRect number;   // "PIC#: ", right-aligned
    QRect poc;      // "POC: ", left-aligned
  };
  // Box width for thumbnails of that size: their shape at the box height,
  // but at least minWidth.
  static int boxWidthFor(const QSize& thumbnail, int minWidth);
  // The texts of the box at x, w wide, whose widest number and POC texts
  // are that wide: both on the line above the picture while they fit there
  // side by side, else the number on a line of its own above the POC's.
  static BoxTexts boxTexts(int x, int w, int numberWidth, int pocWidth);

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
  // The decoding index that box i stands for: in decoding order its own
  // number, in display order the known picture at its place; -1 for a
  // display-order box that has no picture yet.
  int entryOfBox(int i) const;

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
  struct StripLayout
  {
    int boxWidth    = 0;
    int numberWidth = 0;   // of the widest number text
    int pocWidth    = 0;   // of the widest POC text
  };
  StripLayout xLayout() const;
  // boxAt for a strip of that step, the lists set.
  int  xBoxAt(const QPoint& pos, int step) const;
  // Widths of the widest number and POC texts of the strip.
  int  xNumberTextWidth() const;
  int  xPocTextWidth() const;
  void xEndHover();
  void xDrawBox(int i, int x, int w, const BoxTexts& texts);
  // POC, thumbnail and reference POCs of a finished picture's box.
  void xDrawPicture(const PicListEntry& entry, const QRect& pocRect, const QRect& picRect);
};
