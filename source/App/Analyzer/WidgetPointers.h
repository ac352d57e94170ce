#pragma once
// The window's single widgets, published for the views that reach each other.
// Null until the main window's constructor has looked them up; cleared again
// by its destructor.

class MainPaintWidget;
class DockStatsPaintWidget;
class DockListPaintWidget;
class TableWidget;
class QTableWidget;

extern MainPaintWidget*      g_pMainPaintWidget;
extern DockStatsPaintWidget* g_pDockStatsPaintWidget;
extern DockListPaintWidget*  g_pDockListPaintWidget;
extern TableWidget*          g_pSPStableWidget;
extern TableWidget*          g_pPPStableWidget;
extern TableWidget*          g_pAPStableWidget;
extern TableWidget*          g_pSLICEtableWidget;
extern TableWidget*          g_pSelectionInfoTableWidget;
extern QTableWidget*         g_pDockStatsTableWidget;
