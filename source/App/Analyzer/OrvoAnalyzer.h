#pragma once
// The main window: opens a bitstream, pre-scans its random-access points,
// fetches pictures on demand in display or decoding order and shows them in
// the picture view, the syntax tables and the docks.

#include "DockListPaintWidget.h"
#include "Stats.h"
#include "Ui_Orvoanalyzer.h"

#include <QMainWindow>

class QAction;
class QMenu;
class QMimeData;
class ColorSetDialog;

class OrvoAnalyzer : public QMainWindow
{
  Q_OBJECT
public:
  explicit OrvoAnalyzer(QWidget* parent = nullptr);
  ~OrvoAnalyzer() override;

  void AddMenuBar();

  // Copy the picture widget's syntax rows into the four syntax tables.
  static void drawSPStable();
  static void drawPPStable();
  static void drawAPStable();
  static void drawSLICEtable();

  Ui_Orvoanalyzer ui;

protected:
  void closeEvent(QCloseEvent* event) override;

public slots:
  void OpenBitstreamSlot();
  void PrevBtnClicked();
  void NextBtnClicked();
  void PredictionRadioBtnClicked();
  void TransformRadioBtnClicked();
  void InLoopFilterRadioBtnClicked();
  void DisplayOrderRadioBtnClicked();
  void DecodingOrderRadioBtnClicked();
  void boundPushButtonBtnClicked();
  void graphDockButtonBtnClicked();
  void tableDockButtonBtnClicked();
  void changeStatSlider();
  void PlusBtnClicked();
  void MinusBtnClicked();
  void picBtnClicked();
  void NextChannelBtnClicked();
  void sizeFixDock(bool toplevel);
  void StatsSortComboBoxActivated();
  void StatsTypeComboBoxActivated();
  void StatsModeComboBoxActivated();
  void GraphTypeComboBoxActivated();
  void GraphModeComboBoxActivated();
  void StatsPercentCheckClicked();
  void StatsAllCheckClicked();
  void StatsResetCheckClicked();
  void SetColor();
  void NextCompoentClicked();
  void PrevCompoentClicked();
  void dockListPictureClicked(Int poc);
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source);

public:
  QMenu*          m_pMenu                 = nullptr;
  QAction*        m_pOpenAction           = nullptr;
  QAction*        m_pPrevComponentAction  = nullptr;
  QAction*        m_pNextComponentAction  = nullptr;
  ColorSetDialog* m_pColorSetDialog       = nullptr;
  Stats           m_stats;
  bool            m_graphDockHidden       = false;
  bool            m_tableDockHidden       = false;
};
