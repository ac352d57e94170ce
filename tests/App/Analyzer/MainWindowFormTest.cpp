// The main window's form: every object of the form under its name and type,
// and the process-wide widget pointers.

#include "DockListPaintWidget.h"
#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace
{
const char* const FORM_OBJECTS[] = {
  "centralWidget", "gridLayout", "mainPaintWidget", "boundpushButton", "setColorButton", "plusButton",
  "minusButton", "nextButton", "picButton", "graphDockButton", "tableDockButton", "labelFilePath", "menuBar",
  "mainToolBar", "statusBar", "dockWidgetControlPanel", "dockWidgetContents", "groupBox",
  "pushButtonPrevFrame", "lcdNumberFrameNumber", "pushButtonNextFrame", "radioButtonDisplayOrder",
  "buttonGroupOrder", "radioButtonDecodingOrder", "radioButtonPrediction", "radioButtonTransform",
  "radioButtonInloopFilter", "dockWidgetSelectionInfo", "dockWidgetContents_2", "gridLayout_4",
  "selectionInfoTableWidget", "dockWidgetSyntaxInfo", "dockWidgetContents_5", "gridLayout_2", "tabWidget",
  "tab_3", "verticalLayout_8", "SPStableWidget", "tab_4", "verticalLayout_9", "PPStableWidget", "tab_6",
  "verticalLayout_4", "APStableWidget", "tab_5", "verticalLayout_10", "SLICEtableWidget", "dockWidgetStats",
  "dockWidgetStatsContents", "verticalLayout_3", "verticalLayout_2", "horizontalLayout_3",
  "graphTypeComboBox", "graphModeComboBox", "graphPercentCheckBox", "dockStatsPaintWidget",
  "dockWidgetTable", "dockWidgetContents_4", "horizontalLayout_5", "verticalLayout", "horizontalLayout",
  "label", "saturationSlider", "statsTypeComboBox", "statsModeComboBox", "horizontalLayout_2",
  "statsSortComboBox", "statsAllButton", "statsResetButton", "DockStatsTableWidget", "listDockWidget",
  "listDockWidgetContents", "gridLayout_3", "scrollArea", "dockListPaintWidget", "labelHashStatus",
};

// The window at a size, its minimum sizes fitted to an available area.
void showAt(OrvoAnalyzer& window, const QSize& available, const QSize& size)
{
  window.ui.fitMinimumSizes(&window, available);
  window.setWindowState(Qt::WindowNoState);
  window.resize(size);
  window.show();
  QApplication::processEvents();
}

QRect inWindow(const OrvoAnalyzer& window, const char* name)
{
  const QWidget* widget = window.findChild<QWidget*>(name);
  return widget == nullptr ? QRect() : QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
}
}   // namespace

TEST(MainWindowForm, EveryObjectOfTheFormIsFoundByName)
{
  OrvoAnalyzer window;
  EXPECT_EQ(window.objectName(), "Orvoanalyzer");
  for (const char* name : FORM_OBJECTS)
  {
    EXPECT_NE(window.findChild<QObject*>(name), nullptr) << name;
  }
}

TEST(MainWindowForm, WidgetPointersReferToTheFormsWidgets)
{
  OrvoAnalyzer window;
  EXPECT_EQ(g_pMainPaintWidget, window.ui.mainPaintWidget);
  EXPECT_EQ(g_pDockStatsPaintWidget, window.ui.dockStatsPaintWidget);
  EXPECT_EQ(g_pDockListPaintWidget, window.ui.dockListPaintWidget);
  EXPECT_EQ(g_pSPStableWidget, window.ui.SPStableWidget);
  EXPECT_EQ(g_pPPStableWidget, window.ui.PPStableWidget);
  EXPECT_EQ(g_pAPStableWidget, window.ui.APStableWidget);
  EXPECT_EQ(g_pSLICEtableWidget, window.ui.SLICEtableWidget);
  EXPECT_EQ(g_pSelectionInfoTableWidget, window.ui.selectionInfoTableWidget);
  EXPECT_EQ(g_pDockStatsTableWidget, window.ui.DockStatsTableWidget);
}

TEST(MainWindowForm, StartStateOfDocksControlsAndCombos)
{
  OrvoAnalyzer window;
  EXPECT_EQ(fittedWindowSize(QSize(1689, 1264), QGuiApplication::primaryScreen()->availableGeometry().size()),
            window.size());
  EXPECT_EQ(QSize(380, 180), window.ui.dockWidgetControlPanel->minimumSize());
  EXPECT_EQ(QSize(390, 180), window.ui.dockWidgetControlPanel->maximumSize());
  EXPECT_EQ(450, window.ui.dockWidgetStats->maximumHeight());
  EXPECT_FALSE(window.ui.dockWidgetStats->isFloating());
  QTableWidget* table = window.ui.DockStatsTableWidget;
  EXPECT_EQ(5, table->columnCount());
  EXPECT_TRUE(table->isColumnHidden(4));
  EXPECT_EQ(QAbstractItemView::NoEditTriggers, table->editTriggers());
  EXPECT_EQ("Slice", window.ui.tabWidget->tabText(window.ui.tabWidget->currentIndex()));
  EXPECT_TRUE(window.ui.radioButtonPrediction->isChecked());
  EXPECT_TRUE(window.ui.radioButtonDisplayOrder->isChecked());
  EXPECT_EQ(4, window.ui.statsSortComboBox->count());
  EXPECT_EQ(2, window.ui.statsTypeComboBox->count());
  EXPECT_EQ(20, window.ui.statsModeComboBox->count());
  EXPECT_EQ(20, window.ui.graphModeComboBox->count());
  EXPECT_EQ("ALF(Cr)", window.ui.graphModeComboBox->itemText(19));
  EXPECT_EQ(128, window.ui.saturationSlider->value());
}

// A kind chosen in one dock's box shows in the other's and reaches the record.
TEST(MainWindowForm, KindAndTypeBoxesMirrorEachOther)
{
  OrvoAnalyzer window;
  window.ui.statsModeComboBox->setCurrentText("SAO(Cb)");
  window.StatsModeComboBoxActivated();
  EXPECT_EQ("SAO(Cb)", window.ui.graphModeComboBox->currentText());
  EXPECT_EQ(STATS_SAO_CB, window.m_stats.statsMode);
  window.ui.graphTypeComboBox->setCurrentText("Area Normalized");
  window.GraphTypeComboBoxActivated();
  EXPECT_EQ("Area Normalized", window.ui.statsTypeComboBox->currentText());
  EXPECT_EQ(1, window.m_stats.statsType);
}

TEST(MainWindowForm, KeysToggleDocksAndOverlays)
{
  OrvoAnalyzer window;
  window.show();
  const auto press = [&window](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    window.keyPressEvent(&event);
  };
  press(Qt::Key_G);
  EXPECT_TRUE(window.ui.dockWidgetStats->isHidden());
  press(Qt::Key_G);
  EXPECT_FALSE(window.ui.dockWidgetStats->isHidden());
  press(Qt::Key_T);
  EXPECT_TRUE(window.ui.dockWidgetTable->isHidden());
  press(Qt::Key_I);
  EXPECT_TRUE(window.ui.mainPaintWidget->m_picOnly);
  EXPECT_EQ("Pic", window.ui.picButton->text());
  window.boundPushButtonBtnClicked();
  EXPECT_EQ("Bound On", window.ui.boundpushButton->text());
}

TEST(MainWindowForm, WindowSizeFitsTheAvailableScreenArea)
{
  const struct
  {
    QSize available;
    QSize expected;
  } cases[] = {
    { QSize(2560, 1440), QSize(1689, 1264) },
    { QSize(1920, 1200), QSize(1689, 1200) },
    { QSize(1280, 720), QSize(1280, 720) },
  };
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.expected, fittedWindowSize(QSize(1689, 1264), c.available)) << c.available.width();
  }
  // The test platform's screen is smaller than the form: the window opens
  // maximised, at the available area unless the form's minimum is larger.
  OrvoAnalyzer window;
  window.show();
  QApplication::processEvents();
  const QRect available = window.screen()->availableGeometry();
  ASSERT_TRUE(available.width() < 1689 || available.height() < 1264);
  EXPECT_TRUE(window.isMaximized());
  const QSize minimum = window.minimumSizeHint();
  EXPECT_LE(window.height(), std::max(available.height(), minimum.height()));
  EXPECT_LE(window.width(), std::max(available.width(), minimum.width()));
}

// A 1366x768 screen less its task bar: every control of the form on it.
TEST(MainWindowForm, EveryControlLiesInsideTheWindowOnASmallScreen)
{
  const QSize   available(1366, 728);
  OrvoAnalyzer  window;
  showAt(window, available, available);
  const QSize minimum = window.minimumSizeHint();
  EXPECT_LE(minimum.width(), available.width());
  EXPECT_LE(minimum.height(), available.height());
  ASSERT_EQ(available, window.size());
  for (const char* name: FORM_OBJECTS)
  {
    const QWidget* widget = window.findChild<QWidget*>(name);
    if (widget != nullptr && widget->isVisible())   // the tabs behind "Slice" are not
    {
      EXPECT_TRUE(window.rect().contains(inWindow(window, name))) << name;
    }
  }
}

// Where the form's minimums fit, the docks and controls keep the places they
// had before the window learnt to shrink.
TEST(MainWindowForm, LargeScreensKeepTheFormsLayout)
{
  const struct
  {
    const char* name;
    QRect       at1920x1080;
    QRect       at2560x1440;
  } cases[] = {
    { "listDockWidget", QRect(0, 43, 1920, 221), QRect(0, 43, 2560, 221) },
    { "dockWidgetControlPanel", QRect(0, 270, 390, 180), QRect(0, 270, 390, 180) },
    { "dockWidgetSelectionInfo", QRect(0, 456, 390, 260), QRect(0, 456, 390, 419) },
    { "dockWidgetSyntaxInfo", QRect(0, 722, 390, 332), QRect(0, 881, 390, 533) },
    { "dockWidgetStats", QRect(1469, 270, 451, 311), QRect(2109, 270, 451, 450) },
    { "dockWidgetTable", QRect(1469, 587, 451, 467), QRect(2109, 726, 451, 688) },
    { "mainPaintWidget", QRect(407, 281, 1045, 727), QRect(407, 281, 1685, 1087) },
    { "setColorButton", QRect(503, 1014, 187, 29), QRect(503, 1374, 639, 29) },
    { "labelFilePath", QRect(1002, 1014, 450, 29), QRect(1454, 1374, 638, 29) },
    { "DockStatsTableWidget", QRect(1480, 684, 429, 359), QRect(2120, 823, 429, 580) },
    { "statusBar", QRect(0, 1054, 1920, 26), QRect(0, 1414, 2560, 26) },
  };
  OrvoAnalyzer large;
  showAt(large, QSize(1920, 1080), QSize(1920, 1080));
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.at1920x1080, inWindow(large, c.name)) << c.name << " at 1920x1080";
  }
  OrvoAnalyzer larger;
  showAt(larger, QSize(2560, 1440), QSize(2560, 1440));
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.at2560x1440, inWindow(larger, c.name)) << c.name << " at 2560x1440";
  }
}
