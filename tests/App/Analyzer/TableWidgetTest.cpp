// The two-column table on the offscreen platform: its set-up, the item lists,
// the rows drawItems shows and the height it allows.

#include "TableWidget.h"

#include <QApplication>
#include <QHeaderView>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

int headerPlusRows(const TableWidget& table)
{
  int height = table.horizontalHeader()->height();
  for (int i = 0; i < table.rowCount(); i++)
  {
    height += table.rowHeight(i);
  }
  return height;
}

void fill(TableWidget& table, int rows)
{
  table.setMaxTableItemNum(rows);
  for (int i = 0; i < rows; i++)
  {
    table.pushCol0(i, QString("name %1").arg(i));
    table.pushCol1(i, QString::number(i));
  }
  table.drawItems();
}

}   // namespace

TEST(TableWidget, IsAReadOnlyNameValueTable)
{
  TableWidget table;
  EXPECT_EQ(table.columnCount(), 2);
  EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Name");
  EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Value");
  EXPECT_FALSE(table.verticalHeader()->isVisibleTo(&table));
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table.sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
  EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
}

TEST(TableWidget, InitialItemsShowOnlyAfterDrawItems)
{
  TableWidget table;
  table.setInitRowSize(30);
  EXPECT_EQ(table.rowCount(), 0);
  table.setInitRowSize(30);
  EXPECT_EQ(table.m_col0Items.size(), 60);
  EXPECT_EQ(table.m_col1Items.size(), 60);
  table.setInitRowSize(0);
  table.setInitRowSize(-4);
  EXPECT_EQ(table.m_col0Items.size(), 60);
  table.drawItems();
  EXPECT_EQ(table.rowCount(), 60);
  EXPECT_EQ(table.item(59, 1)->text(), "");
  EXPECT_EQ(table.item(59, 1)->type(), int(QTableWidgetItem::Type));
}

TEST(TableWidget, DrawItemsShowsTheRowsAndFitsTheHeight)
{
  TableWidget table;
  table.resize(400, 1000);
  fill(table, 5);
  ASSERT_EQ(table.rowCount(), 5);
  EXPECT_EQ(table.item(3, 0)->text(), "name 3");
  EXPECT_EQ(table.item(3, 1)->text(), "3");
  EXPECT_EQ(table.maximumHeight(), headerPlusRows(table));

  // A longer list grows the table, a shorter one shrinks it; the limit follows.
  fill(table, 40);
  EXPECT_EQ(table.rowCount(), 40);
  EXPECT_EQ(table.maximumHeight(), headerPlusRows(table));
  fill(table, 2);
  EXPECT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(1, 0)->text(), "name 1");
  EXPECT_EQ(table.maximumHeight(), headerPlusRows(table));

  fill(table, 0);
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(table.maximumHeight(), table.horizontalHeader()->height());
}

TEST(TableWidget, TextsOfPlacedItemsShowAtOnce)
{
  TableWidget table;
  fill(table, 10);
  table.pushCol0(9, "moved");
  table.pushCol1(9, "(3, 4)");
  EXPECT_EQ(table.item(9, 0)->text(), "moved");
  EXPECT_EQ(table.item(9, 1)->text(), "(3, 4)");
  // Drawing the same items again keeps them in place.
  table.drawItems();
  EXPECT_EQ(table.item(9, 0), table.m_col0Items[9]);
  EXPECT_EQ(table.item(9, 0)->text(), "moved");
}

TEST(TableWidget, ClearDataKeepsTheRows)
{
  TableWidget table;
  fill(table, 4);
  table.clearData();
  ASSERT_EQ(table.rowCount(), 4);
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(table.item(i, 0)->text(), "");
    EXPECT_EQ(table.item(i, 1)->text(), "");
  }
}

// Rows outside the item lists are ignored instead of reaching past them.
TEST(TableWidget, PushOutsideTheListsIsIgnored)
{
  TableWidget table;
  table.setMaxTableItemNum(2);
  table.pushCol0(2, "beyond");
  table.pushCol1(-1, "before");
  table.pushCol0(1, "last");
  table.drawItems();
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(1, 0)->text(), "last");
}

// Items that were never placed are deleted when the lists are replaced (the
// sanitizer build reports them otherwise); placed ones stay with the table.
TEST(TableWidget, ReplacedListsLeaveNoItemBehind)
{
  TableWidget table;
  table.setInitRowSize(30);
  table.setMaxTableItemNum(3);
  table.drawItems();
  QTableWidgetItem* placed = table.item(0, 0);
  table.setMaxTableItemNum(8);
  EXPECT_EQ(table.item(0, 0), placed);
  table.drawItems();
  EXPECT_EQ(table.item(0, 0), table.m_col0Items[0]);
  table.setMaxTableItemNum(1);
}

// Names take at most half of the viewport, values the rest but never less
// than their own width (a narrow viewport scrolls).
TEST(TableWidget, ColumnWidthRule)
{
  const struct
  {
    int viewport, name, value;
    int expectedName, expectedValue;
  } cases[] = {
    { 316, 100, 60, 100, 216 },   // both fit: the values take the rest
    { 316, 450, 60, 158, 158 },   // a long name is cut at half
    { 317, 450, 60, 158, 159 },
    { 316, 450, 250, 158, 250 },  // a wide value keeps its width: the table scrolls
    { 316, 100, 400, 100, 400 },
    { 1600, 350, 280, 350, 1250 },
    { 0, 80, 40, 0, 40 },         // not laid out yet
  };
  for (const auto& c: cases)
  {
    const NameValueWidths widths = nameValueWidths(c.viewport, c.name, c.value);
    EXPECT_EQ(c.expectedName, widths.name) << c.viewport << " " << c.name << " " << c.value;
    EXPECT_EQ(c.expectedValue, widths.value) << c.viewport << " " << c.name << " " << c.value;
  }
}

// In a narrow table a long name is cut at half the width while the values
// keep their whole width (the table then scrolls); in a wide one names keep
// their whole width and values stretch. Each text is its cell's tool tip.
TEST(TableWidget, ValuesAreNeverCutAndNamesAtHalfTheWidth)
{
  const QString name  = "pps_max_num_merge_cand_minus_max_num_triangle_cand_minus1";
  const QString value = "2(I-SLICE) with a long explanation of the value";
  for (int width: { 200, 1600 })
  {
    TableWidget table;
    table.resize(width, 300);
    table.show();
    table.setMaxTableItemNum(2);
    table.pushCol0(0, name);
    table.pushCol1(0, value);
    table.pushCol0(1, "short");
    table.pushCol1(1, "1");
    table.drawItems();
    QApplication::processEvents();
    const QAbstractItemView& view     = table;
    const int                viewport = table.viewport()->width();
    EXPECT_EQ(table.columnWidth(0), std::min(view.sizeHintForColumn(0), viewport / 2)) << width;
    EXPECT_EQ(width == 200, table.columnWidth(0) < view.sizeHintForColumn(0)) << width;
    EXPECT_GE(table.columnWidth(1), view.sizeHintForColumn(1)) << width;
    EXPECT_GE(table.columnWidth(0) + table.columnWidth(1), viewport) << width;
    EXPECT_EQ(name, table.item(0, 0)->toolTip());
    EXPECT_EQ(value, table.item(0, 1)->toolTip());
    EXPECT_EQ("1", table.item(1, 1)->toolTip());
    table.clearData();
    EXPECT_EQ("", table.item(0, 0)->toolTip());
    EXPECT_EQ("", table.item(0, 1)->toolTip());
  }
}
