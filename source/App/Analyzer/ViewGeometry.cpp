/*
 * Implements the picture view's geometry: rounding, mapping between picture and widget
 * coordinates, wheel zoom steps, zooming about the pointer, visibility tests and arrow-head
 * strokes. Only zoomAbout changes state, namely the ViewTransform passed to it.
 */
#include "ViewGeometry.h"

#include <cmath>

// floor(v + 0.5) rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

QPointF ViewTransform::mapRounded(double x, double y) const
{
  return QPointF(panX + roundHalfUp(zoom * x), panY + roundHalfUp(zoom * y));
}

QLineF ViewTransform::mapRounded(const QLineF& line) const
{
  return QLineF(mapRounded(line.x1(), line.y1()), mapRounded(line.x2(), line.y2()));
}

QPoint ViewTransform::pictureSample(const QPointF& widgetPos) const
{
  const double x = roundHalfUp(widgetPos.x()), y = roundHalfUp(widgetPos.y());
  // With zoom 2 and panX 10, widget x 9.4 rounds to 9 and gives floor(-0.5), which is -1; x 9.6
  // rounds to 10 and gives sample 0.
  return QPoint(int(std::floor((x - panX) / zoom)), int(std::floor((y - panY) / zoom)));
}

double wheelZoom(double zoom, int delta) { return zoom + delta / (zoom > 4 ? 100.0 : 400.0); }

void zoomAbout(ViewTransform& view, double newZoom, const QPointF& pointer)
{
  const double mx = roundHalfUp(pointer.x()), my = roundHalfUp(pointer.y());
  const double f  = newZoom / view.zoom;
  // Pointer 100, pan 0 and zoom 1 → 2 give pan -100, and -100 + 2 * 100 is 100, so the point stays
  // under the pointer.
  view.panX       = mx - f * (mx - view.panX);
  view.panY       = my - f * (my - view.panY);
  view.zoom       = newZoom;
}

bool willDraw(const QPointF& point, int w, int h)
{
  return point.x() >= 0 && point.x() < w && point.y() >= 0 && point.y() < h;
}

bool willDraw(const QLineF& line, int w, int h)
{
  const auto inX = [w](double x) { return x >= 0 && x < w; };
  const auto inY = [h](double y) { return y >= 0 && y < h; };
  if (inX(line.x1()) || inY(line.y1()) || inX(line.x2()) || inY(line.y2()))
  {
    return true;
  }
  const QLineF edges[4] = { QLineF(0, 0, 0, h - 1), QLineF(w - 1, 0, w - 1, h - 1), QLineF(0, 0, w - 1, 0),
                            QLineF(0, h - 1, w - 1, h - 1) };
  for (const QLineF& edge: edges)
  {
    if (line.intersects(edge, nullptr) == QLineF::BoundedIntersection)
    {
      return true;
    }
  }
  return false;
}

std::array<QLineF, 2> arrowHeadStrokes(const QLineF& line, double third)
{
  // The head's angles take pi as 3.14 and its third as about 3.14 / 3.
  const double dx = line.x2() - line.x1(), dy = line.y2() - line.y1();
  double       a  = std::acos(dx / line.length());
  // acos only spans 0 to pi, so lines pointing down the widget take the mirrored angle 6.28 - a.
  if (dy >= 0)
  {
    a = 6.28 - a;
  }
  const QPointF p = line.p2();
  return { QLineF(p, p - 10 * QPointF(std::sin(a + third), std::cos(a + third))),
           QLineF(p, p - 10 * QPointF(std::sin(a + 3.14 - third), std::cos(a + 3.14 - third))) };
}

QRectF textRect(const ViewTransform& view, const QRect& block)
{
  return QRectF(view.mapRounded(block.left(), block.top()), view.mapRounded(block.right(), block.bottom()));
}
