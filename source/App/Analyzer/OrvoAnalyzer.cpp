#include "OrvoAnalyzer.h"

#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

OrvoAnalyzer::OrvoAnalyzer(QWidget* parent) : QMainWindow(parent)
{
  ui.setupUi(this);
  setAcceptDrops(true);
  setWindowTitle("Orvo Analyzer");
  g_pMainPaintWidget      = findChild<MainPaintWidget*>("mainPaintWidget");
  g_pDockStatsPaintWidget = findChild<DockStatsPaintWidget*>("dockStatsPaintWidget");
  g_pDockListPaintWidget  = findChild<DockListPaintWidget*>("dockListPaintWidget");
  g_pSPStableWidget            = findChild<TableWidget*>("SPStableWidget");
  g_pPPStableWidget            = findChild<TableWidget*>("PPStableWidget");
  g_pAPStableWidget            = findChild<TableWidget*>("APStableWidget");
  g_pSLICEtableWidget          = findChild<TableWidget*>("SLICEtableWidget");
  g_pSelectionInfoTableWidget  = findChild<TableWidget*>("selectionInfoTableWidget");
  g_pDockStatsTableWidget      = findChild<QTableWidget*>("DockStatsTableWidget");
}

OrvoAnalyzer::~OrvoAnalyzer()
{
  g_pMainPaintWidget          = nullptr;
  g_pDockStatsPaintWidget     = nullptr;
  g_pDockListPaintWidget      = nullptr;
  g_pSPStableWidget           = nullptr;
  g_pPPStableWidget           = nullptr;
  g_pAPStableWidget           = nullptr;
  g_pSLICEtableWidget         = nullptr;
  g_pSelectionInfoTableWidget = nullptr;
  g_pDockStatsTableWidget     = nullptr;
}

void OrvoAnalyzer::AddMenuBar() {}
void OrvoAnalyzer::closeEvent(QCloseEvent* event) {}
void OrvoAnalyzer::OpenBitstreamSlot() {}
void OrvoAnalyzer::PrevBtnClicked() {}
void OrvoAnalyzer::NextBtnClicked() {}
void OrvoAnalyzer::PredictionRadioBtnClicked() {}
void OrvoAnalyzer::TransformRadioBtnClicked() {}
void OrvoAnalyzer::InLoopFilterRadioBtnClicked() {}
void OrvoAnalyzer::DisplayOrderRadioBtnClicked() {}
void OrvoAnalyzer::DecodingOrderRadioBtnClicked() {}
void OrvoAnalyzer::boundPushButtonBtnClicked() {}
void OrvoAnalyzer::graphDockButtonBtnClicked() {}
void OrvoAnalyzer::tableDockButtonBtnClicked() {}
void OrvoAnalyzer::changeStatSlider() {}
void OrvoAnalyzer::PlusBtnClicked() {}
void OrvoAnalyzer::MinusBtnClicked() {}
void OrvoAnalyzer::picBtnClicked() {}
void OrvoAnalyzer::NextChannelBtnClicked() {}
void OrvoAnalyzer::sizeFixDock(bool toplevel) {}
void OrvoAnalyzer::StatsSortComboBoxActivated() {}
void OrvoAnalyzer::StatsTypeComboBoxActivated() {}
void OrvoAnalyzer::StatsModeComboBoxActivated() {}
void OrvoAnalyzer::GraphTypeComboBoxActivated() {}
void OrvoAnalyzer::GraphModeComboBoxActivated() {}
void OrvoAnalyzer::StatsPercentCheckClicked() {}
void OrvoAnalyzer::StatsAllCheckClicked() {}
void OrvoAnalyzer::StatsResetCheckClicked() {}
void OrvoAnalyzer::SetColor() {}
void OrvoAnalyzer::NextCompoentClicked() {}
void OrvoAnalyzer::PrevCompoentClicked() {}
void OrvoAnalyzer::dockListPictureClicked(Int poc) {}
void OrvoAnalyzer::keyPressEvent(QKeyEvent* event) {}
void OrvoAnalyzer::dragEnterEvent(QDragEnterEvent* event) {}
void OrvoAnalyzer::dragMoveEvent(QDragMoveEvent* event) {}
void OrvoAnalyzer::dragLeaveEvent(QDragLeaveEvent* event) {}
void OrvoAnalyzer::dropEvent(QDropEvent* event) {}
bool OrvoAnalyzer::canInsertFromMimeData(const QMimeData* source)
{
  return false;
}
