/*
 * Checks the default colour set, the colour-set dialog's form and button styles, and that a colour
 * picked for a button reaches g_colorSet, the button's style sheet and a repaint of the view. The
 * colour dialog is modal, so a zero-delay timer queued before each click answers it from inside
 * its own event loop. CountingPaintWidget counts paint events so a repaint can be seen. The last
 * test points the global paint widget at its own view and restores the global state at its end.
 */
#include "ColorSet.h"
#include "ColorSetDialog.h"
#include "MainPaintWidget.h"
#include "WidgetPointers.h"

#include <QApplication>
#include <QColorDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Answers the next colour dialog as a user would: accepts a colour, or
// cancels when none is given.
void answerColourDialog(const QColor& chosen)
{
  // A zero-delay timer fires only once an event loop runs, which here is the modal dialog's loop
  // opened by the click that follows.
  QTimer::singleShot(0, [chosen] {
    QColorDialog* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    // ASSERT_NE returns only from this lambda, so without a modal colour dialog the test goes on
    // to its own checks.
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ("Set Color", dialog->windowTitle());
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    if (chosen.isValid())
    {
      dialog->setCurrentColor(chosen);
      dialog->accept();
    }
    else
    {
      dialog->reject();
    }
  });
}

class CountingPaintWidget : public MainPaintWidget
{
public:
  int paints = 0;

protected:
  void paintEvent(QPaintEvent* event) override
  {
    paints++;
    MainPaintWidget::paintEvent(event);
  }
};
}   // namespace

TEST(ColorSet, Defaults)
{
  const ColorSet defaults;
  EXPECT_EQ(QColor(255, 255, 255, 255), defaults.ctuSplitColor);
  EXPECT_EQ(QColor(25, 25, 25, 255), defaults.qtSplitColor);
  EXPECT_EQ(QColor(0, 255, 0, 255), defaults.btSplitColor);
  EXPECT_EQ(QColor(0, 0, 255, 255), defaults.ttSplitColor);
  EXPECT_EQ(QColor(255, 0, 0, 255), defaults.selectedCUColor);
  EXPECT_EQ(QColor(128, 0, 255, 255), defaults.puTuLineColor);
  EXPECT_EQ(QColor(255, 255, 0, 255), defaults.intraTextColor);
  EXPECT_EQ(QColor(255, 255, 0, 255), defaults.intraArrowColor);
  EXPECT_EQ(QColor(0, 255, 255, 255), defaults.interTextColor);
  EXPECT_EQ(QColor(102, 153, 255, 255), defaults.interArrowL0Color);
  EXPECT_EQ(QColor(153, 255, 153, 255), defaults.interArrowL1Color);
  EXPECT_EQ(QColor(255, 0, 255, 255), defaults.ibcTextColor);
  EXPECT_EQ(QColor(102, 153, 255, 255), defaults.ibcArrowColor);
  EXPECT_EQ(QColor(255, 255, 0, 255), defaults.spareColor);
  EXPECT_EQ(QColor(255, 255, 0, 150), defaults.emtIdxColor[3]);
  EXPECT_EQ(QColor(255, 192, 203, 150), defaults.nsstIdxColor[1]);
  EXPECT_EQ(QColor(255, 140, 0, 150), defaults.trSkipColor);
}

TEST(ColorSetDialog, FormAndButtonStyles)
{
  ColorSetDialog dialog;
  EXPECT_EQ("ColorSetDialog", dialog.objectName());
  EXPECT_EQ(QSize(481, 202), dialog.size());
  EXPECT_EQ("ColorSetDialog", dialog.windowTitle());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_NE(nullptr, dialog.m_pPartitonCTUsplitBtn);
  EXPECT_EQ("background-color: rgba(255, 255, 255, 255); border: none;", dialog.m_pPartitonCTUsplitBtn->styleSheet());
  EXPECT_EQ("background-color: rgba(153, 255, 153, 255); border: none;", dialog.m_pInterPredArrowL1Btn->styleSheet());
  EXPECT_EQ(QRect(100, 80, 23, 23), dialog.m_pInterPredArrowL1Btn->geometry());
  EXPECT_EQ("CU Split (TT)", dialog.findChild<QLabel*>("label")->text());
  EXPECT_EQ("Arrow L0 Color", dialog.findChild<QLabel*>("label_27")->text());
}

TEST(ColorSetDialog, ChosenColoursReachTheOverlaysAndRepaint)
{
  // g_colorSet is global and outlives this test, so it is saved here and restored at the end.
  const ColorSet      saved = g_colorSet;
  CountingPaintWidget view;
  view.resize(64, 64);
  view.show();
  // Lets the first show and paint happen before counting, so the comparison sees only repaints
  // from the colour change.
  QApplication::processEvents();
  g_pMainPaintWidget = &view;
  ColorSetDialog dialog;

  const int paints = view.paints;
  answerColourDialog(QColor(10, 20, 30, 128));
  dialog.m_pPartitonBTsplitBtn->click();
  EXPECT_EQ(QColor(10, 20, 30, 128), g_colorSet.btSplitColor);
  EXPECT_EQ("background-color: rgba(10, 20, 30, 128); border: none;", dialog.m_pPartitonBTsplitBtn->styleSheet());
  QApplication::processEvents();
  EXPECT_GT(view.paints, paints) << "a colour change repaints the view";

  // An invalid QColor makes the answer cancel, so the colour and the button's style keep the
  // default yellow.
  answerColourDialog(QColor());
  dialog.m_pIntraPredArrowBtn->click();
  EXPECT_EQ(saved.intraArrowColor, g_colorSet.intraArrowColor) << "cancelled";
  EXPECT_EQ("background-color: rgba(255, 255, 0, 255); border: none;", dialog.m_pIntraPredArrowBtn->styleSheet());

  answerColourDialog(QColor(1, 2, 3, 4));
  // Calls the slot directly instead of clicking a button, with the same queued answer.
  dialog.TRskipBtnClicked();
  EXPECT_EQ(QColor(1, 2, 3, 4), g_colorSet.trSkipColor);

  // Cleared before view goes out of scope, so the global does not point at a destroyed widget.
  g_pMainPaintWidget = nullptr;
  g_colorSet         = saved;
}
