// The syntax-table painters through the main window's tables, and the
// picture widget's syntax members filling them from real records.

#include "MainPaintWidget.h"
#include "MainPaintWidgetSyntax.h"
#include "OrvoAnalyzer.h"
#include "TableWidget.h"
#include "WidgetPointers.h"

#include "SyntaxRowsFixture.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>

namespace
{

void setRows(std::vector<std::string>& names, std::vector<std::string>& values, const Rows& rows)
{
  names  = rows.names;
  values = rows.values;
}

void expectTable(const TableWidget& table, const std::vector<std::string>& names,
                 const std::vector<std::string>& values)
{
  ASSERT_EQ(table.rowCount(), int(names.size()));
  for (int i = 0; i < table.rowCount(); i++)
  {
    EXPECT_EQ(table.item(i, 0)->text().toStdString(), names[size_t(i)]) << i;
    EXPECT_EQ(table.item(i, 1)->text().toStdString(), values[size_t(i)]) << i;
  }
}

// Every value cell of the table lies inside its viewport and is as wide as its
// text at least; a name cell narrower than its text (cut with an ellipsis on
// its one line) holds at most half of the viewport and carries the whole name
// as tool tip. Returns the number of cut names.
int expectValuesShow(const TableWidget& table, const std::string& where)
{
  const QRect viewport = table.viewport()->rect();
  EXPECT_EQ(Qt::ElideRight, table.textElideMode()) << where;
  EXPECT_EQ(0, table.horizontalScrollBar()->maximum()) << where;
  int cut = 0;
  for (int row = 0; row < table.rowCount(); row++)
  {
    const QModelIndex name  = table.model()->index(row, 0);
    const QModelIndex value = table.model()->index(row, 1);
    const QRect       cell  = table.visualRect(value);
    const std::string at    = where + " row " + std::to_string(row) + " " + name.data().toString().toStdString();
    EXPECT_GE(cell.left(), viewport.left()) << at;
    EXPECT_LE(cell.right(), viewport.right()) << at;
    EXPECT_GE(cell.width(), table.sizeHintForIndex(value).width()) << at;
    if (table.visualRect(name).width() < table.sizeHintForIndex(name).width())
    {
      cut++;
      EXPECT_LE(table.columnWidth(0), (viewport.width() + 1) / 2) << at;
      EXPECT_EQ(name.data().toString(), name.data(Qt::ToolTipRole).toString()) << at;
      EXPECT_EQ(table.rowHeight(0), table.rowHeight(row)) << at;
    }
  }
  return cut;
}

class PaintersTest : public testing::Test
{
protected:
  OrvoAnalyzer     m_window;
  MainPaintWidget& m_widget = *g_pMainPaintWidget;
};

}   // namespace

TEST_F(PaintersTest, EachPainterCopiesItsRowsIntoItsTable)
{
  setRows(m_widget.m_spsNames, m_widget.m_spsValues, rowsFromText("sps_a\t1\nif( x )\nsps_b\tÄ-\n"));
  setRows(m_widget.m_ppsNames, m_widget.m_ppsValues, rowsFromText("pps_a\ttrue\n"));
  setRows(m_widget.m_sliceNames, m_widget.m_sliceValues, rowsFromText("slice_type\t2(I-Slice)\nbyte_alignment()\n"));
  OrvoAnalyzer::drawSPStable();
  OrvoAnalyzer::drawPPStable();
  OrvoAnalyzer::drawAPStable();
  OrvoAnalyzer::drawSLICEtable();

  expectTable(*g_pSPStableWidget, { "sps_a", "if( x )", "sps_b" }, { "1", " ", "Ä-" });
  expectTable(*g_pPPStableWidget, { "pps_a" }, { "true" });
  expectTable(*g_pSLICEtableWidget, { "slice_type", "byte_alignment()" }, { "2(I-Slice)", " " });
  // Nothing wrote APS rows: no rows, the header alone.
  EXPECT_EQ(g_pAPStableWidget->rowCount(), 0);
  EXPECT_EQ(g_pAPStableWidget->maximumHeight(), g_pAPStableWidget->horizontalHeader()->height());
  for (TableWidget* table: { g_pSPStableWidget, g_pPPStableWidget, g_pAPStableWidget, g_pSLICEtableWidget })
  {
    // The table itself sizes both columns to its width.
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
  }
}

// The SPS and APS tables leave a value empty for an empty name, the PPS and
// slice tables for an empty value.
TEST_F(PaintersTest, EmptyCellRules)
{
  const std::vector<std::string> names = { "", "b" }, values = { "x", "" };
  m_widget.m_spsNames = m_widget.m_ppsNames = m_widget.m_apsNames = m_widget.m_sliceNames = names;
  m_widget.m_spsValues = m_widget.m_ppsValues = m_widget.m_apsValues = m_widget.m_sliceValues = values;
  OrvoAnalyzer::drawSPStable();
  OrvoAnalyzer::drawPPStable();
  OrvoAnalyzer::drawAPStable();
  OrvoAnalyzer::drawSLICEtable();
  expectTable(*g_pSPStableWidget, names, { "", "" });
  expectTable(*g_pAPStableWidget, names, { "", "" });
  expectTable(*g_pPPStableWidget, names, { "x", "" });
  expectTable(*g_pSLICEtableWidget, names, { "x", "" });
}

// Lists of unequal length show the rows both hold; nothing is read past the shorter.
TEST_F(PaintersTest, UnequalListsShowThePairedRows)
{
  m_widget.m_ppsNames  = { "a", "b", "c" };
  m_widget.m_ppsValues = { "1" };
  OrvoAnalyzer::drawPPStable();
  expectTable(*g_pPPStableWidget, { "a" }, { "1" });
  m_widget.m_sliceNames  = { "a" };
  m_widget.m_sliceValues = { "1", "2" };
  m_widget.drawSLICEtable();
  expectTable(*g_pSLICEtableWidget, { "a" }, { "1" });
}

TEST_F(PaintersTest, PictureWidgetFillsTheTablesFromRecords)
{
  const PPS  pps;
  ParsedSets sets(testSps1080p(), pps);
  SliceHeaderValues v;
  v.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_N_LP;
  std::unique_ptr<Slice> slice = sets.slice(v);

  m_widget.clearAllDrawList();
  m_widget.saveSPSInfo(slice->getSPS());
  m_widget.savePPSInfo(slice->getPPS());
  m_widget.saveSliceInfo(slice.get());
  APS lmcs;
  lmcs.aps_params_type = LMCS_APS;
  m_widget.saveLmcsAPSInfo(&lmcs);
  m_widget.saveAlfAPSInfo(nullptr);
  OrvoAnalyzer::drawSPStable();
  OrvoAnalyzer::drawPPStable();
  OrvoAnalyzer::drawAPStable();
  OrvoAnalyzer::drawSLICEtable();

  expectTable(*g_pSPStableWidget, spsRows(*slice->getSPS()).names, spsRows(*slice->getSPS()).values);
  expectTable(*g_pPPStableWidget, ppsRows(*slice->getPPS()).names, ppsRows(*slice->getPPS()).values);
  expectTable(*g_pSLICEtableWidget, sliceRows(*slice).names, sliceRows(*slice).values);
  ASSERT_EQ(g_pAPStableWidget->rowCount(), 20);
  EXPECT_EQ(g_pAPStableWidget->item(0, 0)->text(), "= LMCS APS =");
  EXPECT_EQ(g_pSLICEtableWidget->item(g_pSLICEtableWidget->rowCount() - 1, 0)->text(), "byte_alignment()");

  // Emptying the lists empties every table at the next paint.
  m_widget.clearAllDrawList();
  EXPECT_TRUE(m_widget.m_spsNames.empty() && m_widget.m_ppsValues.empty() && m_widget.m_apsNames.empty()
              && m_widget.m_sliceValues.empty());
  OrvoAnalyzer::drawSPStable();
  EXPECT_EQ(g_pSPStableWidget->rowCount(), 0);
}

// No slice, or no table: the slice painter and writer do nothing harmful.
TEST_F(PaintersTest, SliceTableCopesWithNoSliceAndNoTable)
{
  m_widget.m_sliceNames  = { "old" };
  m_widget.m_sliceValues = { "row" };
  m_widget.saveSliceInfo(nullptr);
  EXPECT_TRUE(m_widget.m_sliceNames.empty());
  EXPECT_TRUE(m_widget.m_sliceValues.empty());
  m_widget.drawSLICEtable();
  EXPECT_EQ(g_pSLICEtableWidget->rowCount(), 0);

  MainPaintWidget alone;
  TableWidget* const table = g_pSLICEtableWidget;
  g_pSLICEtableWidget = nullptr;
  alone.m_sliceNames  = { "a" };
  alone.m_sliceValues = { "1" };
  alone.drawSLICEtable();
  saveApsRows(alone, nullptr);
  EXPECT_TRUE(alone.m_apsNames.empty());
  g_pSLICEtableWidget = table;
}

// The window as it opens on a 1366x768 and a 1920x1080 screen (less a task
// bar), showing real streams: each syntax table and the selection table show
// their values beside the names, without scrolling sideways. Long statement
// rows such as "if(!rect_slice_flag && !single_brick_per_slice_flag)" are cut
// instead of pushing the values out of sight.
TEST(SyntaxTablesInTheWindow, ValuesShowBesideTheNamesOnCommonScreens)
{
  for (const char* stream: { "ra-11506", "intra-7501" })
  {
    for (const QSize& available: { QSize(1366, 728), QSize(1920, 1040) })
    {
      const std::string where = std::string(stream) + " at " + std::to_string(available.width());
      MessageBoxWatch   boxes;
      OrvoAnalyzer      window;
      // Shown first: the window fits itself to the screen it opens on, then
      // to the area that screen reports.
      window.show();
      window.screenAreaChanged(QRect(QPoint(0, 0), available));
      window.setWindowState(Qt::WindowNoState);
      const QSize frame = window.frameGeometry().size() - window.geometry().size();
      window.resize(fittedWindowSize(QSize(1689, 1264), available - frame));
      QApplication::processEvents();
      window.AnalyzeBitstream(QString(ORVO_CONFORMANCE_STREAMS) + "/" + stream + ".bin");
      ASSERT_NE(nullptr, g_pMainPaintWidget->m_picture) << where;

      const QPoint onPicture(20, 20);
      QMouseEvent  move(QEvent::MouseMove, onPicture, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QMouseEvent  press(QEvent::MouseButtonPress, onPicture, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window.ui.mainPaintWidget, &move);
      QApplication::sendEvent(window.ui.mainPaintWidget, &press);
      QApplication::processEvents();
      ASSERT_EQ(10, window.ui.selectionInfoTableWidget->rowCount()) << where;
      expectValuesShow(*window.ui.selectionInfoTableWidget, where + " selection");

      int cut = 0;
      for (int tab = 0; tab < window.ui.tabWidget->count(); tab++)
      {
        window.ui.tabWidget->setCurrentIndex(tab);
        QApplication::processEvents();
        const TableWidget* table = window.ui.tabWidget->widget(tab)->findChild<TableWidget*>();
        ASSERT_NE(nullptr, table) << where;
        cut += expectValuesShow(*table, where + " " + window.ui.tabWidget->tabText(tab).toStdString());
      }
      EXPECT_GT(cut, 0) << where;
      EXPECT_TRUE(boxes.seen.isEmpty()) << where;
    }
  }
}
