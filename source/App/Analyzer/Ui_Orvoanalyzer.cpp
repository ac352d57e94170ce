/*
 * Builds the analyzer's main window in code: the central picture view with its button row, then
 * six docks, each made by one xSetup method that parents, lays out and docks its widgets. setupUi
 * fixes the order. Font substitutions come first, so every later font resolves through them. All
 * widgets exist before the tab order, retranslateUi and connectSlotsByName read the member
 * pointers. xListShrinkable runs last, recording the final form minimums that fitMinimumSizes
 * later swaps with smaller ones to fit a screen.
 */
#include "Ui_Orvoanalyzer.h"

#include "DockListPaintWidget.h"
#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "TableWidget.h"

#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>

namespace
{
constexpr int UNBOUNDED = 524287;   // the form's unbounded dock size

// Closable, movable and floatable. The control panel and syntax docks get only movable and
// floatable, so the user cannot close those two.
const QDockWidget::DockWidgetFeatures ALL_FEATURES =
  QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

// The form names "굴림" and "Arial"; where a machine has neither, text falls
// back to fonts of the same kind rather than to whatever comes first.
void xInstallFontFallbacks()
{
  // Substitutions are process-wide and tried in list order, so the first listed family installed
  // on the machine is used.
  QFont::insertSubstitutions(QString::fromUtf8("굴림"),
                             { "Gulim", "NanumGothic", "Noto Sans CJK KR", "DejaVu Sans" });
  QFont::insertSubstitutions("Arial", { "Liberation Sans", "Arimo", "DejaVu Sans" });
}

QFont xFont(const QString& family, int pointSize = -1)
{
  // Only the family, and the size when one is given, change from a default-constructed QFont. A
  // pointSize of 0 or less keeps the default size.
  QFont font;
  font.setFamily(family);
  if (pointSize > 0)
  {
    font.setPointSize(pointSize);
  }
  return font;
}

QSizePolicy xExpanding()
{
  return QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The top layout of a container: spacing 6 and margins of 11.
template<class Layout> Layout* xTopLayout(QWidget* parent, const char* name)
{
  // The layout is installed on parent at construction, so it arranges that widget's children.
  Layout* layout = new Layout(parent);
  layout->setSpacing(6);
  layout->setContentsMargins(11, 11, 11, 11);
  layout->setObjectName(QString::fromLatin1(name));
  return layout;
}

// This layout has no parent and gets no margins here. It only takes effect once added into another
// layout.
template<class Layout> Layout* xNestedLayout(const char* name)
{
  Layout* layout = new Layout();
  layout->setSpacing(6);
  layout->setObjectName(QString::fromLatin1(name));
  return layout;
}

template<class W> W* xNamed(W* widget, const char* name)
{
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A maxWidth of 0 or less leaves the maximum width unlimited; Set Color is the only button created
// that way.
QPushButton* xButton(QWidget* parent, const char* name, int maxWidth)
{
  QPushButton* button = xNamed(new QPushButton(parent), name);
  if (maxWidth > 0)
  {
    button->setMaximumWidth(maxWidth);
  }
  return button;
}

// Creates the dock and a parentless contents widget but does not join them. Each xSetup method
// fills the contents first and then calls setWidget, which reparents the contents into the dock.
QDockWidget* xDock(QMainWindow* window, const char* name, const char* contentsName, QWidget*& contents)
{
  QDockWidget* dock = xNamed(new QDockWidget(window), name);
  contents          = xNamed(new QWidget(), contentsName);
  return dock;
}

// One syntax tab: a page whose vertical layout holds a single TableWidget styled as 9-point Arial.
// The tab text stays empty until retranslateUi finds the tab by its page.
TableWidget* xSyntaxTable(QTabWidget* tabs, QWidget*& page, QVBoxLayout*& layout, const char* pageName,
                          const char* layoutName, const char* tableName)
{
  page                = xNamed(new QWidget(), pageName);
  layout              = xTopLayout<QVBoxLayout>(page, layoutName);
  TableWidget* table  = xNamed(new TableWidget(page), tableName);
  table->setStyleSheet("font: 9pt \"Arial\";");
  layout->addWidget(table);
  tabs->addTab(page, QString());
  return table;
}

// File-local translation with the "Orvoanalyzer" context, used by retranslateUi below.
QString tr(const char* text)
{
  return QCoreApplication::translate("Orvoanalyzer", text);
}
}   // namespace

void Ui_Orvoanalyzer::setupUi(QMainWindow* Orvoanalyzer)
{
  // Installed before any widget exists, so even the first font lookups see the substitutes.
  xInstallFontFallbacks();
  if (Orvoanalyzer->objectName().isEmpty())
  {
    Orvoanalyzer->setObjectName("Orvoanalyzer");
  }
  Orvoanalyzer->resize(1689, 1264);
  Orvoanalyzer->setFocusPolicy(Qt::NoFocus);

  xSetupCentral(Orvoanalyzer);
  menuBar = xNamed(new QMenuBar(Orvoanalyzer), "menuBar");
  menuBar->setGeometry(QRect(0, 0, 1689, 22));
  Orvoanalyzer->setMenuBar(menuBar);
  mainToolBar = xNamed(new QToolBar(Orvoanalyzer), "mainToolBar");
  Orvoanalyzer->addToolBar(Qt::TopToolBarArea, mainToolBar);
  statusBar = xNamed(new QStatusBar(Orvoanalyzer), "statusBar");
  Orvoanalyzer->setStatusBar(statusBar);
  // A permanent widget: hovering a menu replaces the bar's own message.
  labelHashStatus = xNamed(new QLabel(statusBar), "labelHashStatus");
  statusBar->addPermanentWidget(labelHashStatus);

  xSetupControlPanel(Orvoanalyzer);
  xSetupSelectionInfo(Orvoanalyzer);
  xSetupSyntaxInfo(Orvoanalyzer);
  xSetupStatsGraph(Orvoanalyzer);
  xSetupStatsTable(Orvoanalyzer);
  xSetupPictureList(Orvoanalyzer);

  // Keyboard focus moves PPS, Slice, tab bar, SPS, selection table; the other widgets keep their
  // default order.
  QWidget::setTabOrder(PPStableWidget, SLICEtableWidget);
  QWidget::setTabOrder(SLICEtableWidget, tabWidget);
  QWidget::setTabOrder(tabWidget, SPStableWidget);
  QWidget::setTabOrder(SPStableWidget, selectionInfoTableWidget);

  retranslateUi(Orvoanalyzer);
  // Index 3 is the fourth tab added, the Slice table, so it is the page shown at start.
  tabWidget->setCurrentIndex(3);
  QMetaObject::connectSlotsByName(Orvoanalyzer);
  // Must stay the last step. It records each widget's current minimum as the form size to restore,
  // so a minimum set after it would be lost on the next switch.
  xListShrinkable();
}

// Small enough for a 1366x768 screen with a task bar and a title bar; the
// tables and the picture view scroll what no longer fits (a width of 0 keeps
// the widget's own minimum width).
void Ui_Orvoanalyzer::xListShrinkable()
{
  const std::pair<QWidget*, QSize> small[] = {
    { mainPaintWidget, QSize(400, 280) },         { labelFilePath, QSize(100, 20) },
    { dockWidgetSelectionInfo, QSize(145, 80) },  { selectionInfoTableWidget, QSize(0, 30) },
    { dockWidgetSyntaxInfo, QSize(230, 120) },    { SPStableWidget, QSize(0, 30) },
    { PPStableWidget, QSize(0, 30) },             { APStableWidget, QSize(0, 30) },
    { SLICEtableWidget, QSize(0, 30) },           { dockWidgetStats, QSize(260, 150) },
    { dockStatsPaintWidget, QSize(200, 70) },     { dockWidgetTable, QSize(260, 200) },
    { DockStatsTableWidget, QSize(230, 70) },
  };
  // Clearing first keeps a second call from listing every widget twice.
  m_shrinkable.clear();
  for (const auto& s: small)
  {
    // The form minimum is stored beside the small one, so xSetMinimums can switch either way any
    // number of times.
    m_shrinkable.push_back({ s.first, s.first->minimumSize(), s.second });
  }
}

void Ui_Orvoanalyzer::fitMinimumSizes(QMainWindow* window, const QSize& available)
{
  // The form minimums are tried first, and the window reports what they add up to. The small ones
  // are used only if that exceeds the available size in either dimension. For example, a needed
  // 1300 x 900 against an available 1366 x 728 is too tall, so the window shrinks.
  xSetMinimums(window, false);
  const QSize needed = window->minimumSizeHint();
  if (needed.width() > available.width() || needed.height() > available.height())
  {
    xSetMinimums(window, true);
  }
}

void Ui_Orvoanalyzer::xSetMinimums(QMainWindow* window, bool small)
{
  for (const Minimum& m: m_shrinkable)
  {
    m.widget->setMinimumSize(small ? m.small : m.form);
  }
  // A hidden widget's new minimum reaches neither the cached sizes of its
  // layout item nor the layouts above it; the window's minimum and the
  // sizes the docks take when shown would keep the old minimums.
  for (QWidget* widget: window->findChildren<QWidget*>())
  {
    widget->updateGeometry();
  }
  for (QLayout* layout: window->findChildren<QLayout*>())
  {
    // Drops every layout's cached size hints so the window's next minimumSizeHint is computed from
    // the new minimums.
    layout->invalidate();
  }
}

void Ui_Orvoanalyzer::xSetupCentral(QMainWindow* window)
{
  centralWidget = xNamed(new QWidget(window), "centralWidget");
  gridLayout    = xTopLayout<QGridLayout>(centralWidget, "gridLayout");

  // The picture view spans all nine columns of row 0. Row 1 holds the eight buttons in columns 0
  // to 7 and the file path label in column 8.
  mainPaintWidget = xNamed(new MainPaintWidget(centralWidget), "mainPaintWidget");
  mainPaintWidget->setSizePolicy(xExpanding());
  // This 830 x 700 is the form minimum that xListShrinkable records and fitMinimumSizes may lower
  // to 400 x 280.
  mainPaintWidget->setMinimumSize(QSize(830, 700));
  mainPaintWidget->setFont(xFont(QString::fromUtf8("굴림")));
  // Click focus lets the picture take keys once clicked, while the window itself takes no focus.
  mainPaintWidget->setFocusPolicy(Qt::ClickFocus);
  mainPaintWidget->setStyleSheet(QString());
  gridLayout->addWidget(mainPaintWidget, 0, 0, 1, 9);

  boundpushButton = xButton(centralWidget, "boundpushButton", 90);
  setColorButton  = xButton(centralWidget, "setColorButton", 0);
  plusButton      = xButton(centralWidget, "plusButton", 20);
  minusButton     = xButton(centralWidget, "minusButton", 20);
  nextButton      = xButton(centralWidget, "nextButton", 20);
  picButton       = xButton(centralWidget, "picButton", 50);
  graphDockButton = xButton(centralWidget, "graphDockButton", 80);
  tableDockButton = xButton(centralWidget, "tableDockButton", 80);
  QPushButton* row[] = { boundpushButton, setColorButton, plusButton,      minusButton,
                         nextButton,      picButton,      graphDockButton, tableDockButton };
  // row has exactly eight entries, one per grid column.
  for (int col = 0; col < 8; col++)
  {
    gridLayout->addWidget(row[col], 1, col);
  }

  labelFilePath = xNamed(new QLabel(centralWidget), "labelFilePath");
  // Its form minimum is 450 x 20, which the small set lowers to 100 x 20.
  labelFilePath->setMinimumSize(QSize(450, 20));
  labelFilePath->setFont(xFont("Arial"));
  labelFilePath->setTextFormat(Qt::AutoText);
  // The path can be selected with mouse or keyboard, and links in it can be followed by mouse.
  // AutoText shows it as rich text when it looks like markup.
  labelFilePath->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse
                                         | Qt::TextSelectableByKeyboard);
  gridLayout->addWidget(labelFilePath, 1, 8);
  window->setCentralWidget(centralWidget);
}

void Ui_Orvoanalyzer::xSetupControlPanel(QMainWindow* window)
{
  dockWidgetControlPanel = xDock(window, "dockWidgetControlPanel", "dockWidgetContents", dockWidgetContents);
  // The height is pinned to 180 and the width kept within 380 to 390, matching the fixed group-box
  // geometry inside. This dock is not in the shrinkable list.
  dockWidgetControlPanel->setMinimumSize(QSize(380, 180));
  dockWidgetControlPanel->setMaximumSize(QSize(390, 180));
  dockWidgetControlPanel->setFont(xFont("Arial"));
  dockWidgetControlPanel->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dockWidgetControlPanel->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

  // The controls below are placed by absolute geometry, with no layout, inside a 361 x 151 group
  // box.
  groupBox = xNamed(new QGroupBox(dockWidgetContents), "groupBox");
  groupBox->setGeometry(QRect(10, 0, 361, 151));

  // Both frame buttons are pinned to 50 pixels high, the same as the frame counter between them.
  auto frameButton = [this](const char* name, const QRect& geometry) {
    QPushButton* button = xNamed(new QPushButton(groupBox), name);
    button->setGeometry(geometry);
    button->setMinimumHeight(50);
    button->setMaximumHeight(50);
    button->setFont(xFont("Arial"));
    return button;
  };
  pushButtonPrevFrame  = frameButton("pushButtonPrevFrame", QRect(20, 10, 101, 50));
  lcdNumberFrameNumber = xNamed(new QLCDNumber(groupBox), "lcdNumberFrameNumber");
  lcdNumberFrameNumber->setGeometry(QRect(130, 10, 111, 50));
  lcdNumberFrameNumber->setMinimumHeight(50);
  lcdNumberFrameNumber->setMaximumHeight(50);
  lcdNumberFrameNumber->setFont(xFont("Arial"));
  // The counter starts with room for one digit.
  lcdNumberFrameNumber->setDigitCount(1);
  lcdNumberFrameNumber->setSegmentStyle(QLCDNumber::Filled);
  pushButtonNextFrame = frameButton("pushButtonNextFrame", QRect(250, 10, 101, 50));

  // The group, parented to the window, makes the two order buttons exclusive only of each other.
  // The three view buttons stay outside it and exclude one another as auto-exclusive siblings in
  // the same group box.
  buttonGroupOrder = xNamed(new QButtonGroup(window), "buttonGroupOrder");
  radioButtonDisplayOrder = xNamed(new QRadioButton(groupBox), "radioButtonDisplayOrder");
  radioButtonDisplayOrder->setGeometry(QRect(30, 80, 111, 16));
  buttonGroupOrder->addButton(radioButtonDisplayOrder);
  radioButtonDecodingOrder = xNamed(new QRadioButton(groupBox), "radioButtonDecodingOrder");
  radioButtonDecodingOrder->setGeometry(QRect(210, 80, 121, 16));
  buttonGroupOrder->addButton(radioButtonDecodingOrder);

  auto viewButton = [this](const char* name, const QRect& geometry) {
    QRadioButton* button = xNamed(new QRadioButton(groupBox), name);
    button->setGeometry(geometry);
    button->setMinimumHeight(20);
    button->setFont(xFont("Arial"));
    return button;
  };
  radioButtonPrediction   = viewButton("radioButtonPrediction", QRect(27, 110, 141, 41));
  radioButtonTransform    = viewButton("radioButtonTransform", QRect(130, 110, 161, 41));
  radioButtonInloopFilter = viewButton("radioButtonInloopFilter", QRect(240, 110, 111, 41));

  // The contents go into the dock only after they are filled, then the dock joins the left area.
  dockWidgetControlPanel->setWidget(dockWidgetContents);
  window->addDockWidget(Qt::LeftDockWidgetArea, dockWidgetControlPanel);
}

void Ui_Orvoanalyzer::xSetupSelectionInfo(QMainWindow* window)
{
  dockWidgetSelectionInfo =
    xDock(window, "dockWidgetSelectionInfo", "dockWidgetContents_2", dockWidgetContents_2);
  // Form minimum 145 x 139, which the small set lowers to 145 x 80; the maximum is effectively
  // unbounded.
  dockWidgetSelectionInfo->setMinimumSize(QSize(145, 139));
  dockWidgetSelectionInfo->setMaximumSize(QSize(UNBOUNDED, UNBOUNDED));
  dockWidgetSelectionInfo->setFont(xFont("Arial"));
  dockWidgetSelectionInfo->setFeatures(ALL_FEATURES);
  dockWidgetSelectionInfo->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

  gridLayout_4             = xTopLayout<QGridLayout>(dockWidgetContents_2, "gridLayout_4");
  selectionInfoTableWidget = xNamed(new TableWidget(dockWidgetContents_2), "selectionInfoTableWidget");
  // The selection table gets 9-point, non-bold Arial both as its widget font and through a style
  // sheet.
  QFont font = xFont("Arial", 9);
  font.setBold(false);
  font.setWeight(QFont::Normal);
  selectionInfoTableWidget->setFont(font);
  selectionInfoTableWidget->setStyleSheet("font: 9pt \"Arial\";");
  selectionInfoTableWidget->setGridStyle(Qt::SolidLine);
  gridLayout_4->addWidget(selectionInfoTableWidget, 0, 0);

  dockWidgetSelectionInfo->setWidget(dockWidgetContents_2);
  window->addDockWidget(Qt::LeftDockWidgetArea, dockWidgetSelectionInfo);
}

void Ui_Orvoanalyzer::xSetupSyntaxInfo(QMainWindow* window)
{
  dockWidgetSyntaxInfo = xDock(window, "dockWidgetSyntaxInfo", "dockWidgetContents_5", dockWidgetContents_5);
  dockWidgetSyntaxInfo->setMinimumSize(QSize(230, 177));
  // The syntax dock may grow to 600 wide and, like the control panel, offers no close feature.
  dockWidgetSyntaxInfo->setMaximumSize(QSize(600, UNBOUNDED));
  dockWidgetSyntaxInfo->setFont(xFont("Arial"));
  dockWidgetSyntaxInfo->setLayoutDirection(Qt::LeftToRight);
  dockWidgetSyntaxInfo->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  dockWidgetSyntaxInfo->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

  gridLayout_2 = xTopLayout<QGridLayout>(dockWidgetContents_5, "gridLayout_2");
  tabWidget    = xNamed(new QTabWidget(dockWidgetContents_5), "tabWidget");
  // The tabs are added in the order SPS, PPS, APS, Slice, which fixes their indices 0 to 3
  // whatever the page names are.
  SPStableWidget   = xSyntaxTable(tabWidget, tab_3, verticalLayout_8, "tab_3", "verticalLayout_8", "SPStableWidget");
  PPStableWidget   = xSyntaxTable(tabWidget, tab_4, verticalLayout_9, "tab_4", "verticalLayout_9", "PPStableWidget");
  APStableWidget   = xSyntaxTable(tabWidget, tab_6, verticalLayout_4, "tab_6", "verticalLayout_4", "APStableWidget");
  SLICEtableWidget = xSyntaxTable(tabWidget, tab_5, verticalLayout_10, "tab_5", "verticalLayout_10",
                                  "SLICEtableWidget");
  gridLayout_2->addWidget(tabWidget, 0, 0);

  dockWidgetSyntaxInfo->setWidget(dockWidgetContents_5);
  window->addDockWidget(Qt::LeftDockWidgetArea, dockWidgetSyntaxInfo);
}

void Ui_Orvoanalyzer::xSetupStatsGraph(QMainWindow* window)
{
  dockWidgetStats = xDock(window, "dockWidgetStats", "dockWidgetStatsContents", dockWidgetStatsContents);
  dockWidgetStats->setSizePolicy(xExpanding());
  dockWidgetStats->setMinimumSize(QSize(326, 291));
  // The graph dock may grow without bound in width but never above 450 in height.
  dockWidgetStats->setMaximumSize(QSize(UNBOUNDED, 450));
  dockWidgetStats->setFloating(false);
  dockWidgetStats->setFeatures(ALL_FEATURES);
  dockWidgetStats->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::TopDockWidgetArea);
  dockWidgetStatsContents->setSizePolicy(xExpanding());

  // verticalLayout_2 sits inside verticalLayout_3 and holds the combo row above the graph. Stretch
  // 1 makes the two combo boxes share the row's spare width equally, while the check box keeps its
  // own width.
  verticalLayout_3   = xTopLayout<QVBoxLayout>(dockWidgetStatsContents, "verticalLayout_3");
  verticalLayout_2   = xNestedLayout<QVBoxLayout>("verticalLayout_2");
  horizontalLayout_3 = xNestedLayout<QHBoxLayout>("horizontalLayout_3");
  graphTypeComboBox  = xNamed(new QComboBox(dockWidgetStatsContents), "graphTypeComboBox");
  graphTypeComboBox->setFocusPolicy(Qt::NoFocus);
  horizontalLayout_3->addWidget(graphTypeComboBox, 1);
  graphModeComboBox = xNamed(new QComboBox(dockWidgetStatsContents), "graphModeComboBox");
  graphModeComboBox->setFocusPolicy(Qt::NoFocus);
  horizontalLayout_3->addWidget(graphModeComboBox, 1);
  graphPercentCheckBox = xNamed(new QCheckBox(dockWidgetStatsContents), "graphPercentCheckBox");
  horizontalLayout_3->addWidget(graphPercentCheckBox);
  verticalLayout_2->addLayout(horizontalLayout_3);

  dockStatsPaintWidget = xNamed(new DockStatsPaintWidget(dockWidgetStatsContents), "dockStatsPaintWidget");
  dockStatsPaintWidget->setSizePolicy(xExpanding());
  // The graph's form minimum is 300 x 200, which the small set lowers to 200 x 70. Stretch 1 gives
  // it the spare height below the combo row.
  dockStatsPaintWidget->setMinimumSize(QSize(300, 200));
  verticalLayout_2->addWidget(dockStatsPaintWidget, 1);
  verticalLayout_3->addLayout(verticalLayout_2);

  dockWidgetStats->setWidget(dockWidgetStatsContents);
  window->addDockWidget(Qt::RightDockWidgetArea, dockWidgetStats);
}

void Ui_Orvoanalyzer::xSetupStatsTable(QMainWindow* window)
{
  dockWidgetTable = xDock(window, "dockWidgetTable", "dockWidgetContents_4", dockWidgetContents_4);
  dockWidgetTable->setMinimumSize(QSize(316, 438));
  dockWidgetTable->setFeatures(ALL_FEATURES);
  dockWidgetTable->setAllowedAreas(Qt::AllDockWidgetAreas);
  dockWidgetContents_4->setSizePolicy(xExpanding());

  horizontalLayout_5 = xTopLayout<QHBoxLayout>(dockWidgetContents_4, "horizontalLayout_5");
  verticalLayout     = xNestedLayout<QVBoxLayout>("verticalLayout");
  verticalLayout->setSizeConstraint(QLayout::SetMinimumSize);

  horizontalLayout = xNestedLayout<QHBoxLayout>("horizontalLayout");
  // Spacing 2 packs the saturation row tighter than the 6 used by the other layouts.
  horizontalLayout->setSpacing(2);
  horizontalLayout->setContentsMargins(0, -1, -1, -1);
  label = xNamed(new QLabel(dockWidgetContents_4), "label");
  horizontalLayout->addWidget(label);
  saturationSlider = xNamed(new QSlider(dockWidgetContents_4), "saturationSlider");
  saturationSlider->setOrientation(Qt::Horizontal);
  // The saturation slider runs from 0 to 255 and starts at 128.
  saturationSlider->setRange(0, 255);
  saturationSlider->setValue(128);
  horizontalLayout->addWidget(saturationSlider);
  statsTypeComboBox = xNamed(new QComboBox(dockWidgetContents_4), "statsTypeComboBox");
  statsTypeComboBox->setMaximumHeight(30);
  statsTypeComboBox->setFont(xFont(QString(), 8));
  statsTypeComboBox->setFocusPolicy(Qt::NoFocus);
  horizontalLayout->addWidget(statsTypeComboBox);
  statsModeComboBox = xNamed(new QComboBox(dockWidgetContents_4), "statsModeComboBox");
  statsModeComboBox->setMaximumHeight(40);
  statsModeComboBox->setFont(xFont(QString(), 8));
  statsModeComboBox->setFocusPolicy(Qt::NoFocus);
  horizontalLayout->addWidget(statsModeComboBox);
  verticalLayout->addLayout(horizontalLayout);

  horizontalLayout_2 = xNestedLayout<QHBoxLayout>("horizontalLayout_2");
  horizontalLayout_2->setContentsMargins(0, -1, -1, -1);
  statsSortComboBox = xNamed(new QComboBox(dockWidgetContents_4), "statsSortComboBox");
  statsSortComboBox->setMaximumHeight(40);
  statsSortComboBox->setFocusPolicy(Qt::NoFocus);
  statsSortComboBox->setAccessibleName("Sort");
  horizontalLayout_2->addWidget(statsSortComboBox);
  statsAllButton = xNamed(new QPushButton(dockWidgetContents_4), "statsAllButton");
  statsAllButton->setMaximumHeight(40);
  horizontalLayout_2->addWidget(statsAllButton);
  statsResetButton = xNamed(new QPushButton(dockWidgetContents_4), "statsResetButton");
  statsResetButton->setMaximumHeight(40);
  horizontalLayout_2->addWidget(statsResetButton);
  verticalLayout->addLayout(horizontalLayout_2);

  // A plain QTableWidget, not a TableWidget. Its five header items are created empty here and get
  // their texts in retranslateUi, which dereferences them.
  DockStatsTableWidget = xNamed(new QTableWidget(dockWidgetContents_4), "DockStatsTableWidget");
  DockStatsTableWidget->setColumnCount(5);
  for (int col = 0; col < 5; col++)
  {
    DockStatsTableWidget->setHorizontalHeaderItem(col, new QTableWidgetItem());
  }
  DockStatsTableWidget->setMinimumSize(QSize(290, 300));
  // Each of the five columns starts 67 pixels wide.
  DockStatsTableWidget->horizontalHeader()->setDefaultSectionSize(67);
  // Stretch 5 gives the table most of the spare height under the two control rows.
  verticalLayout->addWidget(DockStatsTableWidget, 5);
  horizontalLayout_5->addLayout(verticalLayout);

  dockWidgetTable->setWidget(dockWidgetContents_4);
  window->addDockWidget(Qt::RightDockWidgetArea, dockWidgetTable);
}

void Ui_Orvoanalyzer::xSetupPictureList(QMainWindow* window)
{
  listDockWidget = xDock(window, "listDockWidget", "listDockWidgetContents", listDockWidgetContents);
  listDockWidget->setSizePolicy(xExpanding());
  // The picture-list dock has a form minimum of 450 x 211 and is not in the shrinkable list.
  listDockWidget->setMinimumSize(QSize(450, 211));
  listDockWidget->setFeatures(ALL_FEATURES);
  listDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
  listDockWidgetContents->setSizePolicy(xExpanding());
  listDockWidgetContents->setMinimumHeight(189);

  gridLayout_3 = xTopLayout<QGridLayout>(listDockWidgetContents, "gridLayout_3");
  scrollArea   = xNamed(new QScrollArea(listDockWidgetContents), "scrollArea");
  scrollArea->setSizePolicy(xExpanding());
  scrollArea->setMinimumHeight(176);
  // Mouse tracking on the area and the list delivers move events without a pressed button.
  scrollArea->setMouseTracking(true);
  // The horizontal scroll bar is always shown. widgetResizable lets the area size the list widget,
  // which keeps at least 157 pixels of height.
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scrollArea->setWidgetResizable(true);
  dockListPaintWidget = xNamed(new DockListPaintWidget(), "dockListPaintWidget");
  dockListPaintWidget->setGeometry(QRect(0, 0, 1663, 158));
  dockListPaintWidget->setSizePolicy(xExpanding());
  dockListPaintWidget->setMinimumHeight(157);
  dockListPaintWidget->setMouseTracking(true);
  scrollArea->setWidget(dockListPaintWidget);
  gridLayout_3->addWidget(scrollArea, 0, 0);

  listDockWidget->setWidget(listDockWidgetContents);
  // The picture list alone takes the top dock area.
  window->addDockWidget(Qt::TopDockWidgetArea, listDockWidget);
}

void Ui_Orvoanalyzer::retranslateUi(QMainWindow* Orvoanalyzer)
{
  Orvoanalyzer->setWindowTitle(tr("Melvanalyzer"));
  boundpushButton->setText(tr("Bound Off"));
  setColorButton->setText(tr("Set Color"));
  plusButton->setText(tr("+"));
  minusButton->setText(tr("-"));
  nextButton->setText(tr("N"));
  picButton->setText(tr("Info"));
  graphDockButton->setText(tr("StatGraph"));
  tableDockButton->setText(tr("StatTable"));
  // The path label starts empty.
  labelFilePath->setText(QString());
  dockWidgetControlPanel->setWindowTitle(tr("Control Panel"));
  // The control panel's group box has no title.
  groupBox->setTitle(QString());
  pushButtonPrevFrame->setText(tr("<"));
  pushButtonNextFrame->setText(tr(">"));
  radioButtonDisplayOrder->setText(tr("Display Order"));
  radioButtonDecodingOrder->setText(tr("Decoding Order"));
  radioButtonPrediction->setText(tr("Prediction"));
  radioButtonTransform->setText(tr("Transform"));
  radioButtonInloopFilter->setText(tr("Inloop filter"));
  dockWidgetSelectionInfo->setWindowTitle(tr("Selection Infomation"));
  dockWidgetSyntaxInfo->setWindowTitle(tr("Syntax Information"));
  // Tabs are found by their pages, so each text lands on the right tab whatever order they were
  // added in.
  tabWidget->setTabText(tabWidget->indexOf(tab_3), tr("SPS"));
  tabWidget->setTabText(tabWidget->indexOf(tab_4), tr("PPS"));
  tabWidget->setTabText(tabWidget->indexOf(tab_6), tr("APS"));
  tabWidget->setTabText(tabWidget->indexOf(tab_5), tr("Slice"));
  dockWidgetStats->setWindowTitle(tr("StatGraph"));
  graphPercentCheckBox->setText(tr("%"));
  dockWidgetTable->setWindowTitle(tr("StatTable"));
  label->setText(tr("Saturation"));
  statsAllButton->setText(tr("All"));
  statsResetButton->setText(tr("Reset"));
  // One header text for each of the five columns. This relies on the header items created in
  // xSetupStatsTable.
  const char* headers[] = { "Mode", "Count", "%", "Select", "no" };
  for (int col = 0; col < 5; col++)
  {
    DockStatsTableWidget->horizontalHeaderItem(col)->setText(tr(headers[col]));
  }
  listDockWidget->setWindowTitle(tr("Picture List Panel"));
}
