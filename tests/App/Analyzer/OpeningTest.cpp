// Opening files: re-opening many times, the drop rule, and a grab of the
// whole window showing a 1080p sample picture (smaller in the sanitizer build).

#include "WindowFixture.h"

#include "DockListPaintWidget.h"
#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

#include "support/SampleCoder.h"
#include "support/TestFiles.h"

#include "CommonLib/Picture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace
{
SampleCoderConfig tinyStream()
{
  SampleCoderConfig cfg;
  cfg.width       = 64;
  cfg.height      = 64;
  cfg.structure   = SampleStructure::IPPP;
  cfg.intraPeriod = 2;
  return cfg;
}

// A drag entering the window and dropped there; no paths drop data
// without URLs.
void drop(OrvoAnalyzer& window, const QStringList& paths)
{
  QMimeData data;
  if (paths.isEmpty())
  {
    data.setText("clip.bin");
  }
  else
  {
    QList<QUrl> urls;
    for (const QString& path: paths)
    {
      urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
  }
  // The drop goes to the widget that took the drag as it entered.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &drop);
}
}   // namespace

// Every opening tears the previous file down (pictures, decoder, lists);
// under the address sanitizer this also shows that nothing leaks.
TEST(Opening, ReopeningAHundredTimesShowsTheFirstPictureEachTime)
{
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  StreamFile      file(codeSyntheticStream(tinyStream(), 3));
  for (int i = 0; i < 100; i++)
  {
    window.AnalyzeBitstream(file.path());
    ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture) << i;
    ASSERT_EQ(0, window.m_curPOC) << i;
    if (i % 10 == 0)
    {
      // The third picture starts the second period: POC 0 again.
      window.NextBtnClicked();
      window.NextBtnClicked();
      ASSERT_EQ(2, window.m_curDecIdx) << i;
      ASSERT_EQ(0, window.m_curPOC) << i;
    }
  }
  EXPECT_TRUE(boxes.seen.isEmpty());
}

// A dropped file opens when its name ends in ".bin" in any letter case;
// dots elsewhere in the path play no part, the last URL is the one
// considered and folders never open.
TEST(Opening, DropOpensFilesNamedBin)
{
  MessageBoxWatch            boxes;
  const std::vector<uint8_t> bytes = codeSyntheticStream(tinyStream(), 1);
  const QTemporaryDir        dir;
  ASSERT_TRUE(dir.isValid());
  struct Case
  {
    QStringList names;   // in the folder, the last one dropped last
    bool        opens;
  };
  const Case cases[] = {
    { { "clip.bin" }, true },
    { { "clip.BIN" }, true },
    { { "clip.v2.bin" }, true },
    { { ".hidden.Bin" }, true },
    { { "a.bin.bak" }, false },
    { { "clip" }, false },
    { { "folder.bin" }, false },
    { {}, false },
    { { "a.bin.bak", "clip.bin" }, true },
    { { "clip.bin", "a.bin.bak" }, false },
  };
  for (const QString& folder: { QString("plain"), QString("v1.2"), QString(".cache") })
  {
    const QString base = dir.path() + "/" + folder + "/";
    ASSERT_TRUE(QDir().mkpath(base + "folder.bin"));
    for (const char* name: { "clip.bin", "clip.BIN", "clip.v2.bin", ".hidden.Bin", "a.bin.bak", "clip" })
    {
      writeFileBytes((base + name).toStdString(), bytes);
    }
    for (const Case& c: cases)
    {
      QStringList paths;
      for (const QString& name: c.names)
      {
        paths << base + name;
      }
      const std::string where = (folder + ": " + c.names.join(" ")).toStdString();
      OrvoAnalyzer window;
      drop(window, paths);
      EXPECT_EQ(c.opens ? paths.back().toStdString() : "", window.ui.labelFilePath->text().toStdString()) << where;
      EXPECT_EQ(c.opens, g_pMainPaintWidget->m_picture != nullptr) << where;
    }
  }
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}

TEST(Opening, GrabOfTheWindowShowsTheSamplePicture)
{
#if defined(__SANITIZE_ADDRESS__)
  const int width = 448, height = 256;   // whole CTUs, as 1920 is
#else
  const int width = 1920, height = 1080;
#endif
  SampleCoderConfig cfg;
  cfg.width     = width;
  cfg.height    = height;
  cfg.structure = SampleStructure::RANDOM_ACCESS;
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  StreamFile      file(codeSyntheticStream(cfg, 1));
  window.show();
  window.ui.labelFilePath->setText(file.path());
  window.AnalyzeBitstream(file.path());
  ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture);
  EXPECT_EQ(width, g_pMainPaintWidget->m_picture->Y().width);

  const QImage grab = window.grab().toImage();
  const std::string png = "analyzer_window_" + std::to_string(width) + "x" + std::to_string(height) + ".png";
  EXPECT_TRUE(grab.save(QString::fromStdString(png)));
  // Not blank: many colours, and the picture-list thumbnail holds the picture.
  QSet<QRgb> colours;
  for (int y = 0; y < grab.height(); y += 7)
  {
    for (int x = 0; x < grab.width(); x += 7)
    {
      colours.insert(grab.pixel(x, y));
    }
  }
  EXPECT_GT(colours.size(), 200);
  const QPixmap& thumbnail = window.m_fetch.entries[0].pixmap;
  ASSERT_FALSE(thumbnail.isNull());
  // The first box carries the hover tint (0, 102, 255) at alpha 100.
  const QPoint box   = window.ui.dockListPaintWidget->mapTo(&window, QPoint(20 + thumbnail.width() / 2, 30 + 60));
  const QColor thumb = thumbnail.toImage().pixelColor(thumbnail.width() / 2, 60);
  const QColor shown = grab.pixelColor(box);
  const double a     = 100.0 / 255;
  EXPECT_NEAR(thumb.red() * (1 - a), shown.red(), 3);
  EXPECT_NEAR(thumb.green() * (1 - a) + 102 * a, shown.green(), 3);
  EXPECT_NEAR(thumb.blue() * (1 - a) + 255 * a, shown.blue(), 3);
  EXPECT_TRUE(boxes.seen.isEmpty());
}

namespace
{
void mouse(QWidget& widget, QEvent::Type type, const QPointF& pos, Qt::MouseButton button)
{
  QMouseEvent event(type, pos, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}
}   // namespace

// A zoomed-in, panned view with a unit selected on a large picture, then a
// small file: it shows from its corner at zoom 1 with nothing selected.
TEST(Opening, ANewFileResetsZoomPanAndSelection)
{
  SampleCoderConfig large = tinyStream();
  large.width             = 256;
  large.height            = 128;
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  StreamFile      first(codeSyntheticStream(large, 1), "_large.bin");
  StreamFile      second(codeSyntheticStream(tinyStream(), 1), "_small.bin");
  window.show();
  QApplication::processEvents();
  window.AnalyzeBitstream(first.path());
  MainPaintWidget& view = *window.ui.mainPaintWidget;
  for (int i = 0; i < 4; i++)
  {
    window.ui.plusButton->click();
  }
  // Drag the picture by 100 x 50, then select a unit with a left click.
  mouse(view, QEvent::MouseMove, QPointF(400, 300), Qt::NoButton);
  mouse(view, QEvent::MouseButtonPress, QPointF(400, 300), Qt::LeftButton);
  mouse(view, QEvent::MouseMove, QPointF(500, 350), Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, QPointF(500, 350), Qt::LeftButton);
  mouse(view, QEvent::MouseMove, QPointF(300, 150), Qt::NoButton);
  mouse(view, QEvent::MouseButtonPress, QPointF(300, 150), Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, QPointF(300, 150), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_GT(view.m_zoom, 2.0);
  ASSERT_EQ(100, view.m_panX);
  ASSERT_GE(view.m_selX, 0);
  ASSERT_FALSE(view.m_textInfo.cuSize.isEmpty());

  window.AnalyzeBitstream(second.path());
  ASSERT_NE(nullptr, view.m_picture);
  EXPECT_EQ(64, view.m_picWidth);
  EXPECT_EQ(1.0, view.m_zoom);
  EXPECT_EQ(0, view.m_panX);
  EXPECT_EQ(0, view.m_panY);
  EXPECT_EQ(-1, view.m_selX);
  EXPECT_EQ(-1, view.m_selY);
  EXPECT_TRUE(view.m_textInfo.cuSize.isEmpty());
  // A zoom step redraws the selection table: only the new picture's size is in it.
  window.ui.minusButton->click();
  TableWidget& selection = *window.ui.selectionInfoTableWidget;
  ASSERT_EQ(10, selection.rowCount());
  EXPECT_EQ("64x64", selection.item(0, 1)->text());
  for (int row = 1; row < 9; row++)
  {
    EXPECT_EQ("", selection.item(row, 1)->text()) << row;
  }
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}

// A file that cannot be opened or pre-scanned after one whose third picture
// is shown: no entry and no frame number of the first file remain.
TEST(Opening, AFailedOpenLeavesNothingOfThePreviousFile)
{
  SampleCoderConfig cfg = tinyStream();
  cfg.intraPeriod       = 0;
  StreamFile good(codeSyntheticStream(cfg, 3));
  // A NAL unit header that fails its checks ends the pre-scan.
  StreamFile    broken(std::vector<uint8_t>{ 0, 0, 0, 1, 0x80, 0x01, 0x55, 0, 0, 0, 1, 0x80, 0x01 }, "_broken.bin");
  const QString missing = QString::fromStdString(testFileName("_missing.bin"));
  for (const QString& failing: { missing, broken.path() })
  {
    MessageBoxWatch boxes;
    OrvoAnalyzer    window;
    window.show();
    window.AnalyzeBitstream(good.path());
    window.NextBtnClicked();
    window.NextBtnClicked();
    ASSERT_EQ(2, window.m_curPOC);
    ASSERT_EQ(2, window.ui.lcdNumberFrameNumber->intValue());

    window.AnalyzeBitstream(failing);
    EXPECT_EQ(1, boxes.seen.size()) << failing.toStdString();
    EXPECT_EQ(nullptr, g_pMainPaintWidget->m_picture);
    EXPECT_EQ(-1, window.m_curPOC);
    EXPECT_EQ(0, window.ui.lcdNumberFrameNumber->intValue()) << failing.toStdString();
    const DockListPaintWidget& list = *window.ui.dockListPaintWidget;
    EXPECT_TRUE(list.m_pPicList == nullptr || list.m_pPicList->empty()) << failing.toStdString();
    EXPECT_EQ(-1, list.m_curDecIdx);
    EXPECT_EQ("", window.ui.labelHashStatus->text());
  }
}

// The syntax tables of an opened file in the docked column: every value at
// its whole width (the table scrolls), names at theirs up to half the table,
// and every name and value its cell's tool tip.
TEST(Opening, SyntaxValuesAreReadable)
{
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  StreamFile      file(codeSyntheticStream(tinyStream(), 1));
  window.show();
  window.AnalyzeBitstream(file.path());
  QApplication::processEvents();
  for (TableWidget* table: { window.ui.SPStableWidget, window.ui.PPStableWidget, window.ui.SLICEtableWidget })
  {
    window.ui.tabWidget->setCurrentWidget(table->parentWidget());
    QApplication::processEvents();
    const std::string        name = table->objectName().toStdString();
    const QAbstractItemView& view = *table;
    ASSERT_GT(table->rowCount(), 10) << name;
    EXPECT_EQ(table->columnWidth(0), std::min(view.sizeHintForColumn(0), table->viewport()->width() / 2)) << name;
    EXPECT_GE(table->columnWidth(1), view.sizeHintForColumn(1)) << name;
    for (int row = 0; row < table->rowCount(); row++)
    {
      for (int col = 0; col < 2; col++)
      {
        EXPECT_EQ(table->item(row, col)->text(), table->item(row, col)->toolTip()) << name << " row " << row;
      }
    }
  }
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}
