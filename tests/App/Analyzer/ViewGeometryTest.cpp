#include "ViewGeometry.h"

#include <gtest/gtest.h>

TEST(ViewGeometry, WheelStepsZoomAboutThePointer)
{
  struct Case
  {
    double zoom;
    int    delta;
    double expected;
  };
  const Case cases[] = { { 1.0, 120, 1.3 }, { 5.0, 120, 6.2 }, { 4.0, 120, 4.3 }, { 0.25, -120, -0.05 },
                         { 1.0, -120, 0.7 }, { 4.5, -240, 2.1 } };
  for (const Case& c: cases)
  {
    EXPECT_NEAR(c.expected, wheelZoom(c.zoom, c.delta), 1e-12) << c.zoom << " " << c.delta;
  }
  ViewTransform view;
  zoomAbout(view, 1.3, QPointF(100.4, 99.6));
  EXPECT_DOUBLE_EQ(1.3, view.zoom);
  EXPECT_NEAR(-30, view.panX, 1e-9);
  EXPECT_NEAR(-30, view.panY, 1e-9);
  // The picture sample under the pointer stays under it.
  EXPECT_EQ(QPoint(100, 100), view.pictureSample(QPointF(100, 100)));
}

TEST(ViewGeometry, PickingRoundsDownLeftOfThePicture)
{
  ViewTransform view;
  view.zoom = 2;
  view.panX = 10;
  struct Case
  {
    double x;
    int    sample;
  };
  // Left of the picture samples are negative: truncation would read the
  // half sample left of the picture as sample 0.
  const Case cases[] = { { 9, -1 }, { 7, -2 }, { 8.6, -1 }, { 10, 0 }, { 11, 0 }, { 11.5, 1 }, { 12, 1 }, { 31, 10 } };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.sample, view.pictureSample(QPointF(c.x, 4)).x()) << c.x;
  }
  EXPECT_EQ(2, view.pictureSample(QPointF(10, 4)).y());
}

TEST(ViewGeometry, MappingAndVisibility)
{
  ViewTransform view;
  view.zoom = 1.25;
  view.panX = -3;
  view.panY = 7.5;
  EXPECT_EQ(QPointF(-3 + 12.5, 7.5 + 5), view.map(10, 4));
  // 12.5 rounds up to 13; 5 stays.
  EXPECT_EQ(QPointF(10, 12.5), view.mapRounded(10, 4));
  EXPECT_EQ(QPointF(-3 + 2, 7.5 + 2), view.mapRounded(1.2, 1.2));   // 1.5 up to 2

  struct Case
  {
    QLineF line;
    bool   visible;
  };
  const Case cases[] = {
    { QLineF(10, -50, 10, -10), true },      // x in range
    { QLineF(-50, 20, -10, 20), true },      // y in range
    { QLineF(-50, -50, -10, -10), false },   // above and left
    { QLineF(-10, 150, 150, -10), true },    // crosses the right and bottom edges
    { QLineF(150, 150, 300, 300), false },   // below and right
    { QLineF(-20, -20, 200, 200), true },    // crosses through
    { QLineF(-20, 250, 250, -20), false },  // passes outside the bottom-right corner
    { QLineF(-200, 120, 120, -200), false }, // passes outside the top-left corner
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.visible, willDraw(c.line, 100, 100)) << c.line.x1() << "," << c.line.y1() << " " << c.line.x2()
                                                    << "," << c.line.y2();
  }
  EXPECT_TRUE(willDraw(QPointF(0, 99), 100, 100));
  EXPECT_FALSE(willDraw(QPointF(100, 5), 100, 100));
  EXPECT_FALSE(willDraw(QPointF(5, -0.5), 100, 100));
}

TEST(ViewGeometry, ArrowHeadStrokes)
{
  // Pointing right: the strokes end about 8.7 back and 5 above and below the tip.
  const auto right = arrowHeadStrokes(QLineF(0, 0, 50, 0));
  for (const QLineF& s: right)
  {
    EXPECT_EQ(QPointF(50, 0), s.p1());
    EXPECT_NEAR(41.3, s.x2(), 0.1);
    EXPECT_NEAR(5, std::abs(s.y2()), 0.05);
    EXPECT_NEAR(10, s.length(), 1e-9);
  }
  EXPECT_LT(right[0].y2() * right[1].y2(), 0) << "one above, one below";
  // Pointing down: back up the line, to either side.
  const auto down = arrowHeadStrokes(QLineF(0, 0, 0, 30));
  for (const QLineF& s: down)
  {
    EXPECT_NEAR(30 - 8.66, s.y2(), 0.1);
    EXPECT_NEAR(5, std::abs(s.x2()), 0.05);
  }
}
