/*
 * Declares the form object that keeps a pointer to every widget of the main window: the central
 * picture area with its button row and six docks, with one private xSetup helper declared for each
 * area. None of the pointer members has an initializer, so their values are indeterminate until
 * setupUi assigns them. fitMinimumSizes chooses between two minimum-size sets through
 * xSetMinimums, and the form sizes in m_shrinkable are the ones setupUi leaves behind, so it is
 * only meaningful after setupUi.
 */
#pragma once
// The main window's form: the central picture widget with its button row and
// the six docks with their controls. setupUi builds every widget under its
// object name; retranslateUi sets the texts.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <vector>

// Forward declarations suffice because the form stores only pointers to these custom widgets; code
// that calls their members must include their own headers.
class MainPaintWidget;
class DockStatsPaintWidget;
class DockListPaintWidget;
class TableWidget;

class Ui_Orvoanalyzer
{
public:
  QWidget*              centralWidget;
  QGridLayout*          gridLayout;
  MainPaintWidget*      mainPaintWidget;
  QPushButton*          boundpushButton;
  QPushButton*          setColorButton;
  QPushButton*          plusButton;
  QPushButton*          minusButton;
  QPushButton*          nextButton;
  QPushButton*          picButton;
  QPushButton*          graphDockButton;
  QPushButton*          tableDockButton;
  QLabel*               labelFilePath;
  QMenuBar*             menuBar;
  QToolBar*             mainToolBar;
  QStatusBar*           statusBar;
  QLabel*               labelHashStatus;   // the shown picture's hash check
  QDockWidget*          dockWidgetControlPanel;
  QWidget*              dockWidgetContents;
  QGroupBox*            groupBox;
  QPushButton*          pushButtonPrevFrame;
  QLCDNumber*           lcdNumberFrameNumber;
  QPushButton*          pushButtonNextFrame;
  QRadioButton*         radioButtonDisplayOrder;
  // QButtonGroup is exclusive by default, so at most one of the buttons added to it is checked at
  // a time.
  QButtonGroup*         buttonGroupOrder;
  QRadioButton*         radioButtonDecodingOrder;
  QRadioButton*         radioButtonPrediction;
  QRadioButton*         radioButtonTransform;
  QRadioButton*         radioButtonInloopFilter;
  QDockWidget*          dockWidgetSelectionInfo;
  QWidget*              dockWidgetContents_2;
  QGridLayout*          gridLayout_4;
  TableWidget*          selectionInfoTableWidget;
  QDockWidget*          dockWidgetSyntaxInfo;
  QWidget*              dockWidgetContents_5;
  QGridLayout*          gridLayout_2;
  QTabWidget*           tabWidget;
  QWidget*              tab_3;
  QVBoxLayout*          verticalLayout_8;
  TableWidget*          SPStableWidget;
  QWidget*              tab_4;
  QVBoxLayout*          verticalLayout_9;
  TableWidget*          PPStableWidget;
  QWidget*              tab_6;
  QVBoxLayout*          verticalLayout_4;
  TableWidget*          APStableWidget;
  QWidget*              tab_5;
  QVBoxLayout*          verticalLayout_10;
  TableWidget*          SLICEtableWidget;
  QDockWidget*          dockWidgetStats;
  QWidget*              dockWidgetStatsContents;
  QVBoxLayout*          verticalLayout_3;
  QVBoxLayout*          verticalLayout_2;
  QHBoxLayout*          horizontalLayout_3;
  QComboBox*            graphTypeComboBox;
  QComboBox*            graphModeComboBox;
  QCheckBox*            graphPercentCheckBox;
  DockStatsPaintWidget* dockStatsPaintWidget;
  QDockWidget*          dockWidgetTable;
  QWidget*              dockWidgetContents_4;
  QHBoxLayout*          horizontalLayout_5;
  QVBoxLayout*          verticalLayout;
  QHBoxLayout*          horizontalLayout;
  QLabel*               label;
  QSlider*              saturationSlider;
  QComboBox*            statsTypeComboBox;
  QComboBox*            statsModeComboBox;
  QHBoxLayout*          horizontalLayout_2;
  QComboBox*            statsSortComboBox;
  QPushButton*          statsAllButton;
  QPushButton*          statsResetButton;
  // Unlike the other tables of the form, this one is a plain QTableWidget rather than a
  // TableWidget.
  QTableWidget*         DockStatsTableWidget;
  QDockWidget*          listDockWidget;
  QWidget*              listDockWidgetContents;
  QGridLayout*          gridLayout_3;
  QScrollArea*          scrollArea;
  DockListPaintWidget*  dockListPaintWidget;

  // Must run before any pointer member above is read, because until then they hold no valid
  // address.
  void setupUi(QMainWindow* Orvoanalyzer);
  void retranslateUi(QMainWindow* Orvoanalyzer);
  // The form's minimum sizes where the window's minimum fits the available
  // screen area, else smaller ones that let docks and the picture shrink.
  void fitMinimumSizes(QMainWindow* window, const QSize& available);

private:
  // One widget's pair of minimum sizes: form is the size the form gives it, and small is the size
  // it may shrink to when the window's minimum does not fit the screen.
  struct Minimum
  {
    QWidget* widget;
    QSize    form;
    QSize    small;
  };
  // The minimum sizes that give way on a small screen, the form's taken as
  // setupUi leaves them.
  std::vector<Minimum> m_shrinkable;

  void xListShrinkable();
  // The flag selects which of the two recorded sizes, form or small, is applied.
  void xSetMinimums(QMainWindow* window, bool small);
  void xSetupCentral(QMainWindow* window);
  void xSetupControlPanel(QMainWindow* window);
  void xSetupSelectionInfo(QMainWindow* window);
  void xSetupSyntaxInfo(QMainWindow* window);
  void xSetupStatsGraph(QMainWindow* window);
  void xSetupStatsTable(QMainWindow* window);
  void xSetupPictureList(QMainWindow* window);
};
