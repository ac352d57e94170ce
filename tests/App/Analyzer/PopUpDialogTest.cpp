// The block inspection dialog: its form, its two views painting every kind
// of unit offscreen, letting go of units, and the pen the transform view
// keeps after an LFNST view.

#include "BlockStreams.h"
#include "MatrixView.h"
#include "PopUpDialog.h"
#include "PopUpPaintWidget.h"
#include "StageGrid.h"

#include "CommonLib/UnitTools.h"
#include "support/RandomIntraStream.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QTabWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{
// The image is filled red before the view paints, so any pixel the view leaves untouched stays red
// and makes allBlack fail.
QImage rendered(PopUpPaintWidget& view)
{
  QImage image(view.size(), QImage::Format_RGB32);
  image.fill(Qt::red);
  view.render(&image);
  return image;
}

// True only when every pixel is pure black; the tests expect a view without a unit to paint
// nothing else.
bool allBlack(const QImage& image)
{
  for (int y = 0; y < image.height(); y++)
  {
    for (int x = 0; x < image.width(); x++)
    {
      if (image.pixel(x, y) != qRgb(0, 0, 0))
      {
        return false;
      }
    }
  }
  return true;
}

// Finds a view by object name; this returns null when no child of the dialog has that name.
PopUpPaintWidget* view(PopUpDialog& dialog, const char* name)
{
  return dialog.findChild<PopUpPaintWidget*>(name);
}
}   // namespace

// Checks the dialog as its form builds it: name, title, size, two tabs with the mode info tab
// current, and one view on each tab starting at zoom 20 with no unit.
TEST(PopUpDialog, FormOpensOnTheModeInfoTab)
{
  PopUpDialog dialog;
  EXPECT_EQ("PopUpDialog", dialog.objectName());
  EXPECT_EQ("Dialog", dialog.windowTitle());
  EXPECT_EQ(QSize(611, 500), dialog.size());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowFullscreenButtonHint);
  // No icon file beside the test program: the dialog still opens, without an icon.
  EXPECT_TRUE(dialog.windowIcon().pixmap(16).isNull());
  QTabWidget* tabs = dialog.findChild<QTabWidget*>("tabWidget");
  ASSERT_NE(nullptr, tabs);
  EXPECT_FALSE(tabs->tabBarAutoHide());
  ASSERT_EQ(2, tabs->count());
  EXPECT_EQ("Raw Value", tabs->tabText(0));
  EXPECT_EQ("Mode info", tabs->tabText(1));
  EXPECT_EQ(1, tabs->currentIndex());
  EXPECT_EQ("tab", tabs->widget(0)->objectName());
  EXPECT_EQ("tab_2", tabs->widget(1)->objectName());
  for (const char* name: { "gridLayout", "gridLayout_2", "gridLayout_3" })
  {
    EXPECT_NE(nullptr, dialog.findChild<QGridLayout*>(name)) << name;
  }
  PopUpPaintWidget* raw  = view(dialog, "popUpPaintWidget");
  PopUpPaintWidget* mode = view(dialog, "popUpPaintWidget_2");
  ASSERT_NE(nullptr, raw);
  ASSERT_NE(nullptr, mode);
  EXPECT_EQ(tabs->widget(0), raw->parentWidget());
  EXPECT_EQ(tabs->widget(1), mode->parentWidget());
  EXPECT_EQ(20, raw->m_zoom);
  EXPECT_EQ(nullptr, raw->m_cu);
}

// One wheel step back takes the zoom from 20 to 19.4, and a drag moves the pan until the button is
// released; resetFactors restores every starting value.
TEST(PopUpDialog, ViewsZoomAndPanUntilReset)
{
  PopUpPaintWidget v;
  v.resize(200, 200);
  QWheelEvent back(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&v, &back);
  EXPECT_DOUBLE_EQ(19.4, v.m_zoom);
  v.m_zoom = 0.5;
  QApplication::sendEvent(&v, &back);   // would reach 0: refused
  EXPECT_DOUBLE_EQ(0.5, v.m_zoom);
  // The drag runs from (10.4, 20.6) to (15, 18). The expected pan of (5, -3) matches both points
  // rounded to whole pixels first, (10, 21) to (15, 18), rather than the exact difference (4.6,
  // -2.6).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10.4, 20.6), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, QPointF(15, 18), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(15, 18), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&v, &press);
  QApplication::sendEvent(&v, &move);
  QApplication::sendEvent(&v, &release);
  QApplication::sendEvent(&v, &move);   // no longer dragging
  EXPECT_EQ(QPointF(5, -3), v.m_pan);
  v.resetFactors();
  EXPECT_EQ(20, v.m_zoom);
  EXPECT_EQ(QPointF(), v.m_pan);
  EXPECT_EQ(QPointF(), v.m_lastMousePos);
}

// For each kind, the first matching unit from the intra, inter or 4:4:4 inter stream is painted in
// both views for each component and view mode. A unit draws something on the mode info tab in
// every view mode, and on the raw tab only in view modes 0 and 1. A component with no block is
// passed as null and draws nothing.
TEST(PopUpDialog, EveryKindOfUnitPaintsInEveryView)
{
  // One predicate per unit kind to cover: LFNST, MIP, ISP, PCM, chroma tree, triangle, affine with
  // mergeType 1 and with any other, IBC, palette, and inter with interDir 3.
  const std::function<bool(const CodingUnit&)> kinds[] = {
    [](const CodingUnit& cu) { return cu.lfnstIdx != 0; },
    [](const CodingUnit& cu) { return cu.mipFlag; },
    [](const CodingUnit& cu) { return cu.ispMode != 0; },
    [](const CodingUnit& cu) { return cu.ipcm; },
    [](const CodingUnit& cu) { return cu.chType == CHANNEL_TYPE_CHROMA; },
    [](const CodingUnit& cu) { return cu.triangle; },
    [](const CodingUnit& cu) { return cu.affine && cu.firstPU->mergeType == 1; },
    [](const CodingUnit& cu) { return cu.affine && cu.firstPU->mergeType != 1; },
    [](const CodingUnit& cu) { return CU::isIBC(cu); },
    [](const CodingUnit& cu) { return CU::isPLT(cu); },
    [](const CodingUnit& cu) { return CU::isInter(cu) && cu.firstPU->interDir == 3; },
  };
  PopUpDialog       dialog;
  PopUpPaintWidget* views[2] = { view(dialog, "popUpPaintWidget"), view(dialog, "popUpPaintWidget_2") };
  int               painted  = 0;
  for (const auto& kind: kinds)
  {
    CodingUnit* cu = nullptr;
    for (const DecodedPictures* d: { &decodedIntraStream(), &decodedInterStream(), &decodedInter444Stream() })
    {
      // Once a unit is found, the ternary skips findUnit, so the earliest stream's match is kept.
      cu = cu != nullptr ? cu : findUnit(*d, kind);
    }
    ASSERT_NE(nullptr, cu);
    for (int modeInfo = 0; modeInfo < 2; modeInfo++)
    {
      PopUpPaintWidget& v = *views[modeInfo];
      v.resize(700, 700);
      v.m_modeInfo = modeInfo;
      for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
      {
        for (int viewMode = 0; viewMode < 3; viewMode++)
        {
          v.setCUdata(isValidBlock(*cu, comp) ? cu : nullptr, comp, viewMode);
          const QImage image = rendered(v);
          // A failure to paint would let the unit go.
          ASSERT_EQ(isValidBlock(*cu, comp) ? cu : nullptr, v.m_cu) << "unit " << cu->idx;
          const bool drawn = !allBlack(image);
          EXPECT_EQ(v.m_cu != nullptr && (modeInfo == 1 || viewMode < 2), drawn)
            << "unit " << cu->idx << " comp " << comp << " view " << viewMode << " tab " << modeInfo;
          // Counts drawn images over all kinds, out of at most 11 × 2 × 3 × 3 = 198.
          painted += drawn;
        }
      }
    }
  }
  EXPECT_GT(painted, 50);
}

// The decoded pictures are freed when the inner block ends, after clearViews; both views must then
// hold no unit and paint only black.
TEST(PopUpDialog, ClearedViewsHoldNoUnitOfFreedPictures)
{
  PopUpDialog dialog;
  {
    DecodedPictures d(writeRandomIntraStream({ CHROMA_420, 8, 32, 32, 32, StreamLayout::ONE_SLICE, false, false,
                                               false, 3, 1, 4 }));
    CodingUnit* cu = d.codingUnits().front();
    for (const char* name: { "popUpPaintWidget", "popUpPaintWidget_2" })
    {
      view(dialog, name)->setCUdata(cu, COMPONENT_Y, 1);
    }
    dialog.clearViews();
  }
  for (const char* name: { "popUpPaintWidget", "popUpPaintWidget_2" })
  {
    PopUpPaintWidget& v = *view(dialog, name);
    EXPECT_EQ(nullptr, v.m_cu);
    v.resize(300, 300);
    EXPECT_TRUE(allBlack(rendered(v))) << name;
  }
}

TEST(PopUpDialog, TransformViewKeepsItsPenAfterAnLfnstView)
{
  // The edge arrows of a transform unit are drawn after its LFNST view; the
  // head at the top-right corner must look as it does without that view.
  CodingUnit* cu = findUnit(decodedIntraStream(), [](const CodingUnit& u) {
    return isValidBlock(u, COMPONENT_Y) && lfnstApplies(*u.firstTU, COMPONENT_Y, true);
  });
  ASSERT_NE(nullptr, cu);
  PopUpPaintWidget v;
  v.resize(2000, 1500);
  v.m_modeInfo = 1;
  v.setCUdata(cu, COMPONENT_Y, 1);
  const auto headBrightness = [&] {
    const QImage image = rendered(v);
    // The transform unit's right edge: 35 pixels in plus its luma width at the view's zoom.
    const int    right = int(35 + v.m_zoom * cu->firstTU->Y().width);
    const int    top   = 70 + 4 * 22 + 50;   // below the five text lines
    int          sum   = 0;
    // The upper stroke of the head pointing right, above the top edge.
    for (int y = top - 6; y <= top - 2; y++)
    {
      for (int x = right - 9; x <= right - 2; x++)
      {
        // Sums the grey levels of the sampled patch; a brighter or darker head changes the sum.
        sum += qGray(image.pixel(x, y));
      }
    }
    return sum;
  };
  // Both renders use the same unit, view size and zoom, so only the LFNST view can differ between
  // them.
  const int withLfnst = headBrightness();
  // The same unit without its LFNST view: the SPS switch hides it and changes nothing else drawn.
  SPS& sps = const_cast<SPS&>(*cu->cs->sps);
  sps.sps_lfnst_enabled_flag = false;
  const int without = headBrightness();
  // The flag is set back so later lookups of this unit find the SPS as it was.
  sps.sps_lfnst_enabled_flag = true;
  // A nonzero sum shows the head is drawn at the sampled spot, so the equality below does not
  // compare two empty patches.
  EXPECT_GT(without, 0);
  EXPECT_EQ(without, withLfnst) << "unit " << cu->idx;
}
