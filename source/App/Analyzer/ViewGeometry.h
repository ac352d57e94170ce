#pragma once
// Geometry of the picture view: a picture coordinate v shows at widget
// position pan + zoom * v. Zoom steps, zooming about the pointer, picking
// the sample under a widget point, the visibility test of lines and the
// strokes of arrow heads; plain functions that the painters and the mouse
// handlers share and tests call directly.

#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <array>

struct ViewTransform
{
  double zoom = 1.0;
  double panX = 0;
  double panY = 0;

  // Widget position of picture coordinates, exact or with zoom * v rounded
  // to the nearest integer (halves upward) before the pan is added.
  QPointF map(double x, double y) const { return QPointF(panX + zoom * x, panY + zoom * y); }
  QPointF mapRounded(double x, double y) const;
  QLineF  map(const QLineF& line) const { return QLineF(map(line.x1(), line.y1()), map(line.x2(), line.y2())); }
  QLineF  mapRounded(const QLineF& line) const;
  // The picture sample under a widget point, rounded down on both axes so
  // that points left of or above the picture give negative samples.
  QPoint  pictureSample(const QPointF& widgetPos) const;
};

// Halves upward, as the view rounds every mouse position and product.
int roundHalfUp(double v);

// The zoom after one wheel event of the given delta (120 per notch): finer
// steps below zoom 4. Not above 0 means the event is ignored.
double wheelZoom(double zoom, int delta);
// Zooms to newZoom keeping the picture point under the (rounded) pointer in place.
void zoomAbout(ViewTransform& view, double newZoom, const QPointF& pointer);

// Whether a widget-space line may be visible in a widget of width w and
// height h: one coordinate in range on its axis, or a crossing of an edge.
bool willDraw(const QLineF& line, int w, int h);
bool willDraw(const QPointF& point, int w, int h);

// The two 10-pixel strokes of an arrow head at the line's second point,
// with third standing for pi / 3 (the picture view and the block inspection
// round it differently).
std::array<QLineF, 2> arrowHeadStrokes(const QLineF& line, double third = 1.0466666666666666);

// The text rectangle of a block whose corners (inclusive) map with rounding.
QRectF textRect(const ViewTransform& view, const QRect& block);
