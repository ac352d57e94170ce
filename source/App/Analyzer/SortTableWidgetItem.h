#pragma once
// A table item whose order is that of its text read as a decimal number (a
// text that is no number counts as 0), so counts sort as numbers.

#include <QTableWidgetItem>

class SortTableWidgetItem : public QTableWidgetItem
{
public:
  using QTableWidgetItem::QTableWidgetItem;
  bool operator<(const QTableWidgetItem& other) const override;
};
