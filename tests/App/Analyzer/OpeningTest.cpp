// Opening files: re-opening many times, the drop rule, and a grab of the
// whole window showing a 1080p sample picture (smaller in the sanitizer build).

#include "WindowFixture.h"

#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"
#include "WidgetPointers.h"

#include "support/SampleCoder.h"
#include "support/TestFiles.h"

#include "CommonLib/Picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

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

void drop(OrvoAnalyzer& window, const QStringList& paths)
{
  QMimeData   data;
  QList<QUrl> urls;
  for (const QString& path: paths)
  {
    urls << QUrl::fromLocalFile(path);
  }
  data.setUrls(urls);
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  window.dropEvent(&event);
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

// The drop rule looks at the piece after the first "."; folders never open.
TEST(Opening, DropOpensByTheSuffixRule)
{
  MessageBoxWatch            boxes;
  OrvoAnalyzer               window;
  const std::vector<uint8_t> bytes = codeSyntheticStream(tinyStream(), 1);
  const QString              dir   = QString::fromStdString(testFileName("_drop"));
  ASSERT_TRUE(QDir().mkpath(dir + "/rel.2"));
  ASSERT_TRUE(QDir().mkpath(dir + "/folder.bin"));
  const QString names[] = { "clip.bin", "clip.BIN", "rel.2/clip.bin", "clip.bin.old" };
  for (const QString& name: names)
  {
    writeFileBytes((dir + "/" + name).toStdString(), bytes);
  }
  struct Case
  {
    QStringList paths;
    bool        opens;
  };
  const Case cases[] = {
    { { dir + "/clip.bin" }, true },
    { { dir + "/clip.BIN" }, false },
    { { dir + "/rel.2/clip.bin" }, false },
    { { dir + "/clip.bin.old" }, true },
    { { dir + "/clip.BIN", dir + "/clip.bin" }, true },
    { { dir + "/clip.bin", dir + "/clip.BIN" }, false },
    { { dir + "/folder.bin" }, false },
  };
  for (const Case& c: cases)
  {
    window.ui.labelFilePath->clear();
    drop(window, c.paths);
    EXPECT_EQ(c.opens ? c.paths.back() : QString(), window.ui.labelFilePath->text()) << c.paths.join(" ").toStdString();
  }
  QDir(dir).removeRecursively();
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
