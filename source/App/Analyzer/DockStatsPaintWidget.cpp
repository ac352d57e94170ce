#include "DockStatsPaintWidget.h"

DockStatsPaintWidget::DockStatsPaintWidget(QWidget* parent)
  : QWidget(parent), m_pCheckedItems(new QMap<QString, QColor>)
{
}

DockStatsPaintWidget::~DockStatsPaintWidget()
{
  delete m_pCheckedItems;
}

void DockStatsPaintWidget::setOrder(int column, int ascending)
{
  m_sortColumn    = column;
  m_sortAscending = ascending;
}

void DockStatsPaintWidget::setMainPaint(MainPaintWidget* widget)
{
  m_pMainPaint = widget;
}

void DockStatsPaintWidget::tableUpdate() {}

void DockStatsPaintWidget::ResetCheckBox() {}

void DockStatsPaintWidget::AllSelectCheckBox() {}

void DockStatsPaintWidget::changeCheckBox(bool on) {}

bool DockStatsPaintWidget::validationChannel()
{
  return true;
}
