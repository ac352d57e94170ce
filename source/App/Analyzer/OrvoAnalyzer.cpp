/*
 * Implements the analyzer's main window, which opens a bitstream file, shows its pictures and lets
 * the user step through them. The constructor finds the form's widgets by object name, publishes
 * them through global pointers that the other views share, and connects every control; the
 * destructor clears those pointers again. Opening, from the dialog or a drop, goes through
 * AnalyzeBitstream: Init clears the views and opens the file, MakeRAPointList pre-scans it, and
 * the first picture is fetched. Every fetch passes through xFetch, which reports failures in a
 * message box and sets m_fetchFailed; xStep picks the next index from m_curDecIdx, m_curPOC and
 * m_stepPast, and xShowFetched updates that position and the views under xGuarded. The window also
 * refits itself whenever its screen, the screen's available area or its own frame changes.
 */
#include "OrvoAnalyzer.h"

#include "ColorSetDialog.h"
#include "DockStatsPaintWidget.h"
#include "HashStatus.h"
#include "MainPaintWidget.h"
#include "PopUpDialog.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

#include "CommonLib/Picture.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <cstdlib>

namespace
{
const char* const WINDOW_TITLE = "Orvo Analyzer VVC Edition";

// StatsSortComboBoxActivated matches the combo's current text against its own table, so these
// strings must stay equal to the texts in SORTS.
const char* const SORT_ITEMS[]  = { "Sort by", "Ascending", "Descending", "Mode" };
// The index of each text is the statistics type that xSetStatsType stores: 0 for the first text, 1
// for the second.
const char* const TYPE_ITEMS[]  = { "Raw Value", "Area Normalized" };
// Both kind combos are filled from this list. xSetStatsMode maps a chosen text to its kind through
// KIND_TEXTS, so each entry here needs an exactly equal text there, or choosing it leaves the kind
// unchanged.
const char* const KIND_ITEMS[]  = { "Prediction Mode", "Intra Luma", "Intra MIP",    "Intra MRLP", "Intra PDPC",
                                    "Intra ISP",       "Intra Chroma", "Inter",      "IBC",        "TU Type Y",
                                    "TU Type Cb",      "TU Type Cr",   "Lfnst Luma", "Lfnst Chroma", "SAO(Y)",
                                    "SAO(Cb)",         "SAO(Cr)",      "ALF(Y)",     "ALF(Cb)",    "ALF(Cr)" };

struct KindText
{
  const char* text;
  StatsMode   kind;
};
// Every text that names a kind; the combo boxes offer only some of them.
const KindText KIND_TEXTS[] = {
  { "Prediction Mode", STATS_PRED_MODE },     { "Luma Block Size ", STATS_LUMA_SIZE },
  { "Chroma Block Size", STATS_CHROMA_SIZE }, { "Intra Luma", STATS_INTRA_LUMA },
  { "Intra Chroma", STATS_INTRA_CHROMA },     { "Intra MIP", STATS_INTRA_MIP },
  { "Intra MRLP", STATS_INTRA_MRL },          { "Intra PDPC", STATS_INTRA_PDPC },
  { "Intra ISP", STATS_INTRA_ISP },           { "Inter", STATS_INTER },
  { "IBC", STATS_IBC },                       { "Partition Type", STATS_PART_TYPE },
  { "TU Type Y", STATS_TR_TYPE_Y },           { "TU Type Cb", STATS_TR_TYPE_CB },
  { "TU Type Cr", STATS_TR_TYPE_CR },         { "Lfnst Luma", STATS_LFNST_LUMA },
  { "Lfnst Chroma", STATS_LFNST_CHROMA },     { "SAO(Y)", STATS_SAO_Y },
  { "SAO(Cb)", STATS_SAO_CB },                { "SAO(Cr)", STATS_SAO_CR },
  { "ALF(Y)", STATS_ALF_Y },                  { "ALF(Cb)", STATS_ALF_CB },
  { "ALF(Cr)", STATS_ALF_CR },
};

// Appends the texts in array order, so a combo index equals the array index; N is taken from the
// array itself.
template<size_t N> void fillCombo(QComboBox* box, const char* const (&items)[N])
{
  for (const char* item: items)
  {
    box->addItem(QIcon(), item);
  }
}

// The decoded pictures' memory budget: ORVO_PICTURE_BUDGET_MB, else the default.
uint64_t pictureBudget()
{
  // An unset variable, or text that atoll reads as zero or a negative number (non-numeric text
  // included), falls back to the default. For example, "512" gives 512 << 20 = 536870912 bytes.
  const char* env = std::getenv("ORVO_PICTURE_BUDGET_MB");
  const long long mb = env != nullptr ? std::atoll(env) : 0;
  return mb > 0 ? uint64_t(mb) << 20 : DEFAULT_PICTURE_BUDGET;
}

QString exceptionText(const std::exception& e)
{
  // The exception's text, read in the local 8-bit encoding and trimmed, becomes the message box's
  // detail.
  return QString::fromLocal8Bit(e.what()).trimmed();
}
}   // namespace

// The fetch callbacks are installed last. They hand back to this window the request to release its
// views and each finished picture, whose strip entry gets filled.
OrvoAnalyzer::OrvoAnalyzer(QWidget* parent) : QMainWindow(parent)
{
  ui.setupUi(this);
  setAcceptDrops(true);
  setWindowTitle(WINDOW_TITLE);
  g_pMainPaintWidget      = findChild<MainPaintWidget*>("mainPaintWidget");
  g_pDockStatsPaintWidget = findChild<DockStatsPaintWidget*>("dockStatsPaintWidget");
  g_pDockListPaintWidget  = findChild<DockListPaintWidget*>("dockListPaintWidget");
  // The strip's click signal carries a box number, which dockListPictureClicked turns into a
  // picture.
  connect(g_pDockListPaintWidget, SIGNAL(clikedPic(Int)), this, SLOT(dockListPictureClicked(Int)));

  TableWidget** syntaxTables[] = { &g_pSPStableWidget, &g_pPPStableWidget, &g_pAPStableWidget,
                                   &g_pSLICEtableWidget };
  const char*   syntaxNames[]  = { "SPStableWidget", "PPStableWidget", "APStableWidget", "SLICEtableWidget" };
  // The two arrays are walked in step. A table the form lacks stays null, and the uses in this
  // file check for that.
  for (int i = 0; i < 4; i++)
  {
    *syntaxTables[i] = findChild<TableWidget*>(syntaxNames[i]);
    if (*syntaxTables[i] != nullptr)
    {
      (*syntaxTables[i])->setInitRowSize(30);
    }
  }
  g_pSelectionInfoTableWidget = findChild<TableWidget*>("selectionInfoTableWidget");
  if (g_pSelectionInfoTableWidget != nullptr)
  {
    g_pSelectionInfoTableWidget->setInitRowSize(10);
  }
  // This table is used below without a null check, so the form must provide it.
  g_pDockStatsTableWidget = findChild<QTableWidget*>("DockStatsTableWidget");
  g_pDockStatsTableWidget->setColumnHidden(4, true);
  g_pDockStatsTableWidget->setFocusPolicy(Qt::NoFocus);

  AddMenuBar();
  connect(ui.dockWidgetStats, SIGNAL(topLevelChanged(bool)), this, SLOT(sizeFixDock(bool)));
  connect(ui.pushButtonPrevFrame, SIGNAL(clicked()), this, SLOT(PrevBtnClicked()));
  connect(ui.pushButtonNextFrame, SIGNAL(clicked()), this, SLOT(NextBtnClicked()));
  connect(ui.setColorButton, SIGNAL(clicked()), this, SLOT(SetColor()));
  connect(ui.plusButton, SIGNAL(clicked()), this, SLOT(PlusBtnClicked()));
  connect(ui.minusButton, SIGNAL(clicked()), this, SLOT(MinusBtnClicked()));
  connect(ui.nextButton, SIGNAL(clicked()), this, SLOT(NextChannelBtnClicked()));
  connect(ui.radioButtonPrediction, SIGNAL(clicked()), this, SLOT(PredictionRadioBtnClicked()));
  // Clicking, rather than only setting the button checked, runs the slot connected just before, so
  // the picture widget starts in view mode 0.
  ui.radioButtonPrediction->click();
  connect(ui.radioButtonTransform, SIGNAL(clicked()), this, SLOT(TransformRadioBtnClicked()));
  connect(ui.radioButtonInloopFilter, SIGNAL(clicked()), this, SLOT(InLoopFilterRadioBtnClicked()));
  connect(ui.boundpushButton, SIGNAL(clicked()), this, SLOT(boundPushButtonBtnClicked()));
  connect(ui.graphDockButton, SIGNAL(clicked()), this, SLOT(graphDockButtonBtnClicked()));
  connect(ui.tableDockButton, SIGNAL(clicked()), this, SLOT(tableDockButtonBtnClicked()));
  connect(ui.radioButtonDisplayOrder, SIGNAL(clicked()), this, SLOT(DisplayOrderRadioBtnClicked()));
  // Clicked after its connect for the same reason, so order mode 0 reaches both the picture widget
  // and the strip.
  ui.radioButtonDisplayOrder->click();
  connect(ui.radioButtonDecodingOrder, SIGNAL(clicked()), this, SLOT(DecodingOrderRadioBtnClicked()));
  connect(ui.saturationSlider, SIGNAL(valueChanged(int)), this, SLOT(changeStatSlider()));
  ui.dockWidgetControlPanel->resize(20, 20);

  g_pDockStatsTableWidget->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  g_pDockStatsTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);

  fillCombo(ui.statsSortComboBox, SORT_ITEMS);
  connect(ui.statsSortComboBox, SIGNAL(activated(int)), this, SLOT(StatsSortComboBoxActivated()));
  fillCombo(ui.statsTypeComboBox, TYPE_ITEMS);
  connect(ui.statsTypeComboBox, SIGNAL(activated(int)), this, SLOT(StatsTypeComboBoxActivated()));
  fillCombo(ui.statsModeComboBox, KIND_ITEMS);
  connect(ui.statsModeComboBox, SIGNAL(activated(int)), this, SLOT(StatsModeComboBoxActivated()));
  fillCombo(ui.graphTypeComboBox, TYPE_ITEMS);
  connect(ui.graphTypeComboBox, SIGNAL(activated(int)), this, SLOT(GraphTypeComboBoxActivated()));
  fillCombo(ui.graphModeComboBox, KIND_ITEMS);
  connect(ui.graphModeComboBox, SIGNAL(activated(int)), this, SLOT(GraphModeComboBoxActivated()));

  connect(ui.graphPercentCheckBox, SIGNAL(clicked(bool)), this, SLOT(StatsPercentCheckClicked()));
  connect(ui.statsAllButton, SIGNAL(clicked(bool)), this, SLOT(StatsAllCheckClicked()));
  connect(ui.statsResetButton, SIGNAL(clicked(bool)), this, SLOT(StatsResetCheckClicked()));
  connect(ui.picButton, SIGNAL(clicked(bool)), this, SLOT(picBtnClicked()));

  setWindowIcon(QIcon(analyzerIconPath()));
  // Fits to the screen the window is expected on; showEvent refits once the native window knows
  // the screen it really opened on.
  windowScreenChanged(screen());

  // The environment can override the memory budget for decoded pictures.
  m_fetch.budget           = pictureBudget();
  m_fetch.releaseViews     = [this] { xReleaseViews(); };
  m_fetch.fillPictureEntry = [this](Picture& picture) { pushOnePixmap(&picture); };
}

OrvoAnalyzer::~OrvoAnalyzer()
{
  // The bitstream is closed while the callbacks are still set. They are emptied afterwards because
  // they capture this.
  closeBitstream(m_fetch);
  m_fetch.releaseViews     = nullptr;
  m_fetch.fillPictureEntry = nullptr;
  delete m_pOpenAction;
  delete m_pColorSetDialog;
  // Nulling the globals makes the checks in xReleaseViews and xPictureShown see no window.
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

void OrvoAnalyzer::AddMenuBar()
{
  // m_pMenu is reused: after this method it points at the View menu.
  m_pMenu       = menuBar()->addMenu(tr("File"));
  m_pOpenAction = new QAction(tr("Open Bitstream"), this);
  connect(m_pOpenAction, SIGNAL(triggered()), this, SLOT(OpenBitstreamSlot()));
  m_pMenu->addAction(m_pOpenAction);
  m_pMenu                = menuBar()->addMenu(tr("View"));
  m_pPrevComponentAction = new QAction(tr("Prev Component(B)"), this);
  connect(m_pPrevComponentAction, SIGNAL(triggered()), this, SLOT(PrevCompoentClicked()));
  m_pMenu->addAction(m_pPrevComponentAction);
  m_pNextComponentAction = new QAction(tr("Next Component(N)"), this);
  connect(m_pNextComponentAction, SIGNAL(triggered()), this, SLOT(NextCompoentClicked()));
  m_pMenu->addAction(m_pNextComponentAction);
  // Called only to create the status bar.
  statusBar();
}

// The dialogs are windows of their own: left open, they would keep the
// program running (with every decoded picture) after the window is gone.
void OrvoAnalyzer::closeEvent(QCloseEvent* event)
{
  if (ui.mainPaintWidget->m_pPopUpDialog != nullptr)
  {
    ui.mainPaintWidget->m_pPopUpDialog->close();
  }
  if (m_pColorSetDialog != nullptr)
  {
    m_pColorSetDialog->close();
  }
  event->accept();
}

// Bounds each dimension separately. A preferred 1920x1200 on an available 1600x900 gives 1600x900;
// 800x1200 gives 800x900.
QSize fittedWindowSize(const QSize& preferred, const QSize& available)
{
  return preferred.boundedTo(available);
}

void OrvoAnalyzer::windowScreenChanged(QScreen* screen)
{
  // The old screen's area connection is dropped first, so only one screen drives fitting; a null
  // screen leaves none connected.
  disconnect(m_fitScreenArea);
  m_fitScreen = screen;
  if (screen == nullptr)
  {
    return;
  }
  m_fitScreenArea = connect(screen, &QScreen::availableGeometryChanged, this, &OrvoAnalyzer::screenAreaChanged);
  // Fits at once to the new screen's current area instead of waiting for its next change.
  screenAreaChanged(screen->availableGeometry());
}

void OrvoAnalyzer::screenAreaChanged(const QRect& available)
{
  m_fitArea = available.size();
  xFitToScreen(m_fitArea);
}

// The native window, and with it the screen the window really opens on, exists
// only from the first show; the constructor could fit only to the screen the
// window was expected on.
void OrvoAnalyzer::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  if (windowHandle() == nullptr)   // shown inside another window
  {
    return;
  }
  // UniqueConnection keeps repeated shows from connecting the same slot again.
  connect(windowHandle(), &QWindow::screenChanged, this, &OrvoAnalyzer::windowScreenChanged, Qt::UniqueConnection);
  // A different screen refits through windowScreenChanged, which also reconnects the area signal.
  // On the same screen, only a changed frame calls for a refit.
  if (windowHandle()->screen() != m_fitScreen)
  {
    windowScreenChanged(windowHandle()->screen());
  }
  else
  {
    xFitToKnownFrame();
  }
}

// A window manager adds its frame after the window is shown and moves the
// window into it: only then is the frame known.
void OrvoAnalyzer::moveEvent(QMoveEvent* event)
{
  QMainWindow::moveEvent(event);
  xFitToKnownFrame();
}

void OrvoAnalyzer::xFitToKnownFrame()
{
  // Refits only when an area is known and the frame differs from the one counted at the last fit,
  // so moves that keep the frame do nothing.
  if (m_fitArea.isValid() && xFrameSize() != m_fitFrame)
  {
    xFitToScreen(m_fitArea);
  }
}

// Title bar and borders as far as the window system knows them: none before
// a window manager framed the window.
QSize OrvoAnalyzer::xFrameSize() const
{
  // For example, a frame of 1280x750 around a client of 1270x720 gives 10x30; before framing both
  // sizes are equal and the result is 0x0.
  return frameGeometry().size() - geometry().size();
}

// On an area smaller than the form the window is maximised at it, so that the
// window manager keeps its frame, the button row and the path label on the
// screen. A shown window takes the new minimums at once: it could not shrink
// below the ones its layout gave it before; a hidden one takes them when
// first laid out.
void OrvoAnalyzer::xFitToScreen(const QSize& available)
{
  // The frame is recorded so xFitToKnownFrame can tell when it changes.
  m_fitFrame       = xFrameSize();
  // The client area left after the frame, clamped at zero: 1600x900 less a 10x30 frame gives
  // 1590x870.
  const QSize area = (available - m_fitFrame).expandedTo(QSize(0, 0));
  ui.fitMinimumSizes(this, area);
  if (isVisible())
  {
    layout()->activate();
  }
  // Only a window larger than the area is shrunk and maximised; a window that fits keeps its size
  // and state.
  const QSize fitted = fittedWindowSize(size(), area);
  if (fitted != size())
  {
    resize(fitted);
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

// ---- Opening ----------------------------------------------------------------

void OrvoAnalyzer::OpenBitstreamSlot()
{
  const QString path =
    QFileDialog::getOpenFileName(this, tr("Open Bitstream"), QString(), tr("Bitstream (*.bin);;All (*.*)"));
  // An empty path means the dialog was cancelled, and nothing changes.
  if (path.isEmpty())
  {
    return;
  }
  // The label is looked up by name in the top-level window and may be missing.
  if (QLabel* label = window()->findChild<QLabel*>("labelFilePath"))
  {
    label->setText(path);
  }
  AnalyzeBitstream(path);
}

void OrvoAnalyzer::dragEnterEvent(QDragEnterEvent* event)
{
  // Every drag is accepted here; the drop alone decides whether a file is opened.
  event->acceptProposedAction();
}

void OrvoAnalyzer::dragMoveEvent(QDragMoveEvent* event)
{
  event->acceptProposedAction();
}

void OrvoAnalyzer::dragLeaveEvent(QDragLeaveEvent* event)
{
  event->accept();
}

void OrvoAnalyzer::dropEvent(QDropEvent* event)
{
  const QMimeData* data = event->mimeData();
  if (data == nullptr || !data->hasUrls())
  {
    return;
  }
  QString path;
  // With several URLs the last one decides. A non-local URL gives an empty path, which fails the
  // name test below.
  for (const QUrl& url: data->urls())
  {
    path = url.toLocalFile();
  }
  // Only the file name tells a bitstream: folders on the path may hold dots
  // of their own. A folder is never opened.
  const QFileInfo file(path);
  // For example, /data/a.b/clip.BIN passes, while a folder named x.bin does not.
  if (!file.fileName().endsWith(".bin", Qt::CaseInsensitive) || file.isDir())
  {
    return;
  }
  if (QLabel* label = window()->findChild<QLabel*>("labelFilePath"))
  {
    label->setText(path);
  }
  AnalyzeBitstream(path);
}

bool OrvoAnalyzer::canInsertFromMimeData(const QMimeData* source)
{
  // Checks only that URLs are present; the file type is tested in dropEvent.
  return source != nullptr && source->hasUrls();
}

void OrvoAnalyzer::AnalyzeBitstream(QString path)
{
  // Kept for the detail text of xReportNoPicture.
  m_path = path;
  try
  {
    // A failure while opening or pre-scanning closes the file again and is reported, and nothing
    // is shown.
    Init(path);
    MakeRAPointList();
  }
  catch (const std::exception& e)
  {
    closeBitstream(m_fetch);
    xReportFailure(e);
    return;
  }
  // Order mode 1 starts at decoding index 0. Otherwise m_curPOC is -1 after Init, so the request
  // is POC 0 after the current place.
  Picture* picture = ui.mainPaintWidget->m_orderMode == 1 ? GetOnePictureDec(0)
                                                          : GetOnePicture(m_curPOC + 1, DisplayPlace::AFTER_CURRENT);
  if (picture != nullptr)
  {
    // Showing can throw as well; xGuarded reports that inside this method.
    xGuarded([this, picture] {
      xSetCurrent(picture);
      DisplayOnePicture(picture);
    });
  }
  else if (!m_fetchFailed)
  {
    xReportNoPicture();
  }
}

void OrvoAnalyzer::Init(const QString& path)
{
  // The views let go of the old pictures before the new file is opened.
  clearBitStreamInfo();
  ui.mainPaintWidget->resetView();
  // No picture is current, and no step is pending past one.
  m_curPOC    = -1;
  m_curDecIdx = -1;
  m_stepPast  = 0;
  // Encoded once, in the file system's own encoding, for the file stream.
  openBitstream(m_fetch, QFile::encodeName(path).toStdString());
}

void OrvoAnalyzer::MakeRAPointList()
{
  // The strip's pointers are dropped while preScan rebuilds the entries and the display order,
  // then pointed at the rebuilt lists.
  g_pDockListPaintWidget->m_pPicList      = nullptr;
  g_pDockListPaintWidget->m_pDisplayOrder = nullptr;
  preScan(m_fetch);
  g_pDockListPaintWidget->m_pPicList      = &m_fetch.entries;
  g_pDockListPaintWidget->m_pDisplayOrder = &m_fetch.displayOrder;
  g_pDockListPaintWidget->update();
}

void OrvoAnalyzer::clearBitStreamInfo()
{
  xReleaseViews();
  // The stats dock loses its statistics and its checked items before repainting, so it draws
  // empty.
  g_pDockStatsPaintWidget->m_pStats = nullptr;
  g_pDockStatsPaintWidget->m_pCheckedItems->clear();
  g_pDockStatsPaintWidget->repaint();
  g_pDockStatsPaintWidget->tableUpdate();
  // The four syntax tables and the selection table; any the form lacks is skipped.
  for (TableWidget* table: { g_pSPStableWidget, g_pPPStableWidget, g_pAPStableWidget, g_pSLICEtableWidget,
                             g_pSelectionInfoTableWidget })
  {
    if (table != nullptr)
    {
      table->clearData();
    }
  }
}

// Before pictures go, no view may keep one: the picture widget forgets its
// picture and the block inspection its coding unit; nor may the frame
// number, the hash status or the picture list's frame describe it.
void OrvoAnalyzer::xReleaseViews()
{
  MainPaintWidget* widget = g_pMainPaintWidget;
  if (widget == nullptr)
  {
    // Does nothing once the picture widget pointer is null.
    return;
  }
  widget->clearInfo();
  widget->m_picture = nullptr;
  if (widget->m_pPopUpDialog != nullptr)
  {
    widget->m_pPopUpDialog->clearViews();
  }
  // The fetch state no longer marks any picture as shown.
  markShown(m_fetch, nullptr);
  ui.labelHashStatus->clear();
  // The frame counter goes blank, one place wide.
  ui.lcdNumberFrameNumber->setDigitCount(1);
  ui.lcdNumberFrameNumber->display(QString());
  // The strip forgets the current decoding index.
  ui.dockListPaintWidget->m_curDecIdx = -1;
  ui.dockListPaintWidget->update();
  widget->update();
}

// ---- Fetching -----------------------------------------------------------------

Picture* OrvoAnalyzer::xFetch(const std::function<int()>& choose)
{
  // Reset on every fetch so it describes only this one; with no decoder open, the result is null
  // and the flag stays unset.
  m_fetchFailed = false;
  if (!m_fetch.decApp)
  {
    return nullptr;
  }
  // The strip draws the pictures known so far (and trims its boxes once the
  // file is read); it must show what a press on it will open.
  const size_t known        = m_fetch.records.size();
  const size_t boxes        = m_fetch.entries.size();
  // Compares against the counts taken before the fetch, so the strip repaints only when the fetch
  // added records or changed its boxes.
  const auto   repaintStrip = [&] {
    if (m_fetch.records.size() != known || m_fetch.entries.size() != boxes)
    {
      g_pDockListPaintWidget->repaint();
    }
  };
  Picture* picture = nullptr;
  try
  {
    // A negative index from choose means no picture and fetches nothing.
    const int index = choose();
    picture         = index >= 0 ? fetchByDecodingIndex(m_fetch, index) : nullptr;
    // A unit that failed on the way was passed over; the picture found
    // (if any) is shown once the failure has been reported.
    if (const std::exception_ptr failure = takeFailure(m_fetch))
    {
      std::rethrow_exception(failure);
    }
  }
  catch (const std::exception& e)
  {
    // The failure is taken again so that none stays pending for the next fetch, whichever call
    // threw.
    takeFailure(m_fetch);
    m_fetchFailed = true;
    repaintStrip();
    xReportFailure(e);
    return picture;
  }
  repaintStrip();
  return picture;
}

Picture* OrvoAnalyzer::GetOnePictureDec(int index)
{
  return xFetch([index] { return index; });
}

Picture* OrvoAnalyzer::GetOnePicture(int poc, DisplayPlace place)
{
  // displayOrderIndex runs inside xFetch's try, so its failures are reported there; it resolves
  // against m_curDecIdx at the time of the call.
  return xFetch([this, poc, place] { return displayOrderIndex(m_fetch, m_curDecIdx, poc, place); });
}

void OrvoAnalyzer::pushOnePixmap(Picture* picture)
{
  if (picture == nullptr)
  {
    return;
  }
  const int  index  = picture->decodingOrderIndex;
  // An index past the current entries counts as unfilled and is passed on too; a negative index is
  // ignored.
  const bool filled = index < int(m_fetch.entries.size()) && m_fetch.entries[size_t(index)].hasPixmap;
  if (index >= 0 && !filled)
  {
    fillEntry(m_fetch, *picture, index);
  }
}

void OrvoAnalyzer::xReportFailure(const std::exception& e)
{
  // With a picture shown, every view is emptied before the box appears, so none keeps describing
  // it.
  if (xPictureShown())
  {
    clearBitStreamInfo();
  }
  QMessageBox box;
  box.setText("Orvo Version miss match!");
  box.setInformativeText(exceptionText(e));
  box.setStandardButtons(QMessageBox::Yes);
  // The path label is cleared as well.
  if (QLabel* label = window()->findChild<QLabel*>("labelFilePath"))
  {
    label->setText(QString());
  }
  box.exec();
}

void OrvoAnalyzer::xReportNoPicture()
{
  QMessageBox box;
  box.setText("No picture could be decoded from the bitstream.");
  box.setInformativeText(m_path);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool OrvoAnalyzer::xPictureShown() const
{
  // True only while the picture widget exists and holds a picture.
  return g_pMainPaintWidget != nullptr && g_pMainPaintWidget->m_picture != nullptr;
}

void OrvoAnalyzer::xSetCurrent(const Picture* picture)
{
  m_curPOC    = picture->poc;
  m_curDecIdx = picture->decodingOrderIndex;
  // The position is now the new picture, so no step is pending past it.
  m_stepPast  = 0;
}

// ---- Display and navigation ---------------------------------------------------

void OrvoAnalyzer::DisplayOnePicture(Picture* picture)
{
  if (picture == nullptr)
  {
    return;
  }
  // The picture is marked shown before any view uses it.
  markShown(m_fetch, picture);
  if (g_pMainPaintWidget != nullptr)
  {
    if (QLCDNumber* lcd = findChild<QLCDNumber*>("lcdNumberFrameNumber"))
    {
      // One place per digit up to five, else ten; a leading picture's minus
      // sign takes a place of its own.
      const int places = QString::number(m_curPOC).size();
      lcd->setDigitCount(places <= 5 ? places : 10);
      lcd->display(m_curPOC);
    }
    ui.labelHashStatus->setText(hashStatusText(picture->hashCheck));
    // The picture widget and the stats dock share m_stats, and the picture widget takes the dock's
    // checked-item set, so both read the same ticks.
    g_pMainPaintWidget->m_pStats = &m_stats;
    g_pMainPaintWidget->setData(picture);
    g_pMainPaintWidget->repaint();
    // The selection stays where it was: the table describes the new picture's unit there.
    g_pMainPaintWidget->drawSelectionInfoTable();
    g_pMainPaintWidget->m_pCheckedItems = g_pDockStatsPaintWidget->m_pCheckedItems;
    g_pDockStatsPaintWidget->m_pStats   = &m_stats;
    g_pDockStatsPaintWidget->m_pTable   = g_pDockStatsTableWidget;
    g_pDockStatsPaintWidget->repaint();
    g_pDockStatsPaintWidget->tableUpdate();
    g_pDockStatsPaintWidget->setMainPaint(g_pMainPaintWidget);
    // The strip marks the current picture by its decoding index.
    g_pDockListPaintWidget->m_curDecIdx = m_curDecIdx;
    g_pDockListPaintWidget->repaint();
  }
  if (g_pDockListPaintWidget != nullptr)
  {
    g_pDockListPaintWidget->repaint();
  }
  // Each syntax table is redrawn only when the form has it.
  if (g_pSPStableWidget != nullptr)
  {
    drawSPStable();
  }
  if (g_pPPStableWidget != nullptr)
  {
    drawPPStable();
  }
  if (g_pAPStableWidget != nullptr)
  {
    drawAPStable();
  }
  if (g_pSLICEtableWidget != nullptr)
  {
    drawSLICEtable();
  }
}

void OrvoAnalyzer::xResetTicks()
{
  // Unticks the boxes and empties the shared checked set. Every picture change and plane step
  // starts with no ticks.
  g_pDockStatsPaintWidget->ResetCheckBox();
  g_pDockStatsPaintWidget->m_pCheckedItems->clear();
}

void OrvoAnalyzer::xRefreshDialog()
{
  // Redraws the pop-up only while it exists and is visible.
  if (g_pMainPaintWidget->m_pPopUpDialog != nullptr && !g_pMainPaintWidget->m_pPopUpDialog->isHidden())
  {
    g_pMainPaintWidget->drawPopUp();
  }
}

void OrvoAnalyzer::xShowFetched(Picture* picture)
{
  if (picture != nullptr)
  {
    // Position, views and pop-up are updated under one guard; a throw stops the remaining steps
    // and is reported.
    xGuarded([this, picture] {
      xSetCurrent(picture);
      DisplayOnePicture(picture);
      xRefreshDialog();
    });
  }
}

void OrvoAnalyzer::xGuarded(const std::function<void()>& step)
{
  try
  {
    step();
  }
  catch (const std::exception& e)
  {
    xReportFailure(e);
  }
}

Picture* OrvoAnalyzer::xStep(int direction)
{
  const bool decodingOrder = ui.mainPaintWidget->m_orderMode == 1;
  // A step opposite to the one that went past returns to the current picture. After a failed Next,
  // m_stepPast is 1, and Prev (direction -1) matches because 1 == -(-1).
  const bool backToCurrent = m_stepPast == -direction && m_curDecIdx >= 0;
  Picture*   picture       = nullptr;
  if (backToCurrent)
  {
    // By its decoding index in both orders: a POC would not name every
    // picture (-1 asks for the next picture decoded anew).
    picture = GetOnePictureDec(m_curDecIdx);
  }
  else if (decodingOrder)
  {
    // Decoding order moves the index by one: from 7, Next asks for 8 and Prev for 6. Prev from 0
    // asks for -1, which xFetch turns into null without fetching.
    picture = GetOnePictureDec(m_curDecIdx + direction);
  }
  else
  {
    // Display order asks for the neighbouring POC, placed after the current picture for Next and
    // before it for Prev.
    picture = GetOnePicture(m_curPOC + direction,
                            direction > 0 ? DisplayPlace::AFTER_CURRENT : DisplayPlace::BEFORE_CURRENT);
  }
  // Only a failed fetch that found nothing, while a picture was current, records the overshoot. A
  // clean fetch with no result leaves m_stepPast unchanged.
  if (m_fetchFailed && picture == nullptr && m_curDecIdx >= 0)
  {
    m_stepPast = direction;
  }
  return picture;
}

Picture* OrvoAnalyzer::AnalyzeNextPicture()
{
  return xStep(1);
}

Picture* OrvoAnalyzer::AnalyzePrevPicture()
{
  return xStep(-1);
}

void OrvoAnalyzer::NextBtnClicked()
{
  Picture* picture = AnalyzeNextPicture();
  // Ticks are reset even when no picture arrives; a null picture changes nothing else.
  xResetTicks();
  xShowFetched(picture);
}

void OrvoAnalyzer::PrevBtnClicked()
{
  Picture* picture = AnalyzePrevPicture();
  xResetTicks();
  xShowFetched(picture);
}

// The box's own picture, as the strip shows it; a display-order box that
// shows none yet opens the picture that settles at its place.
void OrvoAnalyzer::dockListPictureClicked(Int poc)
{
  const int box     = poc;
  // entryOfBox gives the entry shown in the box, or a negative value when there is none; the
  // fallback is the picture placed at the box's position in display order.
  const int index   = g_pDockListPaintWidget->entryOfBox(box);
  Picture*  picture = index >= 0 ? GetOnePictureDec(index) : GetOnePicture(box, DisplayPlace::POSITION);
  xResetTicks();
  xShowFetched(picture);
}

void OrvoAnalyzer::xSetViewMode(int mode)
{
  ui.mainPaintWidget->m_viewMode = mode;
  ui.mainPaintWidget->repaint();
  xRefreshDialog();
}

// The order of the next step or click; nothing is fetched.
void OrvoAnalyzer::xSetOrderMode(int mode)
{
  ui.mainPaintWidget->m_orderMode = mode;
  ui.mainPaintWidget->repaint();
  ui.dockListPaintWidget->m_orderMode = mode;
  ui.dockListPaintWidget->repaint();
  xRefreshDialog();
}

void OrvoAnalyzer::PredictionRadioBtnClicked()
{
  xSetViewMode(0);
}

void OrvoAnalyzer::TransformRadioBtnClicked()
{
  xSetViewMode(1);
}

void OrvoAnalyzer::InLoopFilterRadioBtnClicked()
{
  xSetViewMode(2);
}

void OrvoAnalyzer::DisplayOrderRadioBtnClicked()
{
  xSetOrderMode(0);
}

void OrvoAnalyzer::DecodingOrderRadioBtnClicked()
{
  xSetOrderMode(1);
}

// The shown plane steps through the colour picture, Y, Cb and Cr.
void OrvoAnalyzer::xStepPlane(bool forward)
{
  // With no picture shown there is no plane to step through.
  if (!xPictureShown())
  {
    return;
  }
  xResetTicks();
  xGuarded([forward] {
    if (forward)
    {
      g_pMainPaintWidget->NextPicID();
    }
    else
    {
      g_pMainPaintWidget->PrevPicID();
    }
    g_pMainPaintWidget->setPixelmap();
    g_pMainPaintWidget->repaint();
    g_pMainPaintWidget->drawSelectionInfoTable();
    g_pMainPaintWidget->drawPopUp();
  });
}

void OrvoAnalyzer::NextCompoentClicked()
{
  xStepPlane(true);
}

void OrvoAnalyzer::PrevCompoentClicked()
{
  xStepPlane(false);
}

void OrvoAnalyzer::NextChannelBtnClicked()
{
  // The channel button steps forward, like the N key.
  NextCompoentClicked();
}

void OrvoAnalyzer::boundPushButtonBtnClicked()
{
  QPushButton* button            = findChild<QPushButton*>("boundpushButton");
  // Toggles boundary drawing and names the new state on the button.
  g_pMainPaintWidget->m_boundOn = !g_pMainPaintWidget->m_boundOn;
  button->setText(g_pMainPaintWidget->m_boundOn ? "Bound On" : "Bound Off");
  g_pMainPaintWidget->repaint();
}

void OrvoAnalyzer::picBtnClicked()
{
  QPushButton* button            = findChild<QPushButton*>("picButton");
  g_pMainPaintWidget->m_picOnly = !g_pMainPaintWidget->m_picOnly;
  button->setText(g_pMainPaintWidget->m_picOnly ? "Pic" : "Info");
  g_pMainPaintWidget->repaint();
}

void OrvoAnalyzer::graphDockButtonBtnClicked()
{
  m_graphDockHidden = !m_graphDockHidden;
  ui.dockWidgetStats->setVisible(!m_graphDockHidden);
  g_pMainPaintWidget->repaint();
}

void OrvoAnalyzer::tableDockButtonBtnClicked()
{
  m_tableDockHidden = !m_tableDockHidden;
  ui.dockWidgetTable->setVisible(!m_tableDockHidden);
  g_pMainPaintWidget->repaint();
}

void OrvoAnalyzer::changeStatSlider()
{
  g_pMainPaintWidget->m_modeColorAlpha = ui.saturationSlider->value();
  g_pMainPaintWidget->repaint();
}

void OrvoAnalyzer::PlusBtnClicked()
{
  g_pMainPaintWidget->upSizePicture();
}

void OrvoAnalyzer::MinusBtnClicked()
{
  g_pMainPaintWidget->downSizePicture();
}

void OrvoAnalyzer::sizeFixDock(bool toplevel)
{
  // When floating, the stats dock may grow to 65535 high; when docked it is capped at 450.
  ui.dockWidgetStats->setMaximumSize(65535, toplevel ? 65535 : 450);
}

void OrvoAnalyzer::SetColor()
{
  // Created on first use and reused after that. It has no parent, so closeEvent closes it and the
  // destructor deletes it.
  if (m_pColorSetDialog == nullptr)
  {
    m_pColorSetDialog = new ColorSetDialog();
    m_pColorSetDialog->setWindowTitle("Set Color Dialog");
  }
  m_pColorSetDialog->show();
  m_pColorSetDialog->activateWindow();
}

// ---- Statistics controls ------------------------------------------------------

void OrvoAnalyzer::xSetStatsMode(const QString& text)
{
  // A new kind clears the checked items, because they are labels of the previous kind's
  // statistics.
  g_pDockStatsPaintWidget->m_pCheckedItems->clear();
  // A text missing from the table leaves statsMode unchanged; "Inter", for example, sets
  // STATS_INTER.
  for (const KindText& k: KIND_TEXTS)
  {
    if (text == k.text)
    {
      m_stats.statsMode = k.kind;
    }
  }
  g_pMainPaintWidget->repaint();
  g_pDockStatsPaintWidget->repaint();
  g_pDockStatsPaintWidget->tableUpdate();
}

void OrvoAnalyzer::xSetStatsType(const QString& text)
{
  g_pDockStatsPaintWidget->m_pCheckedItems->clear();
  for (int type = 0; type < 2; type++)
  {
    if (text == TYPE_ITEMS[type])
    {
      m_stats.statsType = type;
    }
  }
  g_pMainPaintWidget->repaint();
  g_pDockStatsPaintWidget->repaint();
  g_pDockStatsPaintWidget->tableUpdate();
}

void OrvoAnalyzer::StatsModeComboBoxActivated()
{
  const QString text = ui.statsModeComboBox->currentText();
  // The stats and graph combos mirror each other: a choice in one sets the other's text before it
  // is applied.
  ui.graphModeComboBox->setCurrentText(text);
  xSetStatsMode(text);
}

void OrvoAnalyzer::GraphModeComboBoxActivated()
{
  const QString text = ui.graphModeComboBox->currentText();
  ui.statsModeComboBox->setCurrentText(text);
  xSetStatsMode(text);
}

void OrvoAnalyzer::StatsTypeComboBoxActivated()
{
  const QString text = ui.statsTypeComboBox->currentText();
  ui.graphTypeComboBox->setCurrentText(text);
  xSetStatsType(text);
}

void OrvoAnalyzer::GraphTypeComboBoxActivated()
{
  const QString text = ui.graphTypeComboBox->currentText();
  ui.statsTypeComboBox->setCurrentText(text);
  xSetStatsType(text);
}

void OrvoAnalyzer::StatsSortComboBoxActivated()
{
  struct SortText
  {
    const char* text;
    int         column;
    int         ascending;
  };
  // "Sort by" and "Descending" both sort column 1 descending, while "Mode" sorts the hidden column
  // 4 ascending. The dock's order and the table's sort receive the same column and direction.
  static const SortText SORTS[] = { { "Sort by", 1, 0 }, { "Ascending", 1, 1 }, { "Descending", 1, 0 }, { "Mode", 4, 1 } };
  const QString text = ui.statsSortComboBox->currentText();
  for (const SortText& sort: SORTS)
  {
    if (text == sort.text)
    {
      g_pDockStatsPaintWidget->setOrder(sort.column, sort.ascending);
      g_pDockStatsTableWidget->sortItems(sort.column, sort.ascending == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
  }
}

void OrvoAnalyzer::StatsPercentCheckClicked()
{
  // The dock reads the flag from m_stats at its next paint.
  m_stats.percent = ui.graphPercentCheckBox->isChecked();
  g_pDockStatsPaintWidget->repaint();
}

void OrvoAnalyzer::StatsAllCheckClicked()
{
  // Acts only with a picture shown and a channel the dock accepts.
  if (xPictureShown() && g_pDockStatsPaintWidget->validationChannel())
  {
    g_pDockStatsPaintWidget->AllSelectCheckBox();
    g_pMainPaintWidget->repaint();
  }
}

void OrvoAnalyzer::StatsResetCheckClicked()
{
  if (xPictureShown() && g_pDockStatsPaintWidget->validationChannel())
  {
    g_pDockStatsPaintWidget->ResetCheckBox();
    g_pMainPaintWidget->repaint();
  }
}

void OrvoAnalyzer::keyPressEvent(QKeyEvent* event)
{
  switch (event->key())
  {
  case Qt::Key_B: PrevCompoentClicked(); break;
  case Qt::Key_N: NextCompoentClicked(); break;
  case Qt::Key_M: g_pMainPaintWidget->downSizePicture(); break;
  case Qt::Key_P: g_pMainPaintWidget->upSizePicture(); break;
  case Qt::Key_G: graphDockButtonBtnClicked(); break;
  case Qt::Key_T: tableDockButtonBtnClicked(); break;
  case Qt::Key_I: picBtnClicked(); break;
  default: break;
  }
}
