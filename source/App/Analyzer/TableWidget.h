#pragma once
// The read-only two-column ("Name", "Value") table of the syntax tables and
// the selection information: cells are sized, written one at a time, then
// placed into the table at once, after which the table is exactly as tall as
// its header and rows.

#include <QList>
#include <QString>
#include <QTableWidget>

class TableWidget : public QTableWidget
{
  Q_OBJECT
public:
  explicit TableWidget(QWidget* parent = nullptr);
  ~TableWidget() override;

  // Appends n empty items to each column list (nothing for n <= 0).
  void setInitRowSize(int n);
  // Replaces the item lists by n empty items per column.
  void setMaxTableItemNum(int n);
  // Set the text of the item of column 0 (1) at row; a row outside the lists is ignored.
  void pushCol0(int row, QString text);
  void pushCol1(int row, QString text);
  // Places the items into the table, one row per item pair, and fits the height.
  void drawItems();
  // Empties the text of every item; the rows stay.
  void clearData();
  void setHorHeaderLabels(QString name, QString value);

  QList<QTableWidgetItem*> m_col0Items;
  QList<QTableWidgetItem*> m_col1Items;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void        xFitColumns();
  static void xSetText(QList<QTableWidgetItem*>& items, int row, const QString& text);
};
