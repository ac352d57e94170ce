// The picture-list strip and the statistics dock: geometry, clicks, the pie
// chart, the table rows, their order and the refused checks.

#include "WindowFixture.h"

#include "DockListPaintWidget.h"
#include "DockStatsPaintWidget.h"
#include "MainPaintWidget.h"
#include "OrvoAnalyzer.h"

#include "support/SampleCoder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void moveAndPress(QWidget& w, QPoint at)
{
  QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &move);
  QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &press);
}

QStringList column(const QTableWidget& table, int col)
{
  QStringList texts;
  for (int row = 0; row < table.rowCount(); row++)
  {
    texts << table.item(row, col)->text();
  }
  return texts;
}
}   // namespace

// 1920x1080 thumbnails: boxes 213 wide, 233 apart; ten entries need 2350 pixels.
TEST(PictureListDock, BoxesFollowTheThumbnailShapeAndClicksNameTheBox)
{
  std::vector<PicListEntry> entries(10);
  std::vector<int>          displayOrder;
  for (int i = 0; i < 3; i++)
  {
    QImage image(213, 120, QImage::Format_RGB888);
    image.fill(Qt::gray);
    entries[size_t(i)].pixmap    = QPixmap::fromImage(image);
    entries[size_t(i)].hasPixmap = true;
    displayOrder.push_back(i);
  }
  DockListPaintWidget strip;
  strip.resize(400, 160);
  EXPECT_EQ(120, strip.boxWidth());   // square until a thumbnail is known
  strip.m_pPicList      = &entries;
  strip.m_pDisplayOrder = &displayOrder;
  EXPECT_EQ(213, strip.boxWidth());
  EXPECT_EQ(233, strip.boxStep());
  strip.grab();
  EXPECT_EQ(2350, strip.minimumWidth());

  std::vector<int> clicks;
  QObject::connect(&strip, &DockListPaintWidget::clikedPic, [&clicks](Int box) { clicks.push_back(box); });
  moveAndPress(strip, QPoint(20 + 2 * 233 + 5, 80));
  moveAndPress(strip, QPoint(5, 80));   // left of the first box: box 0
  moveAndPress(strip, QPoint(20 + 10 * 233 + 5, 80));   // right of the last box: nothing
  EXPECT_EQ(std::vector<int>({ 2, 0 }), clicks);
}

// A box's number and POC stay apart at every picture shape: side by side
// on the line above the picture while both fit there, else the number on a
// line of its own; a box of very tall pictures is as wide as its widest
// text. Pictures wider than tall keep the one line.
TEST(PictureListDock, BoxTextsStayApartAtEveryPictureShape)
{
  const int numberWidth = 52;   // "PIC#: 43"
  const int pocWidth    = 46;   // "POC: 40"
  const struct
  {
    QSize size;
    int   width;
    bool  oneLine;
  } cases[] = {
    { QSize(1920, 1080), 213, true }, { QSize(416, 240), 208, true }, { QSize(120, 120), 120, true },
    { QSize(240, 416), 69, false },   { QSize(64, 1024), 52, false },
  };
  for (const auto& c: cases)
  {
    const QSize thumbnail(int(float(c.size.width()) / float(c.size.height()) * 120), 120);
    const int   w = DockListPaintWidget::boxWidthFor(thumbnail, std::max(numberWidth, pocWidth));
    EXPECT_EQ(c.width, w) << c.size.width() << "x" << c.size.height();
    const int                            x     = 20 + 3 * (w + 20);
    const DockListPaintWidget::BoxTexts texts = DockListPaintWidget::boxTexts(x, w, numberWidth, pocWidth);
    EXPECT_EQ(QRect(x, 16, w, 14), texts.poc) << c.size.width() << "x" << c.size.height();
    EXPECT_EQ(c.oneLine, texts.number == texts.poc) << c.size.width() << "x" << c.size.height();
    // Where the texts are drawn: the number right-aligned, the POC left-aligned.
    const QRect number(texts.number.right() + 1 - numberWidth, texts.number.top(), numberWidth, 14);
    const QRect poc(texts.poc.left(), texts.poc.top(), pocWidth, 14);
    EXPECT_FALSE(number.intersects(poc)) << c.size.width() << "x" << c.size.height();
    EXPECT_TRUE(texts.number.contains(number) && texts.poc.contains(poc)) << c.size.width() << "x" << c.size.height();
  }
}

// The strip of an opened stream in the shown window. The stream's first
// period holds POCs 0..8 in display order, so box b shows POC b there; its
// 128x64 thumbnails make boxes 240 wide, 260 apart.
class PictureStripTest : public testing::Test
{
protected:
  static constexpr int STEP = 260;

  void SetUp() override
  {
    m_window.show();
    m_window.AnalyzeBitstream(m_file.path());
    QApplication::processEvents();
    ASSERT_EQ(0, m_window.m_curPOC);
    ASSERT_EQ(STEP, strip().boxStep());
  }

  DockListPaintWidget& strip() { return *m_window.ui.dockListPaintWidget; }
  QScrollBar&          bar() { return *m_window.ui.scrollArea->horizontalScrollBar(); }

  // The pointer rests at x of the scroll area's view; the strip sees it at
  // x plus the scrolled distance.
  QPoint onStrip(int viewX) { return QPoint(viewX + bar().value(), 80); }
  void   moveTo(int viewX)
  {
    QMouseEvent move(QEvent::MouseMove, onStrip(viewX), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip(), &move);
  }
  void pressAt(int viewX)
  {
    QMouseEvent press(QEvent::MouseButtonPress, onStrip(viewX), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip(), &press);
  }
  // Horizontal wheel steps over the strip. The strip leaves wheel events to
  // the scroll area's view; a made-up event does not travel up by itself.
  void wheel(int viewX, int steps)
  {
    QWidget*     view = m_window.ui.scrollArea->viewport();
    const QPoint at(viewX, 80);
    QWheelEvent  event(at, view->mapToGlobal(at), QPoint(), QPoint(-120 * steps, 0), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
  }

  static const std::vector<uint8_t>& bytes()
  {
    static const std::vector<uint8_t> b = codeSyntheticStream(navigationStreamConfig(), NAVIGATION_PICTURES);
    return b;
  }

  StreamFile      m_file{ bytes() };
  MessageBoxWatch m_boxes;
  OrvoAnalyzer    m_window;
};

TEST_F(PictureStripTest, APressOpensTheBoxUnderThePointerAfterTheStripScrolled)
{
  const int viewX = 20 + STEP + 100;   // over box 1 while unscrolled
  moveTo(viewX);
  ASSERT_EQ(1, strip().hoveredBox());
  wheel(viewX, 10);
  ASSERT_GT(bar().value(), 0);
  const int box = (viewX + bar().value() - 20) / STEP;
  ASSERT_TRUE(box > 1 && box < 9) << box;
  ASSERT_LT((viewX + bar().value() - 20) % STEP, STEP - 20) << "between boxes";
  EXPECT_EQ(-1, strip().hoveredBox()) << "tint left behind by the wheel";
  pressAt(viewX);
  EXPECT_EQ(box, m_window.m_curPOC);
  EXPECT_EQ(0, m_window.m_fetch.records[size_t(m_window.m_curDecIdx)].id.period);
  EXPECT_TRUE(m_boxes.seen.empty()) << m_boxes.seen.join("\n").toStdString();
}

TEST_F(PictureStripTest, TheTintFollowsThePointerAndClearsWhenItLeavesOrTheStripScrolls)
{
  moveTo(20 + 2 * STEP + 5);
  EXPECT_EQ(2, strip().hoveredBox());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&strip(), &leave);
  EXPECT_EQ(-1, strip().hoveredBox()) << "after leaving";
  moveTo(20 + 3 * STEP + 5);
  EXPECT_EQ(3, strip().hoveredBox());
  bar().setValue(bar().value() + STEP);
  EXPECT_EQ(-1, strip().hoveredBox()) << "after the scroll bar moved";
  moveTo(20 + 3 * STEP + 5);
  EXPECT_EQ(4, strip().hoveredBox()) << "the pointer back over the scrolled strip";
}

class StatsDockTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_table.setColumnCount(5);
    m_stats.predModeCount[0][0] = 30;
    m_stats.predModeCount[0][1] = 60;
    m_stats.predModeCount[0][2] = 10;
    m_dock.m_pStats = &m_stats;
    m_dock.m_pTable = &m_table;
    m_dock.setMainPaint(&m_picture);
    m_dock.resize(300, 240);
  }

  Stats                m_stats;
  QTableWidget         m_table;
  MainPaintWidget      m_picture;
  DockStatsPaintWidget m_dock;
  MessageBoxWatch      m_boxes;
};

// 30 intra, 60 inter, 10 IBC: slices of 108, 216 and 36 degrees clockwise from 12 o'clock.
TEST_F(StatsDockTest, PredictionModesMakeThreeSlicesInTheirColours)
{
  const QImage chart = m_dock.grab().toImage();
  const QPoint centre(150, 120);
  const auto   at = [&](double degrees) {
    const double a = degrees * M_PI / 180;
    return chart.pixelColor(centre + QPoint(int(50 * std::sin(a)), int(-50 * std::cos(a))));
  };
  EXPECT_EQ(QColor(255, 51, 51), at(54));
  EXPECT_EQ(QColor(88, 242, 138), at(216));
  EXPECT_EQ(QColor(0, 102, 255), at(342));
}

TEST_F(StatsDockTest, TableRowsCarryLabelCountPercentAndSortAsNumbers)
{
  m_dock.setOrder(4, 1);
  m_dock.tableUpdate();
  EXPECT_EQ(QStringList({ "INTRA", "INTER", "IBC" }), column(m_table, 0));
  EXPECT_EQ(QStringList({ "30", "60", "10" }), column(m_table, 1));
  EXPECT_EQ(QStringList({ "30.00", "60.00", "10.00" }), column(m_table, 2));
  m_dock.setOrder(1, 0);
  m_dock.tableUpdate();
  EXPECT_EQ(QStringList({ "INTER", "INTRA", "IBC" }), column(m_table, 0));
  m_stats.predModeCount[0][0] = 9;
  m_dock.setOrder(1, 1);
  m_dock.tableUpdate();
  EXPECT_EQ(QStringList({ "9", "10", "60" }), column(m_table, 1));
}

TEST_F(StatsDockTest, ChecksFillTheMapUnlessThePlaneDoesNotFit)
{
  m_dock.tableUpdate();
  m_dock.AllSelectCheckBox();
  EXPECT_EQ(3, m_dock.m_pCheckedItems->size());
  EXPECT_EQ(QColor(255, 51, 51, 100), m_dock.m_pCheckedItems->value("INTRA"));
  m_dock.ResetCheckBox();
  EXPECT_TRUE(m_dock.m_pCheckedItems->isEmpty());

  // "MIP" of "Intra Luma" while the Cb plane is shown.
  m_stats.statsMode  = STATS_INTRA_LUMA;
  m_picture.m_compID = 1;
  m_dock.tableUpdate();
  QCheckBox* mip = nullptr;
  for (int row = 0; row < m_table.rowCount(); row++)
  {
    if (m_table.item(row, 0)->text() == "MIP")
    {
      mip = m_table.cellWidget(row, 3)->findChild<QCheckBox*>();
    }
  }
  ASSERT_NE(nullptr, mip);
  mip->click();
  EXPECT_FALSE(mip->isChecked());
  EXPECT_TRUE(m_dock.m_pCheckedItems->isEmpty());
  ASSERT_EQ(1, m_boxes.seen.size());
  EXPECT_EQ("Available in Luma display mode.|", m_boxes.seen[0]);
}

// interf-12501 at POC 5, as a user reads it: "Prediction Mode" shows 17
// inter coding units over 672 4x4 units (the whole 96x112 picture), and the
// rows of "Inter" add up to the same, in counts and in areas.
TEST(StatsDockWindow, InterKindsAddUpToThePredictionModeRow)
{
  MessageBoxWatch boxes;
  OrvoAnalyzer    window;
  window.AnalyzeBitstream(QString(ORVO_CONFORMANCE_STREAMS) + "/interf-12501.bin");
  for (int step = 0; step < 8 && window.m_curPOC != 5; step++)
  {
    window.NextBtnClicked();
  }
  ASSERT_EQ(5, window.m_curPOC);
  const QTableWidget& table = *window.ui.DockStatsTableWidget;
  const auto          shown = [&](const char* kind, const char* type) {
    window.ui.graphModeComboBox->setCurrentText(kind);
    window.GraphModeComboBoxActivated();
    window.ui.graphTypeComboBox->setCurrentText(type);
    window.GraphTypeComboBoxActivated();
    QMap<QString, int> rows;
    for (int row = 0; row < table.rowCount(); row++)
    {
      rows[table.item(row, 0)->text()] = table.item(row, 1)->text().toInt();
    }
    return rows;
  };
  const struct
  {
    const char* type;
    int         inter;
  } cases[] = { { "Raw Value", 17 }, { "Area Normalized", 672 } };
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.inter, shown("Prediction Mode", c.type).value("INTER")) << c.type;
    int sum = 0;
    for (int value: shown("Inter", c.type))
    {
      sum += value;
    }
    EXPECT_EQ(c.inter, sum) << c.type;
  }
  EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
}
