/*
 * Defines the shared widget pointers; as namespace-scope variables they are statically null before
 * any constructor runs, so reads before assignment see nullptr.
 */
#include "WidgetPointers.h"

MainPaintWidget*      g_pMainPaintWidget          = nullptr;
DockStatsPaintWidget* g_pDockStatsPaintWidget     = nullptr;
DockListPaintWidget*  g_pDockListPaintWidget      = nullptr;
TableWidget*          g_pSPStableWidget           = nullptr;
TableWidget*          g_pPPStableWidget           = nullptr;
TableWidget*          g_pAPStableWidget           = nullptr;
TableWidget*          g_pSLICEtableWidget         = nullptr;
TableWidget*          g_pSelectionInfoTableWidget = nullptr;
QTableWidget*         g_pDockStatsTableWidget     = nullptr;
