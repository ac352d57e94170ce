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
#include <QWindow>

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

// The window at a size, fitted to an available area as its screen reports it.
void showAt(OrvoAnalyzer& window, const QSize& available, const QSize& size)
{
  window.show();
  window.screenAreaChanged(QRect(QPoint(0, 0), available));
  window.setWindowState(Qt::WindowNoState);
  window.resize(size);
  QApplication::processEvents();
}

QSize frameOf(const QWidget& window)
{
  return window.frameGeometry().size() - window.geometry().size();
}

// The smallest window the form's own minimum sizes allow (measured on a
// window of its own, before the one under test: a window's destructor clears
// the widget pointers).
QSize formsMinimum()
{
  OrvoAnalyzer form;
  form.ui.fitMinimumSizes(&form, QSize(100000, 100000));
  return form.minimumSizeHint();
}

bool hasFormsMinimums(const OrvoAnalyzer& window)
{
  return window.ui.mainPaintWidget->minimumSize() == QSize(830, 700)
         && window.ui.labelFilePath->minimumSize() == QSize(450, 20);
}

// What the window's screen reports when its area changes.
void reportArea(OrvoAnalyzer& window, const QSize& available)
{
  emit window.screen()->availableGeometryChanged(QRect(QPoint(0, 0), available));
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

// Where the form's minimums fit, the docks and controls keep the places the
// form gives them: the same as on a screen of no limit. Measured against a
// second window rather than pinned in pixels, which follow the fonts a
// machine has.
TEST(MainWindowForm, LargeScreensKeepTheFormsLayout)
{
  const QSize unlimited(100000, 100000);
  for (const QSize& screen: { QSize(1920, 1080), QSize(2560, 1440) })
  {
    OrvoAnalyzer form;
    showAt(form, unlimited, screen);
    OrvoAnalyzer fitted;
    showAt(fitted, screen, screen);
    ASSERT_EQ(screen, fitted.size());
    EXPECT_EQ(QSize(830, 700), fitted.ui.mainPaintWidget->minimumSize()) << screen.width();
    EXPECT_EQ(QSize(450, 20), fitted.ui.labelFilePath->minimumSize()) << screen.width();
    for (const char* name: FORM_OBJECTS)
    {
      EXPECT_EQ(inWindow(form, name), inWindow(fitted, name)) << name << " at " << screen.width();
    }
  }
}

// The window follows its screen's available area: moved to a small screen
// its minimums give way so that it fits, moved back to a large one it takes
// the form's own again.
TEST(MainWindowForm, FitsAgainWhenItsScreensAreaChanges)
{
  const QSize  formsMinimumSize = formsMinimum();
  OrvoAnalyzer window;
  window.show();
  QApplication::processEvents();
  window.ui.fitMinimumSizes(&window, QSize(100000, 100000));   // as opened on a large screen
  const QSize frame = frameOf(window);
  const struct
  {
    QSize available;
    bool  formsMinimums;
  } cases[] = {
    { QSize(1366, 728), false },
    { QSize(1920, 1080), true },
  };
  for (const auto& c: cases)
  {
    reportArea(window, c.available);
    EXPECT_EQ(c.formsMinimums, hasFormsMinimums(window)) << c.available.width();
    const QSize minimum = window.minimumSize() + frame;
    EXPECT_LE(minimum.width(), c.available.width()) << c.available.width();
    EXPECT_LE(minimum.height(), c.available.height()) << c.available.width();
  }
  EXPECT_EQ(formsMinimumSize, window.minimumSize());
}

// Moved to another screen the window fits to that screen's area and follows
// its changes.
TEST(MainWindowForm, FitsToTheScreenItIsMovedTo)
{
  OrvoAnalyzer window;
  window.show();
  QApplication::processEvents();
  window.ui.fitMinimumSizes(&window, QSize(100000, 100000));   // as on a large screen
  ASSERT_TRUE(hasFormsMinimums(window));
  emit window.windowHandle()->screenChanged(window.screen());   // the test platform's 800x600
  EXPECT_FALSE(hasFormsMinimums(window));
  reportArea(window, QSize(2560, 1440));
  EXPECT_TRUE(hasFormsMinimums(window));
}

// The frame's size is counted: the form's minimums are kept only where the
// window fits with its frame.
TEST(MainWindowForm, FitCountsTheWindowFrame)
{
  const QSize  formsMinimumSize = formsMinimum();
  OrvoAnalyzer window;
  window.show();
  QApplication::processEvents();
  const QSize frame = frameOf(window);
  ASSERT_GT(frame.width(), 0);
  ASSERT_GT(frame.height(), 0);
  const QSize needed = formsMinimumSize + frame;
  const struct
  {
    QSize available;
    bool  formsMinimums;
  } cases[] = {
    { needed, true },
    { needed - QSize(1, 0), false },
    { needed - QSize(0, 1), false },
    { formsMinimumSize, false },
  };
  for (const auto& c: cases)
  {
    reportArea(window, c.available);
    EXPECT_EQ(c.formsMinimums, hasFormsMinimums(window)) << c.available.width() << "x" << c.available.height();
  }
}
