#include "TableWidget.h"

TableWidget::TableWidget(QWidget* parent) : QTableWidget(parent)
{
  setColumnCount(2);
}

TableWidget::~TableWidget() {}

void TableWidget::setInitRowSize(int n) {}

void TableWidget::setMaxTableItemNum(int n) {}

void TableWidget::pushCol0(int row, QString text) {}

void TableWidget::pushCol1(int row, QString text) {}

void TableWidget::drawItems() {}

void TableWidget::clearData() {}

void TableWidget::setHorHeaderLabels(QString name, QString value) {}
