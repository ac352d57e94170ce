#pragma once
// The read-only two-column ("Name", "Value") table of the syntax tables and
// the selection information: cells are sized, written one at a time, then
// placed into the table at once, after which the table is exactly as tall as
// its header and rows.

#include <QList>
#include <QString>
#include <QTableWidget>

// Widths of the name and value columns in a viewport of the given width, from
// the widths their texts ask for. Names take at most half of the viewport
// (longer ones are cut with an ellipsis), values the rest, but never less than
// their own width: a viewport too narrow for them scrolls instead.
struct NameValueWidths
{
  int name;
  int value;
};
NameValueWidths nameValueWidths(int viewportWidth, int nameWidth, int valueWidth);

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
  // Set the text of the item of column 0 (1) at row, which is also its tool
  // tip; a row outside the lists is ignored.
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
  int         xContentWidth(int column) const;
  static void xSetText(QList<QTableWidgetItem*>& items, int row, const QString& text);
};
