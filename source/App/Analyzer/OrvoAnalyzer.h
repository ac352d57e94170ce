#pragma once
// The main window: opens a bitstream, pre-scans its random-access points,
// fetches pictures on demand in display or decoding order and shows them in
// the picture view, the syntax tables and the docks.

#include "DockListPaintWidget.h"
#include "PictureFetch.h"
#include "Stats.h"
#include "Ui_Orvoanalyzer.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

#include <exception>
#include <functional>

class QAction;
class QMenu;
class QMimeData;
class QRect;
class QScreen;
class ColorSetDialog;
class Picture;

// The size the window opens at: the form's size, bounded by the available
// screen area.
QSize fittedWindowSize(const QSize& preferred, const QSize& available);

class OrvoAnalyzer : public QMainWindow
{
  Q_OBJECT
public:
  explicit OrvoAnalyzer(QWidget* parent = nullptr);
  ~OrvoAnalyzer() override;

  void AddMenuBar();

  // Opens, pre-scans and shows the first picture of a bitstream file.
  void AnalyzeBitstream(QString path);
  // Tears down the previous file and opens path with a new decoder.
  void Init(const QString& path);
  void MakeRAPointList();
  // Empties the views and forgets the shown picture.
  void clearBitStreamInfo();
  // The picture of a decoding index (see PictureFetch.h); null when there is
  // none or the fetch failed, which the message box then reports.
  Picture* GetOnePictureDec(int index);
  // The picture in display order that place names with the value, seen
  // from the current picture (see displayOrderIndex): by default the POC in
  // the period of the current picture (the first period before any is
  // shown), -1 asking for the next picture decoded anew. Null as
  // GetOnePictureDec.
  Picture* GetOnePicture(int poc, DisplayPlace place = DisplayPlace::POC);
  // Fills the picture-list entry of a finished picture, once per entry; the
  // fetch calls it for every picture it finishes.
  void     pushOnePixmap(Picture* picture);
  void     DisplayOnePicture(Picture* picture);
  Picture* AnalyzeNextPicture();
  Picture* AnalyzePrevPicture();

  // Copy the picture widget's syntax rows into the four syntax tables.
  static void drawSPStable();
  static void drawPPStable();
  static void drawAPStable();
  static void drawSLICEtable();

  // The window follows its screen: moved to another one, or the screen's
  // available area changed (a task bar, a new resolution), the minimum sizes
  // and the window's size are fitted to that area less the window's frame.
  void windowScreenChanged(QScreen* screen);
  void screenAreaChanged(const QRect& available);

  Ui_Orvoanalyzer ui;

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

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

private:
  // Runs a step that fetches: the picture of the decoding index that choose
  // gives (choose may decode on to decide); every failure ends in the
  // message box and a null picture, and leaves m_fetchFailed set.
  Picture* xFetch(const std::function<int()>& choose);
  // A Next (direction 1) or Prev (-1) step from the current picture, in the
  // order chosen, unless an earlier step went past it.
  Picture* xStep(int direction);
  void     xReportFailure(const std::exception& e);
  void     xFitToScreen(const QSize& available);
  void     xFitToKnownFrame();
  QSize    xFrameSize() const;
  // Runs a step of the views; a failure ends in the message box.
  void     xGuarded(const std::function<void()>& step);
  void     xReportNoPicture();
  void     xSetCurrent(const Picture* picture);
  void     xShowFetched(Picture* picture);
  void     xResetTicks();
  void     xRefreshDialog();
  void     xReleaseViews();
  void     xSetViewMode(int mode);
  void     xSetOrderMode(int mode);
  void     xStepPlane(bool forward);
  void     xSetStatsMode(const QString& text);
  void     xSetStatsType(const QString& text);
  bool     xPictureShown() const;

  QPointer<QScreen>       m_fitScreen;             // the screen whose area the window is fitted to
  QMetaObject::Connection m_fitScreenArea;         // to that screen's area changes
  QSize                   m_fitArea;               // its available area at the last fit
  QSize                   m_fitFrame;              // the frame counted at the last fit

public:
  QMenu*          m_pMenu                 = nullptr;
  QAction*        m_pOpenAction           = nullptr;
  QAction*        m_pPrevComponentAction  = nullptr;
  QAction*        m_pNextComponentAction  = nullptr;
  FetchState      m_fetch;                 // the opened file, its decoder and its pictures
  int             m_curPOC                = -1;
  int             m_curDecIdx             = -1;   // the shown picture's decoding index, its identity
  // A step that met a failure and found no picture leaves the view empty and
  // the position past the current picture in its direction (1 after, -1
  // before): the step the other way shows that picture again.
  int             m_stepPast              = 0;
  bool            m_fetchFailed           = false;   // the last fetch ended in the message box
  ColorSetDialog* m_pColorSetDialog       = nullptr;
  Stats           m_stats;
  bool            m_graphDockHidden       = false;
  bool            m_tableDockHidden       = false;
  QString         m_path;                  // the opened file's path
};
