// Closing the main window while its dialogs are open: the dialogs close with
// it and the event loop ends, so the program exits.

#include "WindowFixture.h"

#include "ColorSetDialog.h"
#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "PopUpDialog.h"

#include "support/SampleCoder.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
void rightClick(QWidget& widget, const QPointF& pos)
{
  QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent press(QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
  QApplication::sendEvent(&widget, &press);
  QApplication::sendEvent(&widget, &release);
}
}   // namespace

TEST(Closing, ClosingTheWindowWithItsDialogsOpenEndsTheEventLoop)
{
  SampleCoderConfig cfg;
  cfg.width  = 64;
  cfg.height = 64;
  MessageBoxWatch boxes;
  StreamFile      file(codeSyntheticStream(cfg, 1));
  OrvoAnalyzer    window;
  window.show();
  window.AnalyzeBitstream(file.path());
  ASSERT_NE(nullptr, window.ui.mainPaintWidget->m_picture);

  // The block inspection by a right click on a block, the colour dialog by its button.
  MainPaintWidget& view = *window.ui.mainPaintWidget;
  rightClick(view, QPointF(view.m_panX + 10, view.m_panY + 10));
  window.ui.setColorButton->click();
  PopUpDialog*    inspection = view.m_pPopUpDialog;
  ColorSetDialog* colours    = window.m_pColorSetDialog;
  ASSERT_TRUE(inspection->isVisible());
  ASSERT_TRUE(colours != nullptr && colours->isVisible());

  bool   timedOut = false;
  QTimer guard;   // ends a loop that the closing failed to end
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QApplication::exit(1);
  });
  guard.start(10000);
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  const int result = QApplication::exec();
  EXPECT_FALSE(timedOut) << "the event loop went on after the window was closed";
  EXPECT_EQ(0, result);
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(inspection->isVisible());
  EXPECT_FALSE(colours->isVisible());
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}
