#include "TableWidget.h"

#include <QHeaderView>

#include <algorithm>

NameValueWidths nameValueWidths(int viewportWidth, int nameWidth, int valueWidth)
{
  const int name = std::max(0, std::min(nameWidth, viewportWidth / 2));
  return { name, std::max(viewportWidth - name, valueWidth) };
}

TableWidget::TableWidget(QWidget* parent) : QTableWidget(parent)
{
  setColumnCount(2);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalHeaderLabels({ "Name", "Value" });
  verticalHeader()->setVisible(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // A name longer than its column ends in an ellipsis on its one line
  // instead of wrapping into a taller row.
  setWordWrap(false);
  setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  setFocusPolicy(Qt::NoFocus);
}

TableWidget::~TableWidget()
{
  // An item that sits in the table leaves it when deleted, so the base table
  // never deletes it a second time.
  qDeleteAll(m_col0Items);
  qDeleteAll(m_col1Items);
  m_col0Items.clear();
  m_col1Items.clear();
}

void TableWidget::setInitRowSize(int n)
{
  for (int i = 0; i < n; i++)
  {
    m_col0Items.append(new QTableWidgetItem());
    m_col1Items.append(new QTableWidgetItem());
  }
}

void TableWidget::setMaxTableItemNum(int n)
{
  // Items already placed belong to the table, which deletes them when
  // drawItems places others; the rest would be lost.
  for (QList<QTableWidgetItem*>* items: { &m_col0Items, &m_col1Items })
  {
    for (QTableWidgetItem* item: *items)
    {
      if (item->tableWidget() == nullptr)
      {
        delete item;
      }
    }
    items->clear();
  }
  setInitRowSize(n);
}

// The text is also the tool tip: a name cut to its column, or a value the
// user scrolled away from, can still be read whole.
void TableWidget::xSetText(QList<QTableWidgetItem*>& items, int row, const QString& text)
{
  if (row >= 0 && row < items.size())
  {
    items[row]->setData(Qt::DisplayRole, text);
    items[row]->setData(Qt::ToolTipRole, text);
  }
}

void TableWidget::pushCol0(int row, QString text)
{
  xSetText(m_col0Items, row, text);
}

void TableWidget::pushCol1(int row, QString text)
{
  xSetText(m_col1Items, row, text);
}

void TableWidget::drawItems()
{
  const int rows = qMin(m_col0Items.size(), m_col1Items.size());
  setRowCount(rows);
  for (int i = 0; i < rows; i++)
  {
    // An item already in its cell stays; the table refuses to take it twice.
    if (item(i, 0) != m_col0Items[i])
    {
      setItem(i, 0, m_col0Items[i]);
    }
    if (item(i, 1) != m_col1Items[i])
    {
      setItem(i, 1, m_col1Items[i]);
    }
  }
  resizeRowsToContents();
  xFitColumns();
  int height = horizontalHeader()->height();
  for (int i = 0; i < rowCount(); i++)
  {
    height += rowHeight(i);
  }
  setMaximumHeight(height);
}

void TableWidget::clearData()
{
  for (QList<QTableWidgetItem*>* items: { &m_col0Items, &m_col1Items })
  {
    for (QTableWidgetItem* item: *items)
    {
      item->setData(Qt::DisplayRole, QString());
      item->setData(Qt::ToolTipRole, QString());
    }
  }
}

void TableWidget::setHorHeaderLabels(QString name, QString value)
{
  setHorizontalHeaderLabels({ name, value });
}

void TableWidget::resizeEvent(QResizeEvent* event)
{
  QTableWidget::resizeEvent(event);
  xFitColumns();
}

void TableWidget::xFitColumns()
{
  const NameValueWidths widths = nameValueWidths(viewport()->width(), xContentWidth(0), xContentWidth(1));
  setColumnWidth(0, widths.name);
  setColumnWidth(1, widths.value);
}

// The width the column's cells and its title ask for, as the header's own
// fit to contents measures it.
int TableWidget::xContentWidth(int column) const
{
  return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
}
