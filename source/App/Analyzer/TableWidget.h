#pragma once
// The read-only two-column ("Name", "Value") table of the syntax tables and
// the selection information: cells are sized, written one at a time, then
// placed into the table at once.

#include <QList>
#include <QString>
#include <QTableWidget>

class TableWidget : public QTableWidget
{
  Q_OBJECT
public:
  explicit TableWidget(QWidget* parent = nullptr);
  ~TableWidget() override;

  void setInitRowSize(int n);
  void setMaxTableItemNum(int n);
  void pushCol0(int row, QString text);
  void pushCol1(int row, QString text);
  void drawItems();
  void clearData();
  void setHorHeaderLabels(QString name, QString value);

  QList<QTableWidgetItem*> m_col0Items;
  QList<QTableWidgetItem*> m_col1Items;
};
