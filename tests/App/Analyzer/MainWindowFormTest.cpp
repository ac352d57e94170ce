// The main window's form: every object of the form under its name and type,
// and the process-wide widget pointers.

#include "DockListPaintWidget.h"
#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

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
  "listDockWidgetContents", "gridLayout_3", "scrollArea", "dockListPaintWidget",
};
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
