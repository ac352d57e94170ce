/*
 * Checks the main picture view on a decoded 128x64 picture split into units. It covers how setData
 * builds the pixmap, the CTU rectangles and the statistics, and how the view steps through Y, Cb,
 * Cr and colour. It also covers mode fills blended by their alpha, pointer selection with the info
 * texts it fills, drag panning, wheel zoom and the right-press inspection dialog. A fixture
 * decodes the picture, shows the widget, attaches a Stats record and hands the picture over.
 * Helpers send mouse events straight to the widget and grab its painting, which also runs
 * paint-time work such as filling the selection texts.
 */
#include "AnalyzerPictures.h"
#include "MainPaintWidget.h"
#include "PopUpDialog.h"
#include "PopUpPaintWidget.h"
#include "Stats.h"

#include "CommonLib/CodingStructure.h"
#include "CommonLib/Picture.h"
#include "support/DecodedPictures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{
// Members are initialised in declaration order, so decoded must stay above pic, which reads it.
struct ShownPicture : testing::Test
{
  DecodedPictures decoded{ quadSplitPicture() };
  Picture*        pic = decodedPicture(decoded, 0);
  Stats           stats;
  MainPaintWidget widget;

  // The widget is shown and events are processed before setData. m_pStats is attached first
  // because setData counts into it, which the next test reads back as predModeCount.
  void SetUp() override
  {
    ASSERT_NE(nullptr, pic);
    widget.resize(128, 64);
    // Repaints paint at once only in a shown, exposed window.
    widget.show();
    QApplication::processEvents();
    widget.m_pStats = &stats;
    widget.setData(pic);
  }

  // The same value goes in as the event's button and its buttons state, so a move carries
  // Qt::NoButton and a press carries the pressed button.
  void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton)
  {
    QMouseEvent event(type, pos, button, button, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }
  // The move comes before the press and release, as a real pointer does, so the position the
  // widget tracks from moves matches the press.
  void click(QPointF pos, Qt::MouseButton button)
  {
    mouse(QEvent::MouseMove, pos);
    mouse(QEvent::MouseButtonPress, pos, button);
    mouse(QEvent::MouseButtonRelease, pos, button);
  }
  // Grabbing paints the widget. Converting to RGB888 makes pixel() return opaque values that
  // compare equal to qRgb constants.
  QImage shown() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB888); }
};

// Mid-grey 128 in all three planes shows as 130 in colour.
const QRgb GREY = qRgb(130, 130, 130);
}   // namespace

// A second setData must replace the rectangles and counts rather than add to them. clearInfo
// empties them but leaves the selection texts alone.
TEST_F(ShownPicture, SetDataBuildsTheImageAndTheCaptureOnce)
{
  EXPECT_EQ(128, widget.m_picWidth);
  EXPECT_EQ(64, widget.m_picHeight);
  EXPECT_EQ("128x64", widget.m_textInfo.picSize);
  EXPECT_EQ(QSize(128, 64), widget.m_pixmap.size());
  EXPECT_EQ(GREY, widget.m_pixmap.toImage().pixel(100, 40));
  EXPECT_EQ(0, widget.m_shownSliceIdx);
  EXPECT_TRUE(widget.m_statsTaken);
  EXPECT_EQ(2, widget.m_ctuRects.size());
  EXPECT_EQ(8, stats.predModeCount[0][0]);
  // Nothing is selected before the first press.
  EXPECT_EQ(-1, widget.m_selX);
  EXPECT_EQ(-1, widget.m_selY);

  stats.statsMode = STATS_INTRA_CHROMA;
  widget.setData(pic);
  EXPECT_EQ(2, widget.m_ctuRects.size()) << "the lists are rebuilt, not appended to";
  EXPECT_EQ(8, stats.predModeCount[0][0]);
  EXPECT_EQ(STATS_INTRA_CHROMA, stats.statsMode);

  widget.m_textInfo.cuSize = "8x8";
  widget.clearInfo();
  EXPECT_TRUE(widget.m_ctuRects.isEmpty() && widget.m_intraRects[0].isEmpty() && widget.m_qpTexts[2].isEmpty());
  EXPECT_EQ(0, stats.predModeCount[0][0]);
  EXPECT_EQ(-1, widget.m_shownSliceIdx);
  EXPECT_EQ("8x8", widget.m_textInfo.cuSize) << "the selection values stay";
}

// From the start colour view, Next goes Y, Cb, Cr and back to colour, with chType 1 on both chroma
// planes; Prev walks the same ring the other way. After both loops the view is in colour again, so
// two Next steps land on Cb, which shows its 128 unchanged.
TEST_F(ShownPicture, PlaneSteppingCyclesThroughThePlanes)
{
  struct State
  {
    bool colour;
    int  comp, ch;
  };
  const State forward[4] = { { false, 0, 0 }, { false, 1, 1 }, { false, 2, 1 }, { true, 0, 0 } };
  for (const State& s: forward)
  {
    widget.NextPicID();
    EXPECT_EQ(s.colour, widget.m_colorDisplay);
    EXPECT_EQ(s.comp, widget.m_compID);
    EXPECT_EQ(s.ch, widget.m_chType);
  }
  const State backward[4] = { { false, 2, 1 }, { false, 1, 1 }, { false, 0, 0 }, { true, 0, 0 } };
  for (const State& s: backward)
  {
    widget.PrevPicID();
    EXPECT_EQ(s.colour, widget.m_colorDisplay);
    EXPECT_EQ(s.comp, widget.m_compID);
    EXPECT_EQ(s.ch, widget.m_chType);
  }
  widget.NextPicID();
  widget.NextPicID();
  widget.setPixelmap();
  EXPECT_EQ(qRgb(128, 128, 128), widget.m_pixmap.toImage().pixel(5, 5)) << "the Cb plane in grey";
}

// Alpha 255 paints the fill colour and alpha 0 leaves the picture. At alpha 100, red is 130 + 125
// * 100 / 255 = 179 and green is 130 - 79 * 100 / 255 = 100, each within 2. Pixel (64, 10) lies on
// the boundary between the two CTUs.
TEST_F(ShownPicture, ModeColourFillsRenderWithTheirAlpha)
{
  QMap<QString, QColor> items = { { "INTRA", QColor(255, 51, 51) } };
  widget.m_pCheckedItems      = &items;
  stats.statsMode             = STATS_PRED_MODE;
  struct Case
  {
    int  alpha;
    QRgb pixel;
  };
  for (const Case& c: { Case{ 255, qRgb(255, 51, 51) }, Case{ 0, GREY } })
  {
    widget.m_modeColorAlpha = c.alpha;
    EXPECT_EQ(c.pixel, shown().pixel(10, 10)) << c.alpha;
    EXPECT_EQ(c.pixel, shown().pixel(100, 40)) << c.alpha;
  }
  widget.m_modeColorAlpha = 100;
  const QRgb blended      = shown().pixel(10, 10);
  EXPECT_NEAR(130 + (255 - 130) * 100 / 255, qRed(blended), 2);
  EXPECT_NEAR(130 - (130 - 51) * 100 / 255, qGreen(blended), 2);
  // The picture alone: no fills, no lines.
  widget.m_modeColorAlpha = 255;
  widget.m_picOnly        = true;
  const QImage only       = shown();
  EXPECT_EQ(GREY, only.pixel(10, 10));
  EXPECT_EQ(GREY, only.pixel(64, 10)) << "no CTU line";
  widget.m_picOnly = false;
  EXPECT_NE(GREY, shown().pixel(64, 10)) << "the CTU line";
}

// At zoom 1 the point (40.4, 8.6) rounds to sample (40, 9), inside the 32x32 unit at (32, 0).
TEST_F(ShownPicture, PressSelectsTheUnitUnderThePointer)
{
  shown();
  EXPECT_TRUE(widget.m_textInfo.cuSize.isEmpty()) << "no frame before a press";
  mouse(QEvent::MouseMove, QPointF(40.4, 8.6));
  EXPECT_EQ(40, widget.m_mousePixX);
  EXPECT_EQ(9, widget.m_mousePixY);
  EXPECT_EQ("[40, 9]", widget.m_textInfo.pixelPos);
  click(QPointF(40.4, 8.6), Qt::LeftButton);
  EXPECT_EQ(40, widget.m_selX);
  EXPECT_EQ(9, widget.m_selY);
  EXPECT_FALSE(widget.m_leftDown);
  EXPECT_EQ("[32, 0]", widget.m_textInfo.cuPos);
  EXPECT_EQ("32x32", widget.m_textInfo.cuSize);
  EXPECT_EQ("INTRA", widget.m_textInfo.predMode);
  EXPECT_EQ("1", widget.m_textInfo.cuDepth);
  EXPECT_EQ("1", widget.m_textInfo.qtDepth);
  EXPECT_EQ("0", widget.m_textInfo.mttDepth);
  EXPECT_EQ(QString::number(pic->cs->getCU(Position(40, 9), CHANNEL_TYPE_LUMA)->idx), widget.m_textInfo.cuIdx);

  // The Cb plane reports the chroma block in chroma samples.
  widget.NextPicID();
  widget.NextPicID();
  shown();
  EXPECT_EQ("[16, 0]", widget.m_textInfo.cuPos);
  EXPECT_EQ("16x16", widget.m_textInfo.cuSize);

  // Half a sample left of the picture is outside it: no new selection.
  widget.m_zoom = 2;
  // With zoom 2 and pan 10, x = 9 maps to (9 - 10) / 2 = -0.5. The press resets m_selX to -1, and
  // later paints no longer overwrite cuPos.
  widget.m_panX = 10;
  click(QPointF(9, 4), Qt::LeftButton);
  EXPECT_EQ(-1, widget.m_selX);
  widget.m_textInfo.cuPos = "kept";
  shown();
  EXPECT_EQ("kept", widget.m_textInfo.cuPos);
}

// Dragging from (10, 10) to (25.2, 3.7) pans by whole pixels: 15 and -6.
TEST_F(ShownPicture, DragPansAndTheWheelZoomsAboutThePointer)
{
  mouse(QEvent::MouseMove, QPointF(10, 10));
  mouse(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton);
  mouse(QEvent::MouseMove, QPointF(25.2, 3.7));
  EXPECT_EQ(15, widget.m_panX);
  EXPECT_EQ(-6, widget.m_panY);
  mouse(QEvent::MouseButtonRelease, QPointF(25, 4), Qt::LeftButton);
  mouse(QEvent::MouseMove, QPointF(40, 40));
  EXPECT_EQ(15, widget.m_panX) << "released: moves no longer pan";

  widget.m_panX = widget.m_panY = 0;
  // One 120-step wheel notch scales zoom from 1 to 1.3 and keeps the point under the pointer
  // fixed: 100 - 100 * 1.3 = -30 on each axis.
  QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &wheel);
  EXPECT_DOUBLE_EQ(1.3, widget.m_zoom);
  EXPECT_NEAR(-30, widget.m_panX, 1e-9);
  EXPECT_NEAR(-30, widget.m_panY, 1e-9);
  EXPECT_FALSE(widget.m_leftDown);

  // Each step is 0.3: 1.0, 0.7, 0.4, 0.1. The fourth step would reach -0.2, so zoom stays at 0.1,
  // and one step up gives 0.4.
  widget.m_zoom = 1.0;
  for (int i = 0; i < 4; i++)
  {
    widget.downSizePicture();
  }
  EXPECT_NEAR(0.1, widget.m_zoom, 1e-9) << "the fourth step would reach zero";
  widget.upSizePicture();
  EXPECT_NEAR(0.4, widget.m_zoom, 1e-9);
}

// The dialog holds two inspection views, the first with m_modeInfo 0 and the second with 1. A left
// press only refreshes it once it is shown.
TEST_F(ShownPicture, RightPressOpensTheInspectionOfTheSelectedUnit)
{
  PopUpDialog*      dialog = widget.m_pPopUpDialog;
  PopUpPaintWidget* first  = dialog->findChild<PopUpPaintWidget*>("popUpPaintWidget");
  PopUpPaintWidget* second = dialog->findChild<PopUpPaintWidget*>("popUpPaintWidget_2");
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_TRUE(dialog->isHidden());

  click(QPointF(70, 40), Qt::LeftButton);
  EXPECT_TRUE(dialog->isHidden()) << "a left press leaves the dialog alone";
  EXPECT_EQ(nullptr, first->m_cu);

  click(QPointF(100, 40), Qt::RightButton);
  EXPECT_FALSE(dialog->isHidden());
  CodingUnit* cu = pic->cs->getCU(Position(100, 40), CHANNEL_TYPE_LUMA);
  EXPECT_EQ(cu, first->m_cu);
  EXPECT_EQ(cu, second->m_cu);
  EXPECT_EQ(0, first->m_modeInfo);
  EXPECT_EQ(1, second->m_modeInfo);
  EXPECT_EQ("Selected Block Prediction Info", dialog->windowTitle());

  // While shown, a left press and a view change refresh it.
  widget.NextPicID();
  widget.NextPicID();
  // After two Next steps the view shows Cb, so the luma point (10, 40) selects the chroma unit at
  // the halved position (5, 20).
  click(QPointF(10, 40), Qt::LeftButton);
  EXPECT_EQ(pic->cs->getCU(Position(5, 20), CHANNEL_TYPE_CHROMA), first->m_cu);
  EXPECT_EQ(COMPONENT_Cb, first->m_compID);
  widget.m_viewMode = 2;
  widget.drawPopUp();
  EXPECT_EQ("Selected Block Inloop Filter Info", dialog->windowTitle());
  EXPECT_EQ(2, second->m_viewMode);
  // Closing the dialog keeps it from staying open past the test.
  dialog->close();
}
