/*
 * Compares table items by their texts read as integers, for numeric sorting.
 */
#include "SortTableWidgetItem.h"

bool SortTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
  return text().toInt() < other.text().toInt();
}
